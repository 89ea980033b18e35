/*
 * Exercises the field layer on small table files that each test writes to a temporary directory,
 * opens and then checks both in the record buffer and on disk. The fixture's `Make` builds the
 * table and its memo file, and `FieldBytes` shows a field exactly as stored. Reports have two
 * modes: with the default error procedure they raise, and after `RecordReport` is installed they
 * are collected in `g_reports` and the call returns its failure value. That list, the error
 * procedure and the format settings are shared by the whole process, so the fixture resets them
 * around each test.
 */
#include "engine/table/dbf_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "engine/files/engine_error.h"
#include "engine/files/engine_exceptions.h"
#include "engine/table/dbf_date.h"
#include "engine/table/memo_file.h"
#include "testing/table_files.h"
#include "engine/table/text_utils.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/variant.h"

namespace {

namespace fs = std::filesystem;
using engine::GSO_dBaseFld;
using engine::testing::FieldSpec;
using engine::testing::PutBE;
using engine::testing::PutLE;
using engine::testing::ReadFile;
using engine::testing::TableBytes;
using engine::testing::WriteFile;

// A reference and not a copy, so the tests see the entries that `RecordReport` adds to the shared
// list.
std::vector<engine::testing::Report>& g_reports = engine::testing::Reports();
using engine::testing::RaisedBy;
using engine::testing::RecordReport;

// Takes a length, so zero bytes inside a record are compared too instead of ending the text.
std::string Bytes(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

// The four bytes of a number with the lowest first: 2 gives 02 00 00 00, and -2 gives FE FF FF FF
// through the unsigned cast.
std::string Le32(int32_t v) {
  std::string s(4, '\0');
  engine::testing::PutLE(s, 0, static_cast<uint32_t>(v));
  return s;
}

// Holds the temporary directory and the table count of one test. `path_` names the table made
// last, so a test that reads the file back must do so before making another.
class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal check, because without a directory every later write would fail for an unrelated
    // reason.
    ASSERT_FALSE(dir_.empty());
    g_reports.clear();
    rtl::ResetSettings();
  }
  void TearDown() override {
    // The procedure is global; left installed, it would stop the raising that later tests expect.
    engine::SetEngineErrorProc(nullptr);
    rtl::ResetSettings();
  }
  // Writes a table (and its empty memo file) and opens it with the field layer.
  std::unique_ptr<GSO_dBaseFld> Make(uint8_t version, const std::vector<FieldSpec>& fields,
                                     const std::vector<std::string>& records = {},
                                     uint8_t flags = 0) {
    // Every table of a test has its own name: an open table keeps others out of its file.
    const std::string base = dir_ + "/t" + std::to_string(++tables_);
    path_ = base + ".dbf";
    WriteFile(path_, TableBytes(version, fields, records, flags));
    // Empty for a version without a memo file, in which case none is written.
    const std::string memo = engine::testing::EmptyMemoFor(version);
    // A version 0x30 table gets a memo file only when bit 2 of its flags is set. The file is
    // written before the table is opened, because the constructor may look for it.
    if (!memo.empty() && (version != 0x30 || (flags & 2)))
      WriteFile(base + (version == 0x83 || version == 0x8B ? ".dbt" : ".fpt"), memo);
    // Opened with no password, for writing and not shared.
    return std::make_unique<GSO_dBaseFld>(path_, "", true, false);
  }
  // The field's bytes in the current record.
  static std::string FieldBytes(GSO_dBaseFld& t, int32_t n) {
    // `FieldAt` leaves the current field alone, so looking at the bytes does not disturb a test of
    // `CurrentField`. The number must exist, as the result is used unchecked.
    const engine::GSO_FieldDescriptor* f = t.FieldAt(n);
    return std::string(t.CurrentRecord() + f->offset, static_cast<std::size_t>(f->length));
  }
  // Must stay declared before `dir_`, which is initialised from it; members are built in the order
  // of declaration.
  engine::testing::TempDir temp_;
  const std::string dir_ = temp_.path();
  std::string path_;
  int tables_ = 0;
};

// -------------------------------------------------------------------------------------------
// Construction and lookup

TEST_F(FieldTest, OffsetsFollowTheLengthsAndLongCharacterFields) {
  // Each offset is the one before plus its length: 1, then 1 + 10 = 11, 11 + 300 = 311 and 311 + 8
  // = 319.
  auto t = Make(0x03, {{"A", 'C', 10}, {"B", 'C', 300}, {"C", 'N', 8, 2}, {"D", 'L', 1}});
  EXPECT_EQ(t->FieldCount(), 4);
  EXPECT_EQ(t->FieldOffsetN(1), 1);
  EXPECT_EQ(t->FieldOffsetN(2), 11);
  EXPECT_EQ(t->FieldLengthN(2), 300);
  // The length 300 is stored as 44 and 1, and that 1 must not show up as a decimal count.
  EXPECT_EQ(t->FieldDecimalsN(2), 0);
  EXPECT_EQ(t->FieldOffsetN(3), 311);
  EXPECT_EQ(t->FieldDecimalsN(3), 2);
  EXPECT_EQ(t->FieldTypeN(4), 'L');
  EXPECT_EQ(t->FieldNameN(4), "D");
  // Out of range: the empty results, without a report and without touching CurrentField.
  EXPECT_EQ(t->FieldTypeN(5), '\0');
  EXPECT_EQ(t->FieldNameN(0), "");
  EXPECT_EQ(t->FieldLengthN(-1), 0);
  // Field 4 was reached last by `FieldNameN(4)`; the three calls out of range have not moved it.
  EXPECT_EQ(t->CurrentField(), t->FieldAt(4));
}

TEST_F(FieldTest, NamesAreFoundWholeIgnoringCaseLowerNumberFirst) {
  // Two fields share a name on purpose: the lookup runs in number order and must stop at field 1,
  // never reaching field 3.
  auto t = Make(0x03, {{"NAIM", 'C', 10}, {"QTY", 'N', 5}, {"NAIM", 'C', 3}});
  int32_t n = 0;
  // The last spelling has a trailing blank, which is dropped before the comparison.
  for (const char* name : {"naim", "Naim", "NAIM "}) {
    EXPECT_TRUE(t->FindField(name, n)) << name;
    EXPECT_EQ(n, 1) << name;
  }
  // A name must match whole, so the front part of one finds nothing, and the number becomes 3
  // fields + 1 = 4.
  EXPECT_FALSE(t->FindField("NAI", n));
  EXPECT_EQ(n, 4);
  // With 13 characters this is over the limit of 11 and is turned away before any comparison.
  EXPECT_FALSE(t->FindField("NAIMNAIMNAIMX", n)) << "longer than any field name";
  EXPECT_EQ(t->FieldNumber("qty"), 2);
  EXPECT_EQ(t->FieldNumber("nothing"), 0);

  // With a procedure that returns, the call goes on to its null result; the second half of the
  // test checks the raising way.
  engine::SetEngineErrorProc(RecordReport);
  EXPECT_EQ(t->FieldDescriptor("NAI"), nullptr);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].code, 1003);
  EXPECT_EQ(g_reports[0].subcode, 1298);
  EXPECT_EQ(g_reports[0].info, t->FileName() + "->NAI");
  engine::SetEngineErrorProc(nullptr);
  try {
    t->GetText("NAI");
    FAIL() << "an unknown name raises with the default procedure";
  } catch (const engine::EDavevadError& e) {
    EXPECT_EQ(e.Message(), t->FileName() + "->NAI - dBase field name is invalid");
  }
}

