// `TIniFile`: a settings file of sections and key=value lines, read as the system's
// private-profile calls read it.
//
// The file is read once, when the object is made, and its bytes are kept as they are (code page
// 1251 in this system): no conversion, and a backslash is an ordinary byte. Section and key
// names compare without regard to case (code page 1251 letters); keys and values are trimmed of
// blanks and control bytes; a value wrapped in a pair of like quotes (" or ') loses them; a line
// whose first non-blank byte is ';' is a comment; of two sections or keys of one name the first
// counts; a value is cut to 1023 bytes. A file that is missing or cannot be read holds nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rtl {

class TIniFile {
 public:
  // Longest value a read returns, in bytes.
  static constexpr std::size_t kValueLimit = 1023;

  explicit TIniFile(std::string_view file_name);

  const std::string& FileName() const { return file_name_; }
  // The key names of `section` in file order; empty when the section is missing.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // The value of `key` in `section`, or `fallback` when either is missing.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
  bool SectionExists(std::string_view section) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };

  void Parse(std::string_view text);
  const Section* FindSection(std::string_view name) const;

  std::string file_name_;
  std::vector<Section> sections_;
};

}  // namespace rtl
