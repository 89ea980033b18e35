#include "engine/expr/exp_condition.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/expr/exp_handler.h"
#include "engine/expr/table_link.h"
#include "engine/table/dbf_field.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::FieldSpec;
using testing::InDir;
using testing::TempDir;
using testing::TestRecord;

const std::vector<FieldSpec> kFields = {
    {"K", 'N', 7},  {"P", 'N', 12, 2}, {"R", 'F', 10, 3}, {"A", 'L', 1},
    {"B", 'L', 1},  {"LL", 'L', 3},    {"NAME", 'C', 10},
};

// Field texts inside and outside the plain forms: blanks, signs, points, leading zeros, left-
// aligned digits, an exponent, a zero byte, and texts that are no number at all.
const std::vector<TestRecord> kRecords = {
    {{"4242", "42.42", "2.500", "T", "F", "T", "Alpha"}},
    {{"", "", "", "", "", "", ""}},
    {{"-4242", "-42.42", "-0.001", "t", "y", "Jj", "Beta"}},
    {{"+4242", "+0.00", "+2.5", "Y", "N", "TX", "Gamma"}},
    {{"4242.0", "42.420", "2.5000", "F", "T", "?", "Delta"}},
    {{"0004242", "0000042.42", "0002.500", "J", "j", "  ", "Eta"}},
    {{std::string("4242   "), "42.42       ", "2.5       ", "n", " ", "T", "Theta"}},
    {{"1e3", "4.242E1", "25e-1", "?", "\x01", "", "Iota"}},
    {{std::string("42\0 ", 4), std::string("42.42\0", 6), "2.5", std::string("\0", 1), "T", "T", "Kappa"}},
};

struct Outcome {
  bool raised = false;
  bool result = false;
  std::string message;
};

class ConditionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteTable(InDir(dir_, "t.dbf"), kFields, kRecords);
    table_ = std::make_unique<GSO_dBaseFld>(InDir(dir_, "t.dbf"), "", false, false, TableLinkMaker());
  }

  // The tree's own answer: a true boolean, or the error it raises.
  static Outcome ByTree(TgsExpHandler& handler) {
    Outcome out;
    try {
      TgsExpValue value;
      handler.Evaluate(value);
      out.result = handler.ResultType() == kExpBoolean && value.AsBoolean();
    } catch (const std::exception& e) {
      out.raised = true;
      out.message = e.what();
    }
    return out;
  }

  static Outcome ByCondition(TgsExpHandler& handler) {
    Outcome out;
    try {
      out.result = handler.EvaluatesTrue();
    } catch (const std::exception& e) {
      out.raised = true;
      out.message = e.what();
    }
    return out;
  }

  TempDir dir_;
  std::unique_ptr<GSO_dBaseFld> table_;
};

TEST_F(ConditionTest, FlatFormAnswersAsTheTreeOnEveryRecord) {
  const char* covered[] = {
      "A", ".NOT. A", "A .AND. B", "A .OR. B", "A = B", "A # B", "A == B", "LL", ".T. .AND. A",
      ".F. .OR. .NOT. B", "K = 4242", "K # 4242", "K > 4242", "K < 4242", "K >= 4242", "K <= 4242",
      "K == 4242", "4242 = K", "4243 > K", "P = 42.42", "R = 2.5", "K = P", "P > R", "(K) = (4242)",
      "A .AND. K = 4242", "(A .OR. B) .AND. .NOT. (K < 0)", "A .AND. B .OR. P >= 42.42 .AND. R < 3",
      ".NOT. (.NOT. A)", "(A = B) # (K = 4242)",
  };
  for (const char* text : covered) {
    TgsExpHandler handler(table_->ExpressionLink(), text);
    EXPECT_TRUE(handler.HasCondition()) << text;
    for (int32_t n = 1; n <= table_->RecordCount(); ++n) {
      table_->GetRec(n);
      const Outcome tree = ByTree(handler);
      const Outcome flat = ByCondition(handler);
      EXPECT_EQ(flat.raised, tree.raised) << text << " record " << n;
      EXPECT_EQ(flat.result, tree.result) << text << " record " << n;
      EXPECT_EQ(flat.message, tree.message) << text << " record " << n;
      EXPECT_EQ(handler.ResultType(), kExpBoolean) << text;
    }
  }
}

