// Bulk builds make the keys of a plain field straight from the records' bytes (FieldKey); those
// keys must be byte for byte what the expression handler and KeyConvert give. Checked for a key
// on every field of a table of every field type, in both formats that build this way, over
// values in their usual forms and in forms the short way must leave to the handler.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/expr/table_link.h"
#include "engine/index/cdx_index.h"
#include "engine/index/ntx_index.h"
#include "engine/table/dbf_field.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::FieldSpec;
using testing::InDir;
using testing::TempDir;
using testing::TestRecord;

const std::vector<FieldSpec> kFields = {{"C1", 'C', 10}, {"N1", 'N', 5},  {"N2", 'N', 8, 2}, {"N3", 'N', 17},
                                        {"F1", 'F', 10, 3}, {"D1", 'D', 8}, {"L1", 'L', 1},    {"M1", 'M', 10}};

// Fields whose usual values the short way must take.
const std::vector<std::string> kShortFields = {"C1", "N1", "N2", "N3", "F1"};

// The first rows hold every field's usual form; the short way must take them all.
constexpr std::size_t kUsualRows = 7;

std::vector<TestRecord> Rows(const std::string& memo_block) {
  using S = std::string;
  return {
      {{"ABC", "12", "12.50", "123456789012345", "3.250", "20240131", "T", memo_block}},
      {{"", "-12", "-1.20", "-42", "-0.125", "", "F"}},
      {{"Zz  y", "0", "0.00", "0", "0.000", "19991231", "?"}},
      {{"\xff\x80 \x01", "00012", "0012.50", "000000000000001", "-999.999", "20000229", "y"}},
      {{"x", "-0", "-0.00", "-0", "-0.000", "18000101", "n"}},
      {{"lead", "99999", "99999.99", "99999999999999", "999999.999"}},
      {{"  lead", "-9999", "-9999.99", "-99999999999999", "-99999.999"}},
      // Forms left to the handler, or read by both ways alike.
      {{S("A\0B", 3), "", "", "", ""}},
      {{"trail", "1.5", "12.5", "1234567890123456", "3.14159"}},
      {{"t", "1e3", ".50", "12.5  ", "-.5"}},
      {{"u", "+12", "-.50", "+12", "12."}},
      {{"v", S("12\0", 3), S("12.50\0", 6), S("7\0 ", 3), "  "}},
      {{"w", "12.", "+1.00", "1.", "12.5000"}},
  };
}

class PlainKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> blocks = testing::WriteMemoFile(InDir(dir_, "t.dbt"), {"memo text"});
    testing::WriteTable(InDir(dir_, "t.dbf"), kFields, Rows(blocks[0]), 0x83);
    table_ = std::make_unique<GSO_dBaseFld>(InDir(dir_, "t.dbf"), "", true, false, TableLinkMaker());
  }

  // Every record's key both ways: equal wherever the short way answers, and answered for the
  // usual forms of the fields it serves. Gives how many records it answered for.
  template <class Tag>
  int32_t Compare(Tag& tag, const std::string& expression, bool short_field) {
    const GSO_FieldDescriptor* field = tag.PlainKeyField();
    EXPECT_EQ(field != nullptr, expression.find_first_of("(+") == std::string::npos) << expression;
    int32_t answered = 0;
    for (int32_t r = 1; r <= table_->RecordCount(); ++r) {
      table_->GetRec(r);
      TgsVariant slow;
      bool flag = false;
      EXPECT_TRUE(tag.KeyEvaluate(slow, flag));
      tag.KeyConvert(slow, true);
      if (field == nullptr) continue;
      uint8_t room[256];
      TgsVariantType type = TgsVariantType::None;
      std::string_view fast;
      const bool took = tag.FieldKey(*field, table_->RecordView(), room, type, fast);
      if (took) {
        ++answered;
        EXPECT_EQ(type, slow.Type()) << expression << " record " << r;
        EXPECT_EQ(std::string(fast), std::string(slow.View())) << expression << " record " << r;
      } else if (short_field) {
        EXPECT_GT(static_cast<std::size_t>(r), kUsualRows) << expression << " record " << r << " left to the handler";
      }
    }
    return answered;
  }

  TempDir dir_;
  std::unique_ptr<GSO_dBaseFld> table_;
};