TEST_F(FieldTest, TypeTestAcceptsStandInLetters) {
  auto t = Make(0x30, {{"F", 'F', 8, 2}, {"I", 'I', 4}, {"C", 'C', 4}, {"T", 'T', 8}, {"Y", 'Y', 8}});
  EXPECT_NE(t->CheckFieldType("f", 'N'), nullptr);
  EXPECT_NE(t->CheckFieldType("I", 'N'), nullptr);
  engine::SetEngineErrorProc(RecordReport);
  EXPECT_EQ(t->CheckFieldType("c", 'D'), nullptr);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].code, 1004);
  EXPECT_EQ(g_reports[0].subcode, 1299);
  EXPECT_EQ(g_reports[0].info, "c") << "the name as given";
  // The number operations by name know no T and Y; the number form reads both.
  g_reports.clear();
  // T and Y are missing from the letters that stand in for N, so each of the two calls adds one
  // report.
  EXPECT_EQ(t->GetNumber("T"), 0);
  EXPECT_FALSE(t->SetNumber("Y", 1));
  EXPECT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(t->GetDate("C"), -1);
  EXPECT_EQ(t->CurrentField(), t->FieldAt(3)) << "the field reached, though its type is refused";
  // A missing name gives the same -1 as a wrong type, but leaves no current field at all.
  EXPECT_EQ(t->GetDate("missing"), -1);
  EXPECT_EQ(t->CurrentField(), nullptr);
  // By number the failure value is 0, not the -1 of the form by name.
  EXPECT_EQ(t->GetDateN(0), 0);
}

TEST_F(FieldTest, FieldsOverrunningTheRecordAreRefused) {
  std::string bytes = TableBytes(0x03, {{"A", 'C', 10}, {"B", 'N', 5}});
  // Byte 10 is the low byte of the record length. After the mark and the fields of 10 and 5 bytes
  // the running offset is 16, which is greater than 12, so the constructor must raise.
  bytes[10] = 12;  // RecordLength 12 where the fields need 16
  WriteFile(dir_ + "/short.dbf", bytes);
  try {
    GSO_dBaseFld t(dir_ + "/short.dbf", "", false, false);
    FAIL() << "opened";
  } catch (const engine::EDavevadError& e) {
    EXPECT_NE(e.Message().find("dBase DBF file header invalid"), std::string::npos);
  }
}

TEST_F(FieldTest, WrongPasswordOfScrambledTableIsRefused) {
  std::vector<FieldSpec> fields = {{"NAME", 'C', 10}, {"QTY", 'N', 5}};
  std::string bytes = TableBytes(0x03, fields, {" abc       12345"});
  // Marks the table as scrambled in its header; the 32 header bytes themselves stay plain.
  bytes[15] = 1;
  const std::size_t area = 32 * fields.size();
  // The descriptors are scrambled as one run of 2 x 32 = 64 bytes, starting right after the
  // header.
  engine::ScrambleBuffer("right", bytes.data() + 32, bytes.data() + 32, static_cast<int32_t>(area), 1);
  // The first record starts at 32 + 64 + 1 = 97, past the byte that ends the descriptor area.
  const std::size_t first = 32 + area + 1;
  // A record is scrambled as a run of its own, with its deletion mark: 1 + 10 + 5 = 16 bytes.
  engine::ScrambleBuffer("right", bytes.data() + first, bytes.data() + first, 16, 1);
  WriteFile(dir_ + "/s.dbf", bytes);
  {
    GSO_dBaseFld t(dir_ + "/s.dbf", "right", false, false);
    // The record is read through the right password, so both the descriptors and the data must
    // come out plain.
    t.GetRec(1);
    EXPECT_EQ(t.GetText("NAME"), "abc       ");
    EXPECT_EQ(t.GetNumber("QTY"), 12345);
  }
  // The wrong password turns the descriptors into other bytes, whose lengths no longer fit the
  // record; that is how the constructor notices it.
  try {
    GSO_dBaseFld t(dir_ + "/s.dbf", "wrongpassword", false, false);
    FAIL() << "opened";
  } catch (const engine::EDavevadEncryption& e) {
    // The message gives the file name in upper case, directory included.
    std::string upper = dir_ + "/S.DBF";
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(e.Message(), "Invalid Password for encrypted file " + upper);
  }
}

// -------------------------------------------------------------------------------------------
// Raw text, dates, logicals

TEST_F(FieldTest, StoredTextIsAlignedByTypeAndCutAtTheEnd) {
  auto t = Make(0x03, {{"C3", 'C', 3}, {"N3", 'N', 3}, {"C5", 'C', 5}, {"N5", 'N', 5}});
  struct Case {
    int32_t field;
    std::string text;
    std::string stored;
  } cases[] = {{1, "12345", "123"}, {2, "12345", "123"}, {3, "ab", "ab   "},
               {4, "ab", "   ab"}, {4, "", "     "},     {3, "", "     "}};
  // Fields 3 and 4 are used twice, so the empty texts also prove that an earlier "ab" is blanked
  // out.
  for (const Case& c : cases) {
    EXPECT_TRUE(t->SetTextN(c.field, c.text));
    EXPECT_EQ(FieldBytes(*t, c.field), c.stored) << c.field << " " << c.text;
  }
  EXPECT_FALSE(t->SetTextN(9, "x"));
  EXPECT_EQ(t->GetTextN(4), "     ") << "trailing blanks are kept";
  // Offset 4 is field 2, after the mark and the 3 bytes of field 1. The zero byte is written
  // directly and ends the text after "a", although "c" follows it.
  std::memcpy(t->CurrentRecord() + 4, "a\0c", 3);
  EXPECT_EQ(t->GetTextN(2), "a") << "up to the first zero byte";
}

