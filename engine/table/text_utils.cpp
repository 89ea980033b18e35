/*
 * Finds the parts of a file name by searching backwards, pads and trims C strings in place, and
 * passes text compares on to the runtime. NameStart sets the boundary that both the extension and
 * the bare name depend on. The two Extract functions return views into the caller's text, so that
 * text must outlive the result; the functions returning a string hand over a copy.
 */
#include "engine/table/text_utils.h"

#include <cstring>

#include "platform/rtl/ansi_compare.h"
#include "platform/rtl/checked_math.h"

namespace engine {

namespace {

// Where the last folder part of `name` ends: after its last separator or its drive.
std::size_t NameStart(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) return slash + 1;
  // Setting bit 0x20 folds ASCII capitals to small letters, so "C:BASE" starts at 2 and "1:BASE"
  // at 0.
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z');
  return drive ? 2 : 0;
}

}  // namespace

std::string_view ExtractFileExt(std::string_view name) {
  const std::size_t start = NameStart(name);
  const auto dot = name.rfind('.');
  // In "/home/u/data.v2/base" the last dot is at 12 and the name starts at 16, so the dot belongs
  // to a folder.
  if (dot == std::string_view::npos || dot < start) return {};
  return name.substr(dot);
}

std::string_view ExtractFileName(std::string_view name) { return name.substr(NameStart(name)); }

std::string AddDefaultExtension(std::string_view name, std::string_view extension) {
  std::string result(name);
  if (ExtractFileExt(name).empty()) result.append(extension);
  return result;
}

std::string FileNameOnly(std::string_view name) {
  std::string_view bare = ExtractFileName(name);
  bare.remove_suffix(ExtractFileExt(bare).size());
  return std::string(bare);
}

void PadBuffer(char* buffer, std::size_t capacity, char fill, int32_t length) {
  const std::size_t used = strnlen(buffer, capacity);
  if (used == capacity) rtl::RaiseRangeError();
  // The sign is tested first, because a negative length cast to size_t would look huge and raise
  // below.
  if (length < 0 || static_cast<std::size_t>(length) <= used) return;
  if (static_cast<std::size_t>(length) >= capacity) rtl::RaiseRangeError();
  std::memset(buffer + used, fill, static_cast<std::size_t>(length) - used);
  buffer[length] = '\0';
}

void TrimRightBuffer(char* buffer) {
  std::size_t n = std::strlen(buffer);
  while (n > 0 && buffer[n - 1] == ' ') --n;
  buffer[n] = '\0';
}

int32_t StrCompareAnsi(const char* a, const char* b) { return rtl::AnsiStrComp(a, b); }
int32_t StrCompareAnsiNoCase(const char* a, const char* b) { return rtl::AnsiStrIComp(a, b); }

}  // namespace engine
