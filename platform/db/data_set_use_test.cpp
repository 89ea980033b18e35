// Filters, linked views, lookup fields, searching, counting and misuse of a data set.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "platform/db/data_link.h"
#include "platform/db/data_set.h"
#include "platform/db/data_source.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/string_field.h"
#include "platform/db/testing/mem_data_set.h"
#include "platform/rtl/cp1251_literal.h"

namespace {

using namespace db;
using db::testing::MemDataSet;

// A catalogue as the client keeps it: makers, categories of a maker, parts of a category.
std::vector<db::testing::Column> CatalogueColumns() {
  return {{"ID_STR", ftInteger}, {"ID_KATEG", ftInteger}, {"STR", ftBoolean},
          {"KATEG", ftBoolean},  {"NAIM", ftString, 30}};
}

void FillCatalogue(MemDataSet& ds) {
  //          maker kateg  str    kateg  name
  ds.AddRow({1, 0, true, false, W("Завод")});
  ds.AddRow({2, 0, true, false, "Factory"});
  ds.AddRow({1, 10, false, true, "Pumps"});
  ds.AddRow({1, 11, false, true, "Valves"});
  ds.AddRow({2, 20, false, true, "Hoses"});
  ds.AddRow({3, 0, true, false, "Empty maker"});
}

class GridLink : public TDataLink {
 public:
  explicit GridLink(int rows) { SetBufferCount(rows); }
};

// The message of the framework's error that f raises.
template <class F>
std::string message(F&& f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return "no error";
}

std::vector<std::string> Names(MemDataSet& ds) {
  std::vector<std::string> out;
  ds.DisableControls();
  ds.First();
  while (!ds.Eof()) {
    out.push_back(ds.FieldByName("naim").AsString());
    ds.Next();
  }
  ds.EnableControls();
  return out;
}

TEST(DataSetFilter, TheEventReadsTheExaminedRecordInTheFilterState) {
  MemDataSet ds(CatalogueColumns());
  FillCatalogue(ds);
  ds.Open();
  std::vector<int> seen;
  bool stateOk = true;
  ds.OnFilterRecord = [&](TDataSet& d, bool& accept) {
    stateOk = stateOk && d.State() == dsFilter;
    seen.push_back(d.FieldByName("id_kateg").AsInteger());
    accept = d.FieldByName("kateg").AsBoolean();
  };
  ds.SetFiltered(true);
  EXPECT_TRUE(stateOk);
  EXPECT_EQ(ds.FieldByName("NAIM").AsString(), "Pumps");
  EXPECT_EQ(ds.State(), dsBrowse);
  // Every row the cursor passed was offered, with its own values, not the active record's.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(seen[2], 10);
  EXPECT_EQ(ds.RecNo(), 3);  // the physical row of the first shown record
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"Pumps", "Valves", "Hoses"}));
  EXPECT_EQ(ds.RecordCount(), 3);

  ds.SetFiltered(false);
  EXPECT_EQ(Names(ds).size(), 6u);
  seen.clear();
  ds.First();
  EXPECT_TRUE(seen.empty());  // not filtered: the event is never asked
}

// The client's linked views: a maker's after-scroll re-filters the categories.
TEST(DataSetFilter, OneDataSetsScrollRefiltersAnother) {
  MemDataSet makers(CatalogueColumns()), categories(CatalogueColumns());
  FillCatalogue(makers);
  FillCatalogue(categories);
  makers.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("str").AsBoolean(); };
  categories.OnFilterRecord = [&](TDataSet& d, bool& accept) {
    accept = d.FieldByName("kateg").AsBoolean() &&
             d.FieldByName("id_str").AsInteger() == makers.FieldByName("id_str").AsInteger();
  };
  int refilters = 0;
  makers.AfterScroll = [&](TDataSet&) {
    ++refilters;
    categories.SetFiltered(true);
  };
  TDataSource makerSource(&makers), categorySource(&categories);
  GridLink makerGrid(3), categoryGrid(3);
  makerGrid.SetDataSource(&makerSource);
  categoryGrid.SetDataSource(&categorySource);

  makers.Open();  // its after-scroll stores Filtered on the closed categories
  categories.Open();
  makers.SetFiltered(true);
  EXPECT_EQ(makers.FieldByName("naim").AsString(), W("Завод"));
  EXPECT_EQ(categoryGrid.RecordCount(), 2);
  EXPECT_EQ(categories.FieldByName("naim").AsString(), "Pumps");

  refilters = 0;
  makers.Next();
  EXPECT_EQ(refilters, 1);
  EXPECT_EQ(categoryGrid.RecordCount(), 1);
  EXPECT_EQ(categories.FieldByName("naim").AsString(), "Hoses");

  // A maker without categories leaves the view empty; its integer fields read as 0.
  makers.Next();
  EXPECT_TRUE(categories.IsEmpty());
  EXPECT_EQ(categoryGrid.RecordCount(), 0);
  EXPECT_EQ(categories.FieldByName("id_kateg").AsInteger(), 0);
  EXPECT_TRUE(categories.FieldByName("naim").IsNull());
}

