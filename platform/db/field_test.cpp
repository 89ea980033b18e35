// Fields: typed access over the native values, texts, calculated fields, validation, binding.
#include "platform/db/field.h"

#include <gtest/gtest.h>

#include "platform/db/blob_field.h"
#include "platform/db/boolean_field.h"
#include "platform/db/date_time_fields.h"
#include "platform/db/index_defs.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/string_field.h"
#include "platform/db/testing/mem_data_set.h"
#include "platform/os/code_pages.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace {

using namespace db;
using db::testing::MemDataSet;

// The order matters: the definitions test expects the same sequence and numbers the fields 1 to 12
// by it.
std::vector<db::testing::Column> AllTypes() {
  return {{"S", ftString, 8},   {"SI", ftSmallint}, {"I", ftInteger}, {"L", ftLargeint},
          {"B", ftBoolean},     {"F", ftFloat},     {"C", ftCurrency}, {"D", ftDate},
          {"T", ftTime},        {"DT", ftDateTime}, {"M", ftMemo},     {"BL", ftBlob}};
}

// Gives each test an open data set with one empty row already in the edit state, so tests can
// write to fields at once.
class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The format settings are global and one test changes them, so they are reset both before and
    // after each test.
    rtl::ResetSettings();
    ds.AddRow({});
    ds.Open();
    ds.Edit();
  }
  void TearDown() override { rtl::ResetSettings(); }
  TField& F(const char* name) { return ds.FieldByName(name); }
  MemDataSet ds{AllTypes()};
};

TEST_F(FieldTest, DefaultFieldsFollowTheDefinitions) {
  const std::vector<std::pair<const char*, TFieldType>> expected = {
      {"S", ftString}, {"SI", ftSmallint}, {"I", ftInteger}, {"L", ftLargeint}, {"B", ftBoolean},
      {"F", ftFloat},  {"C", ftCurrency},  {"D", ftDate},    {"T", ftTime},     {"DT", ftDateTime},
      {"M", ftMemo},   {"BL", ftBlob}};
  ASSERT_EQ(ds.FieldCount(), 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(ds.Fields(i).FieldName(), expected[static_cast<size_t>(i)].first);
    EXPECT_EQ(ds.Fields(i).DataType(), expected[static_cast<size_t>(i)].second);
    EXPECT_EQ(ds.Fields(i).FieldNo(), i + 1);
    EXPECT_TRUE(ds.Fields(i).IsNull());
  }
  EXPECT_TRUE(ds.DefaultFields());
  // A string of size 8 takes 9 bytes, one more than its declared length. Booleans take 2 bytes,
  // like Smallint.
  EXPECT_EQ(F("s").DataSize(), 9);
  EXPECT_EQ(F("si").DataSize(), 2);
  EXPECT_EQ(F("b").DataSize(), 2);
  EXPECT_EQ(F("d").DataSize(), 4);
  EXPECT_EQ(F("dt").DataSize(), 8);
  // Null reads as the empty value of each accessor.
  EXPECT_EQ(F("s").AsString(), "");
  EXPECT_EQ(F("i").AsInteger(), 0);
  EXPECT_FALSE(F("b").AsBoolean());
  EXPECT_EQ(F("f").AsFloat(), 0);
  EXPECT_TRUE(F("dt").AsVariant().IsNull());
  EXPECT_EQ(F("f").DisplayText(), "");
  ds.Cancel();
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the cursor
}

TEST_F(FieldTest, StringsAreTranslatedAndCut) {
  F("s").SetAsString(W("Запчасти и шланги"));
  EXPECT_EQ(F("s").AsString(), W("Запчасти"));  // 8 bytes
  ds.Post();
  // The data keeps code page 866; the field shows 1251.
  EXPECT_EQ(os::AnsiToOem(W("Запчасти")), os::AnsiToOem(ds.Cell(1, "S").AsString()));
  auto& s = static_cast<TStringField&>(F("s"));
  // Without translation the field shows the stored bytes, which proves that the conversion happens
  // in the field and that the record really holds code page 866.
  s.Transliterate = false;
  EXPECT_EQ(s.AsString(), os::AnsiToOem(W("Запчасти")));
  s.Transliterate = true;
  ds.Edit();
  F("s").SetAsString("12");
  EXPECT_EQ(F("s").AsInteger(), 12);
  F("s").SetAsString("Tak");
  EXPECT_TRUE(F("s").AsBoolean());
  EXPECT_THROW(F("s").AsInteger(), EDatabaseError);
  F("s").SetAsString("");
  EXPECT_TRUE(F("s").IsNull() || F("s").AsString().empty());
}

