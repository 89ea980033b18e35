// Records through the data set: reads by get mode with the first and last pending, bookmarks,
// counting, deleting and recalling, and the switches that may change while it is open.
#include <gtest/gtest.h>

#include <cstring>

#include "dataset/davevad_data_set.h"
#include "engine/handler/db_handler.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "testing/data_sets.h"

namespace {

using dataset::TDavevadDataSet;
using namespace dataset::testing;
using engine::testing::ReadFile;
using engine::testing::WriteTable;

// A record built from these fields takes 15 bytes: the deletion mark, 10 for NAME and 4 for NUM.
// StoredMark has the field count and that length written into its arithmetic, so a change here
// must be carried over there.
const std::vector<FieldSpec> kFields = {{"NAME", 'C', 10}, {"NUM", 'N', 4}};

// The framework's protected reads, for the tests of their modes.
class ProbeDataSet : public TDavevadDataSet {
 public:
  using TDavevadDataSet::GetRecord;
  using TDavevadDataSet::InternalFirst;
  using TDavevadDataSet::InternalGotoBookmark;
  using TDavevadDataSet::InternalLast;
  // Where the handler stood when InternalDelete returned.
  int32_t deletedThenAt = 0;
  // Both values are taken inside the override, before the rest of Delete runs, so they show where
  // the engine itself came to rest rather than where the data set ended up.
  bool deletedThenAtEOF = false;
  void InternalDelete() override {
    TDavevadDataSet::InternalDelete();
    deletedThenAt = TableObject()->RecordNumber();
    deletedThenAtEOF = TableObject()->AtEOF;
  }
  // The record number lies in the buffer behind the record image, at RecInfoOffset. It is copied
  // out bytewise because that offset need not be aligned for an int32_t.
  int32_t RecNoOf(const std::vector<char>& buffer) const {
    int32_t n = 0;
    std::memcpy(&n, buffer.data() + RecInfoOffset(), 4);
    return n;
  }
};

// Ten records; 3, 6 and 10 are deleted.
class RecordsTest : public ::testing::Test {
 protected:
  // With these marks the visible records are 1, 2, 4, 5, 7, 8 and 9. The last record of the file
  // is a deleted one, so the last visible record and the end of the file differ. The data set is
  // left closed, letting each test set its switches before Open.
  void SetUp() override {
    std::vector<TestRecord> records;
    for (int i = 1; i <= 10; ++i) records.push_back({{"R" + std::to_string(i), std::to_string(i)}, i == 3 || i == 6 || i == 10});
    WriteTable(dir_.path() + "/ten.dbf", kFields, records);
    Point(ds_, dir_, "ten");
  }

  // Moves the data set itself, so a test that needs a certain record afterwards must go to it
  // again.
  std::vector<int> Walk() {
    std::vector<int> seen;
    for (ds_.First(); !ds_.Eof(); ds_.Next()) seen.push_back(ds_.RecNo());
    return seen;
  }
  // Reads the file from disk instead of asking the data set, so a mark counts only once it has
  // been written. The data starts after the 32-byte header, two 32-byte descriptors and one
  // terminator, at 97; the mark of record 3 is at 97 + 2 * 15 = 127. The record number counts from
  // 1 and is not checked.
  char StoredMark(int recno) {
    return ReadFile(dir_.path() + "/ten.dbf")[std::size_t(32 + 32 * 2 + 1 + (recno - 1) * 15)];
  }

