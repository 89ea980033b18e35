// Writes through a data set ordered by an index: edits, appends and deletions keep every tag of
// an NTX and a CDX file equal to a fresh build, and a grid keeps the record it posted current
// wherever the post moved it in the order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dataset/davevad_data_set.h"
#include "engine/handler/db_handler.h"
#include "engine/index/index_file.h"
#include "engine/index/index_tag.h"
#include "engine/index/ntx_index.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1251_literal.h"
#include "testing/data_sets.h"

namespace {

using dataset::TDavevadDataSet;
using namespace dataset::testing;

std::vector<int32_t> TagWalk(engine::GSobjIndexTag& tag) {
  std::vector<int32_t> records;
  tag.CacheReset(0);
  for (int32_t r = tag.CurrentKey().tag; r != 0; r = tag.KeyMove(-1)) records.push_back(r);
  tag.CacheRelease();
  return records;
}

class IndexWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    CopyCatalogue(dir_);
    CopyFixture(dir_, "base_naim.ntx", "base_naim.ntx");
    CopyFixture(dir_, "base_idx.cdx", "base_idx.cdx");
    Point(ds_, dir_, "base");
    ds_.SetIndexFiles({"base_naim.ntx", "base_idx.cdx"});
    grid_.SetDataSource(&source_);
    grid_.SetBufferCount(7);
  }
  std::string InFolder(const std::string& name) const { return dir_.path() + "/" + name; }

  // A name of 1 to 12 characters from a few letters, so that equal keys are common.
  std::string RandomName() {
    static const std::string letters = W("АБЯабяZz09 ");
    std::string name(1 + rng_() % 12, ' ');
    for (char& c : name) c = letters[rng_() % letters.size()];
    name[0] = letters[rng_() % 6];
    return name;
  }
  int32_t RandomLiveRecord() {
    for (;;) {
      const int32_t r = 1 + static_cast<int32_t>(rng_() % static_cast<uint32_t>(ds_.TableObject()->RecordCount()));
      ds_.SetRecNo(r);
      if (ds_.RecNo() == r && !ds_.TableObject()->IsRecordDeleted()) return r;
    }
  }
  // The grid's active row is `r`, and its neighbours lead back to it.
  void ExpectCurrent(int32_t r) {
    ASSERT_EQ(ds_.RecNo(), r);
    ASSERT_EQ(grid_.ActiveRecord() >= 0, true);
    if (ds_.MoveBy(-1) != 0) ds_.Next();
    ASSERT_EQ(ds_.RecNo(), r);
    if (ds_.MoveBy(1) != 0) ds_.Prior();
    ASSERT_EQ(ds_.RecNo(), r);
  }

  TempDir dir_;
  TDavevadDataSet ds_;
  db::TDataSource source_{&ds_};
  db::TDataLink grid_;
  std::mt19937 rng_{27};
};

