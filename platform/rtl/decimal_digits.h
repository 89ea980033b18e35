// Exact decimal digits of a double and their rounding: the ground the number texts stand on.
//
// Every text of a number is made from the exact decimal value of the double (no binary noise
// beyond it is invented, none of it is lost before the one rounding the text asks for), so
// halves round away from zero over that exact value wherever a text rounds.
#pragma once

#include <string>

namespace rtl {

// |x| = 0.digits x 10^point for a finite x; digits has no leading zero, except for the value 0,
// which is "0" with point 1.
struct ExactDecimal {
  std::string digits;
  int point = 0;
};

ExactDecimal Exact(double x);

// Keeps the first `keep` digits (zeros beyond the end), rounding half up on the next one; returns
// whether the rounding carried out of the first digit (the digits are then "1" and `keep`
// zeros). A `keep` of 0 leaves "1" when the first digit is 5 or more, else nothing; below 0,
// nothing.
bool RoundDigits(std::string& digits, int keep);

}  // namespace rtl
