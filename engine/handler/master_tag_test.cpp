// Movement through a master tag: an NTX tag whose key orders the records 5, 2, 8, 3, 1, 6 and
// whose FOR condition leaves 4 and 7 out.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/records.h"
#include "engine/handler/db_handler.h"
#include "testing/handlers.h"
#include "engine/index/index_tag.h"
#include "engine/index/ntx_index.h"
#include "engine/table/huge_set.h"

namespace engine {
namespace {

using testing::HookedHandler;
using testing::InDir;
using testing::TempDir;
using testing::TestRecord;
using testing::Walk;
using Numbers = std::vector<int32_t>;

// Records in the order 5, 2, 8, 3, 1, 6 by their key; 4 and 7 fail the FOR condition.
const char* const kOrderKeys[] = {"E", "B", "D", "X", "A", "F", "X", "C"};

class MasterTagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TestRecord> records;
    for (int i = 1; i <= 8; ++i) records.push_back({{i % 2 ? "T" : "F", kOrderKeys[i - 1]}, i == 3 || i == 6});
    testing::WriteTable(InDir(dir_, "t.dbf"), {{"FLAG", 'L', 1}, {"ORD", 'C', 1}}, records);
    {
      GSO_dBHandler table(InDir(dir_, "t.dbf"), "", true, false);
      GSobjNTXFile ntx(&table, "m.ntx", true, false, true, true);
      ASSERT_TRUE(ntx.TagAdd("M", "ORD", "ORD # \"X\"", true, false));
    }
    table_ = std::make_unique<HookedHandler>(InDir(dir_, "t.dbf"), "", true, false);
    ASSERT_EQ(table_->OpenIndexList("m.ntx", "M"), 0);
  }

  TempDir dir_;
  std::unique_ptr<HookedHandler> table_;
};

TEST_F(MasterTagTest, MovesInTheTagsOrder) {
  EXPECT_EQ(Walk(*table_), (Numbers{5, 2, 8, 3, 1, 6}));
  EXPECT_EQ(Walk(*table_, false), (Numbers{6, 1, 3, 8, 2, 5}));
  table_->UseDeleted = false;
  EXPECT_EQ(Walk(*table_), (Numbers{5, 2, 8, 1}));
  table_->hook = [](HookedHandler& t) { return t.RecordNumber() != 8; };
  EXPECT_EQ(Walk(*table_, false), (Numbers{1, 2, 5}));
  EXPECT_FALSE(table_->CacheOn());
}

TEST_F(MasterTagTest, FilterAndTagTogether) {
  table_->SetFilterActive(true);
  table_->SetFilterExpression("FLAG", false, true);  // 1, 3, 5, 7; the build walked in file order
  EXPECT_TRUE(table_->FilterSet()->TestBit(7));
  EXPECT_EQ(table_->MasterTag()->Name(), "M");
  EXPECT_EQ(Walk(*table_), (Numbers{5, 3, 1}));
  EXPECT_EQ(Walk(*table_, false), (Numbers{1, 3, 5}));
}

TEST_F(MasterTagTest, RecordOutsideTheTagIsOutOfView) {
  table_->GetRec(4);
  EXPECT_EQ(table_->RecordNumber(), 4);
  EXPECT_TRUE(table_->OutOfView());
  table_->GetRec(8);
  EXPECT_FALSE(table_->OutOfView());
  table_->GetRec(kNextRecord);  // the tag stands on 8 now
  EXPECT_EQ(table_->RecordNumber(), 3);
}

TEST_F(MasterTagTest, SkipFollowsTheTag) {
  table_->GetRec(kFirstRecord);
  table_->Skip(2);  // fast path: deleted records visible, no filter
  EXPECT_EQ(table_->RecordNumber(), 8);
  table_->Skip(10);
  EXPECT_EQ(table_->RecordNumber(), 6);
  EXPECT_TRUE(table_->AtEOF);
  table_->GetRec(kLastRecord);
  table_->Skip(-10);
  EXPECT_EQ(table_->RecordNumber(), 5);
  EXPECT_TRUE(table_->AtBOF);
  table_->UseDeleted = false;  // slow path
  table_->GetRec(kFirstRecord);
  table_->Skip(3);
  EXPECT_EQ(table_->RecordNumber(), 1);
}

TEST_F(MasterTagTest, AWriteSaysWhetherTheRecordStaysInView) {
  table_->GetRec(4);
  table_->PutRec(4);
  EXPECT_TRUE(table_->OutOfView());
  table_->GetRec(2);
  table_->PutRec(2);
  EXPECT_FALSE(table_->OutOfView());
}

// Reading ahead in a walk is a hint only: a damaged entry a few steps on, whose record number
// lies far past the table, must not stop the steps to the good records before it.
TEST(MasterTagReadAhead, AnEntryFarPastTheTableLeavesTheStepsBeforeItAlone) {
  TempDir dir;
  std::vector<TestRecord> records;
  for (char c = 'A'; c <= 'L'; ++c) records.push_back({{std::string(4, c)}});
  testing::WriteTable(InDir(dir, "t.dbf"), {{"ORD", 'C', 4}}, records);
  {
    GSO_dBHandler table(InDir(dir, "t.dbf"), "", true, false);
    GSobjNTXFile ntx(&table, "m.ntx", true, false, true, true);
    ASSERT_TRUE(ntx.TagAdd("M", "ORD", "", true, false));
  }
  // The item of JJJJ (record 10) names record 0x7FFFFFF0 instead.
  std::string bytes = testing::ReadFile(InDir(dir, "m.ntx"));
  const std::size_t key = bytes.find("JJJJ");
  ASSERT_NE(key, std::string::npos);
  testing::PutLE(bytes, key - 4, 0x7FFFFFF0u);
  testing::WriteFile(InDir(dir, "m.ntx"), bytes);

  GSO_dBHandler table(InDir(dir, "t.dbf"), "", true, false);
  ASSERT_EQ(table.OpenIndexList("m.ntx", "M"), 0);
  Numbers seen;
  table.GetRec(kFirstRecord);
  seen.push_back(table.RecordNumber());
  for (int step = 0; step < 5; ++step) {
    ASSERT_NO_THROW(table.GetRec(kNextRecord)) << "step " << step;
    seen.push_back(table.RecordNumber());
  }
  EXPECT_EQ(seen, (Numbers{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace engine
