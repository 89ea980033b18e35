/*
 * Runs expressions against a small dBase table and checks what the table's link supplies to them:
 * functions on the table's state, one variable per field, and functions answered by a virtual
 * hook. The fixture writes the table and its memo file into a temporary directory and opens it
 * with a link maker. `Eval` then parses and evaluates one text on whichever record was read last,
 * so a test positions the table first. Tests that need another open mode or a derived table
 * release the fixture's table before they open the same file again.
 */
#include "engine/expr/table_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/expr/exp_handler.h"
#include "engine/expr/exp_tree.h"
#include "engine/expr/table_field_var.h"
#include "engine/expr/table_functions.h"
#include "engine/files/engine_error.h"
#include "engine/files/engine_exceptions.h"
#include "engine/table/dbf_field.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::FieldSpec;
using testing::InDir;
using testing::TempDir;
using testing::TestRecord;

// NAIM is 300 bytes long: its descriptor's length byte holds 44 and the next byte 1.
const std::vector<FieldSpec> kFields = {
    {"NAIM", 'C', 300}, {"CENA", 'N', 10, 2}, {"DDATE", 'D', 8}, {"FLAG", 'L', 1},
    {"NOTES", 'M', 10}, {"RAW", 'B', 10},
};

class TableLinkTest : public ::testing::Test {
 protected:
  // The memo file is written first, because record 1 has to carry the block reference that this
  // returns. `i` equals the record number: CENA is `i` + 0.50 (record 3 holds 3.50), FLAG is true
  // on odd records, the date is blank on record 2 alone, the memo belongs to record 1 alone, and
  // record 7 alone is marked deleted. The tests below rely on these values.
  void SetUp() override {
    const std::vector<std::string> blocks = testing::WriteMemoFile(InDir(dir_, "t.dbt"), {"memo text"});
    std::vector<TestRecord> records;
    for (int i = 1; i <= 8; ++i) {
      records.push_back({{"ABC", std::to_string(i) + ".50", i == 2 ? "" : "20240105", i % 2 ? "T" : "F",
                          i == 1 ? blocks[0] : "", "77"},
                         i == 7});
    }
    testing::WriteTable(InDir(dir_, "t.dbf"), kFields, records, 0x83);
    table_ = std::make_unique<GSO_dBaseFld>(InDir(dir_, "t.dbf"), "", true, false, TableLinkMaker());
  }

  // Evaluates `text` on the table's current record.
  TgsExpValue Eval(const std::string& text, uint8_t& type) {
    // A new handler per call means the text is parsed each time. The result type is taken after
    // `Evaluate`, since a function sets its type while it runs.
    TgsExpHandler handler(table_->ExpressionLink(), text);
    TgsExpValue value;
    handler.Evaluate(value);
    type = handler.ResultType();
    return value;
  }

  // Declared before `table_` so that it is destroyed after it: the table closes its files before
  // the directory goes.
  TempDir dir_;
  std::unique_ptr<GSO_dBaseFld> table_;
};

// The link is the table's own: a table made without a maker has none, before and after tables
// made with one, and two tables on one file have links of their own.
TEST_F(TableLinkTest, ALinkComesOnlyWithItsMaker) {
  // Needed as a step of its own: `make_unique` on the next line runs before the assignment drops
  // the old table, so the exclusive open would still be in force.
  table_.reset();  // opened exclusive by the set-up
  table_ = std::make_unique<GSO_dBaseFld>(InDir(dir_, "t.dbf"), "", false, true, TableLinkMaker());
  EXPECT_EQ(GSO_dBaseFld(InDir(dir_, "t.dbf"), "", false, true).ExpressionLink(), nullptr);
  GSO_dBaseFld other(InDir(dir_, "t.dbf"), "", false, true, TableLinkMaker());
  ASSERT_NE(other.ExpressionLink(), nullptr);
  EXPECT_NE(other.ExpressionLink(), table_->ExpressionLink());
  EXPECT_EQ(GSO_dBaseFld(InDir(dir_, "t.dbf"), "", false, true).ExpressionLink(), nullptr);
  // The two tables stand on different records, so each link shows by its answer, 3 or 4, which
  // table it reads.
  table_->GetRec(3);
  other.GetRec(4);
  uint8_t type = 0;
  EXPECT_EQ(Eval("RECNO()", type).AsDouble(), 3);
  // `Eval` is bound to `table_`, so the second table needs a handler of its own.
  TgsExpHandler handler(other.ExpressionLink(), "RECNO()");
  TgsExpValue value;
  handler.Evaluate(value);
  EXPECT_EQ(value.AsDouble(), 4);
}

