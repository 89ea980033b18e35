/*
 * Checks both kinds of case change on code page 1251 bytes: the full one and the one limited to
 * ASCII.
 */
#include "platform/os/text_case.h"

#include <gtest/gtest.h>

#include "platform/os/code_pages.h"

namespace {

TEST(TextCase, CyrillicAndLatinLettersChangeCase) {
  const std::string lower = os::Utf8ToCp1251("абвгдеёжзийклмнопрстуфхцчшщъыьэюяabcxyzїєіґў");
  const std::string upper = os::Utf8ToCp1251("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯABCXYZЇЄІҐЎ");
  EXPECT_EQ(os::AnsiUpperCase(lower), upper);
  EXPECT_EQ(os::AnsiLowerCase(upper), lower);
}

TEST(TextCase, SignsAndDigitsStay) {
  std::string signs;
  for (int b = 0; b < 256; ++b) {
    const char32_t u = os::Cp1251ToUnicode(static_cast<uint8_t>(b));
    // Letters are basic Latin or in the Unicode Cyrillic block; every other byte, zero included,
    // must come back unchanged.
    const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= 0x400 && u <= 0x4FF);
    if (!letter) signs.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(os::AnsiUpperCase(signs), signs);
  EXPECT_EQ(os::AnsiLowerCase(signs), signs);
}

TEST(TextCase, AsciiFormsTouchOnlyLatinLetters) {
  // "Ёж" has one capital and one small letter, so a wrong change in either direction would show.
  const std::string mixed = os::Utf8ToCp1251("base.dbf Ёж");
  EXPECT_EQ(os::UpperCaseAscii(mixed), os::Utf8ToCp1251("BASE.DBF Ёж"));
  EXPECT_EQ(os::LowerCaseAscii(os::Utf8ToCp1251("BASE Ёж")), os::Utf8ToCp1251("base Ёж"));
}

}  // namespace
