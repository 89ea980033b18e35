// `TAliasList`: the program's directory aliases, as lines NAME=DIRECTORY after a first line
// "Default Directory".
//
// One list serves the whole program (`AliasList`); it is filled from section "Alias" of
// "davevad.cfg" in the settings folder the first time it is used (`LoadAliasConfig` reads it
// again). Lines are upper-cased in the letters "a" to "z" only, names compare without regard to
// case, and setting an empty value deletes a line. A data set whose `DatabaseName` is a folder
// with no alias adds the line FOLDER=FOLDER, so that the folder stands for itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dataset {

inline constexpr std::string_view kDefaultDirectory = "Default Directory";
inline constexpr std::string_view kAliasFileName = "davevad.cfg";
inline constexpr std::string_view kAliasSection = "Alias";

class TAliasList {
 public:
  TAliasList() { Clear(); }

  int Count() const { return static_cast<int>(lines_.size()); }
  // Line `index` (0 is "Default Directory"); empty outside the list.
  std::string Line(int index) const;
  // The line of `name` (1 and up), -1 when there is none.
  int IndexOfName(std::string_view name) const;
  // The directory of `name`; empty when there is no such line.
  std::string Value(std::string_view name) const;
  // Replaces the line of `name` or appends one, upper-cased; an empty value deletes the line.
  void SetValue(std::string_view name, std::string_view value);
  // Back to the one line "Default Directory".
  void Clear();

 private:
  std::vector<std::string> lines_;
};

// The program's list, loaded from "davevad.cfg" on first use.
TAliasList& AliasList();
// Fills the program's list from "davevad.cfg" anew: no settings folder, no file or no section
// gives no aliases and no message.
void LoadAliasConfig();

}  // namespace dataset
