// Data sources and links: activity, the link's window of rows, painting by active record,
// and the master link of a detail data set.
#include "platform/db/data_link.h"

#include <gtest/gtest.h>

#include "platform/db/data_source.h"
#include "platform/db/field_data_link.h"
#include "platform/db/master_data_link.h"
#include "platform/db/testing/mem_data_set.h"

namespace {

using namespace db;
using db::testing::MemDataSet;

// Rows ID 1..n in groups of two (GRP 1, 1, 2, 2, ...).
struct Rows : MemDataSet {
  explicit Rows(int n) : MemDataSet({{"ID", ftInteger}, {"GRP", ftInteger}}) {
    for (int i = 1; i <= n; ++i) AddRow({i, (i + 1) / 2});
    logging = false;
  }
};

// What a grid does to paint: every row's ID through the link, the active record restored.
std::vector<int> Paint(TDataLink& link) {
  std::vector<int> ids;
  TDataSet& ds = *link.DataSet();
  const int saved = link.ActiveRecord();
  for (int row = 0; row < link.RecordCount(); ++row) {
    link.SetActiveRecord(row);
    ids.push_back(ds.FieldByName("ID").AsInteger());
  }
  link.SetActiveRecord(saved);
  return ids;
}

class CountingLink : public TDataLink {
 public:
  int active = 0, changed = 0, scrolled = 0, records = 0, editing = 0, updates = 0;
  int lastDistance = 0;

 protected:
  void ActiveChanged() override { ++active; }
  void DataSetChanged() override { ++changed; }
  void DataSetScrolled(int d) override {
    ++scrolled;
    lastDistance = d;
  }
  void RecordChanged(TField*) override { ++records; }
  void EditingChanged() override { ++editing; }
  void UpdateData() override { ++updates; }
};

TEST(DataLink, FollowsTheDataSetsStateAndEvents) {
  Rows ds(10);
  TDataSource source;
  int stateChanges = 0, dataChanges = 0;
  source.OnStateChange = [&](TDataSource&) { ++stateChanges; };
  source.OnDataChange = [&](TDataSource&, TField*) { ++dataChanges; };
  CountingLink link;
  link.SetDataSource(&source);
  EXPECT_FALSE(link.Active());
  source.SetDataSet(&ds);
  EXPECT_EQ(source.State(), dsInactive);
  ds.Open();
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(link.active, 1);
  EXPECT_EQ(stateChanges, 1);
  ds.Next();
  EXPECT_EQ(link.scrolled, 1);
  ds.Last();
  EXPECT_EQ(link.changed, 1);
  ds.Edit();
  EXPECT_TRUE(link.Editing());
  ds.FieldByName("ID").SetAsInteger(5);
  EXPECT_EQ(link.records, 2);  // the record at Edit, then the field
  ds.Post();
  EXPECT_EQ(link.updates, 1);  // controls store their values before the post
  EXPECT_FALSE(link.Editing());
  EXPECT_EQ(link.editing, 2);
  EXPECT_GT(dataChanges, 3);
  // Disabled controls hear nothing until enabled again, then one change.
  const int before = link.changed + link.scrolled;
  ds.DisableControls();
  ds.First();
  ds.Next();
  EXPECT_EQ(link.changed + link.scrolled, before);
  ds.EnableControls();
  EXPECT_EQ(link.changed + link.scrolled, before + 1);
  // A disabled source makes its links inactive; the data set's ring follows.
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  source.SetEnabled(true);
  ds.Close();
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(stateChanges, 6);  // browse, edit, browse, off, browse, inactive
}

TEST(DataLink, AGridPaintsItsRowsThroughTheActiveRecord) {
  Rows ds(10);
  TDataSource source(&ds);
  CountingLink grid;
  grid.SetBufferCount(4);
  grid.SetDataSource(&source);
  ds.Open();
  EXPECT_EQ(Paint(grid), (std::vector<int>{1, 2, 3, 4}));
  ds.MoveBy(5);  // to 6: the window scrolls to 3..6
  EXPECT_EQ(grid.lastDistance, 2);
  EXPECT_EQ(grid.ActiveRecord(), 3);
  EXPECT_EQ(Paint(grid), (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 6);
  ds.MoveBy(-3);  // inside the window: no scroll of rows
  EXPECT_EQ(grid.lastDistance, 0);
  EXPECT_EQ(grid.ActiveRecord(), 0);
  EXPECT_EQ(Paint(grid), (std::vector<int>{3, 4, 5, 6}));
  EXPECT_THROW(grid.SetActiveRecord(7), rtl::ERangeError);
  // A smaller second grid sees the rows around the active record only.
  CountingLink text;
  text.SetDataSource(&source);
  EXPECT_EQ(text.BufferCount(), 1);
  EXPECT_EQ(Paint(text), (std::vector<int>{3}));
  // The link's window can edit through its source.
  EXPECT_TRUE(text.Edit());
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Cancel();
  text.ReadOnly = true;
  EXPECT_FALSE(text.Edit());
}

TEST(DataLink, LinksOutliveOrLeaveTheirDataSetSafely) {
  auto ds = std::make_unique<Rows>(3);
  TDataSource source(ds.get());
  {
    CountingLink grid;
    grid.SetBufferCount(3);
    grid.SetDataSource(&source);
    ds->Open();
    EXPECT_EQ(grid.RecordCount(), 3);
  }  // the grid goes first: the ring shrinks back
  ds->First();
  ds.reset();  // the data set goes: the source forgets it
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_EQ(source.State(), dsInactive);
}

TEST(FieldDataLink, AFieldsTextFollowsItsRecord) {
  Rows ds(3);
  TDataSource source(&ds);
  TFieldDataLink text;
  std::vector<std::string> shown;
  text.OnDataChange = [&] { shown.push_back(text.Field() ? text.Field()->DisplayText() : "-"); };
  text.SetFieldName("id");
  text.SetDataSource(&source);
  EXPECT_EQ(text.Field(), nullptr);
  ds.Open();
  ASSERT_NE(text.Field(), nullptr);
  ds.Next();
  ds.Edit();
  ds.FieldByName("GRP").SetAsInteger(5);  // another field: nothing to show
  ds.FieldByName("ID").SetAsInteger(20);
  ds.Cancel();
  ds.Close();
  EXPECT_EQ(text.Field(), nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"1", "2", "2", "20", "2", "-"}));
}