TEST_F(TableLinkTest, RegistersSevenFunctionsAndOneVariablePerField) {
  TgsDBFExpUserLink* link = table_->ExpressionLink();
  ASSERT_NE(link, nullptr);
  std::vector<std::string> names;
  // The names are gathered by index, so the comparison checks the order of registration as well as
  // the set.
  for (int32_t i = 0; i < link->Functions().Count(); ++i) names.push_back(link->Functions().FunctionName(i));
  EXPECT_EQ(names, (std::vector<std::string>{"RECNO", "DELETED", "BOF", "EOF", "TYPE", "LEN", "FIELDNO"}));
  ASSERT_EQ(link->FieldVars().Count(), 6);
  // List positions start at 0 and field numbers at 1, so position 0 holds field 1. The cast also
  // proves that the link made a table field variable and not a plain one.
  auto* naim = dynamic_cast<TgslDBFFieldVars*>(link->FieldVars().FieldVarAt(0));
  ASSERT_NE(naim, nullptr);
  EXPECT_EQ(naim->VarName(), "NAIM");
  EXPECT_EQ(naim->VarKind(), 17);
  // The declared length joins both descriptor bytes: 1 * 256 + 44 = 300.
  EXPECT_EQ(naim->Length(), 300);
  EXPECT_EQ(naim->FieldNumber(), 1);
  EXPECT_EQ(link->Generic().FunctionName(), "genericfunction");
  // The generic function is held beside the list, so a lookup by its name does not find it.
  EXPECT_EQ(link->FindFunction("GENERICFUNCTION"), nullptr);
}

TEST_F(TableLinkTest, TableFunctionsReadTheTablesState) {
  uint8_t type = 0;
  // No record has been read yet, and the record number is then 0.
  EXPECT_EQ(Eval("RECNO()", type).AsDouble(), 0);
  EXPECT_EQ(type, kExpNumber);
  table_->GetRec(7);
  EXPECT_EQ(Eval("RECNO()", type).AsDouble(), 7);
  EXPECT_TRUE(Eval("DELETED()", type).AsBoolean());
  EXPECT_EQ(type, kExpBoolean);
  table_->GetRec(1);
  EXPECT_FALSE(Eval("DELETED()", type).AsBoolean());
  // One step back from record 1 sets BOF and leaves EOF unset.
  table_->GetRec(kPriorRecord);
  EXPECT_TRUE(Eval("BOF()", type).AsBoolean());
  EXPECT_FALSE(Eval("EOF()", type).AsBoolean());
  // One step on from the last record is what sets EOF; standing on the last record is not tested
  // as the end.
  table_->GetRec(kLastRecord);
  table_->GetRec(kNextRecord);
  EXPECT_TRUE(Eval("EOF()", type).AsBoolean());
}

TEST_F(TableLinkTest, TypeAndFieldNoTakeAFieldName) {
  uint8_t type = 0;
  EXPECT_EQ(Eval("TYPE(\"naim\")", type).AsText(), "C");
  EXPECT_EQ(type, kExpText);
  EXPECT_EQ(Eval("TYPE(\"ddate\")", type).AsText(), "D");
  EXPECT_EQ(Eval("FIELDNO(\"cena\")", type).AsDouble(), 2);
  EXPECT_EQ(type, kExpNumber);
  // An unknown name is a plain 0 for FIELDNO, while TYPE treats it as an error, as the next checks
  // show.
  EXPECT_EQ(Eval("FIELDNO(\"nosuch\")", type).AsDouble(), 0);

  // With no error procedure installed the report arrives as an exception. With one that returns,
  // the evaluation goes on and gives an empty text.
  EXPECT_THROW(Eval("TYPE(\"nosuch\")", type), EDavevadError);
  // Emptied so that the count of one below covers this evaluation alone.
  testing::Reports().clear();
  const EngineErrorProcType previous = SetEngineErrorProc(&testing::RecordReport);
  EXPECT_EQ(Eval("TYPE(\"nosuch\")", type).AsText(), "");
  // Put back before the first ASSERT, which leaves the test on failure and would otherwise leave
  // the recorder installed for later tests.
  SetEngineErrorProc(previous);
  ASSERT_EQ(testing::Reports().size(), 1u);
  EXPECT_EQ(testing::Reports()[0].code, 1003);
  EXPECT_EQ(testing::Reports()[0].subcode, 1298);
  EXPECT_THROW(Eval("TYPE(5)", type), EDavevadExpression);  // a number where a name is needed
}

