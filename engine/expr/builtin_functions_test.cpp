/*
 * Checks the built-in functions mostly from the outside: an expression text is evaluated against a
 * small test link, and the outcome is compared as one string of result type and value, or as an
 * error message. Parsing, argument checks and conversions are therefore exercised together with
 * each function. The fixture rebuilds the link and resets the run-time settings for each test,
 * while the registry is shared by the whole process. Most tests are tables of cases, so a new case
 * is usually one more row; a few tests query the registry or an expression handler directly.
 */
#include "engine/expr/builtin_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files/engine_exceptions.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "testing/expressions.h"

namespace engine {
namespace {

using testing_support::Eval;
using testing_support::TestLink;

// GoogleTest makes a new fixture object for each test, so functions or a default width added to
// `link` in one test do not reach the next.
class BuiltinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are shared by the process, and the expected texts depend on them: a decimal
    // comma for VAL, and dates in the form 01.01.1980.
    rtl::ResetSettings();
    // The five trailing blanks matter: LEN(NAME) is expected to be 10, and RTRIM(NAME) must drop
    // them.
    link.AddText("NAME", "SMITH     ");
    link.AddNumber("CENA", 12.5);
    link.AddDate("DATA", 2444240);  // Tuesday, 1 January 1980
    link.AddBoolean("DETALI", true);
  }
  void TearDown() override {
    // Undoes a changed decimal separator and a fixed clock, which would otherwise leak into later
    // tests of the same process.
    rtl::ResetSettings();
    rtl::SetClock({});
  }

  std::string Error(std::string_view text) { return testing_support::ErrorOf(&link, text); }

  TestLink link;
};

struct Case {
  const char* text;
  const char* result;  // result type ":" value
};

// Evaluates each row and compares it with its expected "type:value" text. `link` is passed on to
// Eval as it is.
void ExpectAll(TgsExpUserLink* link, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Adds the expression to the failure message, since all rows fail at the same source line.
    SCOPED_TRACE(c.text);
    // A row that raises is reported as a failure with its message, and the remaining rows still
    // run.
    try {
      EXPECT_EQ(Eval(link, c.text), c.result);
    } catch (const rtl::Exception& e) {
      ADD_FAILURE() << e.Message();
    }
  }
}

TEST_F(BuiltinTest, RegistryHoldsTheThirtySevenInOrder) {
  TgsFunctionReg& registry = BuiltinFunctionRegistry();
  // ASSERT stops the test on a wrong count, so the loop below cannot index past the end of
  // `order`.
  ASSERT_EQ(registry.Count(), 37);
  const std::vector<std::string> order = {
      "ALLTRIM", "ASC",   "AT",    "ATC",   "BETWEEN", "CEILING", "CHR",    "CTOD",    "DATE",    "DESCEND",
      "DOW",     "DTOC",  "DTOS",  "EMPTY", "FLOOR",   "IIF",     "INT",    "LEFT",    "LEN",     "LOWER",
      "LTRIM",   "MOD",   "PADC",  "PADL",  "PADR",    "PROPER",  "RIGHT",  "SOUNDEX", "SPACE",   "STR",
      "STRZERO", "STRTRAN", "SUBSTR", "TRIM", "RTRIM", "UPPER",   "VAL"};
  for (int32_t i = 0; i < registry.Count(); ++i) EXPECT_EQ(registry.FunctionName(i), order[static_cast<std::size_t>(i)]) << i;
  // Indexes just outside 0 to 36 are answered with an empty name or null instead of an error.
  EXPECT_EQ(registry.FunctionName(37), "");
  EXPECT_EQ(registry.FunctionAt(-1), nullptr);
  // Both lookups must lead to the same object, not merely to two objects of the same name.
  EXPECT_EQ(FindBuiltinFunction("LEN"), registry.FunctionAt(18));
  EXPECT_EQ(FindBuiltinFunction("len"), nullptr) << "names are matched after upper-casing, by the caller";
}