TEST_F(ConditionTest, ARecordThatIsNoNumberIsReportedAsTheTreeReportsIt) {
  // "12a" is no number: both forms raise the table's invalid-number error, for the right
  // operand first, as the tree evaluates it.
  testing::WriteTable(InDir(dir_, "bad.dbf"), kFields, {{{"12a", "x.y", "", "T", "T", "T", ""}}});
  GSO_dBaseFld bad(InDir(dir_, "bad.dbf"), "", false, false, TableLinkMaker());
  bad.GetRec(1);
  for (const char* text : {"A .AND. K = 1", "K = P", "P = K", "A .OR. P > 0"}) {
    TgsExpHandler handler(bad.ExpressionLink(), text);
    ASSERT_TRUE(handler.HasCondition()) << text;
    const Outcome tree = ByTree(handler);
    const Outcome flat = ByCondition(handler);
    EXPECT_TRUE(tree.raised) << text;
    EXPECT_TRUE(flat.raised) << text;
    EXPECT_EQ(flat.message, tree.message) << text;
  }
}

TEST_F(ConditionTest, OtherFormsStayWithTheTree) {
  // Texts, functions, arithmetic, and trees the tree refuses while evaluating (a number beside
  // AND, an order between logical values) are left to the tree and its errors.
  const char* left[] = {
      "NAME = \"Alpha\"", "RECNO() > 1", "K + 1 = 4243", "A .AND. K", "K .AND. A", "A > B",
      "\"4\" $ NAME", "K", "A .AND. NAME = \"B*\"",
  };
  table_->GetRec(1);
  for (const char* text : left) {
    TgsExpHandler handler(table_->ExpressionLink(), text);
    EXPECT_FALSE(handler.HasCondition()) << text;
    const Outcome tree = ByTree(handler);
    const Outcome flat = ByCondition(handler);
    EXPECT_EQ(flat.raised, tree.raised) << text;
    EXPECT_EQ(flat.result, tree.result) << text;
  }
  TgsExpHandler none(table_->ExpressionLink(), "");
  EXPECT_FALSE(none.HasCondition());
  EXPECT_FALSE(none.EvaluatesTrue());
}

TEST_F(ConditionTest, TheFlatFormReadsTheBufferLentToTheTable) {
  TgsExpHandler handler(table_->ExpressionLink(), "A .AND. K = 4242");
  ASSERT_TRUE(handler.HasCondition());
  table_->GetRec(2);
  EXPECT_FALSE(handler.EvaluatesTrue());
  std::string lent = testing::RecordImage(kFields, kRecords[0]);
  table_->SetCurrentRecord(lent.data());
  EXPECT_TRUE(handler.EvaluatesTrue());
  lent[1 + 6] = '3';  // K becomes 4243
  EXPECT_FALSE(handler.EvaluatesTrue());
  table_->SetCurrentRecord(nullptr);
}

TEST_F(ConditionTest, DeepTreesStayWithTheTree) {
  // More values at once than the flat form holds: right operands are read first, so a chain of
  // ANDs nested on the left keeps every right operand until the innermost one is read.
  std::string text = "A";
  for (int i = 0; i < 100; ++i) text = "(" + text + ") .AND. A";
  TgsExpHandler handler(table_->ExpressionLink(), text);
  table_->GetRec(1);
  EXPECT_FALSE(handler.HasCondition());
  EXPECT_TRUE(handler.EvaluatesTrue());
}


TEST_F(ConditionTest, AFailedEvaluationLeavesTheResultTypeAsTheTreeDoes) {
  // A first evaluation that fails gives no result, so no result type either; one after a
  // result keeps that result's type.
  testing::WriteTable(InDir(dir_, "bad.dbf"), kFields, {{{"12a", "1", "", "T", "T", "T", ""}}, {{"1", "1"}}});
  GSO_dBaseFld bad(InDir(dir_, "bad.dbf"), "", false, false, TableLinkMaker());
  for (const char* text : {"K = 1", "A .AND. P > K", "(.NOT. (K # 1))"}) {
    TgsExpHandler tree(bad.ExpressionLink(), text);
    TgsExpHandler flat(bad.ExpressionLink(), text);
    ASSERT_TRUE(flat.HasCondition()) << text;
    for (int32_t n : {1, 2, 1}) {
      bad.GetRec(n);
      const Outcome by_tree = ByTree(tree);
      const Outcome by_flat = ByCondition(flat);
      EXPECT_EQ(by_flat.raised, n == 1) << text;
      EXPECT_EQ(by_flat.message, by_tree.message) << text;
      EXPECT_EQ(flat.ResultType(), tree.ResultType()) << text << " record " << n;
    }
  }
}

