// Field definitions: what a data set's cursor offers, before field objects exist.
//
// A data set fills its `TFieldDefs` when it opens (or when asked while closed); default fields
// are then made from them, and persistent fields are bound to them by name. A definition keeps
// the number of the field in the data set's own record (1-based), given by the data set: a
// table field that gets no definition must not shift the numbers of the fields after it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_types.h"

namespace db {

struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  bool Required = false;
  int FieldNo = 0;  // number in the data set's record, from 1
};

class TFieldDefs {
 public:
  void Clear();
  // Adds a definition; a fieldNo of 0 numbers it by its position (Count after adding).
  // A name already defined raises EDatabaseError.
  TFieldDef& Add(std::string_view name, TFieldType type, int size = 0, bool required = false,
                 int fieldNo = 0);
  int Count() const { return static_cast<int>(defs_.size()); }
  // ERangeError outside 0..Count-1.
  const TFieldDef& operator[](int index) const;
  // By name regardless of case (code page 1251); -1 or nullptr when absent.
  int IndexOf(std::string_view name) const;
  const TFieldDef* Find(std::string_view name) const;
  void Assign(const TFieldDefs& other) { defs_ = other.defs_; }

  bool Updated = false;  // the definitions reflect the data set's cursor

 private:
  std::vector<TFieldDef> defs_;
};

// Names compare regardless of case by code page 1251, as the framework matches field names.
bool SameFieldName(std::string_view a, std::string_view b);

}  // namespace db
