/*
 * Runs the table handler against small tables written to a temporary folder and compares the
 * record numbers, end flags, cache offsets, lock results and error codes it leaves with values
 * worked out by hand. Most tests share one table of eight goods, opened by the fixture through a
 * subclass that carries an acceptance hook and counts how often it is asked. Some open the handler
 * class itself beside that subclass, since the two build a filter's bit set by different routes
 * that must agree. Shared tables are opened twice, one object playing the other program. Most
 * failure tests run either with exceptions or with the errors recorded, where the failed call
 * returns and the state it leaves can be examined.
 */
#include "engine/handler/db_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/records.h"
#include "engine/expr/exp_handler.h"
#include "engine/files/disk_file.h"
#include "engine/files/engine_exceptions.h"
#include "testing/handlers.h"
#include "engine/table/huge_set.h"
#include "platform/rtl/variant.h"

namespace engine {
namespace {

using testing::HookedHandler;
using testing::Reversed;
using testing::InDir;
using testing::TempDir;
using testing::FieldSpec;
using testing::TestRecord;
using testing::Walk;
using Numbers = std::vector<int32_t>;

// Eight goods, records 3 and 6 deleted; every field type the filters reach.
const std::vector<FieldSpec> kGoodsFields = {
    {"NAME", 'C', 10}, {"QTY", 'N', 6},  {"PRICE", 'N', 10, 2}, {"DDATE", 'D', 8},
    {"FLAG", 'L', 1},  {"RATE", 'F', 8, 3}, {"K", 'C', 1},      {"NOTES", 'M', 10},
};

// One row as the texts stored in the table. `OpenGoods` passes the members by position, so their
// order must stay that of `kGoodsFields`; a member moved here alone would put its text under
// another field.
struct Good {
  const char* name;
  const char* qty;
  const char* price;
  const char* date;
  const char* flag;
  const char* rate;
  const char* k;
  const char* notes;  // nullptr: no memo
  bool deleted;
};

// A row's place is its record number, from 1, and the expected lists throughout the tests are
// worked out from these values. FLAG, for instance, is "T" in rows 1, 3, 5 and 7, which is the
// list most filter tests expect. Add or reorder rows only together with those lists.
const Good kGoods[] = {
    {"Alpha", "5", "10.50", "20240105", "T", "1.500", "a", "red apple", false},
    {"Beta", "-3", "0.00", "", "F", "2.250", "b", nullptr, false},
    {"Gamma", "12", "99.99", "20231231", "T", "0.125", "a", "green", true},
    {"Delta", "0", "1234.56", "20240229", "F", "-4.000", "b", "red wine", false},
    {"Epsilon", "7", "5.00", "20250101", "T", "3.000", "a", nullptr, false},
    {"Zeta", "7", "7.77", "20240105", "F", "7.700", "b", "red", true},
    {"Eta", "100", "0.01", "20240301", "T", "0.000", "a", "blue", false},
    {"Theta", "5", "50.00", "", "F", "1.000", "b", "red dye", false},
};

// Googletest makes a new fixture object for each test, so each has its own `dir_`, and a table
// changed by one test is not met by the next.
class HandlerTest : public ::testing::Test {
 protected:
  // Writes the goods table (with its memo file) and opens it.
  std::unique_ptr<HookedHandler> OpenGoods(bool shared = false) {
    const std::string path = InDir(dir_, "goods.dbf");
    // Written only once per test: a second call opens the file as it stands, with whatever the
    // test has written since. Tests that loop over `OpenGoods`, or open the same path themselves,
    // rely on this.
    if (!std::filesystem::exists(path)) {
      std::vector<std::string> texts;
      for (const Good& g : kGoods) {
        if (g.notes != nullptr) texts.push_back(g.notes);
      }
      const std::vector<std::string> blocks = testing::WriteMemoFile(InDir(dir_, "goods.dbt"), texts);
      std::vector<TestRecord> records;
      // Counts only the rows that have a memo, in step with the loop that filled `texts`. Alpha
      // takes block 0 of the list, Beta takes none and Gamma takes block 1; a row skipped in one
      // loop but not in the other would shift the later memos to the wrong records.
      std::size_t memo = 0;
      for (const Good& g : kGoods) {
        const std::string block = g.notes != nullptr ? blocks[memo++] : "";
        records.push_back({{g.name, g.qty, g.price, g.date, g.flag, g.rate, g.k, block}, g.deleted});
      }
      testing::WriteTable(path, kGoodsFields, records, 0x83);
    }
    return std::make_unique<HookedHandler>(path, "", true, shared);
  }

  std::unique_ptr<HookedHandler> OpenTable(const std::string& name, const std::vector<FieldSpec>& fields,
                                           const std::vector<TestRecord>& records, bool shared = false) {
    const std::string path = InDir(dir_, name);
    // Unlike `OpenGoods` this writes the table at each call, so a test that has cut or changed the
    // file gets a whole one by calling again.
    testing::WriteTable(path, fields, records);
    return std::make_unique<HookedHandler>(path, "", true, shared);
  }