  // Declared before the data set so that it is destroyed after it: the table is let go before its
  // folder object.
  TempDir dir_;
  ProbeDataSet ds_;
};

TEST_F(RecordsTest, PendingFirstAndLastCarryIntoTheNextRead) {
  ds_.Open();
  // Sized by RecBufSize, not RecordSize, since GetRecord also fills the part behind the record
  // that RecNoOf reads.
  std::vector<char> buffer(ds_.RecBufSize());
  ds_.InternalFirst();
  // Nothing was read yet: the current record is refused, with or without the check.
  EXPECT_EQ(ds_.GetRecord(buffer.data(), db::gmCurrent, false), db::grError);
  EXPECT_THROW(ds_.GetRecord(buffer.data(), db::gmCurrent, true), db::EDatabaseError);
  // A pending first makes this read return record 1 itself. The read uses it up, so the same call
  // below moves on to record 2.
  ASSERT_EQ(ds_.GetRecord(buffer.data(), db::gmNext, true), db::grOK);
  EXPECT_EQ(ds_.RecNoOf(buffer), 1);
  ASSERT_EQ(ds_.GetRecord(buffer.data(), db::gmNext, true), db::grOK);
  EXPECT_EQ(ds_.RecNoOf(buffer), 2);
  ds_.InternalLast();
  // The last visible record itself, not the one before it.
  ASSERT_EQ(ds_.GetRecord(buffer.data(), db::gmPrior, true), db::grOK);
  EXPECT_EQ(ds_.RecNoOf(buffer), 9);
  ASSERT_EQ(ds_.GetRecord(buffer.data(), db::gmPrior, true), db::grOK);
  EXPECT_EQ(ds_.RecNoOf(buffer), 8);
  ASSERT_EQ(ds_.GetRecord(buffer.data(), db::gmCurrent, true), db::grOK);
  EXPECT_EQ(ds_.RecNoOf(buffer), 8);
  // With the last pending again, a read forward finds nothing beyond it: record 10 is deleted, so
  // the answer is grEOF.
  ds_.InternalLast();
  EXPECT_EQ(ds_.GetRecord(buffer.data(), db::gmNext, true), db::grEOF);
  EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
}

TEST_F(RecordsTest, RecordCountByTheFileOrByWalkingTheVisibleRecords) {
  ds_.Open();
  // Record 5 is chosen because a deleted one follows it: the later Next must skip 6 and arrive at
  // 7.
  ds_.SetRecNo(5);
  EXPECT_EQ(ds_.RecordCount(), 10);
  // The count by the file includes deleted records, 10 in all; the exact one walks and leaves out
  // 3, 6 and 10, giving 7.
  ds_.ExactCount = true;
  EXPECT_EQ(ds_.RecordCount(), 7);
  // The walk moved the handler; the data set still reads on from where it stood.
  EXPECT_EQ(ds_.RecNo(), 5);
  ds_.Next();
  EXPECT_EQ(ds_.RecNo(), 7);
  ds_.SetUseDeleted(true);
  EXPECT_EQ(ds_.RecordCount(), 10);
  ds_.Close();
  EXPECT_THROW(ds_.RecordCount(), db::EDatabaseError);
  EXPECT_THROW(ds_.RecNo(), db::EDatabaseError);
}

TEST_F(RecordsTest, UseDeletedSetWhileOpenChangesTheNextMoveNotTheBuffers) {
  db::TDataSource source(&ds_);
  db::TDataLink grid;
  grid.SetBufferCount(5);
  grid.SetDataSource(&source);
  ds_.Open();
  ASSERT_EQ(grid.RecordCount(), 5);
  // The five rows fetched at Open stay as they are, without record 3. Only the First inside Walk
  // reads anew and meets the deleted records.
  ds_.SetUseDeleted(true);
  std::vector<int> rows;
  for (int row = 0; row < grid.RecordCount(); ++row) {
    grid.SetActiveRecord(row);
    rows.push_back(ds_.RecNo());
  }
  // Selecting a row only changes which buffer RecNo answers from, so the first row is selected
  // again before the data set is moved.
  grid.SetActiveRecord(0);
  EXPECT_EQ(rows, (std::vector<int>{1, 2, 4, 5, 7}));
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  ds_.SetUseDeleted(false);
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 4, 5, 7, 8, 9}));
}

