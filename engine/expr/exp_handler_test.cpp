/*
 * Checks the expression handler from text to result: tokens, binding order, error messages, the
 * rebuilt text, the options and the conversion into index keys. Most tests evaluate short texts
 * against a link filled with a few variables and compare either a "type:value" string or the
 * message of the raised error. Others drive Tokenize, BuildTree and ScanToClose directly, to reach
 * states and details that a plain evaluation does not show. Variables that count their reads make
 * the order of evaluation visible.
 */
#include "engine/expr/exp_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/engine_exceptions.h"
#include "engine/table/variant.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "testing/expressions.h"

namespace engine {
namespace {

using testing_support::Eval;
using testing_support::TestLink;

// The settings are reset before and after each test, so a changed setting neither reaches a test
// nor outlives it. Handlers keep a pointer to `link`, which as a member outlives the handlers made
// inside a test body.
class ExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::ResetSettings();
    // The trailing blanks matter: concatenation keeps them, so NAME + '|' has a gap before the
    // bar, while a comparison with 'SMITH' still holds.
    link.AddText("NAME", "SMITH     ");
    link.AddText("BLANK", "   ");
    link.AddNumber("CENA", 12.5);
    link.AddNumber("ID_KATEG", 4242);
    link.AddBoolean("DETALI", true);
    link.AddDate("DATA", 2444240);  // 1 January 1980
    link.AddText("NAIM", W("Фара ВАЗ-2101"));
  }
  void TearDown() override { rtl::ResetSettings(); }

  std::string Error(std::string_view text) { return testing_support::ErrorOf(&link, text); }

  TestLink link;
};

// One row of a table test. The test of the rebuilt text uses the same struct with a plain text in
// `result`, without a type in front.
struct Case {
  const char* text;
  const char* result;  // result type ":" value
};