// Logical trees made up from every kind of operand, comparison and connective, nested and
// grouped, on field texts of every form (numbers that read in place and those that do not,
// texts that are no number, every logical letter): the flat form answers as the tree.
TEST_F(ConditionTest, MadeUpTreesAnswerAsTheTreeOnOddFieldTexts) {
  const std::vector<FieldSpec> fields = {{"K", 'N', 20}, {"P", 'N', 20, 4}, {"R", 'F', 20, 3},
                                         {"A", 'L', 1},  {"B", 'L', 1},     {"LL", 'L', 3}};
  const std::string numbers[] = {"1e400", "-", ".", "  -  ", "1.2.3", "\t5", "5\t", "inf", "1e-400", "-0", "+.5", "-.5",
                                 "1.", "1234567890123456", "123456789012345", "12345678901234.5", "9007199254740993",
                                 "1E5", "1e", "--1", " +1", "1 ", "0.1", "4242", "-4242", "00000000000000004242",
                                 "1,5", "\x01", "1\x1a", std::string("42\0 7", 5), std::string("42\0  ", 5)};
  const char* letters[] = {"T", "F", "t", "y", "?", " ", "\x01", "J", "n", "Y"};
  const char* long_letters[] = {"T", "Tt", "TtY", "", "  ", "jJ", "Yy", "tT", "X", "T T"};
  std::vector<TestRecord> records;
  int i = 0;
  for (const std::string& k : numbers) {
    for (const char* p : {"4242", "0", "-1e3", "2.5"}) {
      records.push_back({{k, p, numbers[(i * 7) % std::size(numbers)], letters[i % 10], letters[(i / 10) % 10],
                          long_letters[i % 10]}});
      ++i;
    }
  }
  testing::WriteTable(InDir(dir_, "odd.dbf"), fields, records);
  GSO_dBaseFld odd(InDir(dir_, "odd.dbf"), "", false, false, TableLinkMaker());

  std::vector<std::string> atoms = {"A", "B", "LL", ".T.", ".F.", "(A)"};
  const char* sides[] = {"K", "P", "R", "4242", "(K)", "0", "2.5"};
  for (const char* l : sides) {
    for (const char* op : {"=", "#", ">", "<", ">=", "<=", "==", "<>"}) {
      for (const char* r : sides) atoms.push_back(std::string(l) + " " + op + " " + r);
    }
  }
  uint32_t seed = 12345;
  const auto pick = [&seed](std::size_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::size_t>((seed >> 8) % n);
  };
  int32_t compiled = 0;
  for (int made = 0; made < 600; ++made) {
    std::string text = atoms[pick(atoms.size())];
    for (std::size_t depth = 1 + pick(4); depth > 0; --depth) {
      const std::string& other = atoms[pick(atoms.size())];
      const char* connective = pick(2) == 0 ? ".AND." : ".OR.";
      switch (pick(6)) {
        case 0: text = ".NOT. (" + text + ")"; break;
        case 1: text = "(" + text + ")"; break;
        case 2: text += " = " + other; break;
        case 3: text = other + " # (" + text + ")"; break;
        case 4: text = other + " " + connective + " " + text; break;
        default: text += std::string(" ") + connective + " " + other; break;
      }
    }
    TgsExpHandler handler(odd.ExpressionLink(), text);
    if (!handler.HasCondition()) continue;  // a mix of types the tree refuses
    ++compiled;
    for (int32_t n = 1; n <= odd.RecordCount(); ++n) {
      odd.GetRec(n);
      const Outcome tree = ByTree(handler);
      const Outcome flat = ByCondition(handler);
      ASSERT_EQ(flat.raised, tree.raised) << text << " record " << n;
      ASSERT_EQ(flat.result, tree.result) << text << " record " << n;
      ASSERT_EQ(flat.message, tree.message) << text << " record " << n;
    }
  }
  EXPECT_GT(compiled, 300);
}

}  // namespace
}  // namespace engine