TEST_F(FieldTest, DatesAndTheirErrors) {
  auto t = Make(0x03, {{"D", 'D', 8}, {"C", 'C', 8}});
  const int32_t day = engine::DBFDate().TextToJulian("19800101");
  EXPECT_EQ(day, 2444240);
  EXPECT_TRUE(t->SetDateN(1, day));
  EXPECT_EQ(FieldBytes(*t, 1), "19800101");
  EXPECT_EQ(t->GetDate("d"), day);
  // Day 0 means no date: it is stored as blanks and read back as 0.
  EXPECT_TRUE(t->SetDateN(1, 0));
  EXPECT_EQ(FieldBytes(*t, 1), "        ");
  EXPECT_EQ(t->GetDateN(1), 0);
  // No error procedure is installed yet, so a report would raise here and fail the test.
  EXPECT_FALSE(t->SetDateN(2, day)) << "not a date field: no report";
  engine::SetEngineErrorProc(RecordReport);
  // Raw text is stored without a date check, which gives the refused store below known bytes to
  // leave untouched.
  t->SetTextN(1, "12345678");
  // The whole record: 1 + 8 + 8 = 17 bytes.
  const std::string before = Bytes(t->CurrentRecord(), 17);
  EXPECT_FALSE(t->SetDateN(1, -1));
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].code, 1004);
  EXPECT_EQ(g_reports[0].subcode, 1251);
  EXPECT_EQ(Bytes(t->CurrentRecord(), 17), before);
  // A text that no date conversion reads.
  g_reports.clear();
  // Date fields are left-aligned, so "xx" is padded with six blanks, and the report shows them.
  t->SetTextN(1, "xx");
  EXPECT_EQ(t->GetDateN(1), 0);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].code, 1004);
  // The subcode -7 is the one reported when there is no subcode of its own.
  EXPECT_EQ(g_reports[0].subcode, -7);
  EXPECT_EQ(g_reports[0].info, "Invalid date in field T1->D (xx      )");
}

TEST_F(FieldTest, Logicals) {
  auto t = Make(0x03, {{"L", 'L', 1}, {"C", 'C', 2}});
  struct Case {
    const char* raw;
    bool value;
  } cases[] = {{"T", true}, {"t", true}, {"Y", true}, {"y", true}, {"J", true}, {"j", true},
               {"F", false}, {"N", false}, {" ", false}, {"X", false}, {"\0", false}};
  for (const Case& c : cases) {
    // Put straight into byte 1 of the record, so that the zero byte of the last case gets there
    // too.
    t->CurrentRecord()[1] = c.raw[0];
    EXPECT_EQ(t->GetLogicalN(1), c.value) << c.raw;
  }
  EXPECT_TRUE(t->SetLogical("l", true));
  EXPECT_EQ(FieldBytes(*t, 1), "T");
  EXPECT_TRUE(t->SetLogicalN(1, false));
  EXPECT_EQ(FieldBytes(*t, 1), "F");
  engine::SetEngineErrorProc(RecordReport);
  // Covers the mark, the logical and both characters: 1 + 1 + 2 = 4 bytes.
  const std::string before = Bytes(t->CurrentRecord(), 4);
  EXPECT_FALSE(t->SetLogicalN(2, true));
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].code, 1004);
  EXPECT_EQ(g_reports[0].subcode, 1299);
  // The form by number has no name to report, so the info text is empty.
  EXPECT_EQ(g_reports[0].info, "");
  EXPECT_EQ(Bytes(t->CurrentRecord(), 4), before);
}

// A field's text ends at its length or at its first zero byte, however long the field (short
// ones are looked over in place, long ones searched); a logical text is true exactly when it
// occurs whole among the true letters.
TEST_F(FieldTest, FieldTextsEndAtTheFirstZeroByteAndLogicalTextsAreTrueWhole) {
  // Lengths 0 to 40 cover both ways of searching, which change over after 16 bytes.
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t zero = 0; zero <= length; ++zero) {  // at `length`: no zero byte inside
      std::string bytes(length + 8, 'x');                 // bytes after the field never count
      if (zero < length) bytes[zero] = '\0';
      if (zero + 1 < length) bytes[length - 1] = '\0';  // a second zero byte changes nothing
      const std::string_view text = engine::TextBeforeZero(bytes.data(), length);
      EXPECT_EQ(text.data(), bytes.data());
      EXPECT_EQ(text.size(), zero) << "length " << length;
    }
  }
  // Spells out the rule by searching the letters, to hold against the lookup table that single
  // characters use.
  const auto whole_among_true_letters = [](std::string_view text) {
    return !text.empty() && engine::TrueLetters.find(text) != std::string_view::npos;
  };
  // All 256 byte values are tried, including those that are negative as a plain char.
  for (int c = 0; c < 256; ++c) {
    const std::string text(1, static_cast<char>(c));
    EXPECT_EQ(engine::IsTrueText(text), whole_among_true_letters(text)) << c;
  }
  // Texts of other lengths skip the lookup table. Order counts: a text is true only where its
  // letters stand side by side in the set.
  for (const char* text : {"", "Tt", "tY", "TtYyJj", "TtYyJjT", "TT", "jJ", "Jj", "T ", " T", "yJ"}) {
    EXPECT_EQ(engine::IsTrueText(text), whole_among_true_letters(text)) << text;
  }
}

TEST_F(FieldTest, DeletionAndChangedFlags) {
  auto t = Make(0x03, {{"A", 'C', 3}, {"B", 'C', 3}, {"C", 'C', 3}}, {" aaabbbccc", "*dddeeefff"});
  t->GetRec(1);
  // The pointer is kept across reads and stores, so the checks below rely on the flag array
  // staying in place.
  const char* flags = t->ChangedFields();
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(flags[i], 0);
  // Cleared by hand so that the store below is what sets it.
  t->RecordChanged = false;
  t->SetTextN(3, "zz");
  // Slot 0 is the deletion mark and slots 1 to 3 are the fields, so storing field 3 sets only the
  // last of the four.
  EXPECT_EQ(std::string(flags, 4), std::string("\0\0\0\1", 4));
  EXPECT_TRUE(t->RecordChanged);
  t->GetRec(1);
  EXPECT_EQ(std::string(flags, 4), std::string(4, '\0'));
  t->DeleteRecord();
  EXPECT_EQ(flags[0], 1);
  // The mark is the first byte of record 1, which begins right after the header.
  EXPECT_EQ(ReadFile(path_)[t->HeaderLength()], '*');

  // A record already marked is not written again; recalling always writes.
  t->GetRec(2);
  std::string file = ReadFile(path_);
  // Record 2 begins one record length after the header, and its first data byte is one further on.
  file[t->HeaderLength() + t->RecordLength() + 1] = 'X';  // another program changes it
  WriteFile(path_, file);
  // The record in the buffer already has its mark, so the call returns without writing and the "X"
  // survives.
  t->DeleteRecord();
  EXPECT_EQ(ReadFile(path_)[t->HeaderLength() + t->RecordLength() + 1], 'X');
  // Writes the whole buffer, so the "d" read earlier replaces the "X" along with the mark.
  t->UndeleteRecord();
  const std::string after = ReadFile(path_);
  EXPECT_EQ(after[t->HeaderLength() + t->RecordLength()], ' ');
  EXPECT_EQ(after[t->HeaderLength() + t->RecordLength() + 1], 'd');
  char type = 0;
  uint8_t extra = 0;
  EXPECT_EQ(t->UserFunction("FIND", "X", nullptr, type, extra), -1);
}

