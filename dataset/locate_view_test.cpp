// Locate and Lookup through the data set find what a walk of the same view shows: with the read
// cache on and off, deleted records seen or hidden, and a filter event on or off.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dataset/davevad_data_set.h"
#include "testing/data_sets.h"

namespace {

using dataset::TDavevadDataSet;
using namespace dataset::testing;

struct Row {
  int recno;
  std::string name;
  int category;
};

// The first row of `rows` that `holds` takes; 0 when none.
template <typename Holds>
int FirstRow(const std::vector<Row>& rows, Holds holds) {
  for (const Row& r : rows)
    if (holds(r)) return r.recno;
  return 0;
}

TEST(LocateViewTest, LocateAndLookupFindTheFirstRowTheWalkShows) {
  TempDir dir;
  CopyCatalogue(dir);
  // The names searched: every 53rd record's and the deleted records', taken from every record.
  std::vector<Row> searched;
  {
    TDavevadDataSet live, all;
    Point(live, dir, "base");
    live.Open();
    const std::vector<int32_t> shown = WalkForward(live);
    Point(all, dir, "base");
    all.SetUseDeleted(true);
    all.Open();
    for (all.First(); !all.Eof(); all.Next()) {
      const bool deleted = !std::binary_search(shown.begin(), shown.end(), all.RecNo());
      if (all.RecNo() % 53 == 1 || deleted)
        searched.push_back({all.RecNo(), all.FieldByName("NAIM").AsString(), all.FieldByName("ID_KATEG").AsInteger()});
    }
    ASSERT_EQ(searched.size(), 6843u / 53 + 1 + 2);
  }
  db::TLocateOptions partial;
  partial.partialKey = true;
  for (bool cache : {true, false}) {
    for (bool use_deleted : {true, false}) {
      for (bool filtered : {false, true}) {
        SCOPED_TRACE(std::string(cache ? "cache" : "no cache") + (use_deleted ? ", deleted seen" : "") +
                     (filtered ? ", parts only" : ""));
        TDavevadDataSet ds;
        Point(ds, dir, "base");
        ds.SetReadCache(cache);
        ds.SetUseDeleted(use_deleted);
        ds.OnFilterRecord = [](db::TDataSet& d, bool& accept) { accept = d.FieldByName("DETALI").AsBoolean(); };
        ds.SetFiltered(filtered);
        ds.Open();
        std::vector<Row> rows;
        for (ds.First(); !ds.Eof(); ds.Next())
          rows.push_back({ds.RecNo(), ds.FieldByName("NAIM").AsString(), ds.FieldByName("ID_KATEG").AsInteger()});
        ASSERT_GT(rows.size(), 100u);
        ds.First();
        int hidden = 0;
        for (const Row& r : searched) {
          SCOPED_TRACE(r.recno);
          const int at = ds.RecNo();
          const int named = FirstRow(rows, [&](const Row& o) { return o.name == r.name; });
          EXPECT_EQ(ds.Locate("NAIM", rtl::Variant(r.name), {}), named != 0);
          EXPECT_EQ(ds.RecNo(), named != 0 ? named : at);
          EXPECT_EQ(ds.Lookup("ID_KATEG;NAIM", rtl::VarArrayOf({r.category, r.name}), "NAIM").IsNull(),
                    FirstRow(rows, [&](const Row& o) { return o.name == r.name && o.category == r.category; }) == 0);
          hidden += named == 0;
          const std::string prefix = r.name.substr(0, 4);
          const int prefixed = FirstRow(rows, [&](const Row& o) { return o.name.rfind(prefix, 0) == 0; });
          EXPECT_EQ(ds.Locate("NAIM", rtl::Variant(prefix), partial), prefixed != 0);
          if (prefixed != 0) {
            EXPECT_EQ(ds.RecNo(), prefixed);
          }
          const int category = FirstRow(rows, [&](const Row& o) { return o.category == r.category; });
          EXPECT_EQ(ds.Locate("ID_KATEG", rtl::Variant(r.category), {}), category != 0);
          if (category != 0) {
            EXPECT_EQ(ds.RecNo(), category);
          }
        }
        // The view hides some of the names searched: the deleted parts', and the makers' and
        // categories' names when only parts show.
        EXPECT_EQ(hidden > 0, !use_deleted || filtered);
        EXPECT_FALSE(ds.Locate("NAIM", rtl::Variant("held by no name"), {}));
        EXPECT_TRUE(ds.Lookup("NAIM", rtl::Variant("held by no name"), "ID_STR").IsNull());
      }
    }
  }
}

}  // namespace
