// Filters through the data set on a copy of the catalogue: the client's three linked views,
// re-filtering, filter expressions, Locate and Lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "dataset/davevad_data_set.h"
#include "engine/files/engine_exceptions.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/string_field.h"
#include "testing/data_sets.h"

namespace {

using dataset::TDavevadDataSet;
using namespace dataset::testing;

int CountRows(TDavevadDataSet& ds) {
  int n = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) ++n;
  ds.First();
  return n;
}

std::string Name(TDavevadDataSet& ds) { return ds.FieldByName("NAIM").AsString(); }

// The main window's three views: makers; the categories of the current maker; the parts of the
// current category. A move in one view filters the next again.
class ClientRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CopyCatalogue(dir_);
    for (TDavevadDataSet* ds : {&makers_, &categories_, &parts_}) {
      Point(*ds, dir_, "base");
      ds->SetReadCache(true);
    }
    makers_.OnFilterRecord = [](db::TDataSet& ds, bool& accept) { accept = ds.FieldByName("STR").AsBoolean(); };
    categories_.OnFilterRecord = [this](db::TDataSet& ds, bool& accept) {
      ++asked_;
      accept = ds.FieldByName("KATEG").AsBoolean() &&
               ds.FieldByName("ID_STR").AsInteger() == makers_.FieldByName("ID_STR").AsInteger();
    };
    parts_.OnFilterRecord = [this](db::TDataSet& ds, bool& accept) {
      accept = ds.FieldByName("DETALI").AsBoolean() &&
               ds.FieldByName("ID_KATEG").AsInteger() == categories_.FieldByName("ID_KATEG").AsInteger();
    };
    makers_.AfterScroll = [this](db::TDataSet&) { categories_.SetFiltered(true); };
    categories_.AfterScroll = [this](db::TDataSet&) { parts_.SetFiltered(true); };
  }
  void OpenAll() {
    for (TDavevadDataSet* ds : {&makers_, &categories_, &parts_}) ds->SetFiltered(true);
    for (TDavevadDataSet* ds : {&makers_, &categories_, &parts_}) ds->Open();
  }

  TempDir dir_;
  TDavevadDataSet makers_, categories_, parts_;
  int asked_ = 0;
};

TEST_F(ClientRoadTest, LinkedViewsFollowTheCurrentMakerAndCategory) {
  OpenAll();
  // Filtered before they opened: the first rows are already filtered.
  EXPECT_EQ(Name(makers_), W("Автомаш"));
  EXPECT_EQ(Name(categories_), W("Тормозная система"));
  EXPECT_EQ(parts_.FieldByName("ID_KATEG").AsInteger(), 1);
  EXPECT_EQ(CountRows(parts_), 25);
  EXPECT_EQ(CountRows(categories_), 8);
  EXPECT_EQ(CountRows(makers_), 20);

  makers_.Next();
  EXPECT_EQ(Name(makers_), W("Мотозапчасть"));
  EXPECT_EQ(Name(categories_), W("Подвеска"));
  EXPECT_EQ(CountRows(parts_), 45);
  EXPECT_EQ(CountRows(categories_), 12);

  makers_.Last();
  EXPECT_EQ(Name(makers_), W("Байкалдеталь"));
  EXPECT_TRUE(categories_.IsEmpty());
  EXPECT_TRUE(parts_.IsEmpty());
  EXPECT_TRUE(HandlerHasItsOwnBuffer(categories_));
}

TEST_F(ClientRoadTest, SettingFilteredAgainAsksTheEventAnew) {
  OpenAll();
  int scrolls = 0;
  categories_.AfterScroll = [&](db::TDataSet&) { ++scrolls; };
  asked_ = 0;
  categories_.SetFiltered(true);
  EXPECT_GT(asked_, 0);
  EXPECT_EQ(scrolls, 1);
  // Switching it off and on: the move to the first record happens twice.
  categories_.SetFiltered(false);
  EXPECT_EQ(Name(categories_), W("Автомаш"));  // every record shows
  scrolls = 0;
  asked_ = 0;
  categories_.SetFiltered(true);
  EXPECT_EQ(scrolls, 2);
  EXPECT_EQ(Name(categories_), W("Тормозная система"));
  // With Filtered off the event is never asked.
  categories_.SetFiltered(false);
  asked_ = 0;
  EXPECT_EQ(CountRows(categories_), 6843);
  EXPECT_EQ(asked_, 0);
}

