/*
 * Compares code page 1251 strings by a table of sorting weights built at compile time. Both cases
 * of a letter share one weight, so letters decide first, then length, and case only breaks a tie;
 * the public functions differ in whether that last step runs and in how the result is coded.
 */
#include "platform/rtl/ansi_compare.h"

#include <array>

#include "platform/os/text_case.h"

namespace rtl {

namespace {

// Upper-case letters of code page 1251 in sorting order.
constexpr uint8_t kCyrillicOrder[] = {
    0xC0, 0xC1, 0xC2, 0xC3, 0xA5, 0x81, 0xC4, 0x80, 0xC5, 0xA8, 0xAA, 0xC6, 0xC7, 0xBD, 0xC8, 0xB2,
    0xAF, 0xC9, 0xA3, 0xCA, 0x8D, 0xCB, 0x8A, 0xCC, 0xCD, 0x8C, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0x8E,
    0xD3, 0xA1, 0xD4, 0xD5, 0xD6, 0xD7, 0x8F, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
};

struct Weights {
  std::array<uint16_t, 256> primary{};
  std::array<bool, 256> upper{};
};

constexpr Weights MakeWeights() {
  Weights w;
  std::array<bool, 256> placed{};
  uint16_t next = 1;
  // Weights are handed out in call order, so the sequence of loops below is the sorting order:
  // control bytes 1 to 32, space 33, then other signs, digits, Latin and Cyrillic letters.
  auto put = [&](int byte) {
    w.primary[std::size_t(byte)] = next++;
    placed[std::size_t(byte)] = true;
  };
  auto put_letter = [&](uint8_t upper) {
    const uint8_t lower = os::kCp1251Lower[upper];
    w.primary[upper] = w.primary[lower] = next++;
    w.upper[upper] = true;
    placed[upper] = placed[lower] = true;
  };
  for (int b = 0; b < 0x20; ++b) put(b);
  std::array<bool, 256> letter_or_digit{};
  for (int b = '0'; b <= '9'; ++b) letter_or_digit[std::size_t(b)] = true;
  for (int b = 'A'; b <= 'Z'; ++b) letter_or_digit[std::size_t(b)] = letter_or_digit[std::size_t(b | 0x20)] = true;
  for (uint8_t u : kCyrillicOrder) letter_or_digit[u] = letter_or_digit[os::kCp1251Lower[u]] = true;
  for (int b = 0x20; b < 256; ++b)
    if (!letter_or_digit[std::size_t(b)]) put(b);
  for (int b = '0'; b <= '9'; ++b) put(b);
  for (int b = 'A'; b <= 'Z'; ++b) put_letter(uint8_t(b));
  for (uint8_t u : kCyrillicOrder) put_letter(u);
  for (bool p : placed)
    if (!p) throw "a byte without a weight";
  return w;
}

constexpr Weights kWeights = MakeWeights();

int Sign(int v) { return (v > 0) - (v < 0); }

int Compare(std::string_view a, std::string_view b, bool ignore_case) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    const int d = kWeights.primary[uint8_t(a[i])] - kWeights.primary[uint8_t(b[i])];
    if (d != 0) return Sign(d);
  }
  // Length outranks case: "AB" sorts before "abc".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (ignore_case) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Equal weights with different bytes mean two cases of one letter. The first such place
    // decides, lower case first: "aB" comes before "Ab".
    if (a[i] != b[i]) return kWeights.upper[uint8_t(a[i])] ? 1 : -1;
  }
  return 0;
}

}  // namespace

uint16_t AnsiSortWeight(uint8_t byte) { return kWeights.primary[byte]; }

int AnsiCompareStr(std::string_view a, std::string_view b) { return Compare(a, b, false); }
int AnsiCompareText(std::string_view a, std::string_view b) { return Compare(a, b, true); }

int AnsiStrComp(const char* a, const char* b) { return Compare(a, b, false); }
int AnsiStrIComp(const char* a, const char* b) { return Compare(a, b, true); }

int CompareStringA(uint32_t flags, std::string_view a, std::string_view b) {
  // Shifts -1, 0 and 1 to 1, 2 and 3, the results of the Windows function, where 0 means failure.
  return Compare(a, b, (flags & NORM_IGNORECASE) != 0) + 2;
}

}  // namespace rtl
