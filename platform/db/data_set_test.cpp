#include "platform/db/data_set.h"

#include <gtest/gtest.h>

#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/db/testing/mem_data_set.h"

namespace {

using namespace db;
using db::testing::MemDataSet;

std::vector<db::testing::Column> Columns() {
  return {{"ID", ftInteger}, {"NAME", ftString, 10}};
}

// A data set of rows 1..n whose events go into the same log.
struct Table {
  explicit Table(int n) : ds(Columns()) {
    for (int i = 1; i <= n; ++i) ds.AddRow({i, "row" + std::to_string(i)});
    auto logEvent = [this](const char* name) { return [this, name](TDataSet&) { ds.Log(name); }; };
    ds.BeforeOpen = logEvent("BeforeOpen");
    ds.AfterOpen = logEvent("AfterOpen");
    ds.BeforeClose = logEvent("BeforeClose");
    ds.AfterClose = logEvent("AfterClose");
    ds.BeforeScroll = logEvent("BeforeScroll");
    ds.AfterScroll = logEvent("AfterScroll");
    ds.BeforeEdit = logEvent("BeforeEdit");
    ds.AfterEdit = logEvent("AfterEdit");
    ds.BeforePost = logEvent("BeforePost");
    ds.AfterPost = logEvent("AfterPost");
    ds.BeforeCancel = logEvent("BeforeCancel");
    ds.AfterCancel = logEvent("AfterCancel");
    ds.BeforeInsert = logEvent("BeforeInsert");
    ds.AfterInsert = logEvent("AfterInsert");
    ds.BeforeDelete = logEvent("BeforeDelete");
    ds.AfterDelete = logEvent("AfterDelete");
    ds.BeforeRefresh = logEvent("BeforeRefresh");
    ds.AfterRefresh = logEvent("AfterRefresh");
    ds.OnNewRecord = logEvent("OnNewRecord");
  }
  std::vector<std::string> Take() {
    auto out = std::move(ds.log);
    ds.log.clear();
    return out;
  }
  MemDataSet ds;
};

// A grid's link: asks for rows and logs its notifications.
class GridLink : public TDataLink {
 public:
  explicit GridLink(MemDataSet& ds) : ds_(ds) {}
 protected:
  void ActiveChanged() override { ds_.Log(Active() ? "link active" : "link inactive"); }
  void DataSetChanged() override { ds_.Log("link changed"); }
  void DataSetScrolled(int d) override { ds_.Log("link scrolled " + std::to_string(d)); }
  void RecordChanged(TField* f) override { ds_.Log(std::string("link record ") + (f ? f->FieldName() : "-")); }
  void EditingChanged() override { ds_.Log(Editing() ? "link editing" : "link browsing"); }
 private:
  MemDataSet& ds_;
};

using Log = std::vector<std::string>;

// A table of 8 rows shown in a grid of 3 rows.
struct Grid : Table {
  Grid() : Table(8), source(&ds), link(ds) {
    link.SetBufferCount(3);
    link.SetDataSource(&source);
  }
  TDataSource source;
  GridLink link;
};

int Id(MemDataSet& ds) { return ds.FieldByName("id").AsInteger(); }

TEST(DataSetOrder, OpenReadsInTheOpeningStateThenLinksRaiseTheBufferCount) {
  Grid g;
  TDataSetState stateWhileReading = dsInactive;
  g.ds.OnFilterRecord = [&](TDataSet& d, bool&) {
    if (stateWhileReading == dsInactive) stateWhileReading = d.State();
  };
  g.ds.SetFiltered(true);  // stored only while closed
  g.ds.Open();
  EXPECT_EQ(g.Take(), (Log{"BeforeOpen", "InternalOpen", "InternalFirst",
                           "AllocRecordBuffer", "AllocRecordBuffer",  // one buffer + the temporary
                           "GetRecord next ok #1",
                           "AllocRecordBuffer", "AllocRecordBuffer",  // the grid asks for 3
                           "GetRecord next ok #2", "GetRecord next ok #3",
                           "link active", "AfterOpen", "AfterScroll"}));
  // The filter event already ran for the first record, in the filter state.
  EXPECT_EQ(stateWhileReading, dsFilter);
  EXPECT_EQ(g.ds.State(), dsBrowse);
  EXPECT_TRUE(g.ds.Bof());
  EXPECT_EQ(g.link.RecordCount(), 3);

  g.ds.Close();
  EXPECT_EQ(g.Take(), (Log{"BeforeClose", "link inactive", "FreeRecordBuffer", "FreeRecordBuffer",
                           "FreeRecordBuffer", "FreeRecordBuffer", "InternalClose", "AfterClose"}));
  EXPECT_FALSE(g.ds.Active());
}

TEST(DataSetOrder, ADataSetThatGoesClosesWithoutCloseEvents) {
  int closeEvents = 0;
  auto ds = std::make_unique<MemDataSet>(Columns());
  ds->BeforeClose = [&](TDataSet&) { ++closeEvents; };
  ds->AfterClose = [&](TDataSet&) { ++closeEvents; };
  TDataSource source(ds.get());
  TDataLink grid;
  grid.SetDataSource(&source);
  ds->Open();
  ds.reset();
  EXPECT_EQ(closeEvents, 0);
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_FALSE(grid.Active());
}

TEST(DataSetOrder, AnEmptyDataSetOpensWithoutAfterScroll) {
  Table t(0);
  t.ds.Open();
  EXPECT_EQ(t.Take(), (Log{"BeforeOpen", "InternalOpen", "InternalFirst", "AllocRecordBuffer",
                           "AllocRecordBuffer", "GetRecord next eof", "GetRecord prior bof",
                           "AfterOpen"}));
  EXPECT_TRUE(t.ds.IsEmpty());
  EXPECT_TRUE(t.ds.Eof());
  EXPECT_TRUE(t.ds.Bof());
}

TEST(DataSetOrder, FirstAndLastRefillEveryBuffer) {
  Grid g;
  g.ds.Open();
  g.Take();
  g.ds.Last();
  EXPECT_EQ(g.Take(), (Log{"BeforeScroll", "InternalLast", "GetRecord prior ok #8",
                           "GetRecord prior ok #7", "GetRecord prior ok #6", "link changed",
                           "AfterScroll"}));
  EXPECT_TRUE(g.ds.Eof());
  EXPECT_EQ(Id(g.ds), 8);
  EXPECT_EQ(g.link.ActiveRecord(), 2);
  g.ds.First();
  EXPECT_EQ(g.Take(), (Log{"BeforeScroll", "InternalFirst", "GetRecord next ok #1",
                           "GetRecord next ok #2", "GetRecord next ok #3", "link changed",
                           "AfterScroll"}));
  EXPECT_TRUE(g.ds.Bof());
  EXPECT_EQ(Id(g.ds), 1);
}

TEST(DataSetOrder, MoveByReadsOnlyAtTheBufferEdges) {
  Grid g;
  g.ds.Open();
  g.Take();
  // Inside the buffers: no read, the grid only moves its active row.
  EXPECT_EQ(g.ds.MoveBy(2), 2);
  EXPECT_EQ(g.Take(), (Log{"BeforeScroll", "link scrolled 0", "AfterScroll"}));
  EXPECT_EQ(Id(g.ds), 3);
  // At the edge: the cursor is already on the last buffer, so one forward read; the grid
  // scrolls one row.
  EXPECT_EQ(g.ds.MoveBy(1), 1);
  EXPECT_EQ(g.Take(), (Log{"BeforeScroll", "GetRecord next ok #4", "link scrolled 1", "AfterScroll"}));
  EXPECT_EQ(Id(g.ds), 4);
  // Back past the first buffer: the cursor is first put on buffer 0, then read backwards.
  EXPECT_EQ(g.ds.MoveBy(-3), -3);
  EXPECT_EQ(g.Take(), (Log{"BeforeScroll", "InternalSetToRecord #2", "GetRecord prior ok #1",
                           "link scrolled -1", "AfterScroll"}));
  EXPECT_EQ(Id(g.ds), 1);
  // Off the first record: one read that fails and sets BOF; then nothing moves and no
  // after-scroll event follows; a distance of 0 neither.
  EXPECT_EQ(g.ds.MoveBy(-1), 0);
  EXPECT_EQ(g.Take(), (Log{"BeforeScroll", "GetRecord prior bof", "link scrolled 0", "AfterScroll"}));
  EXPECT_TRUE(g.ds.Bof());
  EXPECT_EQ(g.ds.MoveBy(-1), 0);
  EXPECT_EQ(g.Take(), (Log{"BeforeScroll"}));
  EXPECT_EQ(g.ds.MoveBy(0), 0);
  EXPECT_EQ(g.Take(), (Log{"BeforeScroll"}));
  // Last leaves EOF set: a further Next does nothing.
  g.ds.Last();
  g.Take();
  g.ds.Next();
  EXPECT_EQ(g.Take(), (Log{"BeforeScroll"}));
  // Running off the end from inside sets EOF on the last record.
  g.ds.Prior();
  g.ds.Next();
  g.Take();
  g.ds.Next();
  EXPECT_EQ(g.Take(), (Log{"BeforeScroll", "InternalSetToRecord #8", "GetRecord next eof",
                           "link scrolled 0", "AfterScroll"}));
  EXPECT_TRUE(g.ds.Eof());
  EXPECT_EQ(Id(g.ds), 8);
}

TEST(DataSetOrder, ResyncInEachMode) {
  Grid g;
  g.ds.Open();
  g.ds.MoveBy(4);  // buffers #3..#5, active #5, cursor on #5
  g.Take();
  // No mode: the cursor's record again, buffers filled around the active position.
  g.ds.Resync(rmNone);
  EXPECT_EQ(g.Take(), (Log{"GetRecord current ok #5", "GetRecord prior ok #4", "GetRecord prior ok #3",
                           "link changed"}));
  EXPECT_EQ(g.link.ActiveRecord(), 2);
  // Exact and centred: the record goes to the middle buffer.
  g.ds.UpdateCursorPos();
  g.ds.Resync(rmExactCenter);
  EXPECT_EQ(g.Take(), (Log{"InternalSetToRecord #5", "GetRecord current ok #5", "GetRecord prior ok #4", "InternalSetToRecord #5",
                           "GetRecord next ok #6", "link changed"}));
  EXPECT_EQ(g.ds.ActiveRecord(), 1);
  EXPECT_EQ(Id(g.ds), 5);
  // Exact, and the record is gone: the framework's error.
  g.ds.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("ID").AsInteger() != 6; };
  static_cast<TDataSet&>(g.ds).SetFiltered(true);  // store only, no re-read
  g.ds.MoveCursorBehindFramework(6);
  g.ds.CursorPosChanged();
  EXPECT_NO_THROW(g.ds.Resync({true, false}));  // #6 hidden: the cursor moves on to #7
  EXPECT_EQ(Id(g.ds), 7);
  g.ds.MoveCursorBehindFramework(9);  // past the end
  try {
    g.ds.Resync({true, false});
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), msg::RecordNotFound);
  }
}