// -------------------------------------------------------------------------------------------
// Numbers

TEST_F(FieldTest, DecimalNumbers) {
  auto t = Make(0x03, {{"N", 'N', 10, 2}, {"F", 'F', 6, 1}, {"C", 'C', 4}, {"M", 'M', 10}});
  // 12.375 and 1234567.125 are exact in binary, so both are true ties and must round away from
  // zero; rounding to even would give 1234567.12. A value that rounds to zero loses its minus
  // sign.
  struct Case {
    double value;
    const char* stored;
  } cases[] = {{12.375, "     12.38"}, {-0.5, "     -0.50"}, {0, "      0.00"},
               {1234567.125, "1234567.13"}, {-0.001, "      0.00"}};
  for (const Case& c : cases) {
    EXPECT_TRUE(t->SetNumberN(1, c.value)) << c.value;
    EXPECT_EQ(FieldBytes(*t, 1), c.stored) << c.value;
  }
  t->SetTextN(1, "12.38");
  EXPECT_DOUBLE_EQ(t->GetNumberN(1), 12.38);
  // M stands in for N, so a memo field takes a number by name and stores it as right-aligned text.
  EXPECT_TRUE(t->SetNumber("M", 17));
  EXPECT_EQ(FieldBytes(*t, 4), "        17");

  engine::SetEngineErrorProc(RecordReport);
  const std::string before = FieldBytes(*t, 1);
  // With two decimals the text "12345678.00" has 11 characters, one more than the field.
  EXPECT_FALSE(t->SetNumberN(1, 12345678.0));
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].code, 1011);
  EXPECT_EQ(g_reports[0].subcode, 1261);
  EXPECT_EQ(g_reports[0].info, "N - 12345678.00");
  EXPECT_EQ(FieldBytes(*t, 1), before);
  // No decimal text holds these: stored, they would read back as no number.
  for (double odd : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    g_reports.clear();
    EXPECT_FALSE(t->SetNumberN(1, odd)) << odd;
    ASSERT_EQ(g_reports.size(), 1u) << odd;
    EXPECT_EQ(g_reports[0].code, 1011);
    EXPECT_EQ(g_reports[0].subcode, 1261);
    EXPECT_EQ(FieldBytes(*t, 1), before) << odd;
  }
  g_reports.clear();
  // A character field is refused by its type, before any width is considered.
  EXPECT_FALSE(t->SetNumberN(3, 1));
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].subcode, 1299);

  // Reading: blanks give 0 without a report; a comma is no decimal separator.
  g_reports.clear();
  t->SetTextN(1, "");
  EXPECT_EQ(t->GetNumberN(1), 0);
  EXPECT_TRUE(g_reports.empty());
  t->SetTextN(1, "1,5");
  // The value 0 is the same as for a blank field; only the report tells the two apart.
  EXPECT_EQ(t->GetNumberN(1), 0);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].code, 1004);
  EXPECT_EQ(g_reports[0].subcode, -7);
  EXPECT_EQ(g_reports[0].info, "Invalid number in field T1->N (       1,5)");
}

