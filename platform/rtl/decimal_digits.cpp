/*
 * Turns a double into its exact decimal digits and rounds such digit strings in place. Callers
 * take the digits from Exact, cut them with RoundDigits and, when it reports a carry, move the
 * decimal point themselves.
 */
#include "platform/rtl/decimal_digits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace rtl {

ExactDecimal Exact(double x) {
  x = std::fabs(x);
  int exponent = 0;
  std::frexp(x, &exponent);
  // The lowest mantissa bit is worth 2^(exponent-53) (2^-1074 at the least), and 2^-n has
  // exactly n decimal places, so this precision prints the value without rounding.
  const int precision = std::clamp(53 - exponent, 0, 1074);
  // The largest double has 309 whole digits, so 320 leaves room for them and the point.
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
  // Each dropped zero moves the point left: 0.05 gives "005..." with point 1, then "5..." with
  // point -1.
  d.point -= static_cast<int>(lead);
  if (d.digits == "0") d.point = 1;
  return d;
}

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
  // Nines turn to zero while the carry runs left: "996" kept to 2 becomes "00", then "100".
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

}  // namespace rtl
