#include "platform/os/file_names.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/os/code_pages.h"
#include "platform/os/text_case.h"

namespace os {

namespace {

constexpr int kNoCp1251 = -1;  // a character code page 1251 lacks

// One character of strict UTF-8 at `i`, which moves past it; false on a malformed, overlong
// or surrogate form, so that only a real UTF-8 name is decoded.
bool NextUtf8(std::string_view text, std::size_t& i, char32_t& ch) {
  const auto lead = static_cast<uint8_t>(text[i]);
  if (lead < 0x80) {
    ch = lead;
    ++i;
    return true;
  }
  const std::size_t extra =
      lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (extra == 0 || i + extra >= text.size()) return false;
  ch = lead & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<uint8_t>(text[i + k]);
    if ((next & 0xC0) != 0x80) return false;
    ch = (ch << 6) | (next & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (ch < kSmallest[extra] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return false;
  i += extra + 1;
  return true;
}

// The characters of a name the system gives, as code page 1251 bytes (kNoCp1251 for one the
// page lacks): a valid UTF-8 name is decoded, any other is code page 1251 already.
std::vector<int> SystemNameCharacters(std::string_view name) {
  std::vector<int> chars;
  chars.reserve(name.size());
  std::size_t i = 0;
  char32_t ch;
  while (i < name.size() && NextUtf8(name, i, ch)) chars.push_back(UnicodeToCp1251(ch));
  if (i == name.size()) return chars;
  chars.clear();
  for (char c : name) chars.push_back(static_cast<uint8_t>(c));
  return chars;
}

// The engine's 1251 text of a name the system gives; a part holding characters code page 1251
// lacks keeps its bytes, which are then found as the raw name.
std::string EngineName(std::string_view system_name) {
  std::string out;
  std::size_t start = 0;
  while (start <= system_name.size()) {
    std::size_t end = system_name.find('/', start);
    if (end == std::string_view::npos) end = system_name.size();
    const std::string_view part = system_name.substr(start, end - start);
    std::string text;
    for (int c : SystemNameCharacters(part)) {
      if (c == kNoCp1251) {
        text = part;
        break;
      }
      text.push_back(static_cast<char>(c));
    }
    out += text;
    if (end < system_name.size()) out += '/';
    start = end + 1;
  }
  return out;
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return EngineName(buffer.data());
}

std::vector<std::string> SplitParts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

// Whether the directory entry `entry` is the 1251 name `part` ignoring case.
bool SameIgnoringCase(std::string_view part, std::string_view entry) {
  const std::vector<int> chars = SystemNameCharacters(entry);
  if (chars.size() != part.size()) return false;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (chars[i] == kNoCp1251) return false;
    if (AnsiUpperChar(static_cast<char>(chars[i])) != AnsiUpperChar(part[i])) return false;
  }
  return true;
}

bool EntryExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The one entry of `folder` whose name equals the 1251 name `part` ignoring case.
std::optional<std::string> MatchInFolder(const std::string& folder, const std::string& part) {
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::string found;
  int matches = 0;
  while (const dirent* entry = readdir(dir)) {
    if (SameIgnoringCase(part, entry->d_name)) {
      found = entry->d_name;
      ++matches;
    }
  }
  closedir(dir);
  if (matches != 1) return std::nullopt;
  return found;
}

// The system's name of the 1251 name `part` in `folder`, whose system name ends `prefix`.
std::string ResolvePart(const std::string& folder, const std::string& prefix,
                        const std::string& part) {
  const std::string utf8 = Cp1251ToUtf8(part);
  if (EntryExists(prefix + utf8)) return utf8;
  if (utf8 != part && EntryExists(prefix + part)) return part;
  return MatchInFolder(folder, part).value_or(utf8);
}

}  // namespace

std::string FullFileName(std::string_view name) {
  if (name.empty()) return {};
  std::string text(name);
  for (char& c : text)
    if (c == '\\') c = '/';
  if (text.front() != '/') text = CurrentFolder() + "/" + text;
  const bool folder_form = text.back() == '/';
  std::string full;
  for (const std::string& part : SplitParts(text)) full += "/" + part;
  if (full.empty() || folder_form) full += "/";
  return full;
}

std::string ResolveExistingName(std::string_view path) {
  if (path.empty()) return {};
  const std::string whole = Cp1251ToUtf8(path);
  if (EntryExists(whole)) return whole;
  const std::string text(path);
  const bool absolute = text.front() == '/';
  std::string resolved;
  std::size_t start = absolute ? 1 : 0;
  bool first = true;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    const std::string folder = resolved.empty() ? (absolute ? "/" : ".") : resolved;
    const std::string prefix = first ? (absolute ? "/" : "") : resolved + "/";
    const bool plain = part.empty() || part == "." || part == "..";
    resolved = prefix + (plain ? part : ResolvePart(folder, prefix, part));
    first = false;
    start = end + 1;
  }
  return resolved;
}

std::string ResolveNewName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return Cp1251ToUtf8(path);
  const std::string folder = slash == 0 ? "" : ResolveExistingName(path.substr(0, slash));
  return folder + "/" + Cp1251ToUtf8(path.substr(slash + 1));
}

bool FileExists(std::string_view name) {
  return EntryExists(ResolveExistingName(FullFileName(name)));
}

}  // namespace os
