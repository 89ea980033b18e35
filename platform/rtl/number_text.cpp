/*
 * Writes doubles and integers as text and parses them back. Fixed-point output rounds a string of
 * exact decimal digits, while the general form is left to the shared float formatter. Parsing
 * centres on the Try functions: the raising forms call them and turn a false result into an
 * exception that carries the input text, and the overloads without settings pass the process-wide
 * ones.
 */
#include "platform/rtl/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/rtl/decimal_digits.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/format.h"
#include "platform/rtl/rtl_messages.h"

namespace rtl {

namespace {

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
  // Number of leading digits to keep: 3.14159 has its point after 1 digit, so 2 decimals keep 3,
  // "314".
  const int keep = d.point + decimals;
  // Below zero the value is under a tenth of the last decimal place, so it becomes zero. A `keep`
  // of 0 still needs rounding, as 0.5 with no decimals gives "1".
  if (keep < 0) {
    whole.clear();
  } else {
    RoundDigits(whole, keep);
  }
  // Zeros in front guarantee a digit before the point: 0.045 with 2 decimals goes "4", "004",
  // "0.04".
  if (whole.size() < std::size_t(decimals) + 1) whole.insert(0, std::size_t(decimals) + 1 - whole.size(), '0');
  // Tested after rounding, so -0.001 with 2 decimals gives "0.00" without a sign.
  const bool zero = whole.find_first_not_of('0') == std::string::npos;
  if (decimals > 0) whole.insert(whole.size() - std::size_t(decimals), 1, '.');
  if (std::signbit(x) && !zero) whole.insert(whole.begin(), '-');
  return PadLeft(std::move(whole), width);
}

std::string FloatToStr(double x) { return FloatToStr(x, Settings()); }

std::string FloatToStr(double x, const FormatSettings& settings) {
  return FloatToStrF(x, ffGeneral, 15, 0, settings);
}

bool TryStrToFloat(std::string_view text, double& value) {
  return TryStrToFloat(text, value, Settings());
}

// Rewrites the input with "." as separator and lets `from_chars` do the conversion. `value` is
// written only on success.
bool TryStrToFloat(std::string_view text, double& value, const FormatSettings& settings) {
  std::size_t i = 0;
  std::size_t end = text.size();
  while (i < end && text[i] == ' ') ++i;
  while (end > i && text[end - 1] == ' ') --end;
  bool negative = false;
  // The sign is kept apart because `from_chars` does not accept a leading "+".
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
      // Leading zeros do not count: "00012" has 2.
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
  // `from_chars` gives the same error for too large and too small, so the decimal magnitude
  // decides: "1e400" gives 1 + 400 and fails, "1e-400" gives 1 - 400 and becomes 0.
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
  // An unsigned target makes `from_chars` refuse a second sign, as in "--1"; 64 bits leave room to
  // detect values past 32 bits.
  const auto parsed = std::from_chars(text.data() + i, text.data() + text.size(), magnitude, base);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return false;
  // A hexadecimal text is the 32-bit pattern itself ("$FFFFFFFF" is -1).
  const uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
  if (magnitude > limit) return false;
  const auto bits = static_cast<uint32_t>(magnitude);
  // Unsigned negation wraps, so 0x80000000 becomes INT32_MIN without signed overflow.
  value = static_cast<int32_t>(negative ? 0 - bits : bits);
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) ConvertError(kSInvalidInteger, text);
  return value;
}

}  // namespace rtl
