// Field definitions and field values through the data set: a field of a type without a
// definition shifts nothing, every native form reads and writes the bytes of its own field, and
// the edge cases of dates, texts, rounding and wide numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "dataset/davevad_data_set.h"
#include "engine/files/engine_exceptions.h"
#include "platform/os/code_pages.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "testing/data_sets.h"

namespace {

using dataset::TDavevadDataSet;
using namespace dataset::testing;
using engine::testing::ReadFile;
using engine::testing::WriteMemoFile;
using engine::testing::WriteTable;

// An X field (no definition) sits right after the first field, so that every field after it
// would read its neighbour's bytes if it shifted the numbers.
const std::vector<FieldSpec> kFields = {
    {"NAME", 'C', 100}, {"ODD", 'X', 3},  {"SMALL", 'N', 4},  {"MID", 'N', 6},    {"PRICE", 'N', 8, 2},
    {"FLAG", 'L', 1},   {"DAY", 'D', 8},  {"NOTES", 'M', 10}, {"BIG", 'N', 12},   {"HUGE", 'N', 20},
};

class FieldValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> blocks = WriteMemoFile(dir_.path() + "/values.dbt", {"a memo"});
    WriteTable(dir_.path() + "/values.dbf", kFields,
               {
                   {{"  ABC   ", "xyz", "2.5", "3.5", "12.34", "T", "20010208", blocks[0], "4294967296",
                     "12345678901234567890"}},
                   {{"", "abc", "-12", "999999", "-0.5", "F", "", "", "-9999999999", "0"}},
                   {{"x", "", "", "", "", "", "00000000"}},
                   {{"x", "", "", "", "", "", "20011301"}},
                   {{"x", "", "", "", "", "", "2001020"}},
                   {{"x", "", "", "", "", "", "2001O208"}},
               },
               0x83);
    Point(ds_, dir_, "values.dbf");
  }

  db::TField& F(const char* name) { return ds_.FieldByName(name); }
  // The bytes of field `index` (of kFields) in record `recno` as the file holds them.
  std::string StoredBytes(int recno, std::size_t index) {
    const std::string file = ReadFile(dir_.path() + "/values.dbf");
    std::size_t offset = 32 + 32 * kFields.size() + 1 + std::size_t(recno - 1) * std::size_t(engine::testing::RecordLengthOf(kFields)) + 1;
    for (std::size_t i = 0; i < index; ++i) offset += std::size_t(kFields[i].length);
    return file.substr(offset, std::size_t(kFields[index].length));
  }

  TempDir dir_;
  TDavevadDataSet ds_;
};

TEST_F(FieldValuesTest, DefinitionsKeepTheTableFieldNumbers) {
  ds_.Open();
  struct Expected {
    const char* name;
    db::TFieldType type;
    int fieldNo;
  };
  // N(<5,0) small integer, N(5..9,0) integer, N(10..18,0) large integer, wider or with
  // decimals a float.
  const Expected expected[] = {
      {"NAME", db::ftString, 1},   {"SMALL", db::ftSmallint, 3}, {"MID", db::ftInteger, 4},
      {"PRICE", db::ftFloat, 5},   {"FLAG", db::ftBoolean, 6},   {"DAY", db::ftDate, 7},
      {"NOTES", db::ftMemo, 8},    {"BIG", db::ftLargeint, 9},   {"HUGE", db::ftFloat, 10},
  };
  ASSERT_EQ(ds_.FieldCount(), 9);
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(ds_.Fields(i).FieldName(), expected[i].name);
    EXPECT_EQ(ds_.Fields(i).DataType(), expected[i].type);
    EXPECT_EQ(ds_.Fields(i).FieldNo(), expected[i].fieldNo);
  }
  EXPECT_EQ(ds_.Fields(0).Size(), 100);
  EXPECT_EQ(ds_.FindField("ODD"), nullptr);
}

TEST_F(FieldValuesTest, EveryFieldAfterTheUndefinedOneReadsItsOwnBytes) {
  ds_.Open();
  EXPECT_EQ(F("NAME").AsString(), "  ABC");  // leading blanks kept, trailing dropped
  EXPECT_EQ(F("SMALL").AsInteger(), 2);      // 2.5: halves go to the even neighbour
  EXPECT_EQ(F("MID").AsInteger(), 4);        // 3.5
  EXPECT_DOUBLE_EQ(F("PRICE").AsFloat(), 12.34);
  EXPECT_TRUE(F("FLAG").AsBoolean());
  EXPECT_EQ(F("DAY").AsDateTime(), rtl::EncodeDate(2001, 2, 8));
  EXPECT_FALSE(F("NOTES").IsNull());
  EXPECT_EQ(F("BIG").AsVariant().AsInt64(), int64_t{4294967296});
  EXPECT_DOUBLE_EQ(F("HUGE").AsFloat(), 12345678901234567890.0);
  ds_.Next();
  EXPECT_TRUE(F("NAME").IsNull());  // all blanks
  EXPECT_EQ(F("NAME").AsString(), "");
  EXPECT_EQ(F("SMALL").AsInteger(), -12);
  EXPECT_EQ(F("MID").AsInteger(), 999999);
  EXPECT_DOUBLE_EQ(F("PRICE").AsFloat(), -0.5);
  EXPECT_FALSE(F("FLAG").AsBoolean());
  EXPECT_TRUE(F("NOTES").IsNull());  // block 0: no memo
  EXPECT_EQ(F("BIG").AsVariant().AsInt64(), int64_t{-9999999999});
}