TEST_F(ClientRoadTest, TheEventReadsTheExaminedRecord) {
  std::vector<int> seen;
  categories_.OnFilterRecord = [&](db::TDataSet& ds, bool& accept) {
    seen.push_back(ds.FieldByName("ID_KATEG").AsInteger());
    accept = ds.FieldByName("KATEG").AsBoolean() && ds.FieldByName("ID_KATEG").AsInteger() == 9;
  };
  categories_.SetFiltered(true);
  categories_.Open();
  EXPECT_EQ(categories_.RecNo(), 231);
  EXPECT_EQ(Name(categories_), W("Подвеска"));
  EXPECT_EQ(CountRows(categories_), 1);
  // Every candidate was asked about with its own values, not the current record's.
  EXPECT_GT(seen.size(), 6000u);
  EXPECT_NE(std::find(seen.begin(), seen.end(), 185), seen.end());
}

TEST_F(ClientRoadTest, WithNoEventAndNoFilterEveryRecordShows) {
  makers_.OnFilterRecord = nullptr;
  makers_.AfterScroll = nullptr;
  makers_.SetFiltered(true);
  makers_.Open();
  EXPECT_EQ(CountRows(makers_), 6843);
}

// --- filter expressions ---

TEST_F(ClientRoadTest, AFilterExpressionAloneOrWithTheEvent) {
  parts_.OnFilterRecord = nullptr;
  parts_.SetFilterText("DETALI .AND. ID_KATEG = 1");
  parts_.SetFiltered(true);
  parts_.Open();
  EXPECT_EQ(CountRows(parts_), 25);
  EXPECT_FALSE(parts_.IsSequenced());
  // With an event that takes every other part as well.
  int n = 0;
  parts_.OnFilterRecord = [&](db::TDataSet&, bool& accept) { accept = ++n % 2 == 1; };
  parts_.SetFiltered(true);
  EXPECT_LT(CountRows(parts_), 25);
  parts_.OnFilterRecord = nullptr;
  parts_.SetFiltered(false);
  EXPECT_TRUE(parts_.IsSequenced());
  EXPECT_EQ(CountRows(parts_), 6843);
}

TEST_F(ClientRoadTest, ARefusedExpressionKeepsTheOldFilter) {
  parts_.OnFilterRecord = nullptr;
  parts_.SetFilterText("DETALI .AND. ID_KATEG = 1");
  parts_.SetFiltered(true);
  parts_.Open();
  try {
    parts_.SetFilterText("ID_KATEG + 1");
    ADD_FAILURE() << "taken";
  } catch (const engine::EDavevadError& e) {
    EXPECT_EQ(e.Message(), "Filter expression must return boolean result");
  }
  EXPECT_EQ(parts_.Filter(), "DETALI .AND. ID_KATEG = 1");
  EXPECT_THROW(parts_.SetFilterText("ID_KATEG = = 1"), engine::EDavevadExpression);
  EXPECT_EQ(parts_.Filter(), "DETALI .AND. ID_KATEG = 1");
  EXPECT_EQ(CountRows(parts_), 25);
}

TEST_F(ClientRoadTest, TheCaseOptionOfAFilterExpression) {
  // Latin text only: how DOS letters fold is the index formats' decision. 855 names end in
  // "Sport".
  parts_.OnFilterRecord = nullptr;
  parts_.SetFilterText("RIGHT(TRIM(NAIM), 5) = \"SPORT\"");
  parts_.SetFiltered(true);
  parts_.Open();
  EXPECT_EQ(CountRows(parts_), 0);
  db::TFilterOptions blind;
  blind.caseInsensitive = true;
  parts_.SetFilterOptions(blind);
  EXPECT_EQ(CountRows(parts_), 855);
  EXPECT_TRUE(parts_.FilterOptions().caseInsensitive);
}

// --- Locate and Lookup ---

TEST_F(ClientRoadTest, LocateFindsByValueWithTheOptions) {
  makers_.OnFilterRecord = nullptr;
  makers_.AfterScroll = nullptr;
  makers_.Open();
  db::TLocateOptions partial;
  partial.partialKey = true;
  EXPECT_TRUE(makers_.Locate("NAIM", rtl::Variant(W("Колодки тормозные")), partial));
  EXPECT_EQ(makers_.RecNo(), 10);
  EXPECT_FALSE(makers_.Locate("NAIM", rtl::Variant(W("Колодки тормозные")), {}));
  EXPECT_EQ(makers_.RecNo(), 10);
  EXPECT_TRUE(makers_.Locate("ID_STR;ID_KATEG;DETALI", rtl::VarArrayOf({2, 9, false}), {}));
  EXPECT_EQ(Name(makers_), W("Подвеска"));
  db::TLocateOptions blind;
  blind.caseInsensitive = true;
  blind.partialKey = true;
  EXPECT_FALSE(makers_.Locate("NAIM", rtl::Variant("kolodki"), blind));
  EXPECT_TRUE(HandlerHasItsOwnBuffer(makers_));
}

