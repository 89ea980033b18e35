#include "platform/rtl/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/rtl_messages.h"

namespace rtl {

namespace {

// The exact decimal value of a finite |x|: the value is 0.digits x 10^point, digits has no
// leading zero (except for the value 0, which is "0" with point 1).
struct ExactDecimal {
  std::string digits;
  int point = 0;
};

ExactDecimal Exact(double x) {
  x = std::fabs(x);
  int exponent = 0;
  std::frexp(x, &exponent);
  // The lowest mantissa bit is worth 2^(exponent-53) (2^-1074 at the least), and 2^-n has
  // exactly n decimal places, so this precision prints the value without rounding.
  const int precision = std::clamp(53 - exponent, 0, 1074);
  std::string text(std::size_t(320 + precision), '\0');
  const auto result = std::to_chars(text.data(), text.data() + text.size(), x,
                                    std::chars_format::fixed, precision);
  text.resize(std::size_t(result.ptr - text.data()));
  ExactDecimal d;
  const auto dot = text.find('.');
  d.point = static_cast<int>(dot == std::string::npos ? text.size() : dot);
  d.digits = text.substr(0, std::size_t(d.point));
  if (dot != std::string::npos) d.digits.append(text, dot + 1);
  std::size_t lead = 0;
  while (lead + 1 < d.digits.size() && d.digits[lead] == '0') ++lead;
  d.digits.erase(0, lead);
  d.point -= static_cast<int>(lead);
  if (d.digits == "0") d.point = 1;
  return d;
}

// Keeps the first `keep` digits (zeros beyond the end), rounding half up on the next one;
// returns whether the rounding carried out of the first digit (the digits are then "1" and
// `keep` zeros).
bool RoundDigits(std::string& digits, int keep) {
  if (keep <= 0) {
    const bool up = keep == 0 && digits[0] >= '5';
    digits.assign(up ? 1 : 0, '1');
    return up;
  }
  const auto k = std::size_t(keep);
  const bool up = k < digits.size() && digits[k] >= '5';
  digits.resize(k, '0');
  if (!up) return false;
  for (std::size_t i = k; i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  return true;
}

std::string PadLeft(std::string text, int width) {
  if (width > 0 && text.size() < std::size_t(width)) text.insert(0, std::size_t(width) - text.size(), ' ');
  return text;
}

std::string Special(double x, const char* nan, const char* inf, const char* neg_inf) {
  if (std::isnan(x)) return nan;
  return x < 0 ? neg_inf : inf;
}

[[noreturn]] void ConvertError(std::string_view message, std::string_view text) {
  throw EConvertError(Format(message, text));
}

}  // namespace

std::string Str(double x, int width, int decimals) {
  if (!std::isfinite(x)) return PadLeft(Special(x, "Nan", "+Inf", "-Inf"), width);
  decimals = std::max(decimals, 0);
  ExactDecimal d = Exact(x);
  // Digits of round(|x| * 10^decimals), then the point put back.
  std::string whole = d.digits;
  const int keep = d.point + decimals;
  if (keep < 0) {
    whole.clear();
  } else {
    RoundDigits(whole, keep);
  }
  if (whole.size() < std::size_t(decimals) + 1) whole.insert(0, std::size_t(decimals) + 1 - whole.size(), '0');
  const bool zero = whole.find_first_not_of('0') == std::string::npos;
  if (decimals > 0) whole.insert(whole.size() - std::size_t(decimals), 1, '.');
  if (std::signbit(x) && !zero) whole.insert(whole.begin(), '-');
  return PadLeft(std::move(whole), width);
}

std::string FloatToStr(double x) { return FloatToStr(x, Settings()); }

std::string FloatToStr(double x, const FormatSettings& settings) {
  if (!std::isfinite(x)) return Special(x, "NAN", "INF", "-INF");
  if (x == 0) return "0";
  constexpr int kPrecision = 15;
  ExactDecimal d = Exact(x);
  if (RoundDigits(d.digits, kPrecision)) {
    d.digits.pop_back();
    ++d.point;
  }
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
  std::string out = x < 0 ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  if (d.point >= -3 && d.point <= kPrecision) {
    if (d.point <= 0) {
      out += '0';
      out += settings.DecimalSeparator;
      out.append(std::size_t(-d.point), '0');
      out += d.digits;
    } else {
      out.append(d.digits, 0, std::size_t(std::min(n, d.point)));
      if (n < d.point) out.append(std::size_t(d.point - n), '0');
      if (n > d.point) {
        out += settings.DecimalSeparator;
        out.append(d.digits, std::size_t(d.point));
      }
    }
  } else {
    out += d.digits[0];
    if (n > 1) {
      out += settings.DecimalSeparator;
      out.append(d.digits, 1);
    }
    out += 'E';
    out += std::to_string(d.point - 1);
  }
  return out;
}

bool TryStrToFloat(std::string_view text, double& value) {
  return TryStrToFloat(text, value, Settings());
}

bool TryStrToFloat(std::string_view text, double& value, const FormatSettings& settings) {
  std::size_t i = 0;
  std::size_t end = text.size();
  while (i < end && text[i] == ' ') ++i;
  while (end > i && text[end - 1] == ' ') --end;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The number in the form from_chars reads: digits, ".", digits, "e", exponent.
  std::string number;
  int mantissa_digits = 0;
  int integer_digits = 0;  // significant digits before the separator
  bool separator = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      ++mantissa_digits;
      if (!separator && (integer_digits > 0 || c != '0')) ++integer_digits;
      number += c;
    } else if (c == settings.DecimalSeparator && !separator) {
      separator = true;
      number += '.';
    } else {
      break;
    }
  }
  if (mantissa_digits == 0) return false;
  long exponent = 0;
  if (i < end && (text[i] == 'E' || text[i] == 'e')) {
    number += 'e';
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) number += text[i++];
    const std::size_t digits_start = i;
    while (i < end && text[i] >= '0' && text[i] <= '9') number += text[i++];
    if (i == digits_start) return false;
    exponent = std::strtol(number.c_str() + number.find('e') + 1, nullptr, 10);
  }
  if (i != end) return false;
  double result = 0;
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), result);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Above the range is an error; below it the value is 0.
    if (integer_digits + exponent > 0) return false;
    result = 0;
  } else if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) {
    return false;
  }
  value = negative ? -result : result;
  return true;
}

double StrToFloat(std::string_view text) { return StrToFloat(text, Settings()); }

double StrToFloat(std::string_view text, const FormatSettings& settings) {
  double value = 0;
  if (!TryStrToFloat(text, value, settings)) ConvertError(kSInvalidFloat, text);
  return value;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

bool TryStrToInt(std::string_view text, int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return false;
  uint64_t magnitude = 0;
  const auto parsed = std::from_chars(text.data() + i, text.data() + text.size(), magnitude, base);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return false;
  // A hexadecimal text is the 32-bit pattern itself ("$FFFFFFFF" is -1).
  const uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
  if (magnitude > limit) return false;
  const auto bits = static_cast<uint32_t>(magnitude);
  value = static_cast<int32_t>(negative ? 0 - bits : bits);
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) ConvertError(kSInvalidInteger, text);
  return value;
}

}  // namespace rtl
