/*
 * Checks the OEM and ANSI byte tables and the UTF-8 conversions against three sources: each other,
 * the buffer functions built on them, and the system's iconv program. The iconv helper hands its
 * input over in a temporary file and reads the answer from a pipe, so bytes of every value, zero
 * included, can be compared. Bytes that iconv cannot convert are left out of those comparisons.
 * The last test fixes what foreign or malformed UTF-8 turns into.
 */
#include "platform/os/code_pages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "testing/temp_folder.h"

namespace {

// Runs iconv over `input` and returns its output; `ok` tells whether it converted everything.
std::string Iconv(const std::string& from, const std::string& to, const std::string& input,
                  bool& ok) {
  std::string in_name = engine::testing::TempPattern("kv_iconv");
  // mkstemp writes the final name into the string, so in_name is the real file name only after
  // this call.
  const int fd = mkstemp(in_name.data());
  EXPECT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  fwrite(input.data(), 1, input.size(), f);
  fclose(f);
  const std::string cmd = "iconv -f " + from + " -t " + to + " " + in_name + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the command and gives its exit status, which iconv makes nonzero at a
  // character the target lacks.
  ok = pclose(p) == 0;
  remove(in_name.c_str());
  return out;
}

TEST(CodePages, TablesAreInversesOverAllBytes) {
  std::set<int> images;
  for (int b = 0; b < 256; ++b) {
    images.insert(os::kOemToAnsi[b]);
    EXPECT_EQ(os::kAnsiToOem[os::kOemToAnsi[b]], b);
  }
  EXPECT_EQ(images.size(), 256u);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(os::AnsiToOem(os::OemToAnsi(all)), all);
  EXPECT_EQ(os::OemToAnsi(os::AnsiToOem(all)), all);
}

// Texts around the sixteen-byte steps, ASCII with one high byte anywhere or none, converted into
// another buffer and in place, agree with the tables byte for byte.
TEST(CodePages, BuffersAroundSixteenByteStepsAgreeWithTables) {
  // Lengths 0 to 50 give zero, one and two full steps with each tail of 0 to 15 bytes, and three
  // steps with tails of 0 to 2.
  for (std::size_t length = 0; length <= 50; ++length) {
    for (std::size_t high = 0; high <= length; ++high) {  // high == length: none
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('A' + i % 26));
      // The high byte depends on its place (0x80 at 0, 0x94 at 20), so a byte converted from the
      // wrong place shows.
      if (high < length) text[high] = static_cast<char>(0x80 + high);
      for (bool to_oem : {false, true}) {
        const auto& table = to_oem ? os::kAnsiToOem : os::kOemToAnsi;
        std::string expected;
        for (char c : text) expected.push_back(static_cast<char>(table[static_cast<uint8_t>(c)]));
        std::string into(length, '?');
        std::string in_place = text;
        if (to_oem) {
          os::AnsiToOemBuff(text.data(), into.data(), length);
          os::AnsiToOemBuff(in_place.data(), in_place.data(), length);
        } else {
          os::OemToAnsiBuff(text.data(), into.data(), length);
          os::OemToAnsiBuff(in_place.data(), in_place.data(), length);
        }
        EXPECT_EQ(into, expected) << length << " " << high << " " << to_oem;
        EXPECT_EQ(in_place, expected) << length << " " << high << " " << to_oem;
      }
    }
  }
}

TEST(CodePages, SharedCharactersAgreeWithIconv) {
  int shared = 0;
  for (int b = 0; b < 256; ++b) {
    bool ok = false;
    const std::string one(1, static_cast<char>(b));
    const std::string ansi = Iconv("CP866", "CP1251", one, ok);
    if (!ok) continue;  // a character of 866 that 1251 lacks
    ++shared;
    ASSERT_EQ(ansi.size(), 1u) << b;
    EXPECT_EQ(static_cast<uint8_t>(ansi[0]), os::kOemToAnsi[b]) << "866 byte " << b;
    const std::string back = Iconv("CP1251", "CP866", ansi, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back, one);
    EXPECT_EQ(os::kAnsiToOem[static_cast<uint8_t>(ansi[0])], b);
  }
  // Keeps the test from passing on nothing: without a working iconv the loop would skip each byte.
  EXPECT_GE(shared, 200);
}

TEST(CodePages, UnicodeTableAgreesWithIconv) {
  for (int b = 0; b < 256; ++b) {
    bool ok = false;
    const std::string one(1, static_cast<char>(b));
    const std::string utf8 = Iconv("CP1251", "UTF-8", one, ok);
    if (!ok) continue;  // 0x98 has no character
    EXPECT_EQ(os::Cp1251ToUtf8(one), utf8) << b;
    EXPECT_EQ(os::Utf8ToCp1251(utf8), one) << b;
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // The round trip also covers 0x98, which the loop skips when iconv refuses it.
  EXPECT_EQ(os::Utf8ToCp1251(os::Cp1251ToUtf8(all)), all);
}

TEST(CodePages, Utf8OutsideThePageOrMalformedBecomesReplacement) {
  // The literal is split because a hex escape would take the following b as one more digit.
  EXPECT_EQ(os::Utf8ToCp1251("a\xE4\xB8\xAD" "b"), "a?b");  // a CJK character
  EXPECT_EQ(os::Utf8ToCp1251("\xD0"), "?");                 // cut short
  EXPECT_EQ(os::Utf8ToCp1251("\x80z", '#'), "#z");          // stray continuation byte
}

}  // namespace