TEST_F(FieldTest, IntegersCheckTheirRangeAndRoundHalvesToEven) {
  struct Case { const char* field; double in; int32_t out; };
  // The values tell the rounding rules apart: 2.5 giving 2 rules out rounding halves away from
  // zero, and 3.5 giving 4 rules out truncation.
  for (const Case& c : {Case{"i", 2.5, 2}, Case{"i", 3.5, 4}, Case{"si", -2.5, -2}, Case{"l", 7.5, 8}}) {
    F(c.field).SetAsFloat(c.in);
    EXPECT_EQ(F(c.field).AsInteger(), c.out) << c.field << " " << c.in;
  }
  F("si").SetAsInteger(-32768);
  EXPECT_EQ(F("si").AsString(), "-32768");
  // 40000 is above the Smallint limit of 32767. The refused write must leave the earlier -32768 in
  // place.
  EXPECT_THROW(F("si").SetAsInteger(40000), EDatabaseError);
  EXPECT_EQ(F("si").AsInteger(), -32768);
  // 3e9 is above 2147483647, the largest 32-bit value.
  EXPECT_THROW(F("i").SetAsFloat(3e9), EDatabaseError);
  EXPECT_THROW(F("i").SetAsString("12x"), EDatabaseError);
  // Nine billion fits only in 64 bits, so AsLargeInt returns it while AsInteger raises instead of
  // cutting it.
  F("l").SetAsString("9000000000");
  EXPECT_EQ(static_cast<TIntegerField&>(F("l")).AsLargeInt(), 9000000000);
  EXPECT_THROW(F("l").AsInteger(), EDatabaseError);
  EXPECT_EQ(F("l").AsVariant().Type(), rtl::VarType::Int64);
  EXPECT_EQ(F("si").AsVariant().Type(), rtl::VarType::Smallint);
  // Empty text clears an integer field rather than failing as a bad number.
  F("i").SetAsString("");
  EXPECT_TRUE(F("i").IsNull());
  F("i").SetValue(rtl::Variant("41"));
  EXPECT_EQ(F("i").AsInteger(), 41);
  EXPECT_THROW(F("i").AsBoolean(), EDatabaseError);  // no Boolean access to integers
}

TEST_F(FieldTest, FloatsAndCurrencyTexts) {
  F("f").SetAsFloat(1.5);
  EXPECT_EQ(F("f").AsString(), "1,5");
  EXPECT_EQ(F("f").DisplayText(), "1,5");
  F("f").SetAsString("2,25");
  EXPECT_DOUBLE_EQ(F("f").AsFloat(), 2.25);
  EXPECT_EQ(F("f").AsInteger(), 2);
  // The decimal separator is a comma after the reset, so a point is refused, not taken as an
  // alternative.
  EXPECT_THROW(F("f").SetAsString("2.25"), EDatabaseError);
  F("c").SetAsFloat(1234.5);
  EXPECT_EQ(F("c").DisplayText(), W("1 234,50 р."));
  // Currency counts ten-thousandths: 1234.5 * 10000 = 12345000.
  EXPECT_EQ(F("c").AsCurrency(), rtl::Currency::FromRaw(12345000));
  EXPECT_EQ(F("c").AsVariant().Type(), rtl::VarType::Currency);
  // The display keeps two decimals and rounds the half away from zero, so ,125 becomes ,13.
  F("c").SetAsFloat(-1234567.125);
  EXPECT_EQ(F("c").DisplayText(), W("-1 234 567,13 р."));
  // A float field shown as currency, as the price column.
  auto& f = static_cast<TFloatField&>(F("f"));
  f.Currency = true;
  F("f").SetAsFloat(0.5);
  EXPECT_EQ(F("f").DisplayText(), W("0,50 р."));
  // Format 0 puts the symbol before the number, and negative format 0 uses parentheses instead of
  // a minus. The decimal comma is a separate setting and stays.
  rtl::Settings().CurrencyFormat = 0;
  rtl::Settings().CurrencyString = "$";
  rtl::Settings().NegCurrFormat = 0;
  F("f").SetAsFloat(-2);
  EXPECT_EQ(F("f").DisplayText(), "($2,00)");
}