TEST_F(BuiltinTest, TextFunctions) {
  // Cases that are easy to break: occurrences in AT may overlap, so the second 'aa' in 'aaaa' is
  // at 2; LEFT with 0 or less gives an empty text but RIGHT gives the whole one; the pad functions
  // do not shorten a text that is already too long; and STRTRAN with a number as replacement
  // deletes the matches.
  ExpectAll(&link, {
      {"ALLTRIM('  ab  ')", "text:ab"}, {"LTRIM('  ab  ')", "text:ab  "}, {"TRIM('  ab  ')", "text:  ab"},
      {"RTRIM(NAME) + '|'", "text:SMITH|"}, {"ALLTRIM(' ')", "text:"},
      {"ASC('A')", "number:65"}, {"ASC('')", "number:0"},
      {"AT('a', 'banana')", "number:2"}, {"AT('a', 'banana', 3)", "number:6"}, {"AT('x', 'banana')", "number:0"},
      {"AT('aa', 'aaaa', 2)", "number:2"}, {"AT('a', 'banana', 5)", "number:0"}, {"AT('a', 'banana', 0)", "number:0"},
      {"AT('', 'banana')", "number:0"}, {"AT('a', 'banana', 'x')", "number:2"},
      {"ATC('A', 'bAnana', 2)", "number:4"}, {"ATC('NA', 'banana')", "number:3"},
      {"LEFT('abc', 0.5)", "text:"}, {"LEFT('abc', 2.9)", "text:ab"}, {"LEFT('abc', 9)", "text:abc"},
      {"LEFT('abc', -1)", "text:"}, {"RIGHT('abc', 0)", "text:abc"}, {"RIGHT('abc', 2)", "text:bc"},
      {"RIGHT('abc', 5)", "text:abc"}, {"RIGHT('abc', -2)", "text:abc"},
      {"LEN('abc')", "number:3"}, {"LEN(NAME)", "number:10"}, {"LEN('')", "number:0"},
      {"UPPER('abc')", "text:ABC"}, {"LOWER('ABC')", "text:abc"}, {"upper(name)", "text:SMITH     "},
      {"PADL('ab', 5, '*')", "text:***ab"}, {"PADC('ab', 5, '*')", "text:*ab**"}, {"PADR('ab', 5, '*')", "text:ab***"},
      {"PADR('abcdef', 3)", "text:abcdef"}, {"PADL('ab', 4)", "text:  ab"}, {"PADL(PADL('a', 3, 'x'), 5, 'y')", "text:yyxxa"},
      {"PADR(5, 3)", "text:5  "}, {"PADL(.T., 5)", "text: True"},
      {"PROPER('JOHN SMITH-JONES')", "text:John Smith-Jones"}, {"PROPER(\"o'neil mcDONALD\")", "text:O'neil Mcdonald"},
      {"PROPER('')", "text:"},
      {"SOUNDEX('')", "text:0000"}, {"SOUNDEX('a')", "text:A000"}, {"SOUNDEX('Robert')", "text:R163"},
      {"SOUNDEX('Tymczak')", "text:T520"}, {"SOUNDEX('BFR')", "text:B160"}, {"SOUNDEX('Pfister')", "text:P123"},
      {"SPACE(3) + '|'", "text:   |"}, {"SPACE(0)", "text:"}, {"SPACE(-4)", "text:"}, {"SPACE(2.9) + '|'", "text:  |"},
      {"STRTRAN('a-b-c', '-', '+')", "text:a+b+c"}, {"STRTRAN('a-b-c', '-', '', 2)", "text:a-bc"},
      {"STRTRAN('a-b-c', '-', '+', 1, 1)", "text:a+b-c"}, {"STRTRAN('abc', 'x', 'y')", "text:abc"},
      {"STRTRAN('a-b-c', '-')", "text:abc"}, {"STRTRAN('', '-', '+')", "text:"}, {"STRTRAN('a-b', '', '+')", "text:a-b"},
      {"STRTRAN('aaa', 'a', 'b', 2, 0)", "text:aaa"}, {"STRTRAN('a-b-c', '-', 5)", "text:abc"},
      {"SUBSTR('abcdef', 2, 3)", "text:bcd"}, {"SUBSTR('abcdef', 5)", "text:ef"}, {"SUBSTR('abcdef', 0)", "text:"},
      {"SUBSTR('abcdef', 7)", "text:"}, {"SUBSTR('abcdef', -2, 3)", "text:abc"}, {"SUBSTR('abcdef', 2, -1)", "text:"},
      {"SUBSTR('abcdef', 6, 9)", "text:f"}, {"SUBSTR('abcdef', 2, 0)", "text:"},
  });
}

