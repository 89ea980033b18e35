// A detail data set following its master on the catalogue: the parts of the current category at
// every move, the range kept while the master inserts or is empty, a fractional key under either
// decimal separator, and the link's refusals.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dataset/davevad_data_set.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/format_settings.h"
#include "testing/data_sets.h"

namespace {

using dataset::TDavevadDataSet;
using namespace dataset::testing;

const std::vector<int32_t> kDeleted = {26, 1278};

// Accepts the records whose logical field `flag` is true.
db::TDataSet::FilterEvent KindFilter(const char* flag) {
  // The filter keeps the pointer, not a copy of the text, so flag has to outlive the data set's
  // use of it; the string literals passed here do.
  return [flag](db::TDataSet& ds, bool& accept) { accept = ds.FieldByName(flag).AsBoolean(); };
}

// Two data sets on the same table in one folder, plus the catalogue's rows by record number, from
// which the tests work out what the detail should show without asking it.
class MasterDetail : public ::testing::Test {
 protected:
  void SetUp() override {
    CopyCatalogue(dir_);
    CopyFixture(dir_, "base_parts.ntx", "base_parts.ntx");
    CopyFixture(dir_, "base_idx.cdx", "base_idx.cdx");
    Point(master_, dir_, "base");
    Point(detail_, dir_, "base");
    for (const CatalogueRow& r : CatalogueRows()) rows_[r.recno] = r;
    ASSERT_EQ(rows_.size(), 6845u);
  }

  // Categories as the master, parts by BASE_PARTS as the detail on ID_KATEG.
  void LinkPartsToCategories() {
    master_.OnFilterRecord = KindFilter("KATEG");
    master_.SetFiltered(true);
    master_.Open();
    detail_.SetIndexFiles({"base_parts.ntx"});
    detail_.SetIndexName("BASE_PARTS");
    detail_.SetMasterSource(&masterSource_);
    detail_.SetMasterFields("ID_KATEG");
    // Opened last: the index file, tag, source and master fields are checked against each other at
    // this point, and the range is taken from the record the open master stands on.
    detail_.Open();
  }

  // The live parts of category k in the order of BASE_PARTS.
  std::vector<int32_t> PartsOf(int32_t k) const {
    std::vector<int32_t> parts;
    for (int32_t r : KeyDumpOrder("base_parts.ntx.keys", kDeleted))
      if (rows_.at(r).category_id == k) parts.push_back(r);
    return parts;
  }