TEST_F(IndexWrites, EditsAppendsAndDeletionsKeepEveryTagAsAFreshBuild) {
  ds_.SetIndexName("BASE_NAIM");
  ds_.Open();
  for (int step = 0; step < 400; ++step) {
    if (step == 200) ds_.SetIndexName("NAIM");
    const uint32_t kind = rng_() % 10;
    if (kind < 6) {
      const int32_t r = RandomLiveRecord();
      ds_.Edit();
      ds_.FieldByName("NAIM").SetAsString(RandomName());
      if (kind == 0) ds_.FieldByName("CENA").SetAsFloat(static_cast<double>(rng_() % 100000) / 100.0);
      if (kind == 1) ds_.FieldByName("STR").SetAsBoolean(!ds_.FieldByName("STR").AsBoolean());
      if (kind == 2) ds_.FieldByName("DETALI").SetAsBoolean(!ds_.FieldByName("DETALI").AsBoolean());
      ds_.Post();
      ExpectCurrent(r);
    } else if (kind < 9) {
      ds_.Append();
      ds_.FieldByName("NAIM").SetAsString(RandomName());
      ds_.FieldByName("ID_KATEG").SetAsInteger(static_cast<int32_t>(rng_() % 200));
      ds_.FieldByName("DETALI").SetAsBoolean(rng_() % 2 == 0);
      ds_.FieldByName("CENA").SetAsFloat(static_cast<double>(rng_() % 100000) / 100.0);
      ds_.Post();
      ExpectCurrent(ds_.TableObject()->RecordCount());
    } else {
      RandomLiveRecord();
      ds_.Delete();
    }
    if (HasFatalFailure()) return;
  }
  const std::vector<int32_t> shownByName = WalkForward(ds_);
  ds_.Close();

  engine::GSO_dBHandler table(InFolder("base.dbf"), "", true, true);
  ASSERT_EQ(table.OpenIndexFile(InFolder("base_naim.ntx")), 0);
  ASSERT_EQ(table.OpenIndexFile(InFolder("base_idx.cdx")), 0);
  // The NTX tag against a new file built over the table as it is now.
  {
    engine::GSobjNTXFile fresh(&table, InFolder("fresh.ntx"), true, false, true, true);
    ASSERT_TRUE(fresh.TagAdd("FRESH", "NAIM", "", true, false));
    EXPECT_EQ(TagWalk(*table.TagByNumber(1)), TagWalk(*fresh.Tag()));
  }
  // The CDX tags against a rebuild of a copy.
  std::filesystem::copy_file(InFolder("base_idx.cdx"), InFolder("rebuilt.cdx"));
  engine::GSO_dBHandler other(InFolder("base.dbf"), "", true, true);
  ASSERT_EQ(other.OpenIndexFile(InFolder("rebuilt.cdx")), 0);
  other.IndexFileSlot(1)->Reindex();
  const int32_t cdxTags = table.IndexFileSlot(2)->TagCount();
  ASSERT_EQ(cdxTags, 5);
  for (int32_t n = 1; n <= cdxTags; ++n) {
    engine::GSobjIndexTag& kept = *table.TagByNumber(1 + n);
    SCOPED_TRACE(kept.Name());
    std::vector<int32_t> want = TagWalk(*other.TagByNumber(n));
    std::vector<int32_t> got = TagWalk(kept);
    if (kept.Name() == "MAKERS") {  // written under another program's case rule
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
    }
    EXPECT_EQ(got, want);
    if (kept.Name() == "NAIM") {
      std::vector<int32_t> live;
      for (int32_t r : want) {
        table.GetRec(r);
        if (!table.IsRecordDeleted()) live.push_back(r);
      }
      EXPECT_EQ(shownByName, live);
    }
  }
}

TEST_F(IndexWrites, APostThatTakesTheRecordOutOfTheRangeShowsTheRangeFromItsStart) {
  ds_.SetIndexName("BASE_NAIM");
  ds_.Open();
  ds_.ApplyRange(W("Б"), W("В"));
  const std::vector<int32_t> range = WalkForward(ds_);
  ASSERT_GT(range.size(), 10u);
  ds_.First();
  ds_.MoveBy(3);
  ds_.Edit();
  ds_.FieldByName("NAIM").SetAsString(W("Яблоко"));
  ds_.Post();
  std::vector<int32_t> rest = range;
  rest.erase(rest.begin() + 3);
  EXPECT_EQ(ds_.RecNo(), rest[0]);
  EXPECT_EQ(WalkForward(ds_), rest);
  // Without the range it is reached again, and edited back it stays current.
  ds_.ApplyRange("", "");
  ds_.SetRecNo(range[3]);
  ds_.Edit();
  ds_.FieldByName("NAIM").SetAsString(W("Бабочка"));
  ds_.Post();
  ExpectCurrent(range[3]);
  ds_.ApplyRange(W("Б"), W("В"));
  rest.insert(rest.begin(), range[3]);  // "Бабочка" is the first name from "Б"
  EXPECT_EQ(WalkForward(ds_), rest);
}

}  // namespace
