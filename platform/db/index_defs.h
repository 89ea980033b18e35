// Index definitions: the orders a data set offers, published for its users.
//
// A data set rebuilds its `TIndexDefs` from the indexes it has open; the framework only keeps
// the list, the "up to date" flag and the copy made when another list is assigned.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace db {

struct TIndexOptions {
  bool primary = false;
  bool unique = false;
  bool descending = false;
  bool caseInsensitive = false;
  bool expression = false;  // Fields holds a key expression, not a field list
  friend bool operator==(const TIndexOptions&, const TIndexOptions&) = default;
};

struct TIndexDef {
  std::string Name;
  std::string Fields;  // field names separated by ';', or the expression
  TIndexOptions Options;
};

class TIndexDefs {
 public:
  void Clear();
  TIndexDef& Add(std::string_view name, std::string_view fields, TIndexOptions options = {});
  int Count() const { return static_cast<int>(defs_.size()); }
  // ERangeError outside 0..Count-1.
  const TIndexDef& operator[](int index) const;
  // By name regardless of case; nullptr when absent.
  const TIndexDef* Find(std::string_view name) const;
  void Assign(const TIndexDefs& other);

  bool Updated = false;

 private:
  std::vector<TIndexDef> defs_;
};

}  // namespace db