TEST_F(RecordsTest, ReadOnlyHoldsWhileTheTableIsOpenForReadingOnly) {
  ds_.SetReadOnly(true);
  ds_.Open();
  EXPECT_FALSE(ds_.TableObject()->ReadWrite());
  // Switching off has no effect while the table is open for reading only, but the request is kept:
  // after Close the property reads false and the next Open allows changes.
  ds_.SetReadOnly(false);
  EXPECT_TRUE(ds_.ReadOnly());
  EXPECT_FALSE(ds_.CanModify());
  EXPECT_THROW(ds_.Edit(), db::EDatabaseError);
  ds_.Close();
  EXPECT_FALSE(ds_.ReadOnly());
  ds_.Open();
  EXPECT_TRUE(ds_.CanModify());
  // The other direction works at once, even on a table opened for writing: Delete is refused and
  // the mark of record 1 stays blank.
  ds_.SetReadOnly(true);
  EXPECT_THROW(ds_.Delete(), db::EDatabaseError);
  EXPECT_EQ(StoredMark(1), ' ');
}

TEST_F(RecordsTest, DeletingTheLastVisibleRecordStandsOnTheOneBeforeAtTheEnd) {
  ds_.Open();
  ds_.Last();
  ASSERT_EQ(ds_.RecNo(), 9);
  // Record 10 is already deleted, so nothing visible follows 9. The engine falls back to 8 and
  // reports the end.
  ds_.Delete();
  EXPECT_EQ(StoredMark(9), '*');
  EXPECT_EQ(ds_.deletedThenAt, 8);
  EXPECT_TRUE(ds_.deletedThenAtEOF);
  EXPECT_EQ(ds_.RecNo(), 8);
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 4, 5, 7, 8}));
  // A record in the middle: the next visible one follows.
  ds_.SetRecNo(4);
  ds_.Delete();
  EXPECT_EQ(ds_.deletedThenAt, 5);
  EXPECT_FALSE(ds_.deletedThenAtEOF);
  EXPECT_EQ(ds_.RecNo(), 5);
  EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
}

TEST_F(RecordsTest, RecallRemovesTheMarkAndTheBuffersShowItAgain) {
  // Makes the deleted record 3 visible, so that it can be the current one when it is recalled.
  ds_.SetUseDeleted(true);
  ds_.Open();
  ds_.SetRecNo(3);
  std::vector<char> image(ds_.RecordSize());
  ASSERT_TRUE(ds_.GetCurrentRecord(image.data()));
  EXPECT_EQ(image[0], '*');
  ds_.RecallRecord();
  EXPECT_EQ(StoredMark(3), ' ');
  EXPECT_EQ(ds_.RecNo(), 3);
  ASSERT_TRUE(ds_.GetCurrentRecord(image.data()));
  EXPECT_EQ(image[0], ' ');
  EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
  ds_.SetUseDeleted(false);
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3, 4, 5, 7, 8, 9}));
}

// --- bookmarks, on the catalogue's thousands of records ---

class BookmarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CopyCatalogue(dir_);
    Point(ds_, dir_, "base");
    ds_.Open();
  }
  // Moves the data set to the record and leaves it there; the bookmark returned is a separate
  // value that outlasts later moves.
  db::TBookmark At(int recno) {
    ds_.SetRecNo(recno);
    return ds_.GetBookmark();
  }
  TempDir dir_;
  ProbeDataSet ds_;
};