TEST_F(FieldTest, BooleansReadTheirDisplayValues) {
  F("b").SetAsBoolean(true);
  EXPECT_EQ(F("b").AsString(), "True");
  EXPECT_TRUE(F("b").AsVariant().AsBoolean());
  auto& b = static_cast<TBooleanField&>(F("b"));
  // The text for true comes first and the one for false second.
  b.DisplayValues = W("Да;Нет");
  // One lower-case letter is enough to match "Нет", while "x" below matches neither text and
  // raises.
  F("b").SetAsString(W("н"));
  EXPECT_FALSE(F("b").AsBoolean());
  EXPECT_EQ(F("b").AsString(), W("Нет"));
  F("b").SetAsString(W("ДА"));
  EXPECT_TRUE(F("b").AsBoolean());
  EXPECT_THROW(F("b").SetAsString("x"), EDatabaseError);
  F("b").SetValue(rtl::Variant(false));
  EXPECT_FALSE(F("b").AsBoolean());
}

TEST_F(FieldTest, DatesAndTimesKeepTheFrameworksNativeForms) {
  const double day = rtl::EncodeDate(2001, 2, 8);
  // The added 0.75 is 18:00, which a date field must drop.
  F("d").SetAsDateTime(day + 0.75);
  EXPECT_DOUBLE_EQ(F("d").AsDateTime(), day);  // the date only
  int32_t native = 0;
  ASSERT_TRUE(F("d").GetData(&native));
  // Traced: 2000 full years give 2000 * 365 + 485 leap days = 730485, and 8 February is day 39 of
  // 2001, so 730485 + 39 = 730524.
  EXPECT_EQ(native, 730524);  // 1 January of year 1 is day 1
  EXPECT_EQ(F("d").AsString(), "08.02.2001");
  // 2000 is a leap year because it divides by 400, so this date exists, while 30 February never
  // does.
  F("d").SetAsString("29.02.2000");
  EXPECT_DOUBLE_EQ(F("d").AsDateTime(), rtl::EncodeDate(2000, 2, 29));
  EXPECT_THROW(F("d").SetAsString("30.02.2001"), EDatabaseError);
  EXPECT_THROW(F("d").SetAsString("08.02.2001 10:00"), EDatabaseError);

  const double moment = day + rtl::EncodeTime(13, 45, 10, 0);
  F("dt").SetAsDateTime(moment);
  // The native form is a count of milliseconds held in a double, not the days that AsDateTime
  // returns.
  double ms = 0;
  ASSERT_TRUE(F("dt").GetData(&ms));
  EXPECT_DOUBLE_EQ(ms, static_cast<double>(rtl::DateTimeToMSecs(moment)));
  EXPECT_EQ(F("dt").AsString(), "08.02.2001 13:45:10");
  // Blanks around the text and missing seconds are accepted. The hour is shown without a leading
  // zero.
  F("dt").SetAsString(" 09.02.2001 7:05 ");
  EXPECT_EQ(F("dt").AsString(), "09.02.2001 7:05:00");
  EXPECT_EQ(F("dt").AsVariant().Type(), rtl::VarType::Date);

  // Only the time of day is kept from the full moment.
  F("t").SetAsDateTime(moment);
  EXPECT_EQ(F("t").AsString(), "13:45:10");
  F("t").SetAsString("23:59:59");
  EXPECT_DOUBLE_EQ(F("t").AsDateTime(), rtl::EncodeTime(23, 59, 59, 0));
  EXPECT_THROW(F("t").SetAsString("24:00"), EDatabaseError);
}