// Every operator at its level, the binding order, literals, texts and dates.
TEST_F(ExpressionTest, OperatorsAndPrecedence) {
  // Many rows are picked so that a wrong binding order changes the result. 2^3^2 is (2^3)^2 = 64,
  // where binding from the right would give 2^9 = 512. .T. .OR. .F. .AND. .F. is true because AND
  // binds first; taken from left to right it would be false. .NOT. .F. .AND. .F. is false because
  // NOT takes only the first literal; over the whole AND it would give true.
  const std::vector<Case> cases = {
      // power, level 2, left to right, a real power
      {"2^3", "number:8"}, {"2**3", "number:8"}, {"2^0", "number:1"}, {"2^-1", "number:0.5"}, {"2^10", "number:1024"},
      {"2^3^2", "number:64"}, {"4^0.5", "number:2"}, {"2*3^2", "number:18"},
      // level 3 and 4
      {"2+3*4", "number:14"}, {"(2+3)*4", "number:20"}, {"10-4-3", "number:3"}, {"12/4/3", "number:1"}, {"7/2", "number:3.5"},
      {"-5+2", "number:-3"}, {"+5", "number:5"}, {"1.2.3", "number:0"}, {"+", "number:0"}, {"2-3*2^2", "number:-10"},
      // comparisons, level 5, in every spelling
      {"5 = 5.0", "boolean:T"}, {"5 # 6", "boolean:T"}, {"5 <> 5", "boolean:F"}, {"5 != 6", "boolean:T"}, {"5 > 4", "boolean:T"},
      {"5 < 4", "boolean:F"}, {"5 >= 5", "boolean:T"}, {"5 => 6", "boolean:F"}, {"5 <= 5", "boolean:T"}, {"5 =< 4", "boolean:F"},
      {"5 EQ 5", "boolean:T"}, {"5 ne 5", "boolean:F"}, {"5 GT 4", "boolean:T"}, {"4 lt 5", "boolean:T"}, {"5 GE 6", "boolean:F"},
      {"5 LE 5", "boolean:T"}, {"1+1 = 2", "boolean:T"}, {"5 == 5", "boolean:T"}, {"CENA=-1", "boolean:F"},
      // NOT 6, AND 7, OR 8: logical operators bind after the comparisons
      {"CENA = 12.5 .AND. ID_KATEG = 4242", "boolean:T"}, {"CENA = 1 .OR. ID_KATEG = 4242", "boolean:T"},
      {".T. .OR. .F. .AND. .F.", "boolean:T"}, {".F. .AND. .F. .OR. .T.", "boolean:T"},
      {".NOT. .F. .AND. .F.", "boolean:F"}, {".NOT. 1 = 2", "boolean:T"}, {"!.F.", "boolean:T"}, {"NOT .F.", "boolean:T"},
      {"not DETALI", "boolean:F"}, {"DETALI .AND. .NOT. DETALI", "boolean:F"}, {"DETALI and DETALI", "boolean:T"},
      {"DETALI AND(CENA>1)", "boolean:T"}, {"1 < 2 AND2 > 1", "boolean:T"}, {"DETALI = (.NOT. DETALI)", "boolean:F"},
      {".T. = .T.", "boolean:T"}, {".T. # .F.", "boolean:T"}, {".T. == .F.", "boolean:F"},
      // logical literals
      {".T.", "boolean:T"}, {".t.", "boolean:T"}, {".F.", "boolean:F"}, {".f.", "boolean:F"},
      // texts: concatenation, trimmed concatenation, containment, comparison
      {"'AB' + 'CD'", "text:ABCD"}, {"'AB  ' - 'CD'", "text:ABCD  "}, {"\"ab\" $ [xabx]", "boolean:T"},
      {"'' $ 'abc'", "boolean:F"}, {"'abc' < 'abd'", "boolean:T"}, {"'abc' = 'abc  '", "boolean:T"}, {"'a' > ''", "boolean:T"},
      {"'ab' == 'ab '", "boolean:F"}, {"'ab' == 'ab'", "boolean:T"}, {"(NAME = ')')", "boolean:F"}, {"LEFT(')', 1)", "text:)"},
      {"NAME + '|'", "text:SMITH     |"}, {"TRIM(NAME) + '|'", "text:SMITH|"},
      // partial compare with the wildcard at either end of the right side
      {"NAME = 'SM*'", "boolean:T"}, {"NAME = '*TH'", "boolean:T"}, {"NAME = '*MIT*'", "boolean:T"}, {"NAME = '*'", "boolean:T"},
      {"NAME = 'TH*'", "boolean:F"}, {"'ABCXABC' = '*ABC'", "boolean:F"}, {"NAME = 'smith'", "boolean:F"},
      {"BLANK = ''", "boolean:F"}, {"BLANK = ' '", "boolean:T"},
      // dates and their arithmetic; the right operand gives + and - their type
      {"{19800101}", "date:2444240"}, {"{01.01.1980}", "date:2444240"}, {"{}", "date:0"}, {"DATA + 30", "number:2444270"},
      {"30 + DATA", "date:2444270"}, {"DATA > 0", "boolean:T"}, {"DATA = {19800101}", "boolean:T"},
      // variables, qualified names, groups
      {"CUSTOMER.NAME = 'SMITH'", "boolean:T"}, {"base.cena * 2", "number:25"}, {"()", "missing:empty"}, {"((CENA))", "number:12.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An exception is turned into a failure of its own row, so the remaining rows still run.
    try {
      EXPECT_EQ(Eval(&link, c.text), c.result);
    } catch (const rtl::Exception& e) {
      ADD_FAILURE() << e.Message();
    }
  }
}

// NAIM holds the word in mixed case, so the search for the capital form succeeds only if UPPER
// also converts Cyrillic letters. The last line needs the two letters to compare in alphabetical
// order.
TEST_F(ExpressionTest, CyrillicTextsFollowTheWindowsCodePage) {
  EXPECT_EQ(Eval(&link, W("'ВАЗ' $ NAIM")), "boolean:T");
  EXPECT_EQ(Eval(&link, W("'ФАРА' $ UPPER(NAIM)")), "boolean:T");
  EXPECT_EQ(Eval(&link, W("NAIM = 'Фара*'")), "boolean:T");
  EXPECT_EQ(Eval(&link, W("'Б' > 'А'")), "boolean:T");
}

TEST_F(ExpressionTest, FilterOfTheCatalogue) {
  TgsExpHandler handler(&link, W("DETALI .AND. ID_KATEG = 4242 .AND. \"ВАЗ\" $ NAIM"));
  TgsExpValue value;
  handler.Evaluate(value);
  EXPECT_EQ(handler.ResultType(), kExpBoolean);
  EXPECT_TRUE(value.AsBoolean());
  // The five operands are DETALI, ID_KATEG, 4242, the quoted text and NAIM; the operators between
  // them are not counted.
  EXPECT_EQ(handler.OperandCount(), 5);
  // The names come in the order of the text, and literals add nothing to the list.
  EXPECT_EQ(handler.FieldList(kVarKindTableField), "DETALI;ID_KATEG;NAIM;");
}

TEST_F(ExpressionTest, OptionsAreTakenWhenTheTextIsParsed) {
  TgsExpHandler handler(&link, "NAME = 'smith'");
  TgsExpValue value;
  // The operator node already holds its own copy of the options, so this call changes the handler
  // but not the tree in use.
  handler.SetCaseInsensitive(true);
  handler.Evaluate(value);
  EXPECT_FALSE(value.AsBoolean()) << "options change nothing until the text is parsed again";
  handler.SetExpression("NAME = 'smith'");
  handler.Evaluate(value);
  EXPECT_TRUE(value.AsBoolean());
  // Both options work together here: the wildcard matches the rest of the name and the case is
  // ignored.
  handler.SetExpression("NAME = 'smi*'");
  handler.Evaluate(value);
  EXPECT_TRUE(value.AsBoolean());

  handler.SetCaseInsensitive(false);
  handler.SetPartialCompare(false);
  handler.SetExpression("NAME = 'SM*'");
  handler.Evaluate(value);
  EXPECT_FALSE(value.AsBoolean()) << "without partial compare the wildcard is plain text";

  // The wildcards are chosen in the constructor, so the SQL form needs a handler of its own.
  TgsExpHandler sql(&link, "NAME = 'SM%'", true);
  sql.Evaluate(value);
  EXPECT_TRUE(value.AsBoolean());
  EXPECT_EQ(sql.ManyWildcard(), '%');
  EXPECT_EQ(sql.OneWildcard(), '_');
}

TEST_F(ExpressionTest, BadTextsGiveTheirMessages) {
  // 2000 nested groups go past the nesting limit of 256, so the parse is given up before it gets
  // to the digit.
  const std::string deep = std::string(2000, '(') + "1" + std::string(2000, ')');
  std::string long_sum = "1";
  // This text has no nesting at all. Its 2000 additions bind left to right into a tree that leans
  // to one side and passes the depth limit of 1024.
  for (int i = 0; i < 2000; ++i) long_sum += "+1";
  // The texts are owned strings rather than literals because two of the rows are built at run
  // time.
  struct BadCase {
    std::string text;
    std::string message;
  };
  // The rows cover errors of tokenizing, tree building and evaluation. A syntax error quotes the
  // text being parsed at that moment, so UPPER(1 +) reports only its argument "1 +". LEFT (NAME,
  // 3) fails because the blank before the parenthesis makes LEFT a plain name instead of a call.
  // NAME = .NOT. DETALI cannot be evaluated, since the comparison binds before NOT and takes the
  // operator itself as its right side, which leaves DETALI over.
  const std::vector<BadCase> cases = {
      {"'abc", "Missing closing \"'\" on literal"},
      {"{01/02/2001", "Missing closing \"{\" on literal"},
      {"[abc", "Missing closing \"[\" on literal"},
      {"CENA + \"x", "Missing closing \"\"\" on literal"},
      {"NAME(", "Missing closing parentheses"},
      {"(CENA", "Missing closing parentheses"},
      {"LEFT(NAME, 3", "Missing closing parentheses"},
      {"(NAME = 'x)", "Missing closing \"'\" on literal"},
      {".5", "Missing closing period"},
      {"CENA = .T", "Missing closing period"},
      {".Y.", "Expecting \".T.\" or \".F.\""},
      {".AND.", "Expecting \".T.\" or \".F.\""},
      {"NAME AND", "Syntax Error in expression \"NAME AND\""},
      {"NAME =", "Syntax Error in expression \"NAME =\""},
      {"  CENA + ", "Syntax Error in expression \"  CENA + \""},
      {"-CENA", "Syntax Error in expression \"-CENA\""},
      {"1 2", "Syntax Error in expression \"1 2\""},
      {"NAME.X", "Syntax Error in expression \"NAME.X\""},
      {"CENA ->1", "Syntax Error in expression \"CENA ->1\""},
      {"CENA .AND 1", "Syntax Error in expression \"CENA .AND 1\""},
      {"UPPER(1 +)", "Syntax Error in expression \"1 +\""},
      {"CENA + !", "Syntax Error in expression \"CENA + !\""},
      {"XYZ", "There is no function for XYZ"},
      {"abc.def = 1", "There is no function for abc"},
      {"foo(1)", "There is no function for FOO"},
      {"LEFT (NAME, 3)", "There is no function for LEFT"},
      {"DETALI .AND.", "Target value missing for .AND. operation"},
      {"CENA .eq.", "Target value missing for = operation"},
      {"NAME = .NOT. DETALI", "Expression cannot be evaluated"},
      {"CENA + !DETALI", "Expression cannot be evaluated"},
      {"NAME = 5", "The two sides of an operation do not match"},
      {"DATA = 'x'", "The two sides of an operation do not match"},
      {"UPPER(5)", "Text needed for Argument 1 of UPPER"},
      {"IIF(1, 2, 3)", "Boolean needed for Argument 1 of IIF"},
      {"UPPER()", "Text needed for Argument 1 of UPPER"},
      {"SPACE()", "Number needed for Argument 1 of SPACE"},
      {"DTOS()", "Date needed for Argument 1 of DTOS"},
      {".T. + .F.", "A number value is required but invalid"},
      {".T. > .F.", "A assigned value is required but invalid"},
      {"5 .AND. 6", "A assigned value is required but invalid"},
      {"5 $ 6", "A assigned value is required but invalid"},
      {"'a' * 'b'", "A assigned value is required but invalid"},
      {deep, "Expression is nested more than 256 levels deep"},
      {long_sum, "Expression is nested more than 1024 levels deep"},
  };
  for (const BadCase& c : cases) {
    // Two of the texts are thousands of characters long, so the trace shows only the start of
    // each.
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(Error(c.text), c.message);
  }
}

TEST_F(ExpressionTest, WithoutALinkNoNameIsKnown) {
  // Literals and built-in functions need no link.
  EXPECT_EQ(Eval(nullptr, "UPPER('ab') + 'c'"), "text:ABc");
  try {
    // The name is refused with the message for an unknown function, so the parse stops before
    // MakeNode could report an unknown variable.
    TgsExpHandler handler(nullptr, "NAME");
    FAIL();
  } catch (const EDavevadExpression& e) {
    EXPECT_EQ(e.Message(), "There is no function for NAME");
  }
  try {
    TgsExpHandler handler(nullptr, "TABLEFUNC(1)");
    FAIL();
  } catch (const EDavevadExpression& e) {
    EXPECT_EQ(e.Message(), "There is no function for TABLEFUNC");
  }
}

// Token lists the tokenizer does not make still meet the builder's and the evaluator's checks.
TEST_F(ExpressionTest, HandMadeTokensAreRefusedWithTheirMessages) {
  // The empty text gives a usable handler without a tree, on which BuildTree can be called with
  // any token list.
  TgsExpHandler handler(nullptr, "");
  std::vector<TgsExpToken> field = {{kTokFieldVar, 0, "NAME"}};
  try {
    handler.BuildTree(field);
    ADD_FAILURE() << "a variable without a link";
  } catch (const EDavevadExpression& e) {
    EXPECT_EQ(e.Message(), "Field/variable NAME is unknown");
  }
  // A single node ends the binding loop before it starts, so the plus is returned unbound and the
  // missing operands show only when it is evaluated.
  std::vector<TgsExpToken> lone = {{kOpPlus, OperatorPrecedence(kOpPlus), {}}};
  std::unique_ptr<TgsExpBaseObject> plus = handler.BuildTree(lone);
  ASSERT_NE(plus, nullptr);
  TgsExpValue value;
  uint8_t type = kExpNone;
  try {
    plus->Evaluate(value, type);
    ADD_FAILURE() << "an operator without operands";
  } catch (const EDavevadExpression& e) {
    EXPECT_EQ(e.Message(), "Target value missing for + operation");
  }
  // The code 0x7F belongs to no operator or operand, so MakeNode gives null for it. Only the
  // number is left in the list, which then has exactly the one node that BuildTree requires.
  std::vector<TgsExpToken> unknown_code = {{0x7F, 0, "x"}, {kTokNumber, 0, "5"}};
  std::unique_ptr<TgsExpBaseObject> five = handler.BuildTree(unknown_code);
  ASSERT_NE(five, nullptr) << "a record of an unknown code is skipped";
  five->Evaluate(value, type);
  EXPECT_EQ(type, kExpNumber);
  EXPECT_EQ(value.AsDouble(), 5.0);
}

TEST_F(ExpressionTest, ArgumentNumbersOfTheMessageWrap) {
  struct Far : TgsUserDefFunction {
    std::string FunctionName() const override { return "FAR"; }
    bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override {
      // The message counts arguments from 1 and so adds one to the index. For INT32_MAX the sum
      // wraps round to -2147483648, which the expected message below spells out.
      call.GetArgument(INT32_MAX, value, kExpText, result_type);
      return true;
    }
  };
  // The link takes ownership of the function, and the name in the expression is then found through
  // it.
  link.AddFunction(std::make_unique<Far>());
  EXPECT_EQ(Error("FAR('a')"), "Text needed for Argument -2147483648 of FAR");
}

TEST_F(ExpressionTest, ArithmeticAndConversionErrorsAreExpressionErrors) {
  // Each message names the kind of value that was refused: a divisor, a number or a date.
  EXPECT_EQ(testing_support::ErrorOf(&link, "1/0"), "A Divisor value is required but invalid");
  EXPECT_EQ(testing_support::ErrorOf(&link, "SPACE('abc')"), "A Number value is required but invalid");
  // A date written in the text that is no date is refused when the text is parsed.
  EXPECT_THROW(TgsExpHandler(&link, "{31.02.2001} > {}"), EDavevadExpression);
  EXPECT_EQ(testing_support::ErrorOf(&link, "{31.02.2001}"), "A Date value is required but invalid");
}

// A comparison sets its boolean type before it finds that text and number do not match. A caller
// therefore cannot take the result type alone as a sign that the evaluation succeeded.
TEST_F(ExpressionTest, ResultTypeIsSetEvenWhenTheOperatorRaises) {
  TgsExpHandler handler(&link, "NAME = 5");
  TgsExpValue value;
  EXPECT_THROW(handler.Evaluate(value), EDavevadExpression);
  EXPECT_EQ(handler.ResultType(), kExpBoolean);
}

TEST_F(ExpressionTest, EmptyTextGivesNoTree) {
  // Blanks, tabs and line ends count as empty text, so all three rows give a handler without a
  // root and raise nothing.
  for (const char* text : {"", "   ", "\t\r\n"}) {
    TgsExpHandler handler(&link, text);
    TgsExpValue value;
    // The value is filled beforehand to show that an evaluation without a tree writes nothing into
    // it.
    value.SetText("kept");
    handler.Evaluate(value);
    EXPECT_EQ(value.RawText(), "kept");
    EXPECT_EQ(handler.ResultType(), kExpNone);
    EXPECT_EQ(handler.FieldList(kVarKindTableField), "");
    EXPECT_EQ(handler.ExpressionText(), "");
    EXPECT_EQ(handler.OperandCount(), 0);
    EXPECT_EQ(handler.Root(), nullptr);
  }
}

TEST_F(ExpressionTest, ExpressionTextAndFieldListRebuildTheTree) {
  // The rebuilt text is a normal form, not a copy of the input: names are in capitals, blanks are
  // gone, quotes are double and ** becomes ^. Groups keep their parentheses, and 1.50 keeps its
  // final zero.
  const std::vector<Case> cases = {
      {"name = 'x' .and. (cena > 1.50)", "NAME=\"x\".AND.(CENA>1.50)"},
      {"UPPER( name ) + Str(CENA, 6, 2)", "UPPER(NAME)+STR(CENA,6,2)"},
      {"'ab' $ [xabx]", "\"ab\"in string\"xabx\""},
      {"!DETALI", ".NOT.DETALI"},
      {"DATA = {19800101}", "DATA={01.01.1980}"},
      {"2 ** -3", "2^-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TgsExpHandler handler(&link, c.text);
    EXPECT_EQ(handler.ExpressionText(), c.result);
  }
  TgsExpHandler handler(&link, "UPPER(NAME) + DTOS(DATA) + IIF(DETALI, NAME, 'x') + STR(CENA)");
  // NAME is listed twice because it occurs twice; the list is not reduced to distinct names.
  EXPECT_EQ(handler.FieldList(kVarKindTableField), "NAME;DATA;DETALI;NAME;CENA;");
  EXPECT_EQ(handler.FieldList(kVarKindVariable), "");
  // The ten operands are the four calls and their six arguments, since a call is counted as well
  // as what stands inside it.
  EXPECT_EQ(handler.OperandCount(), 10);
}

TEST_F(ExpressionTest, EmptyArgumentsAreDropped) {
  // The two empty places vanish, so the call is the same as STR(5).
  EXPECT_EQ(Eval(&link, "STR(5,,)"), "text:         5");
  // With the empty place dropped, 2 moves up to be the second argument and gives the length.
  EXPECT_EQ(Eval(&link, "LEFT('abc',,2)"), "text:ab");
  // The comma and the parenthesis inside the quotes neither split the arguments nor end the call.
  EXPECT_EQ(Eval(&link, "SUBSTR('a,b)c', 2, 3)"), "text:,b)");
}

TEST_F(ExpressionTest, QualifierFlagContinuesTheName) {
  TestLink qualified;
  // CUST is a variable in its own right. The qualifier flag makes the name run on over the period,
  // so CUST.NAME is looked up as a whole, while CUST alone still gives its own value.
  qualified.AddText("CUST", "c")->SetQualifier(true);
  qualified.AddText("CUST.NAME", "cn");
  EXPECT_EQ(Eval(&qualified, "CUST.NAME"), "text:cn");
  EXPECT_EQ(Eval(&qualified, "CUST + 'x'"), "text:cx");
}

TEST_F(ExpressionTest, SetExpressionReplacesTheTreeAndAFailureLeavesNone) {
  TgsExpHandler handler(&link, "CENA");
  TgsExpValue value;
  handler.Evaluate(value);
  EXPECT_EQ(handler.ResultType(), kExpNumber);
  // The earlier tree, result type and count belong to CENA; after the failure all three must be
  // gone, not left from the old text.
  EXPECT_THROW(handler.SetExpression("CENA +"), EDavevadExpression);
  EXPECT_EQ(handler.Root(), nullptr);
  EXPECT_EQ(handler.ResultType(), kExpNone);
  EXPECT_EQ(handler.OperandCount(), 0);
  // Operands made before the failing call leave no count behind.
  EXPECT_THROW(handler.SetExpression("CENA + NAME + XYZ(1)"), EDavevadExpression);
  EXPECT_EQ(handler.Root(), nullptr);
  EXPECT_EQ(handler.OperandCount(), 0);
  // A failed parse does not spoil the handler: the next text is parsed from a clean start and
  // counts its single operand as 1.
  handler.SetExpression("NAME");
  handler.Evaluate(value);
  EXPECT_EQ(handler.ResultType(), kExpText);
  EXPECT_EQ(handler.OperandCount(), 1);
}

TEST_F(ExpressionTest, BothOperandsAreAlwaysEvaluatedRightFirst) {
  TestLink counted;
  // The link keeps the variables; these pointers serve only to look at their read counters.
  auto* a = counted.AddBoolean("A", false);
  auto* b = counted.AddText("B", "x");
  TgsExpValue value;
  // A boolean is compared with a text, which raises only after each side has been read once.
  TgsExpHandler mismatch(&counted, "A = B");
  EXPECT_THROW(mismatch.Evaluate(value), EDavevadExpression);
  EXPECT_EQ(b->reads, 1);
  EXPECT_EQ(a->reads, 1) << "both sides are read before their types are compared";
  // The right side compares the text B with a number and raises. B reaches two reads and A stays
  // at one, which shows that the right operand is evaluated first.
  TgsExpHandler right_fails(&counted, "A .AND. B = 1");
  EXPECT_THROW(right_fails.Evaluate(value), EDavevadExpression);
  EXPECT_EQ(b->reads, 2);
  EXPECT_EQ(a->reads, 1) << "an error on the right is raised before the left is looked at";
  counted.AddBoolean("C", true);
  TgsExpHandler no_short_cut(&counted, "A .AND. C");
  no_short_cut.Evaluate(value);
  EXPECT_EQ(a->reads, 2);
}

TEST_F(ExpressionTest, MissingOperandsCompareToNothing) {
  TestLink nothing;
  // A variable of type kExpNone yields no value, so the comparison has nothing to compare on
  // either side. It still reports a boolean type, and the value passed in keeps its earlier text.
  nothing.Add("GONE", kExpNone);
  TgsExpHandler handler(&nothing, "GONE = GONE");
  TgsExpValue value;
  value.SetText("untouched");
  handler.Evaluate(value);
  EXPECT_EQ(handler.ResultType(), kExpBoolean);
  EXPECT_EQ(value.RawText(), "untouched");
}

TEST_F(ExpressionTest, TokensCarryTheirCodesAndBindingLevels) {
  TgsExpHandler handler(&link, "");
  // The text mixes word, dotted and symbol spellings of operators with every kind of operand.
  // Neither x nor the inside of the call is looked up at this stage, so an unknown name there
  // raises nothing.
  const std::string_view text = "!NAME $ 'ab' == CENA ** 2 .and. F(x, (1)) or {} # .T. + (CENA)";
  const std::vector<TgsExpToken> tokens = handler.Tokenize(text);
  std::string codes;
  for (const TgsExpToken& t : tokens) {
    char buffer[16];
    // Each token is written as its code in hexadecimal and its level. Operands show level 0, and
    // even two full bytes fit the buffer, as in "FF/255 ".
    std::snprintf(buffer, sizeof buffer, "%02X/%d ", t.code, t.precedence);
    codes += buffer;
  }
  EXPECT_EQ(codes, "92/6 99/0 87/5 9B/0 88/5 99/0 8D/2 9D/0 90/7 98/0 91/8 9C/0 82/5 9E/0 89/4 9A/0 ");
  // A call token keeps its name and parentheses, whereas the group token checked below holds only
  // the text between them.
  EXPECT_EQ(tokens[9].text, "F(x, (1))");
  EXPECT_EQ(tokens[13].text, ".T.");
  EXPECT_EQ(tokens[15].text, "CENA");
  // Calls and groups view the text rather than copy it, so deep nesting costs no copies.
  EXPECT_EQ(tokens[9].text.data(), text.data() + text.find("F("));
  EXPECT_EQ(tokens[15].text.data(), text.data() + text.rfind("CENA"));
}

TEST_F(ExpressionTest, ScanToCloseHonoursQuotesAndCommas) {
  // The scan starts at the parenthesis at index 1. The quoted ones at 3 and 7 are passed over, and
  // the closing one is at 9.
  EXPECT_EQ(TgsExpHandler::ScanToClose("F(')',\"(\")", 1, false), 9u);
  EXPECT_EQ(TgsExpHandler::ScanToClose("F(a,b)", 1, true), 3u);
  // The comma at 3 lies inside the square brackets, so the first that separates arguments is at 5.
  EXPECT_EQ(TgsExpHandler::ScanToClose("F([,],{,})", 1, true), 5u);
  EXPECT_EQ(TgsExpHandler::ScanToClose("F([,)],{,})", 1, false), 10u);
  // The comma at 4 is one level deeper, inside the inner group, so the scan goes on to the one at
  // 7.
  EXPECT_EQ(TgsExpHandler::ScanToClose("F((a,b),c)", 1, true), 7u);
  // The quote never closes and hides the parenthesis, so the result is 5, the size of the text.
  EXPECT_EQ(TgsExpHandler::ScanToClose("F('a)", 1, false), 5u);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

class EvaluateKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link.AddText("NAME", "SMITH     ");
    link.AddNumber("CENA", 12.5);
    link.AddDate("DATA", 2444240);
  }
  testing_support::TestLink link;
};

TEST_F(EvaluateKeyTest, EachResultTypeGivesItsKind) {
  // One key is used for all the results, so each call has to replace the kind left by the call
  // before it as well as the value.
  TgsVariant key(16);
  TgsExpHandler text(&link, "UPPER(NAME) + '!'");
  text.EvaluateKey(key);
  EXPECT_EQ(key.Type(), TgsVariantType::Text);
  EXPECT_EQ(key.AsString(), "SMITH     !");
  // The right operand decides the type of a sum: DATA + 30 is a number and is stored as a double,
  // while 30 + DATA below gives the same day as a date.
  TgsExpHandler number(&link, "DATA + 30");
  number.EvaluateKey(key);
  EXPECT_EQ(number.ResultType(), kExpNumber);
  EXPECT_EQ(key.Type(), TgsVariantType::Double);
  EXPECT_EQ(key.AsFloat(), 2444270.0);
  TgsExpHandler date(&link, "30 + DATA");
  date.EvaluateKey(key);
  EXPECT_EQ(date.ResultType(), kExpDate);
  EXPECT_EQ(key.Type(), TgsVariantType::Date);
  EXPECT_EQ(key.AsDate(), 2444270);
  TgsExpHandler blank(&link, "CTOD('')");
  blank.EvaluateKey(key);
  EXPECT_EQ(key.Type(), TgsVariantType::Date);
  EXPECT_EQ(key.AsDate(), 0) << "the blank date is no date in a key";
  TgsExpHandler logical(&link, "CENA > 10");
  logical.EvaluateKey(key);
  EXPECT_EQ(key.Type(), TgsVariantType::Boolean);
  EXPECT_TRUE(key.AsBoolean());
}

TEST_F(EvaluateKeyTest, NoTreeGivesAnEmptyTextAndNoValueStoresNothing) {
  TgsVariant key(16);
  key.SetFloat(5);
  // An empty group does give a tree, but one without a result, so the 5 stored before stays in the
  // key. The empty text below has no tree at all and replaces the key with an empty text.
  TgsExpHandler missing(&link, "()");
  missing.EvaluateKey(key);
  EXPECT_EQ(missing.ResultType(), kExpNone);
  EXPECT_EQ(key.Type(), TgsVariantType::Double);
  TgsExpHandler empty(&link, "");
  empty.EvaluateKey(key);
  EXPECT_EQ(key.Type(), TgsVariantType::Text);
  EXPECT_EQ(key.AsString(), "");
  EXPECT_EQ(empty.ResultType(), kExpNone);
}

}  // namespace
}  // namespace engine