TEST_F(BookmarkTest, ABookmarkIsTheRecordNumberRightAlignedAndComparesInRecordOrder) {
  const db::TBookmark twelve = At(12);
  // The explicit length of 11 keeps the closing zero byte in the expected string: ten characters
  // of padded number, then the zero.
  EXPECT_EQ(twelve.Bytes(), std::string("        12\0", 11));
  const db::TBookmark hundred = At(100);
  EXPECT_EQ(hundred.Bytes(), std::string("       100\0", 11));
  // Odd and even counts of digits, around the powers of ten.
  for (int recno : {1, 9, 10, 99, 101, 999, 1000, 1009, 6843}) {
    const std::string digits = std::to_string(recno);
    EXPECT_EQ(At(recno).Bytes(), std::string(10 - digits.size(), ' ') + digits + '\0') << recno;
  }
  EXPECT_EQ(ds_.CompareBookmarks(twelve.Data(), hundred.Data()), -1);
  EXPECT_EQ(ds_.CompareBookmarks(hundred.Data(), twelve.Data()), 1);
  EXPECT_EQ(ds_.CompareBookmarks(twelve.Data(), At(12).Data()), 0);
  // A null bookmark sorts before a real one, and two nulls are equal.
  EXPECT_EQ(ds_.CompareBookmarks(nullptr, nullptr), 0);
  EXPECT_EQ(ds_.CompareBookmarks(nullptr, twelve.Data()), -1);
  EXPECT_EQ(ds_.CompareBookmarks(twelve.Data(), nullptr), 1);
  ds_.GotoBookmark(twelve);
  EXPECT_EQ(ds_.RecNo(), 12);
  EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
}

// The number must lie from 1 to 6845, the last record of the catalogue. Padding is not required,
// as the bare "12" shows, while blanks or letters alone are refused.
TEST_F(BookmarkTest, ValidOnlyForARecordOfTheTable) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"         1", true},   {"      6845", true},  {"      6846", false}, {"         0", false},
      {"        -3", false},  {"    abc   ", false}, {"          ", false}, {"12", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ds_.BookmarkValid(c.text), c.valid);
  }
  EXPECT_FALSE(ds_.BookmarkValid(nullptr));
  ds_.Close();
  EXPECT_THROW(ds_.BookmarkValid("         1"), db::EDatabaseError);
}

TEST_F(BookmarkTest, FollowingAnInvalidBookmarkFailsAndLeavesTheRecord) {
  ds_.SetRecNo(50);
  for (const char* text : {"         0", "      6846", "   9999999", "    abc   "}) {
    SCOPED_TRACE(text);
    try {
      ds_.InternalGotoBookmark(text);
      // Reached only if nothing was raised. It records the failure without leaving the loop, so
      // the remaining texts are still tried.
      ADD_FAILURE() << "followed";
    } catch (const db::EDatabaseError& e) {
      EXPECT_EQ(e.Message(), "Bookmark is invalid for table base.DBF");
    }
    EXPECT_EQ(ds_.RecNo(), 50);
    EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
  }
  // Moving on to 51 shows that the refused bookmarks disturbed neither the current record nor the
  // reading position.
  ds_.Next();
  EXPECT_EQ(ds_.RecNo(), 51);
}

TEST(SharedEditTest, AnEditUnderTheReadCacheStartsFromTheRecordAsStoredNow) {
  TempDir dir;
  const std::string path = dir.path() + "/t.dbf";
  engine::testing::WriteTable(path, {{"NAME", 'C', 10}}, {}, 0x03);
  {
    // The block ends this handler's life before the data set opens the same file.
    engine::GSO_dBHandler table(path, "", true, false);
    for (const char* name : {"one", "two", "three"}) {
      table.BlankRecord();
      table.SetText("NAME", name);
      table.Append();
    }
  }
  TDavevadDataSet ds;
  Point(ds, dir, "t.dbf");
  ds.SetReadCache(true);
  ds.Open();
  {
    // A second handler rewrites record 1 while the data set is open with its read cache on, so
    // what was read at Open is now out of date.
    engine::GSO_dBHandler other(path, "", true, true);
    other.GetRec(1);
    other.SetText("NAME", "other");
    other.PutRec(1);
  }
  ds.First();
  // Edit has to fetch the record from the file again; starting from the cached "one" would let a
  // later post overwrite the other handler's change.
  ds.Edit();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "other");
  ds.Cancel();
}

}  // namespace