TEST(DataSetOrder, EditPostAndCancel) {
  Grid g;
  g.ds.Open();
  g.ds.MoveBy(1);
  g.Take();
  g.ds.Edit();
  // The cursor stands on #3 (the last buffer): it goes to the active record first.
  EXPECT_EQ(g.Take(), (Log{"BeforeEdit", "InternalSetToRecord #2", "InternalEdit #2", "link editing",
                           "link record -", "AfterEdit"}));
  g.ds.FieldByName("NAME").SetAsString("changed");
  EXPECT_TRUE(g.ds.Modified());
  EXPECT_EQ(g.Take(), (Log{"link record NAME"}));
  g.ds.Post();
  // The fill puts the cursor on the edge buffer before each read in the other direction.
  EXPECT_EQ(g.Take(), (Log{"BeforePost", "InternalPost edit #2", "link browsing",
                           "GetRecord current ok #2", "GetRecord prior ok #1",
                           "InternalSetToRecord #2", "GetRecord next ok #3",
                           "link changed", "AfterPost"}));
  EXPECT_EQ(g.ds.Cell(2, "NAME").AsString(), "changed");
  g.ds.Edit();
  g.ds.FieldByName("NAME").SetAsString("dropped");
  g.Take();
  g.ds.Cancel();
  EXPECT_EQ(g.Take(), (Log{"BeforeCancel", "InternalCancel", "link browsing",
                           "GetRecord current ok #2", "GetRecord prior ok #1",
                           "InternalSetToRecord #2", "GetRecord next ok #3",
                           "link changed", "AfterCancel"}));
  EXPECT_EQ(g.ds.FieldByName("NAME").AsString(), "changed");
  // A move posts a modified record and cancels an unmodified one (the browse-mode check).
  g.ds.Edit();
  g.ds.FieldByName("NAME").SetAsString("moved");
  g.ds.Next();
  EXPECT_EQ(g.ds.Cell(2, "NAME").AsString(), "moved");
  g.ds.Edit();
  g.Take();
  g.ds.Next();
  const Log log = g.Take();
  EXPECT_EQ(log[0], "BeforeCancel");
}