TEST_F(BuiltinTest, NumberAndLogicFunctions) {
  // The rounding rules differ on purpose of the expected values: CHR(66.5) rounds the half to even
  // and gives B (66), while STR(2.5, 3) gives 3 and STR(0.125, 5, 2) gives 0.13. MOD takes the
  // sign of its first argument, so MOD(-7, 3) is -1 and MOD(7, -3) is 1.
  ExpectAll(&link, {
      {"CEILING(1.2)", "number:2"}, {"CEILING(-1.2)", "number:-1"}, {"CEILING(3)", "number:3"},
      {"FLOOR(-1.2)", "number:-2"}, {"FLOOR(1.8)", "number:1"}, {"INT(-1.8)", "number:-1"}, 
      {"INT(12345678901.5)", "number:12345678901"},
      {"CHR(65)", "text:A"}, {"CHR(65.5)", "text:B"}, {"CHR(66.5)", "text:B"},
      {"MOD(-7, 3)", "number:-1"}, {"MOD(7.9, 2.1)", "number:1"}, {"MOD(7, -3)", "number:1"}, {"MOD(5, -1)", "number:0"},
      {"BETWEEN(5, 1, 10)", "boolean:T"}, {"BETWEEN('b', 'a', 'c')", "boolean:T"}, {"BETWEEN(11, 1, 10)", "boolean:F"},
      {"BETWEEN('b ', 'a', 'b')", "boolean:F"}, {"BETWEEN(DATA, DATA - 1, DATA)", "boolean:T"},
      {"EMPTY('   ')", "boolean:T"}, {"EMPTY(0)", "boolean:T"}, {"EMPTY(.F.)", "boolean:T"}, {"EMPTY(.T.)", "boolean:F"},
      {"EMPTY('a')", "boolean:F"}, {"EMPTY(CTOD(''))", "boolean:T"}, {"EMPTY(DATA)", "boolean:F"}, {"EMPTY({})", "boolean:T"},
      {"IIF(.T., 1, 'x')", "number:1"}, {"IIF(.F., 1, 'x')", "text:x"}, {"IIF(CENA > 10, 'big', 'small')", "text:big"},
      {"IIF(.T., 1, UPPER(5))", "number:1"},
      {"DESCEND(5)", "number:-5"}, {"DESCEND(0)", "number:0"}, {"DESCEND(.T.)", "boolean:F"},
      {"DESCEND(DATA)", "date:2787568"}, {"DESCEND(CTOD(''))", "date:1e+100"},
      {"STR(3.14159, 8, 2)", "text:    3.14"}, {"STR(5)", "text:         5"}, {"STR(123456, 3)", "text:***"},
      {"STR(-1.5, 5, 1)", "text: -1.5"}, {"STR(2.5, 3)", "text:  3"}, {"STR(0.125, 5, 2)", "text: 0.13"},
      {"STR(5, 0)", "text:"}, {"STR(5, 4, -2)", "text:   5"}, {"STR(5, 'x', 2)", "text:         5"},
      {"STRZERO(5, 4)", "text:0005"}, {"STRZERO(-5, 4)", "text:-005"}, {"STRZERO(-5, 2)", "text:-5"},
      {"STRZERO(12.5, 6, 2)", "text:012.50"}, {"STRZERO(123, 2)", "text:**"},
      {"VAL('')", "number:0"}, {"VAL('12abc')", "number:0"}, {"VAL('12')", "number:12"}, {"VAL('1,5')", "number:1.5"},
      {"VAL('1.5')", "number:0"},
  });
}

TEST_F(BuiltinTest, ValFollowsTheDecimalSeparator) {
  // Swaps the outcome of the two texts compared with the default comma: '1.5' now converts and
  // '1,5' gives 0.
  rtl::Settings().DecimalSeparator = '.';
  EXPECT_EQ(Eval(&link, "VAL('1.5')"), "number:1.5");
  EXPECT_EQ(Eval(&link, "VAL('1,5')"), "number:0");
}

