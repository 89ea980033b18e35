#include "platform/rtl/string_utils.h"

namespace rtl {

namespace {

bool IsWhite(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view StripLeft(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsWhite(text[i])) ++i;
  return text.substr(i);
}

std::string_view StripRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && IsWhite(text[n - 1])) --n;
  return text.substr(0, n);
}

}  // namespace

std::string Trim(std::string_view text) { return std::string(StripRight(StripLeft(text))); }
std::string TrimLeft(std::string_view text) { return std::string(StripLeft(text)); }
std::string TrimRight(std::string_view text) { return std::string(StripRight(text)); }

}  // namespace rtl
