// Movement through a master tag, seen through a tag that stands in for the index formats: it
// orders a fixed list of record numbers and moves along it as a tag moves along its keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "testing/records.h"
#include "engine/handler/db_handler.h"
#include "testing/handlers.h"
#include "engine/index/index_tag.h"
#include "engine/table/huge_set.h"

namespace engine {
namespace {

using testing::HookedHandler;
using testing::InDir;
using testing::TempDir;
using testing::TestRecord;
using testing::Walk;
using Numbers = std::vector<int32_t>;

class StandInTag : public GSobjIndexTag {
 public:
  explicit StandInTag(Numbers order) : order_(std::move(order)) {}

  int32_t KeyMove(int32_t code) override {
    top_ = bottom_ = false;
    const int32_t count = static_cast<int32_t>(order_.size());
    switch (code) {
      case kFirstRecord: at_ = 0; break;
      case kLastRecord: at_ = count - 1; break;
      case kNextRecord: ++at_; break;
      case kPriorRecord: --at_; break;
      default: break;
    }
    if (count == 0 || at_ >= count) {
      at_ = count;
      bottom_ = true;
      if (count == 0) top_ = true;
      return 0;
    }
    if (at_ < 0) {
      at_ = -1;
      top_ = true;
      return 0;
    }
    return order_[static_cast<std::size_t>(at_)];
  }
  int32_t KeySync(int32_t record_number) override {
    const auto it = std::find(order_.begin(), order_.end(), record_number);
    if (it == order_.end()) return at_ >= 0 && at_ < static_cast<int32_t>(order_.size()) ? order_[static_cast<std::size_t>(at_)] : 0;
    at_ = static_cast<int32_t>(it - order_.begin());
    return record_number;
  }
  bool RangeActive() const override { return false; }
  void CacheReset(int32_t) override {}
  void CacheRelease() override {}
  bool AtTop() const override { return top_; }
  bool AtBottom() const override { return bottom_; }

 private:
  Numbers order_;
  int32_t at_ = -1;
  bool top_ = false;
  bool bottom_ = false;
};

// A handler ordered by a stand-in tag, as setting a master tag will order it.
class OrderedHandler : public HookedHandler {
 public:
  using HookedHandler::HookedHandler;
  void Order(GSobjIndexTag* tag) { master_tag_ = tag; }
};

class MasterTagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TestRecord> records;
    for (int i = 1; i <= 8; ++i) records.push_back({{i % 2 ? "T" : "F"}, i == 3 || i == 6});
    testing::WriteTable(InDir(dir_, "t.dbf"), {{"FLAG", 'L', 1}}, records);
    table_ = std::make_unique<OrderedHandler>(InDir(dir_, "t.dbf"), "", true, false);
    table_->Order(&tag_);
  }

  TempDir dir_;
  StandInTag tag_{{5, 2, 8, 3, 1, 6}};  // 4 and 7 are not in the tag
  std::unique_ptr<OrderedHandler> table_;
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
  EXPECT_EQ(table_->MasterTag(), &tag_);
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

}  // namespace
}  // namespace engine
