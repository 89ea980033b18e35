// The class library's `Format`: a pattern with "%" directives filled from a list of values.
//
// A directive is "%" [index ":"] ["-"] [width] ["." precision] type, where width and precision
// may be "*" (taken from the next argument) and type is one of
//   d  a whole number (precision: at least that many digits, zero-filled)
//   u  the same, read as an unsigned 32-bit number
//   x  a whole number in upper-case hexadecimal (precision as for d)
//   s  a text (precision: at most that many characters)
// and "%%" is a percent sign. A directive that is malformed, lacks its argument or does not
// suit it raises `EConvertError`.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace rtl {

class FormatArg {
 public:
  template <std::integral T>
  FormatArg(T value) : kind_(Kind::kInteger), integer_(static_cast<int64_t>(value)) {}
  FormatArg(std::string_view text) : kind_(Kind::kText), text_(text) {}
  FormatArg(const std::string& text) : kind_(Kind::kText), text_(text) {}
  FormatArg(const char* text) : kind_(Kind::kText), text_(text) {}

  bool IsInteger() const { return kind_ == Kind::kInteger; }
  int64_t Integer() const { return integer_; }
  std::string_view Text() const { return text_; }

 private:
  enum class Kind { kInteger, kText };
  Kind kind_;
  int64_t integer_ = 0;
  std::string_view text_;
};

std::string FormatList(std::string_view pattern, std::initializer_list<FormatArg> args);

template <class... Args>
std::string Format(std::string_view pattern, const Args&... args) {
  return FormatList(pattern, {FormatArg(args)...});
}

}  // namespace rtl