TEST_F(FieldTest, DecimalNumberTexts) {
  // A lone point and a text of blanks count as 0, while a sign alone or an exponent without digits
  // is refused. The text "0x10" must fail too, although strtod would read it as hexadecimal.
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {{"  12.5", true, 12.5}, {"-3", true, -3},      {"+4.", true, 4},
               {".", true, 0},         {"", true, 0},         {"   \t", true, 0},
               {"1e3", true, 1000},    {"2.5E-2", true, 0.025}, {"12 \x01", true, 12},
               {"1,5", false, 0},      {"4 2", false, 0},     {"e5", false, 0},
               {"1e", false, 0},       {"--1", false, 0},     {"-", false, 0},
               {"1.2.3", false, 0},    {"0x10", false, 0}};
  for (const Case& c : cases) {
    // Starts at a value no case expects, so an accepted text that sets nothing is caught.
    double v = -99;
    EXPECT_EQ(engine::ReadFieldNumber(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

// The in-place reader of the common number forms against the full reader, and GetNumberN (which
// takes the in-place reader first) against the full reader over the same field bytes.
TEST_F(FieldTest, PlainDecimalsReadAsTheFullReaderReadsThem) {
  const std::vector<std::string> plain = {
      "  123", "-12.50", "0.125", "5.", "+7", "     ", "", "-0", "00042", "999999.99",
      "123456789012345", "0.00000000000001", "  -3.75  ", "12 \x01", "7\t", "  +0.0",
      "999999999999999", "0.1", "  1.", "-123456.789012345", "4242", "      7", "000000000000001"};
  for (const std::string& text : plain) {
    // The two start values differ, so the comparison also fails when a reader returns true without
    // setting its value.
    double mine = 1, theirs = 2;
    ASSERT_TRUE(engine::ReadPlainDecimal(text, mine)) << text;
    ASSERT_TRUE(engine::ReadFieldNumber(text, theirs)) << text;
    // Compares bits rather than values: 0 and -0 are equal as numbers, and "-0" must keep its sign
    // in both readers.
    EXPECT_EQ(std::memcmp(&mine, &theirs, sizeof mine), 0) << text << ": " << mine << " " << theirs;
    double quick = 3;
    ASSERT_TRUE(engine::ReadPlainDecimalQuick(text, quick)) << text;
    EXPECT_EQ(std::memcmp(&quick, &theirs, sizeof quick), 0) << text << ": " << quick << " " << theirs;
  }
  // Every other form is left to the full reader: exponents, a leading point, a sign alone or
  // before blanks, more than 15 digits, overflow stars, inner blanks, commas, tabs in front.
  const std::vector<std::string> other = {
      "1e3", "12a", ".5", "-.5", "-", "- 5", "1234567890123456", "0.000000000000001", "1.2.3",
      "**********", "  ***", "4 2", "1,5", "\t5", "++1", "12345678901234567890", "+",
      "   1234567890123456"};
  for (const std::string& text : other) {
    double value = 0;
    EXPECT_FALSE(engine::ReadPlainDecimal(text, value)) << text;
    // The quick reader hands what it cannot read to `ReadPlainDecimal`, so it must refuse the same
    // texts.
    EXPECT_FALSE(engine::ReadPlainDecimalQuick(text, value)) << text;
  }
  // The loop-free reader of short fields, each text right-aligned in fields of its length to 16
  // after digits that are not the field's: the full reader's value, bit for bit, or false.
  const std::set<std::string> loop_free = {"  123",  "0.125", "5.",    "00042",     "999999.99",
                                           "123456789012345", "0.1", "  1.", "4242", "      7",
                                           "000000000000001", "    12345.25", "1", "0.00000000000001",
                                           "999999999999999", "1234567890.12345"};
  std::vector<std::string> all = plain;
  all.insert(all.end(), other.begin(), other.end());
  all.insert(all.end(), {"    12345.25", "1", "12.5 ", "1 2", " 1.2.", "1234567890.12345"});
  // Signs, trailing blanks and texts of blanks are absent from `loop_free`, since this reader
  // leaves them to the others. "1234567890.12345" has 16 characters but 15 digits and is read;
  // "1234567890123456" has 16 digits and is not.
  for (const std::string& text : all) {
    for (std::size_t width = text.size(); width <= 16; ++width) {
      // An empty text starts at width 0, which is no field.
      if (width == 0) continue;
      // Always 32 bytes, so the 16 before the end are readable. The nines in front of the field
      // would spoil the number if they were not masked out.
      std::string bytes = std::string(32 - width, '9') + std::string(width - text.size(), ' ') + text;
      double value = -1, expected = -2;
      const bool read = engine::ReadShortPlainNumber(bytes.data() + bytes.size(), width, value);
      EXPECT_EQ(read, loop_free.count(text) == 1) << '"' << text << "\" " << width;
      if (!read) continue;
      ASSERT_TRUE(engine::ReadFieldNumber(text, expected)) << text;
      EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << ": " << value << " " << expected;
    }
  }

  // GetNumberN over a 20-wide field, and a 12-wide one near the record's start and after 10
  // bytes (read without a loop), holding each text right-aligned (and one with a zero byte).
  engine::SetEngineErrorProc(RecordReport);
  std::vector<std::string> stored = plain;
  stored.insert(stored.end(), other.begin(), other.end());
  // Built with a length because of the zero byte. Read whole, the field is no plain number; the
  // text before the zero byte gives 12.
  stored.push_back(std::string("12\0 99", 6));
  stored.push_back("    12345.25");
  struct Layout {
    std::vector<FieldSpec> fields;
    int32_t number;
    std::size_t width;
    std::size_t record;
  };
  // At offset 1 the 12-wide field ends 13 bytes into the record, fewer than the 16 that the
  // loop-free reader loads. Behind the 10-byte field it ends at byte 23, which leaves enough in
  // front.
  for (const Layout& layout : {Layout{{{"N", 'N', 20, 2}}, 1, 20, 20}, Layout{{{"N", 'N', 12, 2}}, 1, 12, 12},
                               Layout{{{"C", 'C', 10}, {"N", 'N', 12, 2}}, 2, 12, 22}}) {
    auto t = Make(0x03, layout.fields, {std::string(layout.record, ' ')});
    t->GetRec(1);
    for (const std::string& text : stored) {
      // The lists hold texts of up to 20 characters, so the narrow layouts leave out the longer
      // ones.
      if (text.size() > layout.width) continue;
      std::string bytes(layout.width, ' ');
      bytes.replace(layout.width - text.size(), text.size(), text);
      std::memcpy(t->CurrentRecord() + t->FieldAt(layout.number)->offset, bytes.data(), bytes.size());
      // Without a zero byte find returns npos, and min turns that into the whole width.
      const std::string_view upto_zero(bytes.data(), std::min(bytes.find('\0'), bytes.size()));
      double expected = 0;
      const bool number = engine::ReadFieldNumber(upto_zero, expected);
      // A text that is no number must read as 0 and give exactly one report.
      if (!number) expected = 0;
      g_reports.clear();
      const double got = t->GetNumberN(layout.number);
      EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text << ": " << got << " " << expected;
      EXPECT_EQ(g_reports.size(), number ? 0u : 1u) << text;
    }
  }
}

TEST_F(FieldTest, BinaryTypesOfVisualFoxProTables) {
  // The fields start at 1, 5, 13, 21 and 29, and the copies below use these offsets. Flag 2 gives
  // the table its memo file.
  auto t = Make(0x30, {{"I", 'I', 4}, {"T", 'T', 8}, {"Y", 'Y', 8}, {"B", 'B', 8, 3}, {"M", 'M', 4}}, {}, 2);
  char* r = t->CurrentRecord();
  std::memcpy(r + 1, "\xFF\xFF\xFF\xFF", 4);
  EXPECT_EQ(t->GetNumberN(1), -1);
  // Four blanks are an unset integer and read as 0, not as the number their bytes would form.
  std::memcpy(r + 1, "    ", 4);
  EXPECT_EQ(t->GetNumberN(1), 0);
  // The fraction is cut off toward zero: 2.9 gives 2 and -2.9 gives -2.
  EXPECT_TRUE(t->SetNumberN(1, 2.9));
  EXPECT_EQ(FieldBytes(*t, 1), Le32(2));
  EXPECT_TRUE(t->SetNumberN(1, -2.9));
  EXPECT_EQ(FieldBytes(*t, 1), Le32(-2));

  // T: the Julian day of 1 January 2000 and noon.
  const int32_t day = engine::DBFDate().TextToJulian("20000101");
  // The first four bytes hold the day and the last four the milliseconds of that day; noon is 12 x
  // 3600 x 1000 = 43200000.
  std::memcpy(r + 5, Le32(day).data(), 4);
  std::memcpy(r + 9, Le32(43200000).data(), 4);
  // Milliseconds with days counted from 1721425: 2451545 - 1721425 = 730120 days, then half a day.
  // The constant is a double because the product, about 6.3e13, would overflow 32 bits.
  const double stamp = (day - 1721425.0) * 86400000 + 43200000;
  EXPECT_EQ(t->GetNumberN(2), stamp);
  const std::string bytes = FieldBytes(*t, 2);
  t->SetTextN(2, "");
  EXPECT_EQ(t->GetNumberN(2), (2415019 - 1721425.0) * 86400000) << "blank day is 30 Dec 1899";
  EXPECT_TRUE(t->SetNumberN(2, stamp));
  EXPECT_EQ(FieldBytes(*t, 2), bytes);

  // Y: ten-thousandths in 64 bits.
  int64_t amount = 123450000;
  std::memcpy(r + 13, &amount, 8);
  EXPECT_EQ(t->GetNumberN(3), 12345.0);
  // Above the range of 32 bits, so reading only the lower half would give a wrong amount.
  amount = 3000000000;
  std::memcpy(r + 13, &amount, 8);
  EXPECT_EQ(t->GetNumberN(3), 300000.0);
  EXPECT_TRUE(t->SetNumberN(3, -1));
  // -1 is stored as -10000, which is D8F0 in its low two bytes, lowest first, with FF above.
  EXPECT_EQ(FieldBytes(*t, 3), std::string("\xF0\xD8\xFF\xFF\xFF\xFF\xFF\xFF", 8));

  EXPECT_TRUE(t->SetNumberN(4, 0.1));
  // Compared exactly: the double is stored as it is, and the field's 3 decimals do not round it.
  EXPECT_EQ(t->GetNumberN(4), 0.1);
  t->RecordChanged = false;
  EXPECT_TRUE(t->SetNumberN(5, 7));
  // In this version a memo field holds its block number as four binary bytes, not as digits.
  EXPECT_EQ(FieldBytes(*t, 5), Le32(7));
  EXPECT_TRUE(t->RecordChanged) << "a binary store sets the record-changed flag";

  // What these fields show: the integer, the amount with four decimals, the date and time,
  // the double.
  rtl::Settings().ShortDateFormat = "dd.MM.yyyy";
  t->SetNumberN(1, 42);
  EXPECT_EQ(t->GetDisplayTextN(1), "42");
  // 3723000 milliseconds are 1 hour, 2 minutes and 3 seconds, added to noon.
  t->SetNumberN(2, stamp + 3723000);
  EXPECT_EQ(t->GetDisplayTextN(2), "01.01.2000 13:02:03");
  // The amount is shown with a full stop, unlike the double below, which follows the settings.
  t->SetNumberN(3, 1.5);
  EXPECT_EQ(t->GetDisplayTextN(3), "1.5000");
  t->SetNumberN(4, 0.5);
  EXPECT_EQ(t->GetDisplayTextN(4), "0,5") << "with the decimal separator of the settings";

  // Values the binary types cannot hold are refused and leave the field as it was.
  engine::SetEngineErrorProc(RecordReport);
  // 3e9 is past the 32-bit limit of 2147483647, and 1e16 times 10000 is past the 64-bit one. NaN
  // cannot become a block number at all.
  const std::pair<int32_t, double> refused[] = {{1, 3e9}, {1, -3e9}, {3, 1e16}, {2, 1e300}, {5, std::nan("")}};
  for (auto [field, value] : refused) {
    const std::string kept = FieldBytes(*t, field);
    g_reports.clear();
    EXPECT_FALSE(t->SetNumberN(field, value)) << field << " " << value;
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].code, 1011);
    EXPECT_EQ(FieldBytes(*t, field), kept);
  }
}

TEST_F(FieldTest, BlankRecord) {
  auto t = Make(0x03, {{"C", 'C', 5}, {"N", 'N', 6, 2}, {"L", 'L', 1}});
  std::memset(t->CurrentRecord(), 'x', 13);
  t->BlankRecord();
  // One mark and five blanks, then "  0.00" for the number and a blank logical: 1 + 5 + 6 + 1 = 13
  // bytes.
  EXPECT_EQ(Bytes(t->CurrentRecord(), 13), "        0.00 ");
  // Slot 0 is set along with the three fields.
  EXPECT_EQ(std::string(t->ChangedFields(), 4), std::string(4, '\1'));

  // A field too narrow for its zero with decimals stays blank and reads as 0.
  auto narrow = Make(0x03, {{"N", 'N', 3, 2}, {"M", 'N', 5, 1}});
  narrow->BlankRecord();
  EXPECT_EQ(Bytes(narrow->CurrentRecord(), 9), "      0.0");
  EXPECT_EQ(narrow->GetNumberN(1), 0);

  // A binary field too short for its type stays blank too, without a report.
  auto fox = Make(0x30, {{"I", 'I', 4}, {"T", 'T', 8}, {"Y", 'Y', 8}, {"S", 'I', 2}}, {}, 0);
  // No error procedure is installed, so any report would raise here.
  fox->BlankRecord();
  EXPECT_EQ(FieldBytes(*fox, 4), "  ");
  EXPECT_EQ(fox->GetNumberN(4), 0);
  EXPECT_EQ(FieldBytes(*fox, 1), Le32(0));
  EXPECT_EQ(FieldBytes(*fox, 2), std::string(8, '\0'));  // the blank date-time other programs read
  // Zero bytes read as 0, whereas a date-time field filled with blanks reads as 30 December 1899.
  EXPECT_EQ(fox->GetNumberN(2), 0);
  EXPECT_EQ(FieldBytes(*fox, 3), std::string(8, '\0'));
}

// -------------------------------------------------------------------------------------------
// Display and value texts

TEST_F(FieldTest, DisplayTexts) {
  auto t = Make(0x83, {{"C", 'C', 5}, {"L", 'L', 1}, {"N", 'N', 8, 2}, {"M", 'M', 10},
                       {"D", 'D', 8}, {"G", 'G', 10}, {"B", 'B', 10}});
  rtl::Settings().ShortDateFormat = "dd.MM.yyyy";
  // Stores raw text first, so each case controls the exact bytes that are displayed.
  auto show = [&](int32_t n, const std::string& raw) {
    t->SetTextN(n, raw);
    return t->GetDisplayTextN(n);
  };
  EXPECT_EQ(show(1, "ABC  "), "ABC");
  EXPECT_EQ(show(2, "y"), "T");
  EXPECT_EQ(show(2, " "), "F");
  // A blank number is shown as a zero with the field's two decimals.
  EXPECT_EQ(show(3, ""), "0.00");
  EXPECT_EQ(show(3, "  -1.50 "), "-1.50");
  EXPECT_EQ(show(4, "12"), "---MEMO---");
  // The marker is in capitals only when the field points at a memo; blank and "0" both mean there
  // is none.
  EXPECT_EQ(show(4, ""), "---memo---");
  EXPECT_EQ(show(4, "0"), "---memo---");
  EXPECT_EQ(show(6, "3"), "-GENERAL--");
  EXPECT_EQ(show(6, ""), "-general--");
  EXPECT_EQ(show(7, "3"), "--BINARY--");
  EXPECT_EQ(show(5, ""), "");
  EXPECT_EQ(show(5, "20240115"), "15.01.2024");
  EXPECT_EQ(show(5, "20240231"), "30.12.1899") << "eight digits that are no date";
  EXPECT_EQ(t->GetDisplayTextN(99), "");
  // A damaged date goes through the error road as GetDateN's does, not as a conversion error.
  EXPECT_THROW(show(5, "garbage!"), engine::EDavevadError);
  engine::SetEngineErrorProc(RecordReport);
  g_reports.clear();
  // With a procedure that returns, the same kind of damage gives an empty text and one report.
  EXPECT_EQ(show(5, "31.02.01"), "");
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].code, 1004);
  EXPECT_EQ(g_reports[0].info, "Invalid date in field " + engine::FileNameOnly(t->FileName()) + "->D (31.02.01)");
  g_reports.clear();
  // Unlike `GetText`, which makes an unknown name clear the current field, this call keeps it.
  EXPECT_EQ(t->GetDisplayText("nothing"), "");
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].subcode, 1298);
  EXPECT_EQ(t->CurrentField(), t->FieldAt(5)) << "left as it was";
}