// A C field shows its bytes up to a zero byte without the blanks and control bytes after them,
// wherever the text ends in a long field (around the steps a trimming takes) and in a short one.
TEST(CharacterFieldTest, TextsEndAtAZeroByteWithoutTrailingBlanksAndControls) {
  const std::string a15(15, 'a'), a16(16, 'a'), a17(17, 'a'), a33(33, 'a'), a40(40, 'a');
  const struct {
    std::string stored;  // blanks added to the field's length
    std::string shown;   // null when empty
  } cases[] = {
      {"abc", "abc"},
      {a15, a15},
      {a16, a16},
      {a17, a17},
      {a33, a33},
      {a40, a40},
      {std::string(20, ' ') + "x", std::string(20, ' ') + "x"},
      {"ab \x01\x1F\t", "ab"},
      {a16 + "\x01" + std::string(10, ' ') + "\x1F", a16},
      {std::string("ab\0cd", 5), "ab"},
      {std::string("ab \0cd", 6), "ab"},
      {std::string("\0abc", 4), ""},
      {std::string(20, ' ') + "\x80", std::string(20, ' ') + "\x80"},
      {a17 + "\xFF", a17 + "\xFF"},
      {std::string(39, ' ') + "!", std::string(39, ' ') + "!"},
      {std::string(40, ' '), ""},
  };
  TempDir dir;
  std::vector<TestRecord> records;
  for (const auto& c : cases) records.push_back({{c.stored, c.stored}});
  WriteTable(dir.path() + "/texts.dbf", {{"LONG", 'C', 40}, {"SHORT", 'C', 5}}, records);
  TDavevadDataSet ds;
  Point(ds, dir, "texts.dbf");
  ds.TranslateASCII = false;
  ds.Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.stored));
    EXPECT_EQ(ds.FieldByName("LONG").AsString(), c.shown);
    EXPECT_EQ(ds.FieldByName("LONG").IsNull(), c.shown.empty());
    // The short field holds the first five bytes of the same text.
    std::string five = c.stored.substr(0, 5);
    five = five.substr(0, std::min(five.find('\0'), five.size()));
    while (!five.empty() && static_cast<unsigned char>(five.back()) <= ' ') five.pop_back();
    EXPECT_EQ(ds.FieldByName("SHORT").AsString(), five);
    ds.Next();
  }
  EXPECT_TRUE(ds.Eof());
}

TEST_F(FieldValuesTest, DatesThatAreNoDateReadAsNull) {
  ds_.Open();
  const struct {
    int recno;
    const char* stored;
  } cases[] = {{2, "8 blanks"}, {3, "00000000"}, {4, "month 13"}, {5, "7 digits"}, {6, "a letter"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ds_.SetRecNo(c.recno);
    ASSERT_EQ(ds_.RecNo(), c.recno);
    EXPECT_TRUE(F("DAY").IsNull());
    EXPECT_EQ(F("DAY").AsDateTime(), 0);
  }
}

TEST_F(FieldValuesTest, WritesLandInTheirOwnFieldsOnly) {
  ds_.Open();
  ds_.Edit();
  F("NAME").SetAsString(os::Utf8ToCp1251("Ёлка"));
  F("SMALL").SetAsInteger(42);
  F("MID").SetAsInteger(-7);
  F("PRICE").SetAsFloat(3.14159);
  F("FLAG").SetAsBoolean(false);
  F("DAY").SetAsDateTime(rtl::EncodeDate(2026, 12, 24));
  F("BIG").SetAsVariant(rtl::Variant(int64_t{8589934592}));
  F("HUGE").SetAsFloat(-5);
  ds_.Post();
  EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
  const struct {
    std::size_t index;
    std::string bytes;
  } stored[] = {
      {0, os::AnsiToOem(os::Utf8ToCp1251("Ёлка")) + std::string(96, ' ')},
      {1, "xyz"},
      {2, "  42"},
      {3, "    -7"},
      {4, "    3.14"},
      {5, "F"},
      {6, "20261224"},
      {8, "  8589934592"},
      {9, std::string(18, ' ') + "-5"},
  };
  for (const auto& s : stored) {
    SCOPED_TRACE(kFields[s.index].name);
    EXPECT_EQ(StoredBytes(1, s.index), s.bytes);
  }
  // Read back through a data set opened anew.
  TDavevadDataSet again;
  Point(again, dir_, "values.dbf");
  again.Open();
  EXPECT_EQ(again.FieldByName("NAME").AsString(), os::Utf8ToCp1251("Ёлка"));
  EXPECT_EQ(again.FieldByName("MID").AsInteger(), -7);
  EXPECT_EQ(again.FieldByName("BIG").AsVariant().AsInt64(), int64_t{8589934592});
  EXPECT_FALSE(again.FieldByName("NOTES").IsNull());
}

TEST_F(FieldValuesTest, ANullDateIsStoredAsBlanksAndADayWithoutADateIsRefused) {
  ds_.Open();
  ds_.Edit();
  F("DAY").Clear();
  ds_.Post();
  EXPECT_EQ(StoredBytes(1, 6), "        ");
  ds_.Edit();
  F("DAY").SetAsDateTime(rtl::EncodeDate(2001, 2, 8));
  // A day number past 31 December 9999 has no stored form: refused, not stored as no date.
  EXPECT_THROW(F("DAY").SetAsDateTime(2.99e6), rtl::EConvertError);
  EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
  ds_.Post();
  EXPECT_EQ(StoredBytes(1, 6), "20010208");
}

TEST_F(FieldValuesTest, ANumberTooWideForItsFieldIsRefusedAndChangesNothing) {
  ds_.Open();
  ds_.Edit();
  EXPECT_THROW(F("MID").SetAsInteger(1234567), engine::EDavevadError);
  EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
  EXPECT_EQ(F("MID").AsInteger(), 4);
  ds_.Post();
  EXPECT_EQ(StoredBytes(1, 3), "   3.5");
}

}  // namespace