TEST_F(BuiltinTest, DateFunctions) {
  // Fixes the clock at noon on 2 January 2001. The half day must not show up in DATE(), which is
  // expected to be the whole number 2451912.
  rtl::SetClock([] { return rtl::EncodeDate(2001, 1, 2) + 0.5; });
  // DATA is day 2444240, so DATA + 31 is 1 February 1980, and DATE() - DATA is 2451912 - 2444240 =
  // 7672. Blank dates must pass through DOW, DTOS and DTOC without an error.
  ExpectAll(&link, {
      {"DATE()", "date:2451912"}, {"DTOS(DATE())", "text:20010102"}, {"DOW(DATA)", "number:3"}, {"DOW(CTOD(''))", "number:0"},
      {"CTOD('')", "date:1e+100"}, {"CTOD('02.01.2001')", "date:2451912"}, {"CTOD('20010102')", "date:2451912"},
      {"DTOS(CTOD(''))", "text:        "}, {"DTOS(DATA)", "text:19800101"}, {"DTOC(DATA)", "text:01.01.1980"},
      {"DTOC(DATA, 1)", "text:19800101"}, {"DTOC(DATA, 2)", "text:01.01.1980"}, {"DTOC(CTOD(''))", "text:          "},
      {"DTOS(DATA + 31)", "text:19800201"}, {"DATE() - DATA > 7000", "boolean:T"},
  });
}

// UPPER, LOWER and PROPER convert Cyrillic letters, but ATC does not match 'Я' with 'я', and
// SOUNDEX keeps its first letter in lower case and adds no digits for the others.
TEST_F(BuiltinTest, UpperAndLowerChangeCyrillicButAtcAndSoundexDoNot) {
  EXPECT_EQ(Eval(&link, W("UPPER('ваз ё')")), W("text:ВАЗ Ё"));
  EXPECT_EQ(Eval(&link, W("LOWER('ВАЗ Ё')")), W("text:ваз ё"));
  EXPECT_EQ(Eval(&link, W("PROPER('иван петров')")), W("text:Иван Петров"));
  EXPECT_EQ(Eval(&link, W("ATC('Я', 'я')")), "number:0");
  EXPECT_EQ(Eval(&link, W("SOUNDEX('ваз')")), W("text:в000"));
}

TEST_F(BuiltinTest, DescendTurnsEveryByte) {
  // Uses the handler directly so that the raw bytes can be compared: 256 - 65 is 191 (0xBF) and
  // 256 - 66 is 190 (0xBE).
  TgsExpHandler handler(&link, "DESCEND('AB')");
  TgsExpValue value;
  handler.Evaluate(value);
  EXPECT_EQ(handler.ResultType(), kExpText);
  EXPECT_EQ(value.RawText(), std::string("\xBF\xBE"));
}

TEST_F(BuiltinTest, ArgumentErrorsGiveTheirMessages) {
  // Two kinds of message are covered: a value of the right type but out of range, and an argument
  // that is absent or of the wrong type. Arguments are counted from 1 in the messages. PADL()
  // names the function "Pad", whereas PADC(, 5) names "PADC".
  const std::vector<Case> cases = {
      {"CHR(256)", "A Byte value is required but invalid"},
      {"CHR(-1)", "A Byte value is required but invalid"},
      {"CHR(10^300)", "A Byte value is required but invalid"},
      {"PADL('ab', 5, '**')", "A Char value is required but invalid"},
      {"PADL('ab', 5, 1)", "A Char value is required but invalid"},
      {"PADL()", "Value needed for Argument 1 of Pad"},
      {"PADC(, 5)", "Number needed for Argument 2 of PADC"},
      {"BETWEEN('b', 1, 2)", "Text needed for Argument 2 of BETWEEN"},
      {"LEFT(5, 1)", "Text needed for Argument 1 of LEFT"},
      {"AT('a', 5)", "Text needed for Argument 2 of AT"},
      {"LEFT('abc')", "Number needed for Argument 2 of LEFT"},
      {"IIF(5, 1, 2)", "Boolean needed for Argument 1 of IIF"},
      {"SPACE(2000000)", "A Width value is required but invalid"},
      {"PADL('a', 1000000000)", "A Width value is required but invalid"},
      {"STR(1, 100000000)", "A Width value is required but invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Error(c.text), c.result);
  }
}

// MOD(5, 0.5) fails because the divisor is truncated to 0, and 10^400 is refused because it is not
// finite. The closing rows check large operands: 10^20 is held exactly by a double, and its
// remainder by 7 is 2, or -2 when negated.
TEST_F(BuiltinTest, ConversionAndArithmeticErrorsAreExpressionErrors) {
  // The run-time library's conversion, range and division errors never leave a built-in: a
  // filter or key fails with the expression error and its code (65259).
  const std::vector<Case> errors = {
      {"MOD(5, 0.5)", "A Divisor value is required but invalid"},
      {"MOD(1, 0)", "A Divisor value is required but invalid"},
      {"MOD(10^400, 7)", "A Number value is required but invalid"},
      {"SPACE('x')", "A Number value is required but invalid"},
      {"CEILING(10^300)", "A Number value is required but invalid"},
      {"LEFT('abc', 10^300)", "A Number value is required but invalid"},
      {"CTOD('31.02.2001')", "A Date value is required but invalid"},
      {"IIF('maybe', 1, 2)", "A Boolean value is required but invalid"},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Error(c.text), c.result);
  }
  // A number text still converts, and MOD takes whole values of any size exactly.
  ExpectAll(&link, {{"SPACE('2') + 'x'", "text:  x"},
                    {"MOD(10^20, 7)", "number:2"},
                    {"MOD(0-10^20, 7)", "number:-2"},
                    {"MOD(7, 0-1)", "number:0"},
                    {"MOD(0-2147483648, 0-1)", "number:0"}});
}