TEST_F(FieldTest, ValueTexts) {
  auto t = Make(0x03, {{"L", 'L', 1}, {"N", 'N', 5}, {"D", 'D', 8}, {"C", 'C', 4}, {"F", 'F', 6, 2}});
  engine::SetEngineErrorProc(RecordReport);
  // The texts may be whole words, digits or empty. A leading blank is not skipped, so " T" is
  // refused.
  struct Logical {
    const char* text;
    bool ok;
    const char* stored;
  } logicals[] = {{"yes", true, "T"}, {"Ja", true, "T"}, {"no", true, "F"}, {"Nein", true, "F"},
                  {"1", true, "T"},   {"0", true, "F"},  {"", true, "F"},   {"?", false, "F"},
                  {" T", false, "F"}};
  for (const Logical& c : logicals) {
    // Puts back a known value, so a refused text must leave "F" behind.
    t->SetTextN(1, "F");
    g_reports.clear();
    EXPECT_EQ(t->SetValueTextN(1, c.text), c.ok) << c.text;
    EXPECT_EQ(FieldBytes(*t, 1), c.stored) << c.text;
    if (!c.ok) {
      ASSERT_EQ(g_reports.size(), 1u) << c.text;
      EXPECT_EQ(g_reports[0].subcode, 1262);
      EXPECT_EQ(g_reports[0].info, "L");
    }
  }
  EXPECT_TRUE(t->SetValueText("n", "42"));
  EXPECT_EQ(FieldBytes(*t, 2), "   42");
  // An empty text becomes the number 0 here and is not left as blanks.
  EXPECT_TRUE(t->SetValueTextN(2, ""));
  EXPECT_EQ(FieldBytes(*t, 2), "    0");
  g_reports.clear();
  EXPECT_FALSE(t->SetValueTextN(2, "4 2"));
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].code, 1004);
  // Text that is no number is 1004 with this subcode; a number too wide for its field has the same
  // subcode with 1011.
  EXPECT_EQ(g_reports[0].subcode, 1261);
  EXPECT_TRUE(t->SetValueTextN(3, ""));
  EXPECT_EQ(FieldBytes(*t, 3), "        ");
  EXPECT_TRUE(t->SetValueTextN(3, "20240115"));
  EXPECT_EQ(FieldBytes(*t, 3), "20240115");
  // The conversion error reaches the caller as it is, past the installed procedure; reading a
  // damaged date goes through a report instead.
  EXPECT_THROW(t->SetValueTextN(3, "not a date"), rtl::EConvertError);
  EXPECT_TRUE(t->SetValueTextN(4, ""));
  EXPECT_EQ(FieldBytes(*t, 4), "    ");
  EXPECT_TRUE(t->SetValueTextN(5, "x,y"));
  EXPECT_EQ(FieldBytes(*t, 5), "   x,y") << "F takes its text unchecked";
}

