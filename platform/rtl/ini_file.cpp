/*
 * Loads a whole settings file into memory once and answers every lookup from that copy. The
 * constructor passes the bytes to the parser, which splits lines and appends sections and entries
 * in file order; the read methods then search them linearly through one shared section lookup.
 * Repeated sections and keys are dropped while parsing, so a lookup meets each name once.
 */
#include "platform/rtl/ini_file.h"

#include "platform/os/file.h"
#include "platform/os/text_case.h"

namespace rtl {
namespace {

// Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and count
// as blanks.
bool IsWhite(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsWhite(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhite(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (os::AnsiUpperChar(a[i]) != os::AnsiUpperChar(b[i])) return false;
  return true;
}

std::string_view Unquoted(std::string_view value) {
  // Two bytes at least, so a lone quote is not taken as both ends of a pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value.remove_prefix(1);
    value.remove_suffix(1);
  }
  return value;
}

// The whole file, or nothing when it cannot be read.
std::string ReadAll(std::string_view file_name) {
  os::File file;
  if (!file.Open(file_name, false, true)) return {};
  const int64_t size = file.Size();
  if (size <= 0) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const int64_t got = file.ReadAt(0, bytes.data(), size);
  // A short read leaves only the bytes received; a failed one leaves none.
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

}  // namespace

TIniFile::TIniFile(std::string_view file_name) : file_name_(file_name) {
  if (!file_name_.empty()) Parse(ReadAll(file_name_));
}

void TIniFile::Parse(std::string_view text) {
  Section* current = nullptr;  // null before the first section and inside a repeated one
  while (!text.empty()) {
    // A "\r\n" pair is cut twice and yields an empty line, which is skipped below.
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // For "[ALIAS]" `close` is 6, so 5 bytes are taken; without "]" the rest of the line is the
      // name.
      const std::string_view name = Trimmed(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
      current = nullptr;
      if (FindSection(name) != nullptr) continue;
      sections_.push_back({std::string(name), {}});
      // Points into the vector, which a later `push_back` may move; `current` is cleared before
      // each one.
      current = &sections_.back();
      continue;
    }
    if (current == nullptr) continue;
    const std::size_t equals = line.find('=');
    // Without "=" the whole line becomes a key with an empty value.
    const std::string_view key = Trimmed(line.substr(0, equals));
    std::string_view value;
    if (equals != std::string_view::npos) value = Unquoted(Trimmed(line.substr(equals + 1)));
    if (key.empty()) continue;
    bool known = false;
    for (const Entry& e : current->entries) known = known || SameName(e.key, key);
    if (!known) current->entries.push_back({std::string(key), std::string(value.substr(0, kValueLimit))});
  }
}

const TIniFile::Section* TIniFile::FindSection(std::string_view name) const {
  for (const Section& s : sections_)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* s = FindSection(section))
    for (const Entry& e : s->entries) keys.push_back(e.key);
  return keys;
}

// A key stored with an empty value returns "", not the fallback.
std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
  if (const Section* s = FindSection(section))
    for (const Entry& e : s->entries)
      if (SameName(e.key, key)) return e.value;
  return std::string(fallback);
}

}  // namespace rtl