TEST_F(BuiltinTest, StrUsesTheLinksDefaultWidth) {
  // The link's width stands in for a missing width argument in both STR and STRZERO. Width 0
  // counts as unset, and with no link at all the width is 10 as well.
  link.SetDefaultStrWidth(4);
  EXPECT_EQ(Eval(&link, "STR(5)"), "text:   5");
  EXPECT_EQ(Eval(&link, "STRZERO(5)"), "text:0005");
  link.SetDefaultStrWidth(0);
  EXPECT_EQ(Eval(&link, "STR(5)"), "text:         5");
  EXPECT_EQ(Eval(nullptr, "STR(5)"), "text:         5");
}

TEST_F(BuiltinTest, LenIsAlwaysTheBuiltIn) {
  // Returns 99, so a LEN taken from the link would show at once against the expected 10.
  struct TableLen : TgsUserDefFunction {
    std::string FunctionName() const override { return "LEN"; }
    bool Execute(TgsExpFunction&, TgsExpValue& value, uint8_t& result_type) override {
      value.SetDouble(99);
      result_type = kExpNumber;
      return true;
    }
  };
  struct RecNo : TgsUserDefFunction {
    std::string FunctionName() const override { return "RECNO"; }
    bool Execute(TgsExpFunction&, TgsExpValue& value, uint8_t& result_type) override {
      value.SetDouble(7);
      result_type = kExpNumber;
      return true;
    }
  };
  // Leaves Execute to the base class, which gives no result here.
  struct Nothing : TgsUserDefFunction {
    std::string FunctionName() const override { return "NOTHING"; }
  };
  link.AddFunction(std::make_unique<TableLen>());
  link.AddFunction(std::make_unique<RecNo>());
  link.AddFunction(std::make_unique<Nothing>());
  // A null function is ignored, so the count below stays at 3.
  link.AddFunction(nullptr);
  EXPECT_EQ(link.Functions().Count(), 3);
  EXPECT_EQ(Eval(&link, "LEN(NAME)"), "number:10");
  // The lower-case name still finds RECNO, and the link's functions are reached when no built-in
  // has the name.
  EXPECT_EQ(Eval(&link, "recno() + 1"), "number:8");
  EXPECT_EQ(Eval(&link, "NOTHING()"), "missing:empty") << "a function without a result makes its call missing";
}

TEST_F(BuiltinTest, NestedCallsOfOneFunctionKeepTheirOwnArguments) {
  // Inner and outer calls share one function object, so arguments kept in that object would be
  // overwritten. In the second row the inner calls give 'bcdef' and '2'; the text '2' converts to
  // a number, and two characters from position 2 are 'cd'. In the third, the second 'n' of 'anana'
  // is at 4.
  ExpectAll(&link, {
      {"PADR(PADL(PADC('a', 3, '-'), 5, '<'), 7, '>')", "text:<<-a->>"},
      {"SUBSTR(SUBSTR('abcdef', 2), SUBSTR('123', 2, 1), 2)", "text:cd"},
      {"AT(LEFT('nab', 1), SUBSTR('banana', AT('a', 'banana')), 2)", "number:4"},
      {"STR(LEN(STR(CENA, 8, 2)), 2) + STRZERO(VAL(STR(7)), 3)", "text: 8007"},
      {"IIF(EMPTY(TRIM(NAME)), 'none', LOWER(LEFT(NAME, 2)) + UPPER(RIGHT(TRIM(NAME), 3)))", "text:smITH"},
  });
}

}  // namespace
}  // namespace engine