TEST_F(FieldTest, MemosAndBlobsGoThroughTheBlobStream) {
  // Lower case marks a memo with no value. The same field shows "(MEMO)" once it holds text.
  EXPECT_EQ(F("m").DisplayText(), "(memo)");
  F("m").SetAsString(W("Длинный текст"));
  // The bytes 0x80 and 0xFF check that a blob comes back byte for byte.
  F("bl").SetAsString(std::string("\x01\x80\xFF", 3));
  EXPECT_TRUE(static_cast<TBlobField&>(F("m")).Modified);
  ds.Post();
  EXPECT_EQ(F("m").AsString(), W("Длинный текст"));
  EXPECT_EQ(F("m").DisplayText(), "(MEMO)");
  EXPECT_EQ(F("bl").AsString(), std::string("\x01\x80\xFF", 3));
  EXPECT_EQ(F("bl").DisplayText(), "(BLOB)");
  // Writing needs the edit state.
  EXPECT_THROW(F("m").SetAsString("x"), EDatabaseError);
  // A field that is no blob field has no blob stream.
  EXPECT_THROW(F("s").DataSet()->CreateBlobStream(F("s"), bmRead), rtl::EInvalidCast);
}

TEST(FieldCalc, CalculatedFieldsAreRecomputedAsTheRecordChanges) {
  MemDataSet ds({{"ID", ftInteger}, {"NAME", ftString, 10}});
  ds.AddRow({21, "a"});
  ds.AddRow({4, "b"});
  auto& id = ds.AddField<TIntegerField>("ID");
  ds.AddField<TStringField>("NAME", 10);
  auto& twice = ds.AddField<TIntegerField>("TWICE");
  // The kind has to be set before Open, since SetFieldKind raises on an open data set.
  twice.SetFieldKind(fkCalculated);
  int calcs = 0;
  ds.OnCalcFields = [&](TDataSet& d) {
    ++calcs;
    // This state is what lets the handler write to a calculated field. The same write in the
    // browse state raises, as checked near the end.
    EXPECT_EQ(d.State(), dsCalcFields);
    d.FieldByName("twice").SetAsInteger(d.FieldByName("id").AsInteger() * 2);
  };
  ds.Open();
  EXPECT_FALSE(ds.DefaultFields());
  EXPECT_EQ(twice.FieldNo(), -1);
  // One calculated integer takes its 4 bytes and one byte more.
  EXPECT_EQ(ds.CalcFieldsSize(), 5);
  EXPECT_EQ(twice.AsInteger(), 42);
  ds.Next();
  EXPECT_EQ(twice.AsInteger(), 8);
  ds.Edit();
  // Writing a data field while editing runs OnCalcFields again, so 5 gives 10 before any Post.
  id.SetAsInteger(5);
  EXPECT_EQ(twice.AsInteger(), 10);  // AutoCalcFields
  ds.AutoCalcFields = false;
  // With AutoCalcFields off the old 10 remains although ID is 6. Post recalculates and gives 12.
  id.SetAsInteger(6);
  EXPECT_EQ(twice.AsInteger(), 10);
  ds.Post();
  EXPECT_EQ(twice.AsInteger(), 12);
  EXPECT_THROW(twice.SetAsInteger(1), EDatabaseError);  // browse
  EXPECT_GT(calcs, 3);
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 3);  // persistent fields stay
}

TEST(FieldCalc, ValidationSeesTheNewValueAndChangeFollows) {
  MemDataSet ds({{"ID", ftInteger}});
  ds.AddRow({1});
  ds.Open();
  TField& id = ds.FieldByName("ID");
  int changes = 0;
  // AsInteger reads the value being stored here, not the one in the record, so the handler can
  // judge it before it is written.
  id.OnValidate = [](TField& f) {
    if (f.AsInteger() < 0) throw EDatabaseError("negative");
  };
  id.OnChange = [&](TField&) { ++changes; };
  ds.Edit();
  id.SetAsInteger(7);
  EXPECT_EQ(changes, 1);
  // The exception stops the write before the record changes, so the field still reads 7 and
  // OnChange is not called a second time.
  EXPECT_THROW(id.SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(id.AsInteger(), 7);
  EXPECT_EQ(changes, 1);
  id.ReadOnly = true;
  // The message itself is compared, so the exception is caught by hand, and FAIL covers the case
  // where nothing is thrown.
  try {
    id.SetAsInteger(8);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), W("Поле 'ID' не может быть изменено"));
  }
}