TEST_F(TableLinkTest, LenInAnExpressionIsTheTextLength) {
  table_->GetRec(1);
  uint8_t type = 0;
  // The argument reaches LEN as the field's whole text, "ABC" and 297 blanks, so trailing blanks
  // count.
  EXPECT_EQ(Eval("LEN(NAIM)", type).AsDouble(), 300);  // not the length byte, 44
}

TEST_F(TableLinkTest, TheTablesLenGivesTheLengthByte) {
  // Never reached from an expression, so it is called on a parsed call of the same argument.
  TgsExpHandler handler(table_->ExpressionLink(), "FIELDNO(\"naim\")");
  // The text is a single call, so the root of its tree is the call node itself. FIELDNO serves
  // only to get a node whose argument is a field name; it is not evaluated.
  auto* call = dynamic_cast<TgsExpFunction*>(handler.Root());
  ASSERT_NE(call, nullptr);
  TgslDBFLen len(*table_);
  TgsExpValue value;
  uint8_t type = 0;
  EXPECT_TRUE(len.Execute(*call, value, type));
  EXPECT_EQ(type, kExpNumber);
  EXPECT_EQ(value.AsDouble(), 44);  // 300 = 1 * 256 + 44
  // A length below 256 leaves the second byte out of play, so here the length byte is the whole
  // length.
  TgsExpHandler date(table_->ExpressionLink(), "FIELDNO(\"ddate\")");
  EXPECT_TRUE(len.Execute(*dynamic_cast<TgsExpFunction*>(date.Root()), value, type));
  EXPECT_EQ(value.AsDouble(), 8);
}

TEST_F(TableLinkTest, FieldVariablesDeliverTheirTypes) {
  table_->GetRec(2);
  uint8_t type = 0;
  // Character fields keep their padding: 3 letters and 297 blanks make up the 300 bytes.
  EXPECT_EQ(Eval("NAIM", type).AsText(), "ABC" + std::string(297, ' '));
  EXPECT_EQ(type, kExpText);
  EXPECT_EQ(Eval("CENA", type).AsDouble(), 2.5);
  EXPECT_EQ(type, kExpNumber);
  // A blank date gives the number 0 but keeps the date type, so the type alone does not tell that
  // a date is present.
  EXPECT_EQ(Eval("DDATE", type).AsDouble(), 0);  // blank
  EXPECT_EQ(type, kExpDate);
  EXPECT_FALSE(Eval("FLAG", type).AsBoolean());
  EXPECT_EQ(type, kExpBoolean);
  EXPECT_EQ(Eval("NOTES", type).AsText(), "");  // no memo
  EXPECT_EQ(type, kExpText);
  // The two digits stand right-aligned in the ten bytes, and the variable gives the bytes as they
  // are, eight blanks included.
  EXPECT_EQ(Eval("RAW", type).AsText(), "        77");
  EXPECT_EQ(type, kExpOtherField);

  table_->GetRec(1);
  // A date is delivered as its Julian day number.
  EXPECT_EQ(Eval("DDATE", type).AsDouble(), 2460315);  // 5 January 2024
  EXPECT_TRUE(Eval("FLAG", type).AsBoolean());
  EXPECT_EQ(Eval("NOTES", type).AsText(), "memo text");
  // The variable reads the buffer at every evaluation: a store shows at once.
  TgsExpHandler handler(table_->ExpressionLink(), "CENA * 2");
  TgsExpValue value;
  handler.Evaluate(value);
  EXPECT_EQ(value.AsDouble(), 3);
  // Changes the record in memory without a `PutRec`. The same parsed handler then gives 10.25 * 2
  // = 20.5.
  table_->SetNumber("CENA", 10.25);
  handler.Evaluate(value);
  EXPECT_EQ(value.AsDouble(), 20.5);
}

