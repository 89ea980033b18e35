#include "platform/os/file_names.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/os/text_case.h"

namespace os {

namespace {

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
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

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AnsiUpperChar(a[i]) != AnsiUpperChar(b[i])) return false;
  return true;
}

bool EntryExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The one entry of `folder` whose name equals `part` ignoring case, or `part` itself.
std::string MatchInFolder(const std::string& folder, const std::string& part) {
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) return part;
  std::string found;
  int matches = 0;
  while (const dirent* entry = readdir(dir)) {
    if (SameIgnoringCase(entry->d_name, part)) {
      found = entry->d_name;
      ++matches;
    }
  }
  closedir(dir);
  return matches == 1 ? found : part;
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
  std::string text(path);
  if (text.empty() || EntryExists(text)) return text;
  const bool absolute = text.front() == '/';
  std::string resolved;
  std::size_t start = absolute ? 1 : 0;
  bool first = true;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    const std::string folder = resolved.empty() ? (absolute ? "/" : ".") : resolved;
    std::string prefix = first ? (absolute ? "/" : "") : resolved + "/";
    std::string exact = prefix + part;
    if (!part.empty() && part != "." && part != ".." && !EntryExists(exact))
      exact = prefix + MatchInFolder(folder, part);
    resolved = exact;
    first = false;
    start = end + 1;
  }
  return resolved;
}

bool FileExists(std::string_view name) {
  return EntryExists(ResolveExistingName(FullFileName(name)));
}

}  // namespace os