  TempDir dir_;
};

// ---------------------------------------------------------------------------------------------
// Movement in file order

TEST_F(HandlerTest, FileOrderHidesDeletedRecordsOnlyWhenAsked) {
  auto table = OpenGoods();
  EXPECT_EQ(Walk(*table), (Numbers{1, 2, 3, 4, 5, 6, 7, 8}));
  table->UseDeleted = false;
  // With `UseDeleted` off, records 3 and 6 drop out in both directions; the walk before shows that
  // it is on by default.
  EXPECT_EQ(Walk(*table), (Numbers{1, 2, 4, 5, 7, 8}));
  EXPECT_EQ(Walk(*table, false), (Numbers{8, 7, 5, 4, 2, 1}));
}

TEST_F(HandlerTest, EndsKeepTheLastRecordRead) {
  auto table = OpenGoods();
  table->UseDeleted = false;
  table->GetRec(kFirstRecord);
  table->GetRec(kPriorRecord);
  EXPECT_TRUE(table->AtBOF);
  EXPECT_FALSE(table->AtEOF);
  // Running off an end sets the flag but leaves the number and the buffer on the last record read,
  // so a caller can go on from there or write that record.
  EXPECT_EQ(table->RecordNumber(), 1);
  EXPECT_EQ(table->GetText("NAME"), "Alpha     ");

  table->GetRec(kLastRecord);
  table->GetRec(kNextRecord);
  EXPECT_TRUE(table->AtEOF);
  EXPECT_FALSE(table->AtBOF);
  EXPECT_EQ(table->RecordNumber(), 8);
  EXPECT_EQ(table->GetText("NAME"), "Theta     ");

  // A hook that rejects the last records: running off the end leaves the last candidate read.
  table->hook = [](HookedHandler& t) { return t.RecordNumber() < 5; };
  // From 4 the move offers 5, 7 and 8 (6 is deleted and hidden) and the hook refuses each. The
  // position ends on 8, not back on the 4 it started from.
  table->GetRec(4);
  table->GetRec(kNextRecord);
  EXPECT_TRUE(table->AtEOF);
  EXPECT_EQ(table->RecordNumber(), 8);
}

TEST_F(HandlerTest, TheHookIsAskedOnceForEveryCandidateAndNotAtTheEnds) {
  auto table = OpenGoods();
  for (bool use_deleted : {true, false}) {
    table->UseDeleted = use_deleted;
    for (bool forward : {true, false}) {
      // The count only grows, so it starts again at 0 for each walk. Deleted records are dropped
      // before the hook is asked, which makes it 6 instead of 8, and the last move, which runs off
      // the end, adds nothing.
      table->asked = 0;
      Walk(*table, forward);
      EXPECT_EQ(table->asked, use_deleted ? 8 : 6) << "forward " << forward;
    }
  }
}

TEST_F(HandlerTest, SameRecordMovesOnWhenItIsNoLongerVisible) {
  auto table = OpenGoods();
  table->UseDeleted = false;
  table->GetRec(2);
  table->DeleteRecord();
  table->GetRec(kSameRecord);
  EXPECT_EQ(table->RecordNumber(), 4);  // 2 is deleted now and 3 was already

  table->hook = [](HookedHandler& t) { return t.RecordNumber() != 4; };
  // The current record 4 is now refused, so re-reading it goes forward to 5. A refused last record
  // is left the other way: below, with 8 refused, the move to the last record gives 7.
  table->GetRec(kSameRecord);
  EXPECT_EQ(table->RecordNumber(), 5);
  table->GetRec(kFirstRecord);
  EXPECT_EQ(table->RecordNumber(), 1);
  table->hook = [](HookedHandler& t) { return t.RecordNumber() != 8; };
  table->GetRec(kLastRecord);
  EXPECT_EQ(table->RecordNumber(), 7);
}

TEST_F(HandlerTest, RecordByNumberIsReadWithoutTests) {
  auto table = OpenGoods();
  table->UseDeleted = false;
  // Record 3 is both deleted and refused by this hook, yet a read by number still stands on it. It
  // does not count as out of view either, because neither rule is tested for such a read; the
  // filter and the master tag are what `OutOfView` answers for.
  table->hook = [](HookedHandler&) { return false; };
  table->GetRec(3);
  EXPECT_EQ(table->RecordNumber(), 3);
  EXPECT_TRUE(table->IsRecordDeleted());
  EXPECT_FALSE(table->OutOfView());
  EXPECT_EQ(table->asked, 0);
}

TEST_F(HandlerTest, OnePastTheEndBlanksTheBufferAndTwoPastReports1002) {
  auto table = OpenGoods();
  table->GetRec(4);
  // The table has eight records, so 9 is the one number past the end that is accepted: it gives a
  // blank, undeleted record with AtEOF set. Number 10 is an error.
  table->GetRec(9);
  EXPECT_TRUE(table->AtEOF);
  EXPECT_EQ(table->GetText("NAME"), std::string(10, ' '));
  EXPECT_FALSE(table->IsRecordDeleted());
  EXPECT_THROW(table->GetRec(10), EDavevadError);
  {
    // With `recorded` in scope the same call returns instead of throwing, so the state after the
    // failure can be checked: AtEOF is set and the position stays on 4, the last record read.
    testing::ReportsRecorded recorded;
    table->GetRec(4);
    table->GetRec(10);
    ASSERT_EQ(testing::Reports().size(), 1u);
    EXPECT_EQ(testing::Reports()[0].code, 1002);
    EXPECT_EQ(testing::Reports()[0].subcode, 1207);
    EXPECT_TRUE(table->AtEOF);
    EXPECT_EQ(table->RecordNumber(), 4);
  }
  EXPECT_FALSE(table->OutOfView());
}

TEST_F(HandlerTest, EmptyTableSetsBothEnds) {
  auto table = OpenTable("empty.dbf", {{"NAME", 'C', 10}}, {});
  for (int32_t code : {kFirstRecord, kLastRecord, kNextRecord, kPriorRecord}) {
    table->GetRec(code);
    EXPECT_TRUE(table->AtBOF) << code;
    EXPECT_TRUE(table->AtEOF) << code;
  }
  EXPECT_FALSE(table->LocateFields("NAME", rtl::Variant("x"), false, false));
  // Active is asked for before there is an expression, and the filter takes effect once the text
  // is set. A table without records must not prevent that, nor make the build fail.
  table->SetFilterActive(true);
  table->SetFilterExpression("NAME = \"x\"", false, true);
  EXPECT_TRUE(table->FilterActive());
  EXPECT_TRUE(Walk(*table).empty());
  table->Skip(3);
  EXPECT_TRUE(table->AtEOF);
}

// ---------------------------------------------------------------------------------------------
// Filter expressions

struct FilterCase {
  const char* text;
  Numbers all;      // with deleted records visible
  Numbers visible;  // with deleted records hidden
};

TEST_F(HandlerTest, FiltersOverEveryFieldTypeBothWays) {
  // Several limits lie exactly on a stored value. QTY > 5 must leave out records 1 and 8, whose
  // quantity is 5, while PRICE >= 50 must take record 8 at 50.00. RATE < 1 leaves out record 8 at
  // 1.000 and takes the negative rate of record 4.
  const FilterCase cases[] = {
      {"NAME = \"Al*\"", {1}, {1}},                                 // C, partial compare
      {"NAME = \"Eta       \"", {7}, {7}},
      {"QTY > 5", {3, 5, 6, 7}, {5, 7}},                            // N without decimals
      {"PRICE >= 50", {3, 4, 8}, {4, 8}},                           // N with decimals
      {"DDATE = {20240105}", {1, 6}, {1}},                          // D
      {"DTOS(DDATE) = \"        \"", {2, 8}, {2, 8}},               // D blank
      {"FLAG", {1, 3, 5, 7}, {1, 5, 7}},                            // L
      {".NOT. FLAG", {2, 4, 6, 8}, {2, 4, 8}},
      {"RATE < 1", {3, 4, 7}, {4, 7}},                              // F
      {"\"red\" $ NOTES", {1, 4, 6, 8}, {1, 4, 8}},                 // M
      {"LEN(NOTES) = 0", {2, 5}, {2, 5}},
      {"DELETED()", {3, 6}, {}},
      {"RECNO() > 6", {7, 8}, {7, 8}},
      {"QTY = 5 .AND. FLAG", {1}, {1}},
      {"K = \"b\" .OR. QTY = 100", {2, 4, 6, 7, 8}, {2, 4, 7, 8}},
      {"NAME = \"Nobody\"", {}, {}},                                // no record passes
  };
  // The handler itself builds its set straight from the read cache; a subclass, which may
  // watch every read, builds it by GetRec.
  for (const FilterCase& c : cases) {
    for (bool use_deleted : {true, false}) {
      for (bool plain : {false, true}) {
        std::unique_ptr<GSO_dBHandler> table = OpenGoods();
        if (plain) {
          // The first handler must be gone before the second opens the file, as both open it
          // exclusively. The assignment alone would construct the new one while the old one still
          // held the file. `OpenGoods` is needed in both cases because it writes the table.
          table.reset();
          table = std::make_unique<GSO_dBHandler>(InDir(dir_, "goods.dbf"), "", true, false);
        }
        table->UseDeleted = use_deleted;
        table->SetFilterActive(true);
        table->SetFilterExpression(c.text, false, true);
        EXPECT_TRUE(table->FilterActive()) << c.text;
        const Numbers& want = use_deleted ? c.all : c.visible;
        EXPECT_EQ(Walk(*table), want) << c.text << " UseDeleted " << use_deleted << " plain " << plain;
        // The backward walk must give the same records in reverse, which tests the scan of the bit
        // set in both directions.
        EXPECT_EQ(Walk(*table, false), Reversed(want)) << c.text << " UseDeleted " << use_deleted;
      }
    }
  }
}

TEST_F(HandlerTest, FilterOptionsChangeTheCompare) {
  auto table = OpenGoods();
  table->SetFilterActive(true);
  table->SetFilterExpression("NAME = \"alpha\"", false, true);
  EXPECT_TRUE(Walk(*table).empty());
  // Same text as before, only the case option differs: the set has to be built again for it, or
  // record 1 would stay hidden.
  table->SetFilterExpression("NAME = \"alpha\"", true, true);
  EXPECT_EQ(Walk(*table), (Numbers{1}));
  table->SetFilterExpression("NAME = \"*lph*\"", false, true);
  EXPECT_EQ(Walk(*table), (Numbers{1}));
  // Without partial compare the asterisks are ordinary characters, and no name contains them.
  table->SetFilterExpression("NAME = \"*lph*\"", false, false);
  EXPECT_TRUE(Walk(*table).empty());
}

TEST_F(HandlerTest, AFilterThatIsNotLogicalIsRefused) {
  for (const char* text : {"NAME", "QTY + 1", "DDATE"}) {
    auto table = OpenGoods();
    table->SetFilterActive(true);
    try {
      table->SetFilterExpression(text, false, true);
      FAIL() << text;
    } catch (const EDavevadError& e) {
      EXPECT_EQ(e.Message(), "Filter expression must return boolean result") << text;
    }
    // A refused filter keeps its text and the request to be active, but is not active and has an
    // empty set (highest bit -1). Were it active with that set, each record would be hidden
    // instead of the eight shown.
    EXPECT_FALSE(table->FilterActive());
    EXPECT_TRUE(table->FilterRequested());
    EXPECT_EQ(table->FilterText(), text);
    EXPECT_EQ(table->FilterSet()->HighestBit(), -1);
    EXPECT_EQ(Walk(*table).size(), 8u);
    // Switched on again, or given the same text again, the refused filter hides nothing.
    table->SetFilterActive(false);
    table->SetFilterActive(true);
    EXPECT_FALSE(table->FilterActive()) << text;
    table->SetFilterExpression(text, false, true);
    EXPECT_FALSE(table->FilterActive()) << text;
    EXPECT_EQ(Walk(*table).size(), 8u) << text;
    table->GetRec(2);
    // A write updates the record's filter bit. With a refused filter it must leave the bit clear
    // and must not report the record as out of view.
    table->PutRec(2);
    EXPECT_FALSE(table->FilterSet()->TestBit(2));
    EXPECT_FALSE(table->OutOfView());
  }
}

TEST_F(HandlerTest, AFilterThatDoesNotParseLeavesTheFilterOff) {
  auto table = OpenGoods();
  table->SetFilterActive(true);
  // A working filter comes first, so that the failure has something to take down: the set built
  // for FLAG must not go on hiding records 2, 4, 6 and 8 after the new text is refused.
  table->SetFilterExpression("FLAG", false, true);
  EXPECT_THROW(table->SetFilterExpression("QTY > (5", false, true), EDavevadExpression);
  EXPECT_FALSE(table->FilterActive());
  EXPECT_TRUE(table->FilterRequested());
  EXPECT_EQ(Walk(*table).size(), 8u);
}

TEST_F(HandlerTest, EmptyFilterTextChangesNothingUntilAnOptionChanges) {
  auto table = OpenGoods();
  table->SetFilterActive(true);
  table->SetFilterExpression("", false, true);
  ASSERT_NE(table->FilterSet(), nullptr);
  ASSERT_NE(table->FilterExpression(), nullptr);
  EXPECT_FALSE(table->FilterActive());
  EXPECT_TRUE(table->FilterRequested());
  table->SetFilterExpression("FLAG", false, true);
  EXPECT_TRUE(table->FilterActive());
  // The case option changes along with the text, so this call goes through: the bits left by FLAG
  // are cleared and the eight records show again.
  table->SetFilterExpression("", true, true);
  EXPECT_FALSE(table->FilterActive());
  EXPECT_EQ(table->FilterSet()->HighestBit(), -1);
  EXPECT_EQ(Walk(*table).size(), 8u);
}

TEST_F(HandlerTest, FilterSwitchesOnAndOffWithoutRebuilding) {
  auto table = OpenGoods();
  table->SetFilterExpression("FLAG", false, true);
  EXPECT_FALSE(table->FilterActive());  // not requested
  EXPECT_EQ(Walk(*table).size(), 8u);
  // The expression set above was kept while no filter was requested, and switching on is enough to
  // bring it into force without giving the text again.
  table->SetFilterActive(true);
  EXPECT_EQ(Walk(*table), (Numbers{1, 3, 5, 7}));
  table->SetFilterActive(false);
  EXPECT_EQ(Walk(*table).size(), 8u);
}

TEST_F(HandlerTest, FilterBuiltBeforeAnyReadLeavesAConsistentRecord) {
  auto table = OpenGoods();
  table->SetFilterActive(true);
  table->SetFilterExpression("FLAG", false, true);
  // The walk ended on the last record, which the buffer holds: writing it changes nothing.
  EXPECT_EQ(table->RecordNumber(), 8);
  EXPECT_EQ(table->GetText("NAME"), "Theta     ");
  // Position and buffer must belong together after the build. If the number said 8 while the
  // buffer held something else, this write would put the wrong contents into record 8.
  table->PutRec(table->RecordNumber());
  table->GetRec(8);
  EXPECT_EQ(table->GetText("NAME"), "Theta     ");
}

TEST_F(HandlerTest, FilterBuildHonoursDeletedRuleAndHookAndRestoresPosition) {
  auto table = OpenGoods();
  table->UseDeleted = false;
  table->hook = [](HookedHandler& t) { return t.RecordNumber() != 5; };
  // A position other than the first or last record, so that the check for 4 below shows the build
  // came back to it and did not just stop somewhere.
  table->GetRec(4);
  table->SetFilterActive(true);
  table->SetFilterExpression("FLAG", false, true);
  EXPECT_EQ(table->RecordNumber(), 4);
  EXPECT_FALSE(table->CacheOn());
  EXPECT_FALSE(table->FilterSet()->TestBit(3));  // deleted: never visited
  EXPECT_FALSE(table->FilterSet()->TestBit(5));  // rejected: never visited
  // Lifts both rules after the build, so that what is still hidden is hidden by the set alone.
  // FLAG is true in 1, 3, 5 and 7; 3 was deleted and 5 refused during the build, and their bits
  // stay clear until the set is rebuilt, leaving 1 and 7.
  table->hook = nullptr;
  table->UseDeleted = true;
  EXPECT_EQ(Walk(*table), (Numbers{1, 7}));
}

TEST_F(HandlerTest, SetThatNeverTouchedABitGivesBothEnds) {
  auto table = OpenGoods();
  table->GetRec(2);
  table->SetFilterActive(true);
  table->SetFilterExpression("NAME = \"Nobody\"", false, true);
  for (int32_t code : {kFirstRecord, kLastRecord, kNextRecord, kPriorRecord}) {
    // Starts each movement from the same record, so that the 2 expected afterwards proves that the
    // failed move left the position alone.
    table->GetRec(2);
    table->GetRec(code);
    EXPECT_TRUE(table->AtBOF) << code;
    EXPECT_TRUE(table->AtEOF) << code;
    EXPECT_EQ(table->RecordNumber(), 2) << code;
  }
  // The filter does not move a re-read on, as a deletion or the hook does: record 2 is read again,
  // AtEOF is cleared, and `OutOfView` tells that the filter excludes it.
  table->GetRec(kSameRecord);
  EXPECT_FALSE(table->AtEOF);
  EXPECT_EQ(table->RecordNumber(), 2);
  EXPECT_TRUE(table->OutOfView());
}

TEST_F(HandlerTest, RecordOutsideTheFilterIsOutOfView) {
  auto table = OpenGoods();
  table->SetFilterActive(true);
  table->SetFilterExpression("FLAG", false, true);
  table->GetRec(2);
  EXPECT_TRUE(table->OutOfView());
  table->GetRec(1);
  EXPECT_FALSE(table->OutOfView());
  // The move from 1 passes over 2 and lands on 3, so a record reached by a relative movement is in
  // view.
  table->GetRec(kNextRecord);
  EXPECT_EQ(table->RecordNumber(), 3);
  EXPECT_FALSE(table->OutOfView());
}

TEST_F(HandlerTest, WrittenRecordsKeepTheirFilterBit) {
  auto table = OpenGoods();
  table->SetFilterActive(true);
  table->SetFilterExpression("FLAG", false, true);
  table->GetRec(2);
  // Changes only the buffer; the bit follows when the record is written. Record 2 enters the
  // filter here and record 1 leaves it below, which turns 1, 3, 5, 7 into 2, 3, 5, 7.
  table->SetLogical("FLAG", true);
  table->PutRec(2);
  EXPECT_FALSE(table->OutOfView());
  table->GetRec(1);
  table->SetLogical("FLAG", false);
  table->PutRec(1);
  EXPECT_TRUE(table->OutOfView());
  EXPECT_EQ(Walk(*table), (Numbers{2, 3, 5, 7}));

  table->GetRec(7);
  table->Append();  // a copy of record 7, which passes
  EXPECT_EQ(table->RecordNumber(), 9);
  EXPECT_EQ(Walk(*table), (Numbers{2, 3, 5, 7, 9}));
}

TEST_F(HandlerTest, OtherProgramsChangesReachTheSetOnlyWhenItIsRebuilt) {
  auto table = OpenGoods(true);
  auto other = std::make_unique<GSO_dBHandler>(InDir(dir_, "goods.dbf"), "", true, true);
  table->SetFilterActive(true);
  table->SetFilterExpression("FLAG", false, true);
  other->GetRec(2);
  other->SetLogical("FLAG", true);
  other->PutRec(2);
  // Record 2 passes on disk by now, but its bit was worked out before the other object wrote it,
  // so the walk still leaves it out. Only the rebuild below evaluates it again.
  EXPECT_EQ(Walk(*table), (Numbers{1, 3, 5, 7}));
  table->RefreshFilter();
  EXPECT_TRUE(table->FilterActive());
  EXPECT_EQ(Walk(*table), (Numbers{1, 2, 3, 5, 7}));
}

// The handler's own build over the cache blocks and a subclass's build by GetRec leave the same
// set and stand alike afterwards: over several blocks, deleted records hidden or not, before any
// read and after one, for a flat condition, a tree that reads only fields and one with a function.
TEST_F(HandlerTest, FilterSetsBuiltFromTheCacheMatchTheWalkByGetRec) {
  const std::vector<FieldSpec> fields = {{"K", 'N', 7}, {"A", 'L', 1}, {"NAME", 'C', 100}};
  std::vector<TestRecord> records;
  for (int i = 1; i <= 1000; ++i) {
    // The remainders by 7, 3 and 11 run against each other, so records that pass, fail and are
    // deleted are mixed throughout the table. Record 66 shows why the deleted rule matters: it
    // meets A .AND. K = 3 (66 is 3 x 22 and leaves 3 by 7) but is also a multiple of 11, and so
    // deleted.
    records.push_back({{std::to_string(i % 7), i % 3 == 0 ? "T" : "F", "N" + std::to_string(i)}, i % 11 == 0});
  }
  const std::string path = InDir(dir_, "many.dbf");
  testing::WriteTable(path, fields, records);
  // The deleted flag's byte and the three fields, 109 bytes in all. A cache block then holds 300
  // records (32700 bytes), so the 1000 records need several blocks. The length also bounds the
  // comparison of the record buffers below.
  const int32_t length = 1 + 7 + 1 + 100;
  for (const char* text : {"A .AND. K = 3", "K > 5 .OR. NAME = \"N1*\"", "RECNO() > 500 .AND. A"}) {
    for (bool use_deleted : {true, false}) {
      for (int32_t start : {0, 17}) {
        // Both have the file open at the same time, hence the shared opens; `plain` builds from
        // the cache blocks and `hooked` by GetRec.
        GSO_dBHandler plain(path, "", false, true);
        HookedHandler hooked(path, "", false, true);
        for (GSO_dBHandler* table : {static_cast<GSO_dBHandler*>(&plain), static_cast<GSO_dBHandler*>(&hooked)}) {
          table->UseDeleted = use_deleted;
          if (start != 0) table->GetRec(start);
          table->SetFilterActive(true);
          table->SetFilterExpression(text, false, true);
        }
        SCOPED_TRACE(std::string(text) + (use_deleted ? " with deleted" : "") + " from " + std::to_string(start));
        int32_t passed = 0;
        // Runs from 0 to 1001, one number beyond each end of the table, so that a stray bit
        // outside the records shows too.
        for (int32_t n = 0; n <= 1001; ++n) {
          EXPECT_EQ(plain.FilterSet()->TestBit(n), hooked.FilterSet()->TestBit(n)) << n;
          passed += plain.FilterSet()->TestBit(n) ? 1 : 0;
        }
        // Two empty sets would also be equal; this makes sure the comparison had something to
        // compare.
        EXPECT_GT(passed, 0);
        // With no earlier read there is no position to return to, and the handler stays on the
        // last record walked. That is 1000 with deleted records hidden too, since 1000 is not a
        // multiple of 11.
        EXPECT_EQ(plain.RecordNumber(), start != 0 ? start : 1000);
        EXPECT_EQ(plain.RecordNumber(), hooked.RecordNumber());
        EXPECT_EQ(plain.AtEOF, hooked.AtEOF);
        EXPECT_EQ(plain.AtBOF, hooked.AtBOF);
        EXPECT_EQ(plain.OutOfView(), hooked.OutOfView());
        EXPECT_EQ(std::string(plain.CurrentRecord(), length), std::string(hooked.CurrentRecord(), length));
        EXPECT_EQ(std::string(plain.OldRecord(), length), std::string(hooked.OldRecord(), length));
        EXPECT_FALSE(plain.CacheOn());
      }
    }
  }
  GSO_dBHandler plain(path, "", false, false);
  plain.UseDeleted = false;
  plain.SetFilterActive(true);
  plain.SetFilterExpression("A .AND. K = 3", false, true);
  Numbers want;
  for (int32_t i = 1; i <= 1000; ++i) {
    // The wanted numbers come from the rule that filled the table, not from the other build, so an
    // error common to both would show here.
    if (i % 3 == 0 && i % 7 == 3 && i % 11 != 0) want.push_back(i);
  }
  EXPECT_EQ(Walk(plain), want);
}

TEST_F(HandlerTest, FilterSetFromTheCacheTakesRecordsAppendedElsewhere) {
  // Called only to write the files; the handler it returns is destroyed at the end of the
  // statement, so its exclusive open is over before the two shared ones.
  OpenGoods();
  GSO_dBHandler table(InDir(dir_, "goods.dbf"), "", true, true);
  GSO_dBHandler other(InDir(dir_, "goods.dbf"), "", true, true);
  other.GetRec(1);  // FLAG true
  other.Append();
  table.SetFilterActive(true);
  table.SetFilterExpression("FLAG", false, true);
  EXPECT_EQ(Walk(table), (Numbers{1, 3, 5, 7, 9}));
}

// A record the file holds only in part (cut after the table was opened), and a field that is no
// number, end both builds alike: the same error, on the same record.
TEST_F(HandlerTest, FailuresOfAFilterBuildFromTheCacheMatchTheWalkByGetRec) {
  std::vector<TestRecord> records;
  // Record 6 holds "12a" in the numeric field K. Only the second case reads K, and it must stop
  // there; the first tests TEXT and fails at the cut record instead.
  for (int i = 1; i <= 10; ++i) records.push_back({{std::to_string(i), i == 6 ? "12a" : std::to_string(i)}});
  const std::vector<FieldSpec> fields = {{"TEXT", 'C', 90}, {"K", 'N', 9}};  // records of 100 bytes
  struct Case {
    bool cut;
    const char* text;
    int32_t stands_on;
  };
  for (const Case& c : {Case{true, "TEXT = \"1*\"", 9}, Case{false, "K > 3", 6}}) {
    std::string messages[2];
    for (int kind = 0; kind < 2; ++kind) {
      // Writes the table anew for each kind, which undoes the cut made for the kind before.
      std::unique_ptr<GSO_dBHandler> table = OpenTable("t.dbf", fields, records);  // a subclass
      if (kind == 1) {
        table.reset();
        table = std::make_unique<GSO_dBHandler>(InDir(dir_, "t.dbf"), "", false, false);
      }
      if (c.cut) {
        // Leaves nine whole records and 40 of the 100 bytes of the tenth. The cut comes after the
        // open, so the handler has already seen ten records; it must fail on the tenth and stand
        // on 9, the last one read whole.
        std::filesystem::resize_file(InDir(dir_, "t.dbf"), static_cast<uintmax_t>(table->HeaderLength() + 9 * 100 + 40));
      }
      table->SetFilterActive(true);
      try {
        table->SetFilterExpression(c.text, false, true);
        // Records the failure without leaving the test, as FAIL would, so the other kind still
        // runs.
        ADD_FAILURE() << c.text << " built";
      } catch (const EDavevadError& e) {
        messages[kind] = e.what();
      }
      EXPECT_EQ(table->RecordNumber(), c.stands_on) << c.text << " kind " << kind;
      EXPECT_FALSE(table->FilterActive());
      // The build works through the read cache, and the switch must come back to off when the
      // build ends in an exception too.
      EXPECT_FALSE(table->CacheOn());
    }
    EXPECT_FALSE(messages[0].empty());
    EXPECT_EQ(messages[0], messages[1]) << c.text;
  }
}

// ---------------------------------------------------------------------------------------------
// Skip

TEST_F(HandlerTest, SkipFastPathJumpsAndStopsAtTheEnds) {
  auto table = OpenGoods();
  table->GetRec(6);
  // 6 + 3 is 9, past the last record, so the skip stops on 8 with AtEOF set.
  table->Skip(3);  // two records left after 6
  EXPECT_EQ(table->RecordNumber(), 8);
  EXPECT_TRUE(table->AtEOF);
  // Counts from record 8, where the position stayed, not from a place beyond the end: 8 - 5 is 3.
  table->Skip(-5);
  EXPECT_EQ(table->RecordNumber(), 3);
  EXPECT_FALSE(table->AtBOF);
  table->Skip(-10);
  EXPECT_EQ(table->RecordNumber(), 1);
  EXPECT_TRUE(table->AtBOF);
  table->hook = [](HookedHandler&) { return false; };
  table->Skip(2);  // deleted records visible and no filter: the hook is not asked
  EXPECT_EQ(table->RecordNumber(), 3);
  EXPECT_EQ(table->asked, 0);
}

TEST_F(HandlerTest, SkipSlowPathCountsOnlyVisibleRecords) {
  auto table = OpenGoods();
  table->UseDeleted = false;
  table->GetRec(1);
  table->Skip(2);
  EXPECT_EQ(table->RecordNumber(), 4);  // 2, then 4 (3 deleted)
  table->Skip(-2);
  EXPECT_EQ(table->RecordNumber(), 1);
  EXPECT_FALSE(table->AtBOF);

  table->UseDeleted = true;
  table->SetFilterActive(true);
  table->SetFilterExpression("FLAG", false, true);  // 1, 3, 5, 7
  table->GetRec(5);
  // After 5 only 7 is visible, so the second step runs off the end. The skip back by 2 then counts
  // from 7 and gives 5, then 3.
  table->Skip(3);
  EXPECT_EQ(table->RecordNumber(), 7);
  EXPECT_TRUE(table->AtEOF);
  table->Skip(-2);
  EXPECT_EQ(table->RecordNumber(), 3);
  table->Skip(-3);
  EXPECT_EQ(table->RecordNumber(), 1);
  EXPECT_TRUE(table->AtBOF);
}

TEST_F(HandlerTest, SkipZeroRereadsTheCurrentRecord) {
  auto table = OpenGoods();
  table->GetRec(4);
  // Changes the buffer without writing it; re-reading the record throws the change away.
  table->SetText("NAME", "changed");
  table->Skip(0);
  EXPECT_EQ(table->RecordNumber(), 4);
  EXPECT_EQ(table->GetText("NAME"), "Delta     ");
}

// ---------------------------------------------------------------------------------------------
// Read cache

TEST_F(HandlerTest, CacheHoldsWholeRecordsAndAtLeastOne) {
  auto hundred = OpenTable("hundred.dbf", {{"TEXT", 'C', 99}}, {{{"a"}}, {{"b"}}});
  hundred->SetReadCache(true);
  // A record takes 99 bytes and its deleted flag, 100 in all; 32768 rounded down to whole records
  // is 327 of them, 32700 bytes. The wide record below is larger than the whole limit, so its
  // cache holds a single record of 40001 bytes.
  EXPECT_EQ(hundred->CacheSize(), 32700);
  EXPECT_EQ(hundred->CacheStart(), -1);
  auto wide = OpenTable("wide.dbf", {{"TEXT", 'C', 40000}}, {{{"a"}}, {{"b"}}});
  wide->SetReadCache(true);
  EXPECT_EQ(wide->CacheSize(), 40001);
  EXPECT_EQ(Walk(*wide), (Numbers{1, 2}));
  EXPECT_EQ(wide->GetText("TEXT").substr(0, 2), "b ");
  wide->SetReadCache(false);
  EXPECT_EQ(wide->CacheSize(), 0);
}

TEST_F(HandlerTest, CacheReadsForwardInOverlappingBlocks) {
  std::vector<TestRecord> records;
  for (int i = 1; i <= 700; ++i) records.push_back({{std::to_string(i)}});
  auto table = OpenTable("many.dbf", {{"TEXT", 'C', 99}}, records);
  table->SetReadCache(true);
  const int32_t header = table->HeaderLength();
  table->GetRec(1);
  EXPECT_EQ(table->CacheStart(), header);
  EXPECT_EQ(table->CacheEnd(), header + 32700);
  // Record 326 still comes from the first block, although the block also holds 327: a read ahead
  // takes place only when its last whole record is asked for.
  table->GetRec(326);
  EXPECT_EQ(table->CacheStart(), header);
  table->GetRec(327);  // the last whole record of the block comes from the next block
  EXPECT_EQ(table->CacheStart(), header + 326 * 100);
  EXPECT_EQ(table->GetText("TEXT").substr(0, 3), "327");
  // Backward onto the record before the block: a block that ends one record after it (here
  // cut by the start of the records).
  table->GetRec(kPriorRecord);
  EXPECT_EQ(table->CacheStart(), header);
  EXPECT_EQ(table->GetText("TEXT").substr(0, 3), "326");
  // The last block is cut by the end of the file, end-of-file byte included.
  table->GetRec(700);
  EXPECT_EQ(table->CacheStart(), header + 699 * 100);
  EXPECT_EQ(table->CacheEnd(), header + 700 * 100 + 1);
  // Walking back to the first record reads three blocks, not a block a record.
  std::vector<int32_t> starts;
  for (int i = 0; i < 699; ++i) {
    table->GetRec(kPriorRecord);
    const std::string text = table->GetText("TEXT");
    ASSERT_EQ(text.substr(0, text.find(' ')), std::to_string(699 - i));
    if (starts.empty() || starts.back() != table->CacheStart()) starts.push_back(table->CacheStart());
  }
  // A backward block ends one record after the one wanted. Asking for 699 loads 374 to 700, which
  // starts at 373 * 100 and serves down to 374. Asking for 373 loads 48 to 374, starting at 47 *
  // 100. Asking for 47 would reach before the first record, so that block begins at the header's
  // end.
  EXPECT_EQ(starts, (std::vector<int32_t>{header + 373 * 100, header + 47 * 100, header}));
  EXPECT_EQ(Walk(*table).size(), 700u);
  EXPECT_EQ(Walk(*table, false).size(), 700u);
}

TEST_F(HandlerTest, CacheFollowsOwnWritesButNotOthersUntilRefilled) {
  auto table = OpenGoods(true);
  auto other = std::make_unique<GSO_dBHandler>(InDir(dir_, "goods.dbf"), "", true, true);
  table->SetReadCache(true);
  // Loads a block from the first record on. The eight records fit in it, so 5 and 6 are both held
  // before either object writes.
  table->GetRec(1);
  table->GetRec(5);
  table->SetText("NAME", "Mine");
  table->PutRec(5);
  other->GetRec(6);
  other->SetText("NAME", "Theirs");
  other->PutRec(6);
  table->GetRec(5);
  EXPECT_EQ(table->GetText("NAME"), "Mine      ");
  table->GetRec(6);
  EXPECT_EQ(table->GetText("NAME"), "Zeta      ");  // the block held is a snapshot
  // Switching the cache off drops its block, and the next read takes record 6 from the file.
  table->SetReadCache(false);
  table->SetReadCache(true);
  table->GetRec(6);
  EXPECT_EQ(table->GetText("NAME"), "Theirs    ");
}

TEST_F(HandlerTest, ARecordReadUnderAFreshLockIsTheRecordAsStoredNow) {
  auto table = OpenGoods(true);
  auto other = std::make_unique<GSO_dBHandler>(InDir(dir_, "goods.dbf"), "", true, true);
  table->SetReadCache(true);
  for (bool file_lock : {false, true}) {
    SCOPED_TRACE(file_lock ? "file lock" : "record lock");
    table->GetRec(1);
    table->GetRec(5);
    // Each round writes a different name, so the second cannot pass on what the first left in the
    // block.
    const std::string theirs = file_lock ? "Filed" : "Recorded";
    other->GetRec(5);
    other->SetText("NAME", theirs);
    other->PutRec(5);
    table->GetRec(5);  // the stale copy, from the block
    // Taking either kind of lock is what makes the next read of record 5 go past the block; the
    // read just before it was still served from there.
    ASSERT_TRUE(file_lock ? table->LockFile() : table->LockRecord());
    table->GetRec(5);
    EXPECT_EQ(table->GetText("NAME"), (theirs + "          ").substr(0, 10));
    if (file_lock)
      table->UnlockFile();
    else
      table->Unlock();
  }
  // Without a lock the block stays a snapshot.
  table->GetRec(5);
  other->GetRec(6);
  other->SetText("NAME", "Theirs");
  other->PutRec(6);
  table->GetRec(6);
  EXPECT_EQ(table->GetText("NAME"), "Zeta      ");
}

TEST_F(HandlerTest, RecordHeldForEditingElsewhereDoesNotStopAWalk) {
  auto table = OpenGoods(true);
  auto editor = std::make_unique<GSO_dBHandler>(InDir(dir_, "goods.dbf"), "", true, true);
  editor->GetRec(5);
  // The lock stays held during the walks. A reader of a shared table waits for such a lock only a
  // limited number of times and then accepts two reads that agree, so record 5 is delayed but
  // neither left out nor reported as an error.
  ASSERT_TRUE(editor->LockRecord());
  for (bool cache : {false, true}) {
    table->SetReadCache(cache);
    EXPECT_EQ(Walk(*table), (Numbers{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Walk(*table, false), (Numbers{8, 7, 6, 5, 4, 3, 2, 1}));
  }
  editor->Unlock();
}

TEST_F(HandlerTest, WritesToTheBlocksLastRecordAndBeyondAreReadBack) {
  std::vector<TestRecord> records;
  for (int i = 1; i <= 700; ++i) records.push_back({{std::to_string(i)}});
  auto table = OpenTable("many.dbf", {{"TEXT", 'C', 99}}, records);
  table->SetReadCache(true);
  table->GetRec(1);  // the block holds records 1 to 327; 327 is never served from it
  // The first record, the last one served from the block, the one held but not served from it, and
  // one outside it: each takes a different path when written.
  for (int32_t n : {1, 326, 327, 500}) {
    table->GetRec(n);
    table->SetText("TEXT", "new " + std::to_string(n));
    table->PutRec(n);
  }
  table->GetRec(1);
  for (int32_t n : {1, 326, 327, 500}) {
    table->GetRec(n);
    EXPECT_EQ(table->GetText("TEXT").substr(0, 8), ("new " + std::to_string(n) + "    ").substr(0, 8)) << n;
  }
}

TEST_F(HandlerTest, AHookThatSwitchesTheCacheOffLeavesItOff) {
  auto table = OpenGoods();
  table->SetReadCache(true);
  // Takes the cache away in the middle of a move, when the record offered may just have come from
  // it. The record must stay intact in the table's buffer, and the walk must go on with plain
  // reads without switching the cache back on.
  table->hook = [](HookedHandler& t) {
    t.SetReadCache(false);
    return true;
  };
  EXPECT_EQ(Walk(*table), (Numbers{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_FALSE(table->CacheOn());
  EXPECT_EQ(table->GetText("NAME"), "Theta     ");
}

TEST_F(HandlerTest, RecordCutShortIsAShortReadThroughTheCache) {
  std::vector<TestRecord> records;
  for (int i = 1; i <= 10; ++i) records.push_back({{std::to_string(i)}});
  auto table = OpenTable("cut.dbf", {{"TEXT", 'C', 99}}, records);
  table->SetReadCache(true);
  const int32_t header = table->HeaderLength();
  std::filesystem::resize_file(InDir(dir_, "cut.dbf"), static_cast<uintmax_t>(header + 9 * 100 + 40));
  table->GetRec(1);
  // The block takes in the 40 bytes left of record 10, but they are never served as a record: 9 is
  // read normally, and 10 reports a short read and leaves the position on 9.
  EXPECT_EQ(table->CacheEnd(), header + 9 * 100 + 40);
  table->GetRec(9);
  testing::ReportsRecorded recorded;
  table->GetRec(10);
  ASSERT_EQ(testing::Reports().size(), 1u);
  EXPECT_EQ(testing::Reports()[0].code, 221);
  EXPECT_EQ(testing::Reports()[0].subcode, 1207);
  EXPECT_EQ(table->RecordNumber(), 9);
}

TEST_F(HandlerTest, AWalkOverARecordCutShortEndsWhenTheErrorProcedureReturns) {
  std::vector<TestRecord> records;
  for (int i = 1; i <= 10; ++i) records.push_back({{std::to_string(i)}});
  auto table = OpenTable("cut.dbf", {{"TEXT", 'C', 99}}, records);
  std::filesystem::resize_file(InDir(dir_, "cut.dbf"), static_cast<uintmax_t>(table->HeaderLength() + 9 * 100 + 40));
  testing::ReportsRecorded recorded;
  for (bool cache : {false, true}) {
    table->SetReadCache(cache);
    testing::Reports().clear();
    // The error is only recorded here, so the failed read itself has to end the walk. The single
    // report shows that it is not tried again and again.
    EXPECT_EQ(Walk(*table), (Numbers{1, 2, 3, 4, 5, 6, 7, 8, 9})) << "cache " << cache;
    ASSERT_EQ(testing::Reports().size(), 1u);
    EXPECT_EQ(testing::Reports()[0].code, 221);
    EXPECT_EQ(table->LastError(), 221);
  }
  testing::Reports().clear();
  table->SetFilterActive(true);
  // The texts of records 1 and 10 both begin with "1", but 10 cannot be read whole, so only 1 gets
  // its bit.
  table->SetFilterExpression("TEXT = \"1*\"", false, true);  // the build ends too
  EXPECT_EQ(Walk(*table), (Numbers{1}));
  EXPECT_FALSE(table->LocateFields("TEXT", rtl::Variant("none"), false, false));
}

// ---------------------------------------------------------------------------------------------
// Locate

TEST_F(HandlerTest, LocateFindsTheFirstRecordShowingTheValues) {
  auto table = OpenGoods();
  EXPECT_TRUE(table->LocateFields("NAME", rtl::Variant("Delta"), false, false));
  EXPECT_EQ(table->RecordNumber(), 4);
  // Several fields take an array with one value for each, in the order of the names. Quantity 7
  // alone would stop at record 5; K sets 6 apart from it.
  EXPECT_TRUE(table->LocateFields("QTY;K", rtl::VarArrayOf({rtl::Variant(int32_t{7}), rtl::Variant("b")}), false,
                                  false));
  EXPECT_EQ(table->RecordNumber(), 6);  // the last name, of one letter, is compared too
  EXPECT_TRUE(table->LocateFields(" NAME ; QTY ", rtl::VarArrayOf({rtl::Variant("Eta"), rtl::Variant(int32_t{100})}),
                                  false, false));
  EXPECT_EQ(table->RecordNumber(), 7);
  // Both values occur in the table but not in one record: Eta's quantity is 100. The scan runs to
  // the end and leaves AtEOF set.
  EXPECT_FALSE(table->LocateFields("NAME;QTY", rtl::VarArrayOf({rtl::Variant("Eta"), rtl::Variant(int32_t{5})}),
                                   false, false));
  EXPECT_TRUE(table->AtEOF);
}

TEST_F(HandlerTest, LocatePartialAndCaseBlind) {
  struct Case {
    const char* name;
    bool case_insensitive;
    bool partial;
    int32_t found;  // 0: not found
  };
  // A partial search takes the value as the beginning of the field's text, so a value longer than
  // the name, such as "Epsilonxx", fails. Without it the whole text must agree, which "Ep" does
  // not.
  const Case cases[] = {
      {"Ep", false, true, 5},         {"Ep", false, false, 0},       {"Epsilonxx", false, true, 0},
      {"delta", false, false, 0},     {"delta", true, false, 4},     {"THE", true, true, 8},
      {"Epsilon", false, true, 5},
  };
  for (const Case& c : cases) {
    auto table = OpenGoods();
    EXPECT_EQ(table->LocateFields("NAME", rtl::Variant(c.name), c.case_insensitive, c.partial), c.found != 0)
        << c.name;
    if (c.found != 0) {
      EXPECT_EQ(table->RecordNumber(), c.found) << c.name;
    }
  }
  auto table = OpenGoods();
  EXPECT_TRUE(table->LocateFields("K;NAME", rtl::VarArrayOf({rtl::Variant("b"), rtl::Variant("Th")}), false, true));
  EXPECT_EQ(table->RecordNumber(), 8);  // earlier fields must match whole
}

TEST_F(HandlerTest, LocateSeesOnlyVisibleRecords) {
  auto table = OpenGoods();
  table->UseDeleted = false;
  // Gamma is record 3, which is deleted. Alpha, below, is undeleted but has FLAG true, so there it
  // is the filter that hides it.
  EXPECT_FALSE(table->LocateFields("NAME", rtl::Variant("Gamma"), false, false));
  table->UseDeleted = true;
  table->SetFilterActive(true);
  table->SetFilterExpression(".NOT. FLAG", false, true);
  EXPECT_FALSE(table->LocateFields("NAME", rtl::Variant("Alpha"), false, false));
  EXPECT_TRUE(table->LocateFields("NAME", rtl::Variant("Beta"), false, false));
  EXPECT_EQ(table->RecordNumber(), 2);
  EXPECT_FALSE(table->OutOfView());
  EXPECT_FALSE(table->CacheOn());
}

// ---------------------------------------------------------------------------------------------
// Writes, index slots and the progress hook

TEST_F(HandlerTest, WritesWithoutIndexFilesNeedNoLock) {
  auto table = OpenGoods(true);
  EXPECT_TRUE(table->LockIndexes());
  EXPECT_TRUE(table->UnlockIndexes());
  // Runs one past each end of the valid slots, 0 and 64, which must give null just as the empty
  // slots do.
  for (int32_t slot = 0; slot <= kIndexFileSlots + 1; ++slot) EXPECT_EQ(table->IndexFileSlot(slot), nullptr);
  EXPECT_EQ(table->MasterTag(), nullptr);
  table->GetRec(2);
  table->SetText("NAME", "Bravo");
  table->PutRec(2);
  // Appends what the buffer holds, so record 9 becomes a copy of the record 2 just written.
  table->Append();
  EXPECT_EQ(table->RecordCount(), 9);
  // A second handler reads the file for itself, so its results show what was stored and not what
  // the writer still has in its buffer.
  auto reader = std::make_unique<GSO_dBHandler>(InDir(dir_, "goods.dbf"), "", false, true);
  reader->GetRec(2);
  EXPECT_EQ(reader->GetText("NAME"), "Bravo     ");
  reader->GetRec(9);
  EXPECT_EQ(reader->GetText("NAME"), "Bravo     ");
}

// Counts the calls of the progress hook and changes nothing else, so a count above 0 can only come
// from the operations run on it.
class CountingHandler : public GSO_dBHandler {
 public:
  using GSO_dBHandler::GSO_dBHandler;
  int calls = 0;
  void StatusUpdate(int32_t, int32_t, int32_t) override { ++calls; }
};

TEST_F(HandlerTest, OwnOperationsReportNoProgress) {
  OpenGoods();
  CountingHandler table(InDir(dir_, "goods.dbf"), "", true, false);
  table.SetFilterActive(true);
  table.SetFilterExpression("FLAG", false, true);
  Walk(table);
  table.LocateFields("NAME", rtl::Variant("Eta"), false, false);
  table.Skip(-2);
  EXPECT_EQ(table.calls, 0);
}

}  // namespace
}  // namespace engine