// Another program rewrites record 1 with a memo moved to new blocks just before the memo read
// takes the record afresh, after the memo's length was taken.
class RewrittenBeforeMemoRead : public GSO_dBaseFld {
 public:
  using GSO_dBaseFld::GSO_dBaseFld;
  // Run once, just before the second fresh read; it may stay empty, which the override tests
  // because calling an empty `std::function` throws.
  std::function<void()> rewrite;
  int fresh_reads = 0;

 protected:
  // The rewrite comes before the base class reads, so the second fresh read already returns the
  // changed record while the length known from the first is out of date. The count is raised
  // first, which makes 2 mean the read now starting.
  bool ReadRecordAfresh(int32_t record, char* into) override {
    if (++fresh_reads == 2 && rewrite) rewrite();
    return GSO_dBaseFld::ReadRecordAfresh(record, into);
  }
};

TEST_F(TableLinkTest, AMemoVariableOfASharedTableGivesTheWholeMemoOfTheRecordItRead) {
  table_.reset();
  // Reader and writer are both opened shared, as they hold the same file at the same time.
  RewrittenBeforeMemoRead reader(InDir(dir_, "t.dbf"), "", true, true, TableLinkMaker());
  GSO_dBaseFld writer(InDir(dir_, "t.dbf"), "", true, true);
  std::string longer;
  // The running number makes each part differ, so a text cut short or joined from wrong pieces
  // cannot equal the expected one.
  for (int i = 0; longer.size() < 700; ++i) longer += "part " + std::to_string(i) + "; ";
  reader.rewrite = [&] {
    // The writer loads the record first, so that its later `PutRec` writes the other fields back
    // unchanged.
    writer.GetRec(1);
    int32_t notes = 0;
    // A failed ASSERT inside the lambda leaves only the lambda; the test itself goes on to its own
    // checks.
    ASSERT_TRUE(writer.FindField("NOTES", notes));
    int32_t length = static_cast<int32_t>(longer.size());
    ASSERT_GT(writer.MemoWriteN(notes, longer.data(), length), 1) << "the text moves to new blocks";
    // The new text becomes the record's memo only here, when the changed block reference is stored
    // in the table.
    writer.PutRec(1);
  };
  reader.GetRec(1);
  TgsExpHandler handler(reader.ExpressionLink(), "NOTES");
  TgsExpValue value;
  handler.Evaluate(value);
  // With fewer than two fresh reads the rewrite would not have run, and the comparison below would
  // not be testing the race.
  ASSERT_GE(reader.fresh_reads, 2);
  EXPECT_EQ(value.AsText(), longer);
}

