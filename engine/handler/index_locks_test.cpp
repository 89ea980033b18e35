// The index locks around writes and the record upkeep after them, seen through index files
// that stand in for the formats: each locks one byte of a disk file of its own and notes every
// upkeep it is asked for.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/records.h"
#include "engine/files/disk_file.h"
#include "engine/files/engine_exceptions.h"
#include "engine/handler/db_handler.h"
#include "testing/handlers.h"
#include "engine/index/index_file.h"
#include "platform/os/last_error.h"

namespace engine {
namespace {

using testing::FieldSpec;
using testing::InDir;
using testing::TempDir;
using testing::TestRecord;

struct Upkeep {
  int32_t record;
  bool is_new;
  std::vector<int32_t> lock_counts;  // of every stand-in while the upkeep ran
};

class StandInIndex : public GSobjIndexFile {
 public:
  enum class Lock { Works, Raises, Refuses };

  StandInIndex(const std::string& path, std::vector<Upkeep>& upkeeps, const std::vector<StandInIndex*>& all)
      : disk_(std::make_unique<GSO_DiskFile>(path, true, true)), upkeeps_(upkeeps), all_(all) {
    disk_->CreateFile();
  }

  bool RecordKeysUpdate(int32_t record_number, bool is_new) override {
    Upkeep u{record_number, is_new, {}};
    for (const StandInIndex* f : all_) u.lock_counts.push_back(f->DiskFile()->LockCount());
    upkeeps_.push_back(u);
    return true;
  }
  GSO_DiskFile* DiskFile() const override { return disk_.get(); }
  bool FileLock() override {
    if (lock == Lock::Raises) throw EDavevadError("Error 33 in Lock of " + disk_->FileName());
    if (lock == Lock::Refuses) return false;
    return disk_->LockRegion(0x7FFFFFFD, 1);
  }

  Lock lock = Lock::Works;

 private:
  std::unique_ptr<GSO_DiskFile> disk_;
  std::vector<Upkeep>& upkeeps_;
  const std::vector<StandInIndex*>& all_;
};

// A handler that takes stand-in index files into its slots, as opening index files will.
class IndexedHandler : public GSO_dBHandler {
 public:
  using GSO_dBHandler::GSO_dBHandler;
  StandInIndex* Add(std::unique_ptr<StandInIndex> file) {
    for (auto& slot : index_files_) {
      if (!slot) {
        slot = std::move(file);
        return static_cast<StandInIndex*>(slot.get());
      }
    }
    return nullptr;
  }
};

class IndexLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TestRecord> records;
    for (int i = 1; i <= 5; ++i) records.push_back({{"R" + std::to_string(i)}});
    testing::WriteTable(InDir(dir_, "t.dbf"), {{"NAME", 'C', 10}}, records);
    table_ = std::make_unique<IndexedHandler>(InDir(dir_, "t.dbf"), "", true, true);
    for (int i = 1; i <= 3; ++i) {
      auto file = std::make_unique<StandInIndex>(InDir(dir_, "i" + std::to_string(i) + ".ndx"), upkeeps_, index_);
      index_.push_back(table_->Add(std::move(file)));
    }
  }

  std::vector<int32_t> LockCounts() const {
    std::vector<int32_t> counts;
    for (StandInIndex* f : index_) counts.push_back(f->DiskFile()->LockCount());
    return counts;
  }

  std::string NameOf(int32_t n) {
    table_->GetRec(n);
    return table_->GetText("NAME");
  }

  TempDir dir_;
  std::vector<Upkeep> upkeeps_;
  std::unique_ptr<IndexedHandler> table_;
  std::vector<StandInIndex*> index_;
};

TEST_F(IndexLocksTest, WritesLockEveryIndexFileAndUpdateItsKeys) {
  ASSERT_EQ(table_->IndexFileSlot(3), index_[2]);
  table_->GetRec(2);
  table_->SetText("NAME", "changed");
  table_->PutRec(2);
  table_->Append();
  ASSERT_EQ(upkeeps_.size(), 6u);  // three files for each write
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(upkeeps_[static_cast<std::size_t>(i)].record, 2);
    EXPECT_FALSE(upkeeps_[static_cast<std::size_t>(i)].is_new);
    EXPECT_EQ(upkeeps_[static_cast<std::size_t>(3 + i)].record, 6);
    EXPECT_TRUE(upkeeps_[static_cast<std::size_t>(3 + i)].is_new);
  }
  for (const Upkeep& u : upkeeps_) EXPECT_EQ(u.lock_counts, (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(LockCounts(), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(NameOf(2), "changed   ");
  EXPECT_EQ(table_->RecordCount(), 6);
}

TEST_F(IndexLocksTest, AFailedLockUnlocksTheEarlierFilesAndWritesNothing) {
  index_[2]->lock = StandInIndex::Lock::Raises;
  table_->GetRec(3);
  table_->SetText("NAME", "lost");
  EXPECT_THROW(table_->PutRec(3), EDavevadError);
  EXPECT_THROW(table_->Append(), EDavevadError);
  EXPECT_EQ(LockCounts(), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_TRUE(upkeeps_.empty());
  EXPECT_EQ(NameOf(3), "R3        ");
  EXPECT_EQ(table_->RecordCount(), 5);
}

TEST_F(IndexLocksTest, ALockRefusedIsReportedNotPassedOver) {
  index_[1]->lock = StandInIndex::Lock::Refuses;
  EXPECT_FALSE(table_->LockIndexes());
  EXPECT_EQ(os::LastError(), 33);
  EXPECT_EQ(LockCounts(), (std::vector<int32_t>{0, 0, 0}));
  table_->GetRec(4);
  table_->SetText("NAME", "lost");
  {
    testing::ReportsRecorded recorded;
    table_->PutRec(4);
    table_->Append();
    ASSERT_EQ(testing::Reports().size(), 2u);
    EXPECT_EQ(testing::Reports()[0].code, 33);
    EXPECT_EQ(testing::Reports()[1].code, 33);
  }
  EXPECT_EQ(NameOf(4), "R4        ");
  EXPECT_EQ(table_->RecordCount(), 5);
  index_[1]->lock = StandInIndex::Lock::Works;
  EXPECT_TRUE(table_->LockIndexes());
  EXPECT_EQ(LockCounts(), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_TRUE(table_->UnlockIndexes());
  EXPECT_EQ(LockCounts(), (std::vector<int32_t>{0, 0, 0}));
}

}  // namespace
}  // namespace engine