// A parts view with a lookup field of the maker's name, as the search window shows it.
struct LookupSetup {
  LookupSetup() : makers(CatalogueColumns()), parts(CatalogueColumns()) {
    FillCatalogue(makers);
    for (int i = 0; i < 6; ++i) makers.AddRow({100 + i, 0, true, false, "Maker " + std::to_string(100 + i)});
    FillCatalogue(parts);
    makers.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("str").AsBoolean(); };
    makers.SetFiltered(true);
    auto& id = parts.AddField<TIntegerField>("ID_STR");
    (void)id;
    parts.AddField<TStringField>("NAIM", 30);
    auto& maker = parts.AddField<TStringField>("s");
    maker.SetFieldKind(fkLookup);
    maker.KeyFields = "ID_STR";
    maker.LookupDataSet = &makers;
    maker.LookupKeyFields = "ID_STR";
    maker.LookupResultField = "NAIM";
    makerSource.SetDataSet(&makers);
    makerGrid.SetDataSource(&makerSource);
  }
  MemDataSet makers, parts;
  TDataSource makerSource;
  GridLink makerGrid{2};
};

TEST(DataSetLookup, LookupFieldsComeFromTheOtherDataSetWithoutMovingEither) {
  LookupSetup s;
  s.makers.Open();
  s.makers.Next();  // on "Factory"
  int makerScrolls = 0;
  s.makers.AfterScroll = [&](TDataSet&) { ++makerScrolls; };
  const TBookmark before = s.makers.GetBookmark();
  s.parts.Open();
  // The default size of a string field is 20: a longer maker name is cut.
  EXPECT_EQ(s.parts.FieldByName("s").Size(), 20);
  EXPECT_EQ(s.parts.FieldByName("S").AsString(), W("Завод"));
  s.parts.Next();
  EXPECT_EQ(s.parts.FieldByName("s").AsString(), "Factory");
  s.parts.MoveBy(3);  // maker 2's category "Hoses"
  EXPECT_EQ(s.parts.FieldByName("naim").AsString(), "Hoses");
  EXPECT_EQ(s.parts.FieldByName("s").AsString(), "Factory");
  s.parts.Next();
  EXPECT_EQ(s.parts.FieldByName("s").AsString(), "Empty maker");
  EXPECT_EQ(s.parts.RecNo(), 6);
  // The lookup data set stayed where it was, with no scroll events.
  EXPECT_EQ(makerScrolls, 0);
  EXPECT_EQ(s.makers.CompareBookmarks(before.Data(), s.makers.GetBookmark().Data()), 0);
  EXPECT_EQ(s.makers.FieldByName("naim").AsString(), "Factory");
}

TEST(DataSetLookup, AKeyTheOtherDataSetFiltersOutGivesNoValue) {
  LookupSetup s;
  s.makers.Open();
  s.parts.Open();
  s.parts.MoveBy(2);  // a category record, maker 1: found
  EXPECT_EQ(s.parts.FieldByName("s").AsString(), W("Завод"));
  s.makers.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("id_str").AsInteger() != 1; };
  s.parts.First();
  EXPECT_TRUE(s.parts.FieldByName("s").IsNull());
  EXPECT_TRUE(s.parts.FieldByName("s").AsVariant().IsNull());
}

// After a lookup the lookup data set's cursor stands on its active record, not where the
// framework last left it; the next read past the buffers must not repeat a record.
TEST(DataSetLookup, ScrollingAfterALookupReadsTheRightNextRecord) {
  LookupSetup s;
  s.makers.Open();  // makers grid: two rows, cursor on the second
  s.parts.Open();   // every part read looks up in makers
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    seen.push_back(s.makers.FieldByName("naim").AsString());
    s.makers.Next();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{W("Завод"), "Factory", "Empty maker", "Maker 100", "Maker 101"}));
  // A counting walk leaves the cursor on the active record too.
  s.makers.First();
  EXPECT_EQ(s.makers.RecordCount(), 9);
  s.makers.Next();
  s.makers.Next();
  EXPECT_EQ(s.makers.FieldByName("naim").AsString(), "Empty maker");
}

