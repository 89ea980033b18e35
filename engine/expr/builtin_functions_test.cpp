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

class BuiltinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::ResetSettings();
    link.AddText("NAME", "SMITH     ");
    link.AddNumber("CENA", 12.5);
    link.AddDate("DATA", 2444240);  // Tuesday, 1 January 1980
    link.AddBoolean("DETALI", true);
  }
  void TearDown() override {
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

void ExpectAll(TgsExpUserLink* link, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      EXPECT_EQ(Eval(link, c.text), c.result);
    } catch (const rtl::Exception& e) {
      ADD_FAILURE() << e.Message();
    }
  }
}

TEST_F(BuiltinTest, RegistryHoldsTheThirtySevenInOrder) {
  TgsFunctionReg& registry = BuiltinFunctionRegistry();
  ASSERT_EQ(registry.Count(), 37);
  const std::vector<std::string> order = {
      "ALLTRIM", "ASC",   "AT",    "ATC",   "BETWEEN", "CEILING", "CHR",    "CTOD",    "DATE",    "DESCEND",
      "DOW",     "DTOC",  "DTOS",  "EMPTY", "FLOOR",   "IIF",     "INT",    "LEFT",    "LEN",     "LOWER",
      "LTRIM",   "MOD",   "PADC",  "PADL",  "PADR",    "PROPER",  "RIGHT",  "SOUNDEX", "SPACE",   "STR",
      "STRZERO", "STRTRAN", "SUBSTR", "TRIM", "RTRIM", "UPPER",   "VAL"};
  for (int32_t i = 0; i < registry.Count(); ++i) EXPECT_EQ(registry.FunctionName(i), order[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(registry.FunctionName(37), "");
  EXPECT_EQ(registry.FunctionAt(-1), nullptr);
  EXPECT_EQ(FindBuiltinFunction("LEN"), registry.FunctionAt(18));
  EXPECT_EQ(FindBuiltinFunction("len"), nullptr) << "names are matched after upper-casing, by the caller";
}

TEST_F(BuiltinTest, TextFunctions) {
  ExpectAll(&link, {
      {"ALLTRIM('  ab  ')", "3:ab"}, {"LTRIM('  ab  ')", "3:ab  "}, {"TRIM('  ab  ')", "3:  ab"},
      {"RTRIM(NAME) + '|'", "3:SMITH|"}, {"ALLTRIM(' ')", "3:"},
      {"ASC('A')", "4:65"}, {"ASC('')", "4:0"},
      {"AT('a', 'banana')", "4:2"}, {"AT('a', 'banana', 3)", "4:6"}, {"AT('x', 'banana')", "4:0"},
      {"AT('aa', 'aaaa', 2)", "4:2"}, {"AT('a', 'banana', 5)", "4:0"}, {"AT('a', 'banana', 0)", "4:0"},
      {"AT('', 'banana')", "4:0"}, {"AT('a', 'banana', 'x')", "4:2"},
      {"ATC('A', 'bAnana', 2)", "4:4"}, {"ATC('NA', 'banana')", "4:3"},
      {"LEFT('abc', 0.5)", "3:"}, {"LEFT('abc', 2.9)", "3:ab"}, {"LEFT('abc', 9)", "3:abc"},
      {"LEFT('abc', -1)", "3:"}, {"RIGHT('abc', 0)", "3:abc"}, {"RIGHT('abc', 2)", "3:bc"},
      {"RIGHT('abc', 5)", "3:abc"}, {"RIGHT('abc', -2)", "3:abc"},
      {"LEN('abc')", "4:3"}, {"LEN(NAME)", "4:10"}, {"LEN('')", "4:0"},
      {"UPPER('abc')", "3:ABC"}, {"LOWER('ABC')", "3:abc"}, {"upper(name)", "3:SMITH     "},
      {"PADL('ab', 5, '*')", "3:***ab"}, {"PADC('ab', 5, '*')", "3:*ab**"}, {"PADR('ab', 5, '*')", "3:ab***"},
      {"PADR('abcdef', 3)", "3:abcdef"}, {"PADL('ab', 4)", "3:  ab"}, {"PADL(PADL('a', 3, 'x'), 5, 'y')", "3:yyxxa"},
      {"PADR(5, 3)", "3:5  "}, {"PADL(.T., 5)", "3: True"},
      {"PROPER('JOHN SMITH-JONES')", "3:John Smith-Jones"}, {"PROPER(\"o'neil mcDONALD\")", "3:O'neil Mcdonald"},
      {"PROPER('')", "3:"},
      {"SOUNDEX('')", "3:0000"}, {"SOUNDEX('a')", "3:A000"}, {"SOUNDEX('Robert')", "3:R163"},
      {"SOUNDEX('Tymczak')", "3:T520"}, {"SOUNDEX('BFR')", "3:B160"}, {"SOUNDEX('Pfister')", "3:P123"},
      {"SPACE(3) + '|'", "3:   |"}, {"SPACE(0)", "3:"}, {"SPACE(-4)", "3:"}, {"SPACE(2.9) + '|'", "3:  |"},
      {"STRTRAN('a-b-c', '-', '+')", "3:a+b+c"}, {"STRTRAN('a-b-c', '-', '', 2)", "3:a-bc"},
      {"STRTRAN('a-b-c', '-', '+', 1, 1)", "3:a+b-c"}, {"STRTRAN('abc', 'x', 'y')", "3:abc"},
      {"STRTRAN('a-b-c', '-')", "3:abc"}, {"STRTRAN('', '-', '+')", "3:"}, {"STRTRAN('a-b', '', '+')", "3:a-b"},
      {"STRTRAN('aaa', 'a', 'b', 2, 0)", "3:aaa"}, {"STRTRAN('a-b-c', '-', 5)", "3:abc"},
      {"SUBSTR('abcdef', 2, 3)", "3:bcd"}, {"SUBSTR('abcdef', 5)", "3:ef"}, {"SUBSTR('abcdef', 0)", "3:"},
      {"SUBSTR('abcdef', 7)", "3:"}, {"SUBSTR('abcdef', -2, 3)", "3:abc"}, {"SUBSTR('abcdef', 2, -1)", "3:"},
      {"SUBSTR('abcdef', 6, 9)", "3:f"}, {"SUBSTR('abcdef', 2, 0)", "3:"},
  });
}

TEST_F(BuiltinTest, NumberAndLogicFunctions) {
  ExpectAll(&link, {
      {"CEILING(1.2)", "4:2"}, {"CEILING(-1.2)", "4:-1"}, {"CEILING(3)", "4:3"},
      {"FLOOR(-1.2)", "4:-2"}, {"FLOOR(1.8)", "4:1"}, {"INT(-1.8)", "4:-1"}, 
      {"INT(12345678901.5)", "4:12345678901"},
      {"CHR(65)", "3:A"}, {"CHR(65.5)", "3:B"}, {"CHR(66.5)", "3:B"},
      {"MOD(-7, 3)", "4:-1"}, {"MOD(7.9, 2.1)", "4:1"}, {"MOD(7, -3)", "4:1"}, {"MOD(5, -1)", "4:0"},
      {"BETWEEN(5, 1, 10)", "8:T"}, {"BETWEEN('b', 'a', 'c')", "8:T"}, {"BETWEEN(11, 1, 10)", "8:F"},
      {"BETWEEN('b ', 'a', 'b')", "8:F"}, {"BETWEEN(DATA, DATA - 1, DATA)", "8:T"},
      {"EMPTY('   ')", "8:T"}, {"EMPTY(0)", "8:T"}, {"EMPTY(.F.)", "8:T"}, {"EMPTY(.T.)", "8:F"},
      {"EMPTY('a')", "8:F"}, {"EMPTY(CTOD(''))", "8:T"}, {"EMPTY(DATA)", "8:F"}, {"EMPTY({})", "8:T"},
      {"IIF(.T., 1, 'x')", "4:1"}, {"IIF(.F., 1, 'x')", "3:x"}, {"IIF(CENA > 10, 'big', 'small')", "3:big"},
      {"IIF(.T., 1, UPPER(5))", "4:1"},
      {"DESCEND(5)", "4:-5"}, {"DESCEND(0)", "4:0"}, {"DESCEND(.T.)", "8:F"},
      {"DESCEND(DATA)", "6:2787568"}, {"DESCEND(CTOD(''))", "6:1e+100"},
      {"STR(3.14159, 8, 2)", "3:    3.14"}, {"STR(5)", "3:         5"}, {"STR(123456, 3)", "3:***"},
      {"STR(-1.5, 5, 1)", "3: -1.5"}, {"STR(2.5, 3)", "3:  3"}, {"STR(0.125, 5, 2)", "3: 0.13"},
      {"STR(5, 0)", "3:"}, {"STR(5, 4, -2)", "3:   5"}, {"STR(5, 'x', 2)", "3:         5"},
      {"STRZERO(5, 4)", "3:0005"}, {"STRZERO(-5, 4)", "3:-005"}, {"STRZERO(-5, 2)", "3:-5"},
      {"STRZERO(12.5, 6, 2)", "3:012.50"}, {"STRZERO(123, 2)", "3:**"},
      {"VAL('')", "4:0"}, {"VAL('12abc')", "4:0"}, {"VAL('12')", "4:12"}, {"VAL('1,5')", "4:1.5"},
      {"VAL('1.5')", "4:0"},
  });
}

TEST_F(BuiltinTest, ValFollowsTheDecimalSeparator) {
  rtl::Settings().DecimalSeparator = '.';
  EXPECT_EQ(Eval(&link, "VAL('1.5')"), "4:1.5");
  EXPECT_EQ(Eval(&link, "VAL('1,5')"), "4:0");
}

TEST_F(BuiltinTest, DateFunctions) {
  rtl::SetClock([] { return rtl::EncodeDate(2001, 1, 2) + 0.5; });
  ExpectAll(&link, {
      {"DATE()", "6:2451912"}, {"DTOS(DATE())", "3:20010102"}, {"DOW(DATA)", "4:3"}, {"DOW(CTOD(''))", "4:0"},
      {"CTOD('')", "6:1e+100"}, {"CTOD('02.01.2001')", "6:2451912"}, {"CTOD('20010102')", "6:2451912"},
      {"DTOS(CTOD(''))", "3:        "}, {"DTOS(DATA)", "3:19800101"}, {"DTOC(DATA)", "3:01.01.1980"},
      {"DTOC(DATA, 1)", "3:19800101"}, {"DTOC(DATA, 2)", "3:01.01.1980"}, {"DTOC(CTOD(''))", "3:          "},
      {"DTOS(DATA + 31)", "3:19800201"}, {"DATE() - DATA > 7000", "8:T"},
  });
}

TEST_F(BuiltinTest, UpperAndLowerChangeCyrillicButAtcAndSoundexDoNot) {
  EXPECT_EQ(Eval(&link, W("UPPER('ваз ё')")), W("3:ВАЗ Ё"));
  EXPECT_EQ(Eval(&link, W("LOWER('ВАЗ Ё')")), W("3:ваз ё"));
  EXPECT_EQ(Eval(&link, W("PROPER('иван петров')")), W("3:Иван Петров"));
  EXPECT_EQ(Eval(&link, W("ATC('Я', 'я')")), "4:0");
  EXPECT_EQ(Eval(&link, W("SOUNDEX('ваз')")), W("3:в000"));
}

TEST_F(BuiltinTest, DescendTurnsEveryByte) {
  TgsExpHandler handler(&link, "DESCEND('AB')");
  TgsExpValue value;
  handler.Evaluate(value);
  EXPECT_EQ(handler.ResultType(), kExpText);
  EXPECT_EQ(value.RawText(), std::string("\xBF\xBE"));
}

TEST_F(BuiltinTest, ArgumentErrorsGiveTheirMessages) {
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

TEST_F(BuiltinTest, ConversionAndArithmeticErrorsAreTheRuntimes) {
  TgsExpValue value;
  TgsExpHandler mod(&link, "MOD(5, 0.5)");
  EXPECT_THROW(mod.Evaluate(value), rtl::EIntOverflow);
  TgsExpHandler text_for_number(&link, "SPACE('x')");
  EXPECT_THROW(text_for_number.Evaluate(value), rtl::EConvertError);
  TgsExpHandler huge(&link, "CEILING(10^300)");
  EXPECT_THROW(huge.Evaluate(value), rtl::ERangeError);
}

TEST_F(BuiltinTest, StrUsesTheLinksDefaultWidth) {
  link.SetDefaultStrWidth(4);
  EXPECT_EQ(Eval(&link, "STR(5)"), "3:   5");
  EXPECT_EQ(Eval(&link, "STRZERO(5)"), "3:0005");
  link.SetDefaultStrWidth(0);
  EXPECT_EQ(Eval(&link, "STR(5)"), "3:         5");
  EXPECT_EQ(Eval(nullptr, "STR(5)"), "3:         5");
}

TEST_F(BuiltinTest, LenIsAlwaysTheBuiltIn) {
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
  struct Nothing : TgsUserDefFunction {
    std::string FunctionName() const override { return "NOTHING"; }
  };
  link.AddFunction(std::make_unique<TableLen>());
  link.AddFunction(std::make_unique<RecNo>());
  link.AddFunction(std::make_unique<Nothing>());
  link.AddFunction(nullptr);
  EXPECT_EQ(link.Functions().Count(), 3);
  EXPECT_EQ(Eval(&link, "LEN(NAME)"), "4:10");
  EXPECT_EQ(Eval(&link, "recno() + 1"), "4:8");
  EXPECT_EQ(Eval(&link, "NOTHING()"), "1:empty") << "a function without a result makes its call missing";
}

TEST_F(BuiltinTest, NestedCallsOfOneFunctionKeepTheirOwnArguments) {
  ExpectAll(&link, {
      {"PADR(PADL(PADC('a', 3, '-'), 5, '<'), 7, '>')", "3:<<-a->>"},
      {"SUBSTR(SUBSTR('abcdef', 2), SUBSTR('123', 2, 1), 2)", "3:cd"},
      {"AT(LEFT('nab', 1), SUBSTR('banana', AT('a', 'banana')), 2)", "4:4"},
      {"STR(LEN(STR(CENA, 8, 2)), 2) + STRZERO(VAL(STR(7)), 3)", "3: 8007"},
      {"IIF(EMPTY(TRIM(NAME)), 'none', LOWER(LEFT(NAME, 2)) + UPPER(RIGHT(TRIM(NAME), 3)))", "3:smITH"},
  });
}

}  // namespace
}  // namespace engine