TEST_F(ClientRoadTest, LocateAndLookupSeeOnlyWhatTheFilterLetsThrough) {
  OpenAll();
  int scrolls = 0;
  categories_.AfterScroll = [&](db::TDataSet&) { ++scrolls; };
  categories_.Next();
  scrolls = 0;
  const int at = categories_.RecNo();
  // Category 9 is one of another maker: hidden here.
  EXPECT_FALSE(categories_.Locate("ID_KATEG", rtl::Variant(9), {}));
  EXPECT_TRUE(categories_.Lookup("ID_KATEG", rtl::Variant(9), "NAIM").IsNull());
  EXPECT_EQ(categories_.Lookup("ID_KATEG", rtl::Variant(1), "NAIM").AsString(), W("Тормозная система"));
  EXPECT_EQ(categories_.RecNo(), at);
  EXPECT_EQ(scrolls, 0);
  // After a lookup the next rows follow from where the data set stands.
  std::vector<int> after;
  for (categories_.Next(); !categories_.Eof(); categories_.Next()) after.push_back(categories_.RecNo());
  EXPECT_EQ(after.size(), 6u);
  EXPECT_GT(after.front(), at);
}

TEST_F(ClientRoadTest, LocateAndLookupNeedAnOpenDataSet) {
  EXPECT_THROW(makers_.Locate("NAIM", rtl::Variant("x"), {}), db::EDatabaseError);
  EXPECT_THROW(makers_.Lookup("NAIM", rtl::Variant("x"), "ID_STR"), db::EDatabaseError);
}

// The stored text of a name, searched for a text as stored, finds what a search of its AsString
// finds: in the filter state (the record examined) and on the current record, for a field cut
// shorter than the table's and with the translation off.
TEST_F(ClientRoadTest, AStoredTextHoldsWhatItsAsStringHolds) {
  const std::string texts[] = {W("ГБЦ"), W("Колодки"), "Lux", "LUX", W("а"), "-", W("ё")};
  TDavevadDataSet shortNames;
  Point(shortNames, dir_, "base");
  shortNames.AddField<db::TStringField>("NAIM", 10);
  shortNames.AddField<db::TIntegerField>("ID_STR");
  for (TDavevadDataSet* ds : {&parts_, &shortNames}) {
    for (bool translated : {true, false}) {
      SCOPED_TRACE(std::string(ds == &parts_ ? "table's size" : "10 characters") +
                   (translated ? "" : ", untranslated"));
      ds->TranslateASCII = translated;
      ds->Open();
      db::TField& name = ds->FieldByName("NAIM");
      EXPECT_TRUE(ds->StoredText(ds->FieldByName("ID_STR")).empty()) << "not a string field";
      int examined = 0, differing = 0, found = 0;
      ds->OnFilterRecord = [&](db::TDataSet&, bool& accept) {
        ++examined;
        const std::string shown = name.AsString();
        if (ds->StoredText(name) != ds->TableText(name, shown)) ++differing;
        for (const std::string& text : texts) {
          const bool holds = shown.find(text) != std::string::npos;
          found += holds;
          if (holds != (ds->StoredText(name).find(ds->TableText(name, text)) != std::string_view::npos)) ++differing;
        }
        accept = true;
      };
      ds->SetFiltered(true);
      CountRows(*ds);
      EXPECT_EQ(differing, 0);
      EXPECT_GT(examined, 6000);
      EXPECT_GT(found, 100);
      ds->OnFilterRecord = nullptr;
      ds->SetFiltered(false);
      for (ds->First(); !ds->Eof(); ds->Next()) {
        if (ds->StoredText(name) != ds->TableText(name, name.AsString())) ++differing;
      }
      EXPECT_EQ(differing, 0) << "on the current record";
      EXPECT_EQ(ds->TableText(name, W("ГБЦ")) == W("ГБЦ"), !translated);
      ds->Close();
    }
  }
}

}  // namespace