// Remembered lookups: one search per key while neither data set changes its records, the
// Part's values all the same, and a fresh search once either is filtered, closed or reopened.
TEST(DataSetLookup, RememberedResultsLastUntilEitherDataSetChangesItsRecords) {
  LookupSetup s;
  s.parts.FieldByName("s").LookupCache = true;
  s.makers.Open();
  s.parts.Open();
  auto lookups = [&] { return std::count_if(s.makers.log.begin(), s.makers.log.end(),
                                            [](const std::string& e) { return e.rfind("Lookup", 0) == 0; }); };
  auto walk = [&] {
    std::vector<std::string> names;
    for (s.parts.First(); !s.parts.Eof(); s.parts.Next()) names.push_back(s.parts.FieldByName("s").AsString());
    return names;
  };
  const std::vector<std::string> first = walk();
  const auto searched = lookups();
  EXPECT_EQ(walk(), first);
  EXPECT_EQ(lookups(), searched);  // the same keys: nothing searched again
  // Filtered again under another event: the results follow it.
  s.makers.OnFilterRecord = [](TDataSet& d, bool& accept) {
    accept = d.FieldByName("str").AsBoolean() && d.FieldByName("id_str").AsInteger() != 1;
  };
  s.makers.SetFiltered(true);
  const std::vector<std::string> refiltered = walk();
  EXPECT_GT(lookups(), searched);
  ASSERT_EQ(refiltered.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i)
    EXPECT_EQ(refiltered[i], first[i] == W("Завод") ? "" : first[i]) << i;
  // The lookup data set closed: no value; opened again: searched again.
  s.makers.Close();
  s.parts.First();
  EXPECT_EQ(s.parts.FieldByName("s").AsString(), "");
  s.makers.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("str").AsBoolean(); };
  s.makers.Open();
  EXPECT_EQ(walk(), first);
  // Forgotten on request.
  const auto before = lookups();
  s.parts.FieldByName("s").RefreshLookupList();
  s.parts.First();
  EXPECT_EQ(lookups(), before + 1);
}

TEST(DataSetSearch, InsertAndAppendRecordStoreValuesInFieldOrder) {
  MemDataSet ds(CatalogueColumns());
  ds.Open();
  ds.AppendRecord({7, 70, false, true, "Belts"});
  ds.InsertRecord({8, rtl::Variant(), rtl::Variant::Null(), true, "Chains"});
  EXPECT_EQ(ds.RowCount(), 2);
  auto logged = [&](const char* entry) { return std::count(ds.log.begin(), ds.log.end(), entry); };
  EXPECT_EQ(logged("InternalAddRecord append"), 1);
  EXPECT_EQ(logged("InternalAddRecord insert"), 1);
  EXPECT_EQ(logged("InternalPost insert"), 0);
  EXPECT_EQ(ds.Cell(1, "NAIM").AsString(), "Belts");
  EXPECT_EQ(ds.Cell(2, "ID_STR").AsInteger(), 8);
  EXPECT_TRUE(ds.Cell(2, "ID_KATEG").IsNull());
  EXPECT_EQ(ds.State(), dsBrowse);
  // A value the field refuses cancels the new record.
  EXPECT_THROW(ds.AppendRecord({"not a number"}), EDatabaseError);
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.RowCount(), 2);
}