// -------------------------------------------------------------------------------------------
// Memo fields

TEST_F(FieldTest, MemoFieldsWriteAndReadTheirText) {
  for (uint8_t version : {0x83, 0x8B, 0xF5, 0x30}) {
    // Version 0x30 keeps the block number in 4 binary bytes, the others in 10 characters. Its memo
    // file also needs flag 2.
    auto t = Make(version, {{"NAME", 'C', 4}, {"NOTES", 'M', version == 0x30 ? 4 : 10}}, {}, 2);
    // Leaves the memo field at block 0, so the first write has no old memo to replace.
    t->BlankRecord();
    EXPECT_EQ(t->MemoForField(1), nullptr);
    ASSERT_NE(t->MemoForField(2), nullptr);
    const std::string text = "memo text of " + std::to_string(version);
    int32_t length = static_cast<int32_t>(text.size());
    const int32_t block = t->MemoWriteN(2, text.data(), length);
    EXPECT_GT(block, 0);
    // One call reads the block number in both forms, text and binary.
    EXPECT_EQ(t->GetNumberN(2), block);
    EXPECT_EQ(t->MemoLengthN(2), static_cast<int32_t>(text.size()));
    std::string out(text.size(), '\0');
    length = static_cast<int32_t>(out.size());
    EXPECT_TRUE(t->MemoReadN(2, out.data(), length));
    EXPECT_EQ(out, text);
    EXPECT_EQ(t->GetDisplayTextN(2), "---MEMO---");
    length = 0;
    t->MemoWriteN(2, "", length);
    EXPECT_EQ(t->GetNumberN(2), 0) << "an empty text stores block 0";
    EXPECT_EQ(t->GetDisplayTextN(2), "---memo---");
  }
  // This version has no memo file, so the memo calls give their empty results, and without a
  // report, which would raise here.
  auto none = Make(0x03, {{"M", 'M', 10}});
  int32_t length = 3;
  EXPECT_EQ(none->MemoWriteN(1, "abc", length), 0);
  EXPECT_EQ(none->MemoLengthN(1), 0);
  EXPECT_FALSE(none->MemoReadN(1, nullptr, length));
}

