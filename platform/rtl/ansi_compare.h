// Locale-aware compares of code page 1251 text, in one order of our own.
//
// Control characters first, then blanks and signs, then digits, then the Latin letters, then
// the Cyrillic ones in alphabet order (Ё right after Е; the other letters of the page beside
// their nearest Russian letter). The case-blind forms treat the upper and lower case of a
// letter as equal; the case-sensitive forms order by letter first and, only between texts
// that differ in case alone, put lower case first. Results are -1, 0 or 1, except
// `CompareStringA`, which gives 1 (less), 2 (equal) or 3 (greater).
#pragma once

#include <cstdint>
#include <string_view>

namespace rtl {

// The primary weight of a byte: equal for the two cases of a letter, distinct otherwise.
uint16_t AnsiSortWeight(uint8_t byte);

int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);

// The same over zero-terminated texts.
int AnsiStrComp(const char* a, const char* b);
int AnsiStrIComp(const char* a, const char* b);

inline constexpr uint32_t NORM_IGNORECASE = 0x00000001;
inline constexpr int CSTR_LESS_THAN = 1;
inline constexpr int CSTR_EQUAL = 2;
inline constexpr int CSTR_GREATER_THAN = 3;

// `flags` 0 or NORM_IGNORECASE.
int CompareStringA(uint32_t flags, std::string_view a, std::string_view b);

}  // namespace rtl
