/*
 * Converts a double to the packed decimal key and back. Encoding first reduces the magnitude to
 * digits without trailing zeros and a decimal exponent, then packs them with the sign. Decoding
 * folds the digit bytes into a number and shifts it by powers of ten.
 */
#include "engine/index/mdx_bcd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/rtl/checked_math.h"

namespace engine {

void MdxNumberToBcd(uint8_t key[kMdxBcdSize], double value) {
  if (!std::isfinite(value)) rtl::RaiseRangeError();
  const double magnitude = std::fabs(value);
  std::string digits;
  int exponent = 0;
  if (magnitude != 0 && magnitude < 1e15 && magnitude == std::floor(magnitude)) {
    // A whole number of at most 15 digits is its own digits: the common key, made without text.
    for (auto n = static_cast<uint64_t>(magnitude); n != 0; n /= 10) digits.push_back(static_cast<char>('0' + n % 10));
    std::reverse(digits.begin(), digits.end());
    // The exponent is taken before trailing zeros go: 1200 becomes "12" with exponent 4, that is
    // 0.12 x 10^4.
    exponent = static_cast<int>(digits.size());
    while (digits.back() == '0') digits.pop_back();
  } else if (magnitude != 0) {
    char text[64];
    // 15 significant digits, d.dddddddddddddde+X; then 0.d... x 10^(X + 1).
    std::snprintf(text, sizeof text, "%.14e", magnitude);
    // 123.45 prints as 1.23450000000000e+02, giving exponent 3 for 0.12345 x 10^3.
    exponent = std::atoi(std::strchr(text, 'e') + 1) + 1;
    digits.push_back(text[0]);
    digits.append(text + 2, 14);
    if (exponent < -1) {
      // Fewer than 15 digits fit in the 16 after the decimal point.
      std::snprintf(text, sizeof text, "%.16f", magnitude);
      digits = std::string(text + 2);  // after "0."
      const std::size_t first = digits.find_first_not_of('0');
      if (first == std::string::npos) digits.clear();
      else {
        // 0.00123 leaves two zeros in front, so the exponent is -2.
        exponent = -static_cast<int>(first);
        digits.erase(0, first);
      }
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (digits.empty()) exponent = 0;
  }
  // Exponents up to 203 fit the byte. The check precedes the first write to key.
  if (exponent + 52 > 255 || exponent + 52 < 0) rtl::RaiseRangeError();
  std::memset(key, 0, kMdxBcdSize);
  key[0] = static_cast<uint8_t>(exponent + 52);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const auto d = static_cast<uint8_t>(digits[i] - '0');
    key[2 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? d << 4 : d);
  }
  // Five digits fill six nibbles, so byte 1 is 4 * 6 + 1 = 0x19. The sign needs a digit, so -0.0
  // gets zero's key.
  const int nibbles = static_cast<int>((digits.size() + 1) / 2 * 2);
  key[1] = static_cast<uint8_t>(4 * nibbles + 1 + (value < 0 && !digits.empty() ? 0x80 : 0));
}

double MdxBcdToNumber(const uint8_t key[kMdxBcdSize]) {
  // The cap keeps an oversized count from reading past the key.
  const int bytes = std::min((key[1] & 0x7F) >> 3, kMdxBcdSize - 2);
  double d = 0;
  for (int i = 0; i < bytes; ++i) {
    d = d * 10 + (key[2 + i] >> 4);
    d = d * 10 + (key[2 + i] & 15);
  }
  // 123.45 is read as 123450 with k = 6 - 3, hence three divisions by ten.
  const int k = 2 * bytes - (key[0] - 52);
  if (k < 0)
    for (int i = 0; i < -k; ++i) d *= 10;
  else
    for (int i = 0; i < k; ++i) d = static_cast<double>(static_cast<long double>(d) * 0.1L);
  return (key[1] & 0x80) != 0 ? -d : d;
}

}  // namespace engine