// Every field's name as the key, written as users write it, and expressions that are more.
std::vector<std::pair<std::string, std::string>> Expressions() {
  std::vector<std::pair<std::string, std::string>> list;  // expression, field or ""
  for (const FieldSpec& f : kFields) list.emplace_back(f.name, f.name);
  list.emplace_back("n2", "N2");
  list.emplace_back(" c1 ", "C1");
  list.emplace_back("(N1)", "");
  list.emplace_back("UPPER(C1)", "");
  list.emplace_back("C1+C1", "");
  list.emplace_back("N2+0", "");
  return list;
}

bool ServedShort(const std::string& field) {
  for (const std::string& f : kShortFields)
    if (f == field) return true;
  return false;
}

// A text field's key straight from the record: the bytes before the first zero, less their
// trailing blanks, for fields of every length around the 16-byte steps the scan takes.
TEST(PlainFieldText, StopsAtTheFirstZeroAndDropsTheBlanksBeforeIt) {
  std::mt19937 rng(7);
  std::string record(300, 'x');
  for (int32_t length = 1; length <= 70; ++length) {
    for (int round = 0; round < 400; ++round) {
      GSO_FieldDescriptor field;
      field.type = 'C';
      field.offset = 1 + round % 5;
      field.length = length;
      // Mostly blanks, some letters, now and then a zero byte; the bytes around stay 'x'.
      for (int32_t i = 0; i < length; ++i) {
        const uint32_t pick = rng() % 100;
        record[static_cast<std::size_t>(field.offset + i)] = pick < 60 ? ' ' : pick < 97 ? 'a' : '\0';
      }
      const std::string text = record.substr(static_cast<std::size_t>(field.offset), static_cast<std::size_t>(length));
      std::string want = text.substr(0, text.find('\0'));
      want.erase(want.find_last_not_of(' ') + 1);
      ASSERT_EQ(std::string(GSobjIndexTag::PlainFieldText(field, record.data())), want)
          << "length " << length << " round " << round;
    }
  }
}

TEST_F(PlainKeyTest, NtxKeysFromTheRecordEqualTheHandlers) {
  for (const auto& [expression, field] : Expressions()) {
    table_->GetRec(1);  // tags take their key's type and length from the record stood on
    GSobjNTXFile file(table_.get(), InDir(dir_, "k.ntx"), true, false, true, true);
    ASSERT_TRUE(file.TagAdd("K", expression, "", true, false)) << expression;
    const int32_t answered = Compare(*file.Tag(), expression, ServedShort(field));
    if (ServedShort(field)) EXPECT_GE(answered, static_cast<int32_t>(kUsualRows)) << expression;
    else EXPECT_EQ(answered, 0) << expression;
  }
}

TEST_F(PlainKeyTest, CdxKeysFromTheRecordEqualTheHandlers) {
  for (const auto& [expression, field] : Expressions()) {
    table_->GetRec(1);
    GSobjCDXFile file(table_.get(), InDir(dir_, "k.cdx"), true, false, true, true);
    ASSERT_TRUE(file.TagAdd("K", expression, "", true, false)) << expression;
    GSobjCDXTag* tag = file.Tag("K");
    ASSERT_NE(tag, nullptr);
    const int32_t answered = Compare(*tag, expression, ServedShort(field));
    if (ServedShort(field)) EXPECT_GE(answered, static_cast<int32_t>(kUsualRows)) << expression;
    else EXPECT_EQ(answered, 0) << expression;
    if (field == "C1") {
      // Texts under the general collation take the handler's way.
      tag->collation = 2;
      EXPECT_EQ(Compare(*tag, expression, false), 0);
    }
  }
}

}  // namespace
}  // namespace engine