  // Members are destroyed in reverse order: the sources before the data sets they point to, and
  // those before the folder.
  TempDir dir_;
  TDavevadDataSet master_;
  TDavevadDataSet detail_;
  db::TDataSource masterSource_{&master_};
  db::TDataSource detailSource_{&detail_};
  std::map<int32_t, CatalogueRow> rows_;
};

TEST_F(MasterDetail, EveryMoveOfTheCategoriesShowsExactlyTheirParts) {
  LinkPartsToCategories();
  std::map<int32_t, std::vector<int32_t>> want;
  for (int32_t r : KeyDumpOrder("base_parts.ntx.keys", kDeleted)) want[rows_.at(r).category_id].push_back(r);
  int categories = 0;
  for (master_.First(); !master_.Eof(); master_.Next()) {
    const int32_t k = master_.FieldByName("ID_KATEG").AsInteger();
    SCOPED_TRACE("category " + std::to_string(k));
    ++categories;
    // For a category with no parts want[k] creates an empty list, so the detail has to show
    // nothing rather than the parts of the category before.
    EXPECT_EQ(WalkForward(detail_), want[k]);
    EXPECT_EQ(detail_.IsEmpty(), want[k].empty());
  }
  EXPECT_EQ(categories, 185);
  EXPECT_TRUE(want[5].empty());
  // Backwards too, with the master's Last and Prior.
  master_.Last();
  master_.MoveBy(-40);
  EXPECT_EQ(WalkForward(detail_), want[master_.FieldByName("ID_KATEG").AsInteger()]);
}

TEST_F(MasterDetail, CategoryFiveShowsNoPart) {
  LinkPartsToCategories();
  ASSERT_TRUE(master_.Locate("ID_KATEG", rtl::Variant(int32_t{5}), {}));
  EXPECT_TRUE(detail_.IsEmpty());
  EXPECT_TRUE(detail_.Eof());
  EXPECT_TRUE(WalkForward(detail_).empty());
}

TEST_F(MasterDetail, TheDetailKeepsItsRangeWhileTheMasterInsertsOrIsEmpty) {
  LinkPartsToCategories();
  ASSERT_TRUE(master_.Locate("ID_KATEG", rtl::Variant(int32_t{2}), {}));
  const std::vector<int32_t> parts = PartsOf(2);
  ASSERT_FALSE(parts.empty());
  EXPECT_EQ(WalkForward(detail_), parts);

  master_.Insert();
  // The new row already holds category 1, yet the detail has to stay on category 2 until the
  // insert ends.
  master_.FieldByName("ID_KATEG").SetAsInteger(1);
  EXPECT_EQ(WalkForward(detail_), parts);
  master_.Cancel();
  // Cancel returns the master to a stored record, and the detail follows again; the expected
  // category is read from the master, not assumed.
  EXPECT_EQ(WalkForward(detail_), PartsOf(master_.FieldByName("ID_KATEG").AsInteger()));

  ASSERT_TRUE(master_.Locate("ID_KATEG", rtl::Variant(int32_t{2}), {}));
  master_.OnFilterRecord = [](db::TDataSet&, bool& accept) { accept = false; };
  master_.SetFiltered(true);
  ASSERT_TRUE(master_.IsEmpty());
  // With no master record there is no key to take, so the range of category 2 stays. That differs
  // from a category without parts, which empties the detail.
  EXPECT_EQ(WalkForward(detail_), parts);

  // A master that closes lifts the range: every part of the tag.
  master_.Close();
  EXPECT_EQ(WalkForward(detail_), KeyDumpOrder("base_parts.ntx.keys", kDeleted));
}

TEST_F(MasterDetail, ASourceThatClosesACircleIsRefused) {
  detail_.SetMasterSource(&masterSource_);
  struct Case {
    TDavevadDataSet* ds;
    db::TDataSource* source;
  };
  // The detail already follows the master. Linking the master to the detail's source closes a
  // circle of two, and linking the detail to its own source a circle of one.
  const Case cases[] = {{&master_, &detailSource_}, {&detail_, &detailSource_}};
  for (const Case& c : cases) {
    try {
      c.ds->SetMasterSource(c.source);
      ADD_FAILURE() << "linked";
    } catch (const db::EDatabaseError& e) {
      EXPECT_EQ(e.Message(), W("Циклические связи данных не разрешены"));
    }
  }
  EXPECT_EQ(master_.MasterSource(), nullptr);
  EXPECT_EQ(detail_.MasterSource(), &masterSource_);
}

TEST_F(MasterDetail, AKeyThatCannotTakeTheMasterFieldsIsRefusedAtOpen) {
  master_.Open();
  struct Case {
    const char* indexName;
    const char* masterFields;
    const char* message;
  };
  // The first case lists an index file but selects no tag, so no order can take the key. The
  // second gives three master fields to BASE_PARTS, whose key has two, ID_KATEG and NAIM.
  const Case cases[] = {
      {"", "ID_KATEG", "Master/Detail relation failed, no index open for base.DBF"},
      {"BASE_PARTS", "ID_KATEG;NAIM;CENA", "Master/Detail relation failed, field missmatch for base.DBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.masterFields);
    TDavevadDataSet detail;
    Point(detail, dir_, "base");
    detail.SetIndexFiles({"base_parts.ntx"});
    detail.SetIndexName(c.indexName);
    detail.SetMasterSource(&masterSource_);
    detail.SetMasterFields(c.masterFields);
    try {
      detail.Open();
      ADD_FAILURE() << "opened";
    } catch (const db::EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_FALSE(detail.Active());
  }
}

// The run-time library's decimal separator for the length of a scope.
class DecimalSeparator {
 public:
  // Saves the old character before the body changes it; the destructor puts it back even when a
  // failed ASSERT leaves the test early.
  explicit DecimalSeparator(char c) : saved_(rtl::Settings().DecimalSeparator) { rtl::Settings().DecimalSeparator = c; }
  ~DecimalSeparator() { rtl::Settings().DecimalSeparator = saved_; }

 private:
  char saved_;
};

TEST_F(MasterDetail, AFractionalKeyFollowsItsMasterUnderEitherDecimalSeparator) {
  // The parts of each price in the order of CENAD (CENA falling, FOR DETALI).
  std::map<std::string, std::vector<int32_t>> byPrice;
  for (int32_t r : KeyDumpOrder("base_idx.cdx.CENAD.keys", kDeleted)) byPrice[rows_.at(r).price].push_back(r);
  for (char separator : {',', '.'}) {
    SCOPED_TRACE(std::string("separator ") + separator);
    DecimalSeparator scope(separator);
    // Both are closed so that the pass opens them anew under its own separator.
    master_.Close();
    detail_.Close();
    master_.OnFilterRecord = KindFilter("DETALI");
    master_.SetFiltered(true);
    master_.Open();
    detail_.SetIndexFiles({"base_idx.cdx"});
    detail_.SetIndexName("CENAD");
    detail_.SetMasterSource(&masterSource_);
    detail_.SetMasterFields("CENA");
    detail_.Open();
    int checked = 0;
    // Steps of 3 shorten the run. More than 2000 checks, as asked below, means at least 2000 * 3 +
    // 1 = 6001 parts shown by the master.
    for (master_.First(); !master_.Eof(); master_.MoveBy(3)) {
      const std::string& price = rows_.at(master_.RecNo()).price;
      SCOPED_TRACE("record " + std::to_string(master_.RecNo()) + " price " + price);
      ASSERT_EQ(WalkForward(detail_), byPrice[price]);
      ++checked;
    }
    EXPECT_GT(checked, 2000);
  }
}

}  // namespace