// Number and logical variables read the record in place; over a table of field images they give
// what the table's typed reads give, with the same reports (and no other).
TEST(TableFieldVarTest, InPlaceReadsGiveWhatTheTypedReadsGive) {
  TempDir dir;
  const std::vector<FieldSpec> fields = {{"WIDE", 'N', 20, 2}, {"SMALL", 'N', 5}, {"FL", 'F', 8, 3},
                                         {"ONE", 'L', 1}, {"THREE", 'L', 3}};
  // The single record only provides a buffer; the loops below overwrite its fields in memory.
  testing::WriteTable(InDir(dir, "n.dbf"), fields, {TestRecord{{"0", "0", "0", "F", "F"}, false}}, 0x03);
  GSO_dBaseFld table(InDir(dir, "n.dbf"), "", true, false, TableLinkMaker());
  table.GetRec(1);
  // With a recorder in place a malformed number leaves a countable report instead of ending the
  // test with an exception.
  SetEngineErrorProc(testing::RecordReport);
  // Stores `bytes` right-aligned in the field's place in the record buffer. A text longer than the
  // field keeps its first bytes: "42" in the five bytes of SMALL becomes "   42", and
  // "123456789012345" becomes "12345".
  const auto put = [&](int32_t field, const std::string& bytes) {
    const GSO_FieldDescriptor* f = table.FieldAt(field);
    std::string image(static_cast<std::size_t>(f->length), ' ');
    const std::size_t n = std::min(bytes.size(), image.size());
    image.replace(image.size() - n, n, bytes.substr(0, n));
    std::memcpy(table.CurrentRecord() + f->offset, image.data(), image.size());
  };
  // The strings with a zero byte are built with an explicit length, since a plain literal would
  // end at that byte. The longest numbers lie beyond 2^53, where a double no longer holds every
  // whole number, so both ways of reading must also round alike.
  const std::vector<std::string> numbers = {
      "", "0", "42", "-7", "+7", "-0", "12.5", "5.", "-3.75", "  12  ", "0.001", "+", "-", ".5",
      "-.5", "1e3", "1,5", "4 2", "***", "*****", std::string("12\0 99", 6), std::string("7\0", 2),
      std::string("\0", 1), "\t5", "12\t", "123456789012345", "1234567890123456",
      "12345678901234567.25", "99999999999999999999", "1.2.3", "12a"};
  for (int32_t field = 1; field <= 3; ++field) {
    // Parsed once per field and evaluated for each image, so a value remembered from the image
    // before would show as a difference.
    TgsExpHandler handler(table.ExpressionLink(), table.FieldAt(field)->name);
    for (const std::string& text : numbers) {
      put(field, text);
      // Reports are cleared before each of the two reads, so their numbers can be compared.
      testing::Reports().clear();
      const double typed = table.GetNumberN(field);
      const std::size_t typed_reports = testing::Reports().size();
      testing::Reports().clear();
      TgsExpValue value;
      handler.Evaluate(value);
      const double in_place = value.AsDouble();
      // Compares the bits, not the values: == would take -0.0 and 0.0 as equal, and the list
      // contains "-0".
      EXPECT_EQ(std::memcmp(&typed, &in_place, sizeof typed), 0) << field << " [" << text << "]";
      EXPECT_EQ(testing::Reports().size(), typed_reports) << field << " [" << text << "]";
    }
  }
  const std::vector<std::string> logicals = {"T", "t", "Y", "y", "J", "j", "F", "N", "?", " ", "",
                                             std::string("\0", 1), "TY", "Tt", "YyJ", "TtY", "T ",
                                             std::string("T\0F", 3), "x"};
  // Field 4 is one byte wide and field 5 three, so "TtY" is stored as "T" in the first and whole
  // in the second, and "T" is followed by two blanks in the second.
  for (int32_t field = 4; field <= 5; ++field) {
    TgsExpHandler handler(table.ExpressionLink(), table.FieldAt(field)->name);
    for (const std::string& text : logicals) {
      // Left-aligned as a logical is stored.
      const GSO_FieldDescriptor* f = table.FieldAt(field);
      std::string image = text.substr(0, static_cast<std::size_t>(f->length));
      image.resize(static_cast<std::size_t>(f->length), ' ');
      std::memcpy(table.CurrentRecord() + f->offset, image.data(), image.size());
      TgsExpValue value;
      handler.Evaluate(value);
      EXPECT_EQ(value.AsBoolean(), table.GetLogicalN(field)) << field << " [" << text << "]";
    }
  }
  // Takes the recorder off again, so tests that expect an exception are not affected.
  SetEngineErrorProc(nullptr);
}

TEST_F(TableLinkTest, FieldNamesAreFoundWithoutCaseAndAfterAQualifier) {
  table_->GetRec(3);
  uint8_t type = 0;
  // The file is t.dbf, yet the qualifier "base" is accepted: the name after the dot is what finds
  // the field.
  for (const char* name : {"cena", "CENA", "base.cena", "Base.Cena"}) {
    EXPECT_EQ(Eval(name, type).AsDouble(), 3.5) << name;
  }
}

TEST_F(TableLinkTest, UnknownFunctionIsRefusedWhileParsing) {
  try {
    // The constructor parses, so the refusal comes without any call of `Evaluate`. The message
    // names the function in upper case although the text has it in lower case.
    TgsExpHandler handler(table_->ExpressionLink(), "nosuch(1)");
    FAIL() << "parsed";
  } catch (const EDavevadExpression& e) {
    EXPECT_EQ(e.Message(), "There is no function for NOSUCH");
  }
}

