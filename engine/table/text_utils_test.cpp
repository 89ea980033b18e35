/*
 * Checks the name splitting, the in-place buffer helpers and the text compares through their
 * public functions. The name cases form one table in which every row is run through three
 * functions, so a wrong boundary shows up in each of them. The buffer cases reuse one array, and
 * each call starts from the text the previous one left.
 */
#include "engine/table/text_utils.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/exceptions.h"

namespace {

TEST(TextUtils, FileNameParts) {
  struct Case {
    const char* name;
    const char* ext;
    const char* only;
    const char* with_dbf;
  };
  const Case cases[] = {
      {"C:\\DATA\\SUB.D\\BASE.DBF", ".DBF", "BASE", "C:\\DATA\\SUB.D\\BASE.DBF"},
      {"/home/u/data.v2/base", "", "base", "/home/u/data.v2/base.DBF"},
      {"/home/u/base.dbf", ".dbf", "base", "/home/u/base.dbf"},
      {"base.", ".", "base", "base."},
      {"base.old.ntx", ".ntx", "base.old", "base.old.ntx"},
      {"C:BASE", "", "BASE", "C:BASE.DBF"},
      {"dir\\base", "", "base", "dir\\base.DBF"},
      {"", "", "", ".DBF"},
      {".hidden", ".hidden", "", ".hidden"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::ExtractFileExt(c.name), c.ext) << c.name;
    EXPECT_EQ(engine::FileNameOnly(c.name), c.only) << c.name;
    EXPECT_EQ(engine::AddDefaultExtension(c.name, ".DBF"), c.with_dbf) << c.name;
  }
}

TEST(TextUtils, PadBufferFillsToTheLengthWithinTheBuffer) {
  char buffer[8] = "ab";
  engine::PadBuffer(buffer, sizeof buffer, '.', 5);
  EXPECT_STREQ(buffer, "ab...");
  engine::PadBuffer(buffer, sizeof buffer, '-', 3);
  EXPECT_STREQ(buffer, "ab...");  // a longer text keeps its length
  // Seven is the longest text that eight bytes can hold together with the terminator.
  engine::PadBuffer(buffer, sizeof buffer, '-', 7);
  EXPECT_STREQ(buffer, "ab...--");
  char small[4] = "ab";
  // Length 4 needs five bytes and there are four; the raise comes before the fill, so "ab"
  // survives.
  EXPECT_THROW(engine::PadBuffer(small, sizeof small, ' ', 4), rtl::ERangeError);
  EXPECT_STREQ(small, "ab");
  // With no zero in three bytes the bounded scan returns the capacity, which raises before the
  // harmless length 1 is looked at.
  char unterminated[3] = {'a', 'b', 'c'};
  EXPECT_THROW(engine::PadBuffer(unterminated, sizeof unterminated, ' ', 1), rtl::ERangeError);

  char trailing[] = "a b   ";
  engine::TrimRightBuffer(trailing);
  EXPECT_STREQ(trailing, "a b");
  // Nothing but blanks: the trim has to stop at index 0 and not read the byte before the buffer.
  char blanks[] = "   ";
  engine::TrimRightBuffer(blanks);
  EXPECT_STREQ(blanks, "");
}

TEST(TextUtils, NameComparesAreLocaleAware) {
  EXPECT_EQ(engine::StrCompareAnsiNoCase("name_1", "NAME_1"), 0);
  EXPECT_EQ(engine::StrCompareAnsi("name", "NAME"), -1);
  EXPECT_EQ(engine::StrCompareAnsiNoCase(W("ЦЕНА").c_str(), W("цена").c_str()), 0);
  EXPECT_EQ(engine::StrCompareAnsi("_A", "1A"), -1);  // signs before digits, unlike byte order
  EXPECT_EQ(engine::StrCompareAnsi("Z", W("А").c_str()), -1);
  EXPECT_EQ(engine::CollationTable, nullptr);
}

}  // namespace
