/*
 * Keeps the program-wide list of directory aliases as plain NAME=DIRECTORY strings. `AliasList`
 * loads the settings file once, on first use, and every later call returns the same list,
 * including lines added since. Loading goes through `SetValue`, so lines from the file get the
 * same upper-casing and replacement of duplicates as lines set by code.
 */
#include "dataset/alias_list.h"

#include "engine/files/ror_ivuv.h"
#include "platform/os/text_case.h"
#include "platform/rtl/ini_file.h"

namespace dataset {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (os::AnsiUpperChar(a[i]) != os::AnsiUpperChar(b[i])) return false;
  return true;
}

std::string_view NameOf(std::string_view line) { return line.substr(0, line.find('=')); }

TAliasList& ProgramList() {
  static TAliasList list;
  return list;
}

}  // namespace

std::string TAliasList::Line(int index) const {
  if (index < 0 || index >= Count()) return {};
  return lines_[static_cast<std::size_t>(index)];
}

int TAliasList::IndexOfName(std::string_view name) const {
  for (int i = 1; i < Count(); ++i)
    if (SameName(NameOf(lines_[static_cast<std::size_t>(i)]), name)) return i;
  return -1;
}

std::string TAliasList::Value(std::string_view name) const {
  const int i = IndexOfName(name);
  if (i < 0) return {};
  const std::string& line = lines_[static_cast<std::size_t>(i)];
  return line.substr(line.find('=') + 1);
}

void TAliasList::SetValue(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  // An empty value for an unknown name does nothing; a deletion moves the later lines down by one.
  if (value.empty()) {
    if (i >= 0) lines_.erase(lines_.begin() + i);
    return;
  }
  std::string line = os::UpperCaseAscii(name);
  line += '=';
  line += os::UpperCaseAscii(value);
  if (i >= 0) {
    lines_[static_cast<std::size_t>(i)] = std::move(line);
  } else {
    lines_.push_back(std::move(line));
  }
}

void TAliasList::Clear() { lines_.assign(1, std::string(kDefaultDirectory)); }

void LoadAliasConfig() {
  TAliasList& list = ProgramList();
  // Clearing comes before the folder check, so a failed lookup still drops the old aliases.
  list.Clear();
  std::string folder = engine::SysWindowsDirectory();
  // Without a settings folder there is no settings file: never one at the root.
  if (folder.empty()) return;
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  const rtl::TIniFile config(folder + std::string(kAliasFileName));
  for (const std::string& key : config.ReadSection(kAliasSection))
    list.SetValue(key, config.ReadString(kAliasSection, key, ""));
}

TAliasList& AliasList() {
  // The static's initialiser runs once; it works on `ProgramList` directly, because calling
  // `AliasList` from inside it would re-enter the initialisation.
  static const bool loaded = (LoadAliasConfig(), true);
  (void)loaded;
  return ProgramList();
}

}  // namespace dataset