TEST_F(FieldTest, MemoBlockTheFieldCannotRecordWritesNothing) {
  // A memo field two characters wide records blocks up to 99; the memo file ends at block 150.
  // A new memo is refused with 1011 before a byte is written; a dBase III or FoxPro text that
  // fits its old blocks is still rewritten in place, and a dBase IV one takes a free run the
  // field can record.
  engine::SetEngineErrorProc(RecordReport);
  for (uint8_t version : {0x83, 0x8B, 0xF5}) {
    SCOPED_TRACE(int(version));
    auto t = Make(version, {{"NOTES", 'M', 2}});
    const bool fpt = version == 0xF5;
    // The block size turns block numbers into file positions: block 9 starts at 576 with blocks of
    // 64 bytes and at 4608 with blocks of 512.
    const uint32_t block_size = fpt ? 64 : 512;
    std::string memo = fpt ? engine::testing::EmptyFpt() : version == 0x83 ? engine::testing::EmptyDbt3()
                                                                             : engine::testing::EmptyDbt4();
    memo.resize(150 * block_size, '\0');
    // The first bytes of the file hold the next free block, highest byte first in the FoxPro
    // layout and lowest first in the dBase ones.
    if (fpt)
      PutBE(memo, 0, 150);
    else
      PutLE(memo, 0, 150);
    // The old memo at block 9: "old text" in the layout's form.
    const std::size_t at = 9 * block_size;
    // A dBase III memo has no length; its text runs up to the 1A bytes.
    if (version == 0x83) {
      memo.replace(at, 10, std::string("old text\x1A\x1A"));
    } else {
      // Both headers take 8 bytes. FoxPro stores the text length 8 with the highest byte first;
      // dBase IV stores 16, its own 8 bytes plus the text, lowest first.
      memo.replace(at, 8, fpt ? std::string("\0\0\0\x01\0\0\0\x08", 8) : std::string("\xFF\xFF\x08\0\x10\0\0\0", 8));
      memo.replace(at + 8, 8, "old text");
    }
    const std::string memo_path = dir_ + "/t" + std::to_string(tables_) + (fpt ? ".fpt" : ".dbt");
    // Replaces the file that `Make` wrote while the table is already open.
    WriteFile(memo_path, memo);
    t->BlankRecord();
    g_reports.clear();
    int32_t length = 5;
    // The memo would go to block 150, which needs three characters in a field of two.
    EXPECT_EQ(t->MemoWriteN(1, "hello", length), 0);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].code, 1011);
    EXPECT_EQ(g_reports[0].subcode, 1261);
    EXPECT_EQ(ReadFile(memo_path), memo) << "nothing written";
    EXPECT_EQ(t->GetNumberN(1), 0) << "still no memo";

    // Points the record at the prepared memo, so the next write replaces one instead of adding
    // one.
    t->SetNumberN(1, 9);
    g_reports.clear();
    length = 3;
    EXPECT_EQ(t->MemoWriteN(1, "new", length), version == 0x8B ? 0 : 9);
    EXPECT_EQ(FieldBytes(*t, 1), " 9");
    std::string out(8, '\0');
    // On entry this is the room in the buffer, on return the bytes placed, so the text is cut to
    // it below.
    length = 8;
    t->MemoReadN(1, out.data(), length);
    out.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(out, version == 0x8B ? "old text" : "new") << "dBase IV is refused, its old memo kept";
    // Everything before block 9, header included, must be as it was.
    EXPECT_EQ(ReadFile(memo_path).substr(0, 9 * block_size), memo.substr(0, 9 * block_size));
    if (version != 0x8B) continue;
    // A free run the field can record is taken by first fit.
    PutLE(memo, 0, 20);
    PutLE(memo, 20 * 512, 150);
    PutLE(memo, 20 * 512 + 4, 1);
    WriteFile(memo_path, memo);
    length = 3;
    // Block 20 fits into two characters, so the write that was refused before now succeeds.
    EXPECT_EQ(t->MemoWriteN(1, "new", length), 20);
    EXPECT_EQ(FieldBytes(*t, 1), "20");
    length = 8;
    out.assign(8, '\0');
    t->MemoReadN(1, out.data(), length);
    EXPECT_EQ(out.substr(0, static_cast<std::size_t>(length)), "new");
  }
}

TEST_F(FieldTest, SharedTableWritesMemosUnderTheMemoLockAndRenamesItsMemoFile) {
  const std::string path = dir_ + "/shared.dbf";
  WriteFile(path, TableBytes(0x83, {{"NAME", 'C', 4}, {"NOTES", 'M', 10}}));
  WriteFile(dir_ + "/shared.dbt", engine::testing::EmptyDbt3());
  {
    GSO_dBaseFld t(path, "", true, true);
    t.BlankRecord();
    int32_t length = 5;
    // Block 0 is the header, so the first memo gets block 1.
    EXPECT_EQ(t.MemoWriteN(2, "hello", length), 1);
    EXPECT_EQ(t.MemoForField(2)->LockCount(), 0) << "the memo lock is held only while writing";
    // The block number was only in the buffer; appending puts it into the file, where `GetRec`
    // finds it after the rename.
    t.Append();
    EXPECT_TRUE(t.Rename(dir_ + "/Renamed.dbf"));
    EXPECT_FALSE(fs::exists(dir_ + "/shared.dbt"));
    t.GetRec(1);
    std::string text(5, '\0');
    EXPECT_TRUE(t.MemoReadN(2, text.data(), length));
    EXPECT_EQ(text, "hello");
  }
  const std::string memo = ReadFile(dir_ + "/Renamed.dbt");
  // The header carries the table's name in capitals: 7 letters from byte 8, then zero bytes.
  EXPECT_EQ(memo.substr(8, 9), std::string("RENAMED\0\0", 9));
}

// -------------------------------------------------------------------------------------------
// Record filling

TEST_F(FieldTest, NextListItem) {
  std::string item;
  int32_t position = 1;
  // The semicolon is the 4th character, so the next item starts at 5, and the blanks around "A"
  // are dropped.
  engine::NextListItem(" A ; B", position, item);
  EXPECT_EQ(item, "A");
  EXPECT_EQ(position, 5);
  engine::NextListItem(" A ; B", position, item);
  EXPECT_EQ(item, "B");
  // The list has 6 characters, and a position one past its end says that nothing is left.
  EXPECT_EQ(position, 7);
  position = 1;
  // An empty item is still an item: the position moves past its semicolon to 2.
  engine::NextListItem(";x", position, item);
  EXPECT_EQ(item, "");
  EXPECT_EQ(position, 2);
}

TEST_F(FieldTest, FillFromValues) {
  auto t = Make(0x03, {{"A", 'C', 3}, {"B", 'N', 6, 2}, {"NAIM", 'C', 4}});
  // A record takes 1 + 3 + 6 + 4 = 14 bytes. The "z" filling shows up wherever blanking misses a
  // byte.
  std::vector<char> image(static_cast<std::size_t>(t->RecordLength()) + 1, 'z');
  t->FillFromValues(image.data(), "A;B", rtl::VarArrayOf({rtl::Variant("x"), rtl::Variant(1.5)}));
  EXPECT_EQ(std::string(image.data(), 14), " x    1.50    ") << "numbers go in with a full stop";
  // Filling borrows the caller's buffer as the current record, so the table's own one must be back
  // afterwards.
  EXPECT_EQ(t->CurrentRecord(), t->OwnRecord());
  t->FillFromValues(image.data(), "NAIM", rtl::Variant("ab"));
  // Fields that are not named get their blank values, which for the number is "0.00" and not
  // blanks.
  EXPECT_EQ(std::string(image.data(), 14), "      0.00ab  ");
  t->FillFromValues(image.data(), "A;B", rtl::Variant("q"));
  EXPECT_EQ(std::string(image.data(), 14), " q    0.00    ") << "a single value fills the first name";
  // A null value stores blanks, while the empty variant at the end of the test raises.
  t->FillFromValues(image.data(), "A", rtl::Variant::Null());
  EXPECT_EQ(std::string(image.data(), 4), "    ");
  // Two names but one value: the second name asks for an element that the array lacks.
  EXPECT_THROW(t->FillFromValues(image.data(), "A;B", rtl::VarArrayOf({rtl::Variant("x")})),
               rtl::EVariantBadIndex);
  EXPECT_EQ(t->CurrentRecord(), t->OwnRecord()) << "also after a failing store";
  // An unknown name goes through the error procedure, which raises by default; the table's buffer
  // must come back then too.
  EXPECT_THROW(t->FillFromValues(image.data(), "NOPE", rtl::Variant("x")), engine::EDavevadError);
  EXPECT_EQ(t->CurrentRecord(), t->OwnRecord());
  EXPECT_THROW(t->FillFromValues(image.data(), "A", rtl::Variant()), rtl::EVariantInvalidOp);
}

}  // namespace