// A table whose hook offers four functions, one of each result letter, and one without answer.
class HookTable : public GSO_dBaseFld {
 public:
  using GSO_dBaseFld::GSO_dBaseFld;
  // Called with "FIND" while a name is looked up, and with another command to compute the result.
  // The answer 0 means known or done, and -1 means unknown or no result. A result is left in
  // `buffer`, in the form that `type_letter` announces.
  int32_t UserFunction(const char* command, const char* name, char* buffer, char& type_letter,
                       uint8_t&) override {
    const std::string asked(name);
    const bool known = asked == "GREETING" || asked == "DAY" || asked == "PRICE" || asked == "YES" ||
                       asked == "SILENT" || asked == "TWICE" || asked == "ODD" || asked == "NO";
    if (!known) return -1;
    // A lookup ends here, before anything is written to the buffer.
    if (std::strcmp(command, "FIND") == 0) return 0;
    // Found at parsing but without a result when called, which the test sees as a missing value.
    if (asked == "SILENT") return -1;
    if (asked == "TWICE") {
      // The call's arguments are fetched through the reference at the start of the buffer.
      TgsExpFunction* call = nullptr;
      // The reference must be copied out before the result is stored, because both use the start
      // of the same buffer. `memcpy` avoids reading a pointer from a character buffer that may not
      // be aligned for one.
      std::memcpy(&call, buffer, sizeof call);
      TgsExpValue argument;
      uint8_t argument_type = 0;
      call->GetArgument(0, argument, kExpNumber, argument_type);
      const double twice = argument.AsDouble() * 2;
      std::memcpy(buffer, &twice, sizeof twice);
      type_letter = 'F';
    } else if (asked == "ODD") {
      std::strcpy(buffer, "x");
      type_letter = 'X';
    } else if (asked == "NO") {
      buffer[0] = 'N';
      type_letter = 'L';
    } else if (asked == "GREETING") {
      std::strcpy(buffer, "hello");
      type_letter = 'C';
    } else if (asked == "DAY") {
      // A date travels as a 32-bit day number, whereas the numeric letters used here carry an
      // 8-byte double.
      const int32_t day = 2460315;
      std::memcpy(buffer, &day, sizeof day);
      type_letter = 'D';
    } else if (asked == "PRICE") {
      const double price = 12.75;
      std::memcpy(buffer, &price, sizeof price);
      type_letter = 'N';
    } else {
      buffer[0] = 'y';
      type_letter = 'L';
    }
    return 0;
  }
};

TEST_F(TableLinkTest, TableDefinedFunctionsGoThroughTheHook) {
  // Closes the fixture's exclusive table so that the derived one can open the file; the local
  // `eval` then replaces `Eval`, which needs `table_`.
  table_.reset();
  HookTable table(InDir(dir_, "t.dbf"), "", false, false, TableLinkMaker());
  table.GetRec(1);
  const auto eval = [&](const char* text, uint8_t& type) {
    TgsExpHandler handler(table.ExpressionLink(), text);
    TgsExpValue value;
    handler.Evaluate(value);
    type = handler.ResultType();
    return value;
  };
  uint8_t type = 0;
  EXPECT_EQ(eval("greeting()", type).AsText(), "hello");
  EXPECT_EQ(type, kExpText);
  EXPECT_EQ(eval("DAY()", type).AsDouble(), 2460315);
  EXPECT_EQ(type, kExpDate);
  EXPECT_EQ(eval("PRICE() * 2", type).AsDouble(), 25.5);
  EXPECT_TRUE(eval("YES()", type).AsBoolean());
  EXPECT_EQ(type, kExpBoolean);
  eval("SILENT()", type);
  EXPECT_EQ(type, kExpMissing);
  // Record 1 holds 1.50, so the argument is 2.5 and the result 5. The hook evaluates the argument
  // expression itself, through the call node.
  EXPECT_EQ(eval("TWICE(CENA + 1)", type).AsDouble(), 2 * (1.5 + 1));
  EXPECT_EQ(type, kExpNumber);
  eval("ODD()", type);  // a result letter the table does not know: no result
  EXPECT_EQ(type, kExpMissing);
  EXPECT_FALSE(eval("NO()", type).AsBoolean());
  EXPECT_EQ(type, kExpBoolean);
  // A function, once found, stays registered under its upper-case name.
  EXPECT_NE(table.ExpressionLink()->FindFunction("GREETING"), nullptr);
  // A name that cannot fit the hook's area is no function of the table.
  const std::string long_name(40000, 'G');
  // The name is handed to the generic function directly, with no parsing, and the refusal is a
  // null pointer rather than an exception.
  EXPECT_EQ(table.ExpressionLink()->Generic().TryCreateForName(*table.ExpressionLink(), long_name), nullptr);
}

}  // namespace
}  // namespace engine
