// The index locks around writes and the record upkeep after them, seen through NTX files that
// note every upkeep they are asked for.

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
#include "engine/index/index_tag.h"
#include "engine/index/ntx_index.h"
#include "platform/os/last_error.h"

namespace engine {
namespace {

using testing::FieldSpec;
using testing::InDir;
using testing::TempDir;
using testing::TestRecord;

// One entry per RecordKeysUpdate call. All spies append to the same vector, so the entries of the
// three files stand in the order in which the handler asked for them.
struct Upkeep {
  int32_t record;
  bool is_new;
  std::vector<int32_t> lock_counts;  // of every stand-in while the upkeep ran
};

// A real NTX file that notes every upkeep it is asked for and whose lock can be made to raise
// or to be refused.
class SpyIndex : public GSobjNTXFile {
 public:
  enum class Lock { Works, Raises, Refuses };

  // Both vectors are held by reference because `all` is still filling: the first spy is built
  // while the list is empty, yet must see the later ones when an upkeep runs.
  SpyIndex(GSO_dBaseFld* table, const std::string& path, std::vector<Upkeep>& upkeeps,
           const std::vector<SpyIndex*>& all)
      : GSobjNTXFile(table, path, true, true, false, false), upkeeps_(upkeeps), all_(all) {}

  bool RecordKeysUpdate(int32_t record_number, bool is_new) override {
    // The entry is taken before the real upkeep, so its lock counts show what the handler had
    // locked beforehand.
    Upkeep u{record_number, is_new, {}};
    for (const SpyIndex* f : all_) u.lock_counts.push_back(f->DiskFile()->LockCount());
    upkeeps_.push_back(u);
    return GSobjNTXFile::RecordKeysUpdate(record_number, is_new);
  }
  // Raises and Refuses leave before the real lock is tried, so this file's own lock count stays as
  // it was.
  bool FileLock() override {
    if (lock == Lock::Raises) throw EDavevadError("Error 33 in Lock of " + DiskFile()->FileName());
    if (lock == Lock::Refuses) return false;
    return GSobjNTXFile::FileLock();
  }

  Lock lock = Lock::Works;

 private:
  std::vector<Upkeep>& upkeeps_;
  const std::vector<SpyIndex*>& all_;
};

class IndexLocksTest : public ::testing::Test {
 protected:
  // Builds the table and its index files first, then reopens them with spies in slots 1 to 3. The
  // inner scope ends before that, so the handler and files that created the data are gone by then.
  void SetUp() override {
    std::vector<TestRecord> records;
    for (int i = 1; i <= 5; ++i) records.push_back({{"R" + std::to_string(i)}});
    testing::WriteTable(InDir(dir_, "t.dbf"), {{"NAME", 'C', 10}}, records);
    {
      GSO_dBHandler table(InDir(dir_, "t.dbf"), "", true, false);
      for (int i = 1; i <= 3; ++i) {
        GSobjNTXFile ntx(&table, "i" + std::to_string(i) + ".ntx", true, false, true, true);
        ASSERT_TRUE(ntx.TagAdd("I", "NAME", "", true, false));
      }
    }
    table_ = std::make_unique<GSO_dBHandler>(InDir(dir_, "t.dbf"), "", true, true);
    for (int i = 1; i <= 3; ++i) {
      auto file = std::make_unique<SpyIndex>(table_.get(), InDir(dir_, "i" + std::to_string(i) + ".ntx"), upkeeps_, index_);
      // The handler takes ownership in the next call, so the plain pointer is kept first;
      // index_[0] is slot 1.
      SpyIndex* spy = file.get();
      ASSERT_EQ(table_->AddIndexFile(std::move(file)), i);
      index_.push_back(spy);
    }
  }

  std::vector<int32_t> LockCounts() const {
    std::vector<int32_t> counts;
    for (SpyIndex* f : index_) counts.push_back(f->DiskFile()->LockCount());
    return counts;
  }

  // Moves the table to record n and reads it afresh, so text that was set but never written does
  // not show.
  std::string NameOf(int32_t n) {
    table_->GetRec(n);
    return table_->GetText("NAME");
  }

  TempDir dir_;
  std::vector<Upkeep> upkeeps_;
  std::unique_ptr<GSO_dBHandler> table_;
  std::vector<SpyIndex*> index_;
};

TEST_F(IndexLocksTest, WritesLockEveryIndexFileAndUpdateItsKeys) {
  ASSERT_EQ(table_->IndexFileSlot(3), index_[2]);
  table_->GetRec(2);
  table_->SetText("NAME", "changed");
  table_->PutRec(2);
  table_->Append();
  // Entries 0 to 2 come from PutRec on record 2, entries 3 to 5 from Append, which makes record 6.
  ASSERT_EQ(upkeeps_.size(), 6u);  // three files for each write
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(upkeeps_[static_cast<std::size_t>(i)].record, 2);
    EXPECT_FALSE(upkeeps_[static_cast<std::size_t>(i)].is_new);
    EXPECT_EQ(upkeeps_[static_cast<std::size_t>(3 + i)].record, 6);
    EXPECT_TRUE(upkeeps_[static_cast<std::size_t>(3 + i)].is_new);
  }
  // A 1 for all three files in each entry means every lock was taken before the first upkeep and
  // none was released before the last.
  for (const Upkeep& u : upkeeps_) EXPECT_EQ(u.lock_counts, (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(LockCounts(), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(NameOf(2), "changed   ");
  EXPECT_EQ(table_->RecordCount(), 6);
  // Every file holds the new keys: the change and the appended copy of it.
  for (int32_t slot = 1; slot <= 3; ++slot) {
    // Each tag was added as "I" but is selected by its file's name, I1 to I3.
    table_->SetMasterTag("I" + std::to_string(slot), false);
    EXPECT_TRUE(table_->Find("changed"));
    EXPECT_EQ(table_->RecordNumber(), 2);
    table_->GetRec(kNextRecord);
    EXPECT_EQ(table_->RecordNumber(), 6);
  }
}

TEST_F(IndexLocksTest, AFailedLockUnlocksTheEarlierFilesAndWritesNothing) {
  // The last slot fails, so two files are already locked when the error is raised and must be
  // unlocked again.
  index_[2]->lock = SpyIndex::Lock::Raises;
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
  index_[1]->lock = SpyIndex::Lock::Refuses;
  EXPECT_FALSE(table_->LockIndexes());
  EXPECT_EQ(os::LastError(), 33);
  EXPECT_EQ(LockCounts(), (std::vector<int32_t>{0, 0, 0}));
  table_->GetRec(4);
  table_->SetText("NAME", "lost");
  {
    // While reports are recorded, a failed write returns instead of raising, so Append still runs
    // after PutRec and each leaves one report.
    testing::ReportsRecorded recorded;
    table_->PutRec(4);
    table_->Append();
    ASSERT_EQ(testing::Reports().size(), 2u);
    EXPECT_EQ(testing::Reports()[0].code, 33);
    EXPECT_EQ(testing::Reports()[1].code, 33);
  }
  EXPECT_EQ(NameOf(4), "R4        ");
  EXPECT_EQ(table_->RecordCount(), 5);
  // The same files must lock normally afterwards; a lock left over from the refused attempts would
  // make a count 2 here.
  index_[1]->lock = SpyIndex::Lock::Works;
  EXPECT_TRUE(table_->LockIndexes());
  EXPECT_EQ(LockCounts(), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_TRUE(table_->UnlockIndexes());
  EXPECT_EQ(LockCounts(), (std::vector<int32_t>{0, 0, 0}));
}

}  // namespace
}  // namespace engine