TEST(FieldBinding, PersistentFieldsBindByNameAndType) {
  // Field numbers come from the definitions, so a column without a field shifts nothing.
  MemDataSet ds({{"A", ftInteger}, {"SKIP", ftString, 3}, {"B", ftString, 5}});
  ds.AddRow({1, "x", "bee"});
  // The field is named in lower case and the column in upper case. It still binds, and gets number
  // 3 from the column's position, not 1 as the only field.
  auto& b = ds.AddField<TStringField>("b", 5);
  ds.Open();
  EXPECT_EQ(b.FieldNo(), 3);
  EXPECT_EQ(b.AsString(), "bee");
  EXPECT_EQ(&ds.FieldByName("B"), &b);
  ds.Close();

  MemDataSet wrong({{"A", ftInteger}});
  // A text field cannot bind to an integer column. Open raises and must leave the data set closed.
  wrong.AddField<TStringField>("A", 5);
  try {
    wrong.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), W("Поле 'A' не того типа: ожидается String, в наборе данных Integer"));
  }
  EXPECT_FALSE(wrong.Active());

  MemDataSet missing({{"A", ftInteger}});
  // A persistent data field without a matching column also makes Open fail.
  missing.AddField<TIntegerField>("Z");
  EXPECT_THROW(missing.Open(), EDatabaseError);
  EXPECT_FALSE(missing.Active());
  // The name "z" is taken by "Z", because names are compared regardless of case.
  EXPECT_THROW(missing.AddField<TIntegerField>("z"), EDatabaseError);  // taken name

  MemDataSet lookup({{"A", ftInteger}});
  lookup.AddField<TIntegerField>("A");
  lookup.AddField<TStringField>("L").SetFieldKind(fkLookup);  // nothing to look up in
  EXPECT_THROW(lookup.Open(), EDatabaseError);
}

TEST(FieldDefinitions, NumbersNamesAndIndexes) {
  TFieldDefs defs;
  // No number is given, so the position counts: 1. The next definition keeps its explicit 7
  // although it is second.
  defs.Add("ID", ftInteger);
  defs.Add(W("Имя"), ftString, 30, true, 7);
  EXPECT_EQ(defs[0].FieldNo, 1);
  EXPECT_EQ(defs[1].FieldNo, 7);
  // Finding the Cyrillic name in capitals shows that case folding covers more than ASCII.
  EXPECT_EQ(defs.Find(W("ИМЯ"))->Size, 30);
  EXPECT_EQ(defs.IndexOf("id"), 0);
  EXPECT_EQ(defs.Find("none"), nullptr);
  EXPECT_THROW(defs.Add("Id", ftString), EDatabaseError);
  // With two definitions the last valid index is 1, so 2 is the first one refused.
  EXPECT_THROW(defs[2], rtl::ERangeError);

  // A closed data set gives its definitions when asked, and keeps them until they change.
  MemDataSet ds({{"ID", ftInteger}, {"NAIM", ftString, 40}});
  ds.UpdateFieldDefs();
  EXPECT_FALSE(ds.Active());
  ASSERT_EQ(ds.FieldDefs().Count(), 2);
  EXPECT_EQ(ds.FieldDefs()[1].Size, 40);
  EXPECT_EQ(ds.FieldDefs()[1].FieldNo, 2);
  EXPECT_TRUE(ds.FieldDefs().Updated);
  // The added definition survives the next UpdateFieldDefs because Updated is still true. Once the
  // flag is cleared, the list is rebuilt from the two columns and EXTRA is gone.
  ds.FieldDefs().Add("EXTRA", ftInteger);
  ds.UpdateFieldDefs();
  EXPECT_EQ(ds.FieldDefs().Count(), 3);
  ds.FieldDefs().Updated = false;
  ds.UpdateFieldDefs();
  EXPECT_EQ(ds.FieldDefs().Count(), 2);

  TIndexDefs idx;
  idx.Add("BYNAME", "LNAME;FNAME");
  idx.Add("UPPER", "UPPER(LNAME)", TIndexOptions{.expression = true});
  idx.Updated = true;
  TIndexDefs copy;
  // The copy must take over the flag as well as the list.
  copy.Assign(idx);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_TRUE(copy.Updated);
  EXPECT_TRUE(copy.Find("upper")->Options.expression);
  EXPECT_EQ(copy[0].Fields, "LNAME;FNAME");
  copy.Clear();
  EXPECT_EQ(copy.Count(), 0);
  EXPECT_FALSE(copy.Updated);
}

}  // namespace