TEST(DataSetOrder, InsertAppendAndDelete) {
  Grid g;
  g.ds.Open();
  g.ds.MoveBy(1);
  g.Take();
  g.ds.Insert();
  EXPECT_EQ(g.Take(), (Log{"BeforeInsert", "BeforeScroll", "InternalInitRecord", "InternalInsert",
                           "link editing", "OnNewRecord", "link changed", "DoAfterInsert",
                           "AfterInsert", "AfterScroll"}));
  EXPECT_EQ(g.ds.State(), dsInsert);
  EXPECT_EQ(g.ds.ActiveRecord(), 1);  // the new record stands where the active one was
  EXPECT_TRUE(g.ds.FieldByName("ID").IsNull());
  g.ds.FieldByName("ID").SetAsInteger(99);
  g.Take();
  g.ds.Post();
  EXPECT_EQ(g.Take(), (Log{"BeforePost", "InternalSetToRecord #2", "InternalPost insert", "link browsing",
                           "GetRecord current ok #9", "GetRecord prior ok #8",
                           "InternalSetToRecord #9", "GetRecord next eof",
                           "InternalSetToRecord #8", "GetRecord prior ok #7", "link changed",
                           "AfterPost"}));
  EXPECT_EQ(Id(g.ds), 99);

  g.ds.Append();
  EXPECT_EQ(g.Take(), (Log{"BeforeInsert", "BeforeScroll", "InternalInitRecord", "InternalLast",
                           "GetRecord prior ok #9", "GetRecord prior ok #8", "InternalLast",
                           "link editing", "OnNewRecord", "link changed", "DoAfterInsert",
                           "AfterInsert", "AfterScroll"}));
  EXPECT_EQ(g.ds.ActiveRecord(), 2);  // below the last records
  g.ds.Cancel();
  EXPECT_EQ(g.Take(), (Log{"BeforeCancel", "BeforeScroll", "InternalLast", "InternalCancel",
                           "link browsing", "GetRecord current error", "GetRecord next eof",
                           "GetRecord prior ok #9", "GetRecord prior ok #8", "GetRecord prior ok #7",
                           "link changed", "AfterCancel", "AfterScroll"}));
  EXPECT_EQ(g.ds.RowCount(), 9);

  g.ds.Delete();
  EXPECT_EQ(g.Take(), (Log{"BeforeDelete", "BeforeScroll", "InternalSetToRecord #9", "InternalDelete #9",
                           "GetRecord current ok #8", "GetRecord prior ok #7", "GetRecord prior ok #6",
                           "link changed", "AfterDelete", "AfterScroll"}));
  EXPECT_TRUE(g.ds.RowDeleted(9));
  EXPECT_EQ(Id(g.ds), 8);
}