TEST(DataSetErrors, EveryMisuseGivesTheFrameworksError) {
  MemDataSet ds(CatalogueColumns());
  FillCatalogue(ds);
  const std::string closed(msg::DataSetClosed);
  EXPECT_EQ(closed, W("Не могу выполнить эту операцию для закрытого набора данных (dataset)"));
  // A closed data set.
  EXPECT_EQ(message([&] { ds.First(); }), closed);
  EXPECT_EQ(message([&] { ds.Next(); }), closed);
  EXPECT_EQ(message([&] { ds.Edit(); }), closed);
  EXPECT_EQ(message([&] { ds.Append(); }), closed);
  EXPECT_EQ(message([&] { ds.Delete(); }), closed);
  EXPECT_EQ(message([&] { ds.Refresh(); }), closed);
  EXPECT_EQ(message([&] { ds.RecordCount(); }), closed);
  EXPECT_EQ(message([&] { ds.RecNo(); }), closed);
  EXPECT_EQ(message([&] { ds.Locate("naim", "x", {}); }), closed);
  EXPECT_EQ(message([&] { ds.Lookup("naim", "x", "naim"); }), closed);
  EXPECT_EQ(message([&] { ds.GotoBookmark(TBookmark()); }), closed);
  EXPECT_EQ(message([&] { ds.Post(); }), std::string(msg::NotEditing));
  EXPECT_TRUE(ds.GetBookmark().Empty());

  ds.Open();
  // Post outside edit and insert; a field written in browse.
  EXPECT_EQ(message([&] { ds.Post(); }), std::string(msg::NotEditing));
  EXPECT_EQ(message([&] { ds.FieldByName("naim").SetAsString("x"); }), std::string(msg::NotEditing));
  // A setting that needs a closed data set.
  EXPECT_EQ(message([&] { ds.AddField<TStringField>("extra"); }), std::string(msg::DataSetOpen));
  // An unknown field name.
  EXPECT_EQ(message([&] { ds.FieldByName("nosuch"); }), W("Поле 'nosuch' не найдено"));
  EXPECT_EQ(ds.FindField("nosuch"), nullptr);
  EXPECT_THROW(ds.Fields(99), rtl::ERangeError);
  // Another data set's bookmark, and an empty one.
  MemDataSet other(CatalogueColumns());
  FillCatalogue(other);
  other.Open();
  other.Last();
  const TBookmark foreign = other.GetBookmark();
  EXPECT_EQ(message([&] { ds.GotoBookmark(foreign); }), std::string(msg::ForeignBookmark));
  EXPECT_EQ(message([&] { ds.GotoBookmark(TBookmark()); }), std::string(msg::RecordNotFound));
  EXPECT_EQ(ds.RecNo(), 1);
  // A read-only data set refuses changes; an empty one refuses delete.
  ds.readOnly = true;
  EXPECT_EQ(message([&] { ds.Edit(); }), std::string(msg::DataSetReadOnly));
  EXPECT_EQ(message([&] { ds.Delete(); }), std::string(msg::DataSetReadOnly));
  MemDataSet empty(CatalogueColumns());
  empty.Open();
  EXPECT_EQ(message([&] { empty.Delete(); }), std::string(msg::DataSetEmpty));
  EXPECT_EQ(ds.State(), dsBrowse);
}

// An event that closes its own data set ends the operation with the closed data set's error;
// nothing works on the freed buffers afterwards.
TEST(DataSetErrors, AnEventThatClosesItsDataSetEndsTheOperation) {
  const std::string closed(msg::DataSetClosed);
  struct Case {
    const char* name;
    TDataSet::Event MemDataSet::*event;
    std::function<void(MemDataSet&)> prepare, run;
  };
  const auto none = [](MemDataSet&) {};
  const auto edit = [](MemDataSet& d) {
    d.Edit();
    d.FieldByName("naim").SetAsString("x");
  };
  const Case cases[] = {
      {"First", &MemDataSet::BeforeScroll, none, [](MemDataSet& d) { d.First(); }},
      {"Last", &MemDataSet::BeforeScroll, none, [](MemDataSet& d) { d.Last(); }},
      {"GotoBookmark", &MemDataSet::BeforeScroll, none,
       [](MemDataSet& d) { d.GotoBookmark(d.GetBookmark()); }},
      {"Edit", &MemDataSet::BeforeEdit, none, [](MemDataSet& d) { d.Edit(); }},
      {"Insert", &MemDataSet::BeforeInsert, none, [](MemDataSet& d) { d.Insert(); }},
      {"Append", &MemDataSet::BeforeScroll, none, [](MemDataSet& d) { d.Append(); }},
      {"OnNewRecord", &MemDataSet::OnNewRecord, none, [](MemDataSet& d) { d.Insert(); }},
      {"Post", &MemDataSet::BeforePost, edit, [](MemDataSet& d) { d.Post(); }},
      {"Cancel", &MemDataSet::BeforeCancel, edit, [](MemDataSet& d) { d.Cancel(); }},
      {"Delete", &MemDataSet::BeforeDelete, none, [](MemDataSet& d) { d.Delete(); }},
      {"AppendRecord", &MemDataSet::BeforePost, none,
       [](MemDataSet& d) { d.AppendRecord({9, 90, false, true, "Belts"}); }},
  };
  for (const Case& c : cases) {
    MemDataSet ds(CatalogueColumns());
    FillCatalogue(ds);
    TDataSource source(&ds);
    GridLink grid(3);
    grid.SetDataSource(&source);
    ds.Open();
    ds.Next();
    c.prepare(ds);
    ds.*c.event = [](TDataSet& d) { d.Close(); };
    EXPECT_EQ(message([&] { c.run(ds); }), closed) << c.name;
    EXPECT_FALSE(ds.Active()) << c.name;
    EXPECT_EQ(ds.State(), dsInactive) << c.name;
    EXPECT_FALSE(grid.Active()) << c.name;
    EXPECT_EQ(ds.RowCount(), 6) << c.name;
    EXPECT_FALSE(ds.RowDeleted(2)) << c.name;
    // It opens again as before.
    ds.*c.event = nullptr;
    ds.Open();
    EXPECT_EQ(ds.FieldByName("naim").AsString(), W("Завод")) << c.name;
  }
}