TEST(MasterDataLink, TheDetailFollowsTheMastersRecord) {
  Rows master(6), detail(6);
  TDataSource masterSource(&master);
  TMasterDataLink link(&detail);
  std::vector<int> changes;
  int disables = 0;
  link.OnMasterChange = [&] { changes.push_back(master.FieldByName("GRP").AsInteger()); };
  link.OnMasterDisable = [&] { ++disables; };
  link.SetFieldNames("GRP");
  link.SetDataSource(&masterSource);
  detail.Open();
  master.Open();
  ASSERT_EQ(link.Fields().size(), 1u);
  EXPECT_EQ(link.Fields()[0], &master.FieldByName("grp"));
  EXPECT_EQ(changes, (std::vector<int>{1}));  // became active with fields
  master.Next();
  master.Next();
  EXPECT_EQ(changes, (std::vector<int>{1, 1, 2}));
  // A change of another field is no change of the master key.
  master.Edit();
  master.FieldByName("ID").SetAsInteger(30);
  EXPECT_EQ(changes.size(), 4u);  // the record change at Edit
  master.FieldByName("GRP").SetAsInteger(9);
  EXPECT_EQ(changes.size(), 5u);
  master.Cancel();
  // The master's browse check checks the detail too.
  detail.Edit();
  detail.FieldByName("ID").SetAsInteger(77);
  master.Next();
  EXPECT_EQ(detail.State(), dsBrowse);
  EXPECT_EQ(detail.Cell(1, "ID").AsInteger(), 77);
  master.Close();
  EXPECT_EQ(disables, 1);
  // Names that are no fields of the master fail when the link becomes active.
  link.SetFieldNames("NOPE");
  EXPECT_THROW(master.Open(), EDatabaseError);
  EXPECT_FALSE(master.Active());
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(link.RecordCount(), 0);
}

TEST(MasterDataLink, CircularMasterChainsAreSeen) {
  Rows a(1), b(1), c(1);
  TDataSource sa(&a), sb(&b);
  b.master = &sa;  // b follows a
  c.master = &sb;  // c follows b
  EXPECT_TRUE(sb.IsLinkedTo(&a));   // a as detail of b would close a circle
  EXPECT_TRUE(sb.IsLinkedTo(&b));
  EXPECT_FALSE(sa.IsLinkedTo(&c));  // c following a closes no circle
  a.master = &sb;                   // a circle already: every question ends, and says linked
  EXPECT_TRUE(sa.IsLinkedTo(&c));
}

}  // namespace