TEST(DataSetOrder, RefreshAndGotoBookmark) {
  Grid g;
  g.ds.Open();
  g.ds.Last();
  g.ds.Prior();
  g.Take();
  g.ds.Refresh();
  EXPECT_EQ(g.Take(), (Log{"BeforeRefresh", "InternalSetToRecord #7", "InternalRefresh #7",
                           "GetRecord current ok #7", "GetRecord prior ok #6",
                           "InternalSetToRecord #7", "GetRecord next ok #8", "link changed",
                           "AfterRefresh"}));
  const TBookmark b = g.ds.GetBookmark();
  ASSERT_FALSE(b.Empty());
  g.ds.First();
  g.Take();
  g.ds.GotoBookmark(b);
  EXPECT_EQ(g.Take(), (Log{"BeforeScroll", "InternalGotoBookmark #7", "GetRecord current ok #7",
                           "GetRecord prior ok #6", "InternalSetToRecord #7", "GetRecord next ok #8",
                           "link changed", "AfterScroll"}));
  EXPECT_EQ(Id(g.ds), 7);
  EXPECT_EQ(g.ds.ActiveRecord(), 1);
  EXPECT_EQ(g.ds.CompareBookmarks(b.Data(), g.ds.GetBookmark().Data()), 0);
}

TEST(DataSetOrder, TheRingGrowsWhenALinkAsksForMoreRows) {
  Grid g;
  g.ds.Open();
  g.Take();
  g.link.SetBufferCount(5);
  EXPECT_EQ(g.Take(), (Log{"AllocRecordBuffer", "AllocRecordBuffer", "GetRecord next ok #4",
                           "GetRecord next ok #5"}));
  EXPECT_EQ(g.ds.BufferCount(), 5);
  EXPECT_EQ(g.link.RecordCount(), 5);
  // At the end of the data, the new rows are read backwards and the grid keeps its row.
  g.ds.Last();
  g.Take();
  g.link.SetBufferCount(7);
  EXPECT_EQ(g.Take(), (Log{"AllocRecordBuffer", "AllocRecordBuffer", "InternalSetToRecord #8",
                           "GetRecord next eof", "InternalSetToRecord #4", "GetRecord prior ok #3",
                           "GetRecord prior ok #2"}));
  EXPECT_EQ(Id(g.ds), 8);
  EXPECT_EQ(g.link.ActiveRecord(), 6);
  // A second link with fewer rows does not shrink the ring; the larger one going does.
  GridLink small(g.ds);
  small.SetBufferCount(2);
  small.SetDataSource(&g.source);
  EXPECT_EQ(g.ds.BufferCount(), 7);
  g.link.SetDataSource(nullptr);
  EXPECT_EQ(g.ds.BufferCount(), 2);
  EXPECT_EQ(Id(g.ds), 8);
  EXPECT_EQ(small.RecordCount(), 2);
  EXPECT_EQ(small.ActiveRecord(), 1);
}

}  // namespace