TEST(DataSetErrors, ErrorEventsSeeDatabaseErrorsAndChooseFailAbortOrRetry) {
  MemDataSet ds(CatalogueColumns());
  FillCatalogue(ds);
  ds.Open();
  int asked = 0;
  TDataAction answer = daFail;
  ds.OnEditError = [&](TDataSet&, EDatabaseError& e, TDataAction& action) {
    ++asked;
    EXPECT_EQ(e.Message(), "Record is locked by another user");
    action = answer;
    if (answer == daRetry) ds.editLocked = false;  // the other user let go
  };
  ds.editLocked = true;
  EXPECT_THROW(ds.Edit(), EDatabaseError);
  EXPECT_EQ(ds.State(), dsBrowse);
  answer = daAbort;
  EXPECT_THROW(ds.Edit(), rtl::EAbort);
  answer = daRetry;
  ds.Edit();
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_EQ(asked, 3);

  ds.FieldByName("naim").SetAsString("x");
  ds.failNextPost = true;
  ds.OnPostError = [](TDataSet&, EDatabaseError&, TDataAction& action) { action = daRetry; };
  ds.Post();
  EXPECT_EQ(ds.Cell(1, "NAIM").AsString(), "x");
  EXPECT_EQ(ds.State(), dsBrowse);

  // A refused delete: the event sees it, the record stays.
  int deleteAsked = 0;
  ds.OnDeleteError = [&](TDataSet&, EDatabaseError& e, TDataAction& action) {
    ++deleteAsked;
    EXPECT_EQ(e.Message(), "Cannot delete the record");
    action = daFail;
  };
  ds.failNextDelete = true;
  EXPECT_THROW(ds.Delete(), EDatabaseError);
  EXPECT_EQ(deleteAsked, 1);
  EXPECT_FALSE(ds.RowDeleted(1));
  EXPECT_EQ(ds.State(), dsBrowse);
  ds.Delete();
  EXPECT_TRUE(ds.RowDeleted(1));

  // Errors of other layers raised inside the operation pass the error event unchanged.
  asked = 0;
  answer = daRetry;
  ds.foreignErrorOnEdit = true;
  EXPECT_THROW(ds.Edit(), rtl::EConvertError);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(ds.State(), dsBrowse);
}

// A lookup field whose lookup comes back to a data set already looking up is refused, never a
// recursion without end.
TEST(DataSetLookup, CircularLookupsAreRefused) {
  const std::string circular(msg::CircularDataLink);
  MemDataSet self(CatalogueColumns());
  FillCatalogue(self);
  self.AddField<TIntegerField>("ID_STR");
  auto& own = self.AddField<TStringField>("s");
  own.SetFieldKind(fkLookup);
  own.KeyFields = own.LookupKeyFields = "ID_STR";
  own.LookupResultField = "NAIM";
  own.LookupDataSet = &self;
  EXPECT_EQ(message([&] { self.Open(); }), circular);
  EXPECT_FALSE(self.Active());

  // Two data sets whose lookup fields read each other.
  MemDataSet a(CatalogueColumns()), b(CatalogueColumns());
  FillCatalogue(a);
  FillCatalogue(b);
  for (MemDataSet* ds : {&a, &b}) {
    ds->AddField<TIntegerField>("ID_STR");
    ds->AddField<TStringField>("NAIM", 30);
    auto& other = ds->AddField<TStringField>("other");
    other.SetFieldKind(fkLookup);
    other.KeyFields = other.LookupKeyFields = "ID_STR";
    other.LookupResultField = "other";
    other.LookupDataSet = ds == &a ? &b : &a;
  }
  b.Open();  // a is closed: b's lookups give nothing
  EXPECT_TRUE(b.FieldByName("other").IsNull());
  EXPECT_EQ(message([&] { a.Open(); }), circular);
  EXPECT_FALSE(a.Active());
  EXPECT_EQ(b.State(), dsBrowse);
  EXPECT_EQ(b.FieldByName("naim").AsString(), W("Завод"));
}

}  // namespace
