// The number key of the MDX format: twelve bytes of packed decimal digits.
//
// Byte 0 is the decimal exponent e + 52 of the value 0.d1d2d3... x 10^e, byte 1 four times the
// nibble count plus one (0x80 added for a negative value), the digits from byte 2 on, two a
// byte, the first in the high nibble. A value keeps at most 15 significant digits and 16 after
// the decimal point; zero is 34 01.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int kMdxBcdSize = 12;

// Fills `key` with the number key of `value`. NaN, infinities and magnitudes whose exponent
// byte cannot hold them raise rtl::ERangeError, leaving `key` as it was.
void MdxNumberToBcd(uint8_t key[kMdxBcdSize], double value);
// The value of a number key.
double MdxBcdToNumber(const uint8_t key[kMdxBcdSize]);

}  // namespace engine
