// The in-memory data set's own search: Locate, Lookup and SetRecNo as a table data set gives
// them, which the framework's tests and the grids' tests rely on.
#include "platform/db/testing/mem_data_set.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace db;
using db::testing::MemDataSet;

// The order of the columns is the order of the values in each AddRow below.
std::vector<db::testing::Column> CatalogueColumns() {
  return {{"ID_STR", ftInteger}, {"ID_KATEG", ftInteger}, {"STR", ftBoolean},
          {"KATEG", ftBoolean},  {"NAIM", ftString, 30}};
}

// Record numbers follow the order of the rows, so "Valves" is 4 and "Hoses" is 5. Moving a row
// breaks the numbers the tests expect.
void FillCatalogue(MemDataSet& ds) {
  ds.AddRow({1, 0, true, false, "Works"});
  ds.AddRow({2, 0, true, false, "Factory"});
  ds.AddRow({1, 10, false, true, "Pumps"});
  ds.AddRow({1, 11, false, true, "Valves"});
  ds.AddRow({2, 20, false, true, "Hoses"});
  ds.AddRow({3, 0, true, false, "Empty maker"});
}

TEST(MemDataSetSearch, LocateAndLookupEntryPoints) {
  MemDataSet ds(CatalogueColumns());
  FillCatalogue(ds);
  ds.Open();
  int scrolls = 0;
  // Attached after Open, so the count covers just the moves the test makes itself.
  ds.AfterScroll = [&](TDataSet&) { ++scrolls; };
  // "val" matches "Valves" through the two options alone; the same search without them fails
  // below, and must leave both the record and the scroll count as they were.
  EXPECT_TRUE(ds.Locate("naim", "val", TLocateOptions{true, true}));
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_EQ(scrolls, 1);
  EXPECT_FALSE(ds.Locate("naim", "val", TLocateOptions{}));
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_EQ(scrolls, 1);
  // Both keys have to count: ID_STR 2 by itself would stop at "Factory", record 2.
  EXPECT_TRUE(ds.Locate("id_str;id_kateg", rtl::VarArrayOf({2, 20}), TLocateOptions{}));
  EXPECT_EQ(ds.FieldByName("naim").AsString(), "Hoses");

  // Several result fields come back as an array in the order they are named. The checks after it
  // show that Lookup, found or not, leaves the current record at "Hoses".
  const rtl::Variant both = ds.Lookup("ID_KATEG", 11, "NAIM;ID_STR");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both[0].AsString(), "Valves");
  EXPECT_EQ(both[1].AsInteger(), 1);
  EXPECT_TRUE(ds.Lookup("ID_KATEG", 99, "NAIM").IsNull());
  EXPECT_EQ(ds.FieldByName("naim").AsString(), "Hoses");
  EXPECT_EQ(ds.State(), dsBrowse);

  EXPECT_EQ(ds.FieldValues("naim").AsString(), "Hoses");
  // Blanks around the semicolon are not part of the field names.
  const rtl::Variant values = ds.FieldValues("id_str ; naim");
  EXPECT_EQ(values[0].AsInteger(), 2);
  EXPECT_EQ(values[1].AsString(), "Hoses");
}

TEST(MemDataSetSearch, SetRecNoGoesToAPhysicalRecord) {
  MemDataSet ds(CatalogueColumns());
  FillCatalogue(ds);
  ds.Open();
  int scrolls = 0;
  ds.AfterScroll = [&](TDataSet&) { ++scrolls; };
  ds.SetRecNo(5);
  EXPECT_EQ(ds.RecNo(), 5);
  EXPECT_EQ(ds.FieldByName("naim").AsString(), "Hoses");
  EXPECT_EQ(scrolls, 1);
}

}  // namespace
