// Compound index tags kept in step by the table handler's record writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/handler/db_handler.h"
#include "engine/index/cdx_index.h"
#include "testing/fixtures.h"
#include "testing/handlers.h"
#include "testing/perl_index.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::Fixture;

using testing::InDir;
using testing::TempDir;

std::vector<int32_t> Walk(GSobjIndexTag& tag) {
  std::vector<int32_t> records;
  tag.CacheReset(0);
  for (int32_t r = tag.CurrentKey().tag; r != 0; r = tag.KeyMove(-1)) records.push_back(r);
  tag.CacheRelease();
  return records;
}

TEST(CdxUpkeep, ThousandsOfWritesLeaveEveryTagAsItsRebuild) {
  TempDir dir;
  testing::WriteFile(InDir(dir, "base.dbf"), testing::ReadFile(Fixture("base.dbf")));
  testing::WriteFile(InDir(dir, "base.cdx"), testing::ReadFile(Fixture("base_idx.cdx")));
  testing::SlotHandler table(InDir(dir, "base.dbf"), "", true, false);
  GSobjCDXFile* file = table.OpenIndex<GSobjCDXFile>(InDir(dir, "base.cdx"), true, false, false, false);
  ASSERT_TRUE(file->IsOpen());
  const uint32_t counter = file->change_counter;
  ASSERT_TRUE(file->TagAdd("NEGATIVE", "CENA - 500", "", true, false));
  ASSERT_TRUE(file->TagAdd("DOWN", "NAIM", "", false, false));
  ASSERT_TRUE(file->TagAdd("KATEGU", "ID_KATEG", "", true, true));
  ASSERT_TRUE(file->TagAdd("PARTS", "NAIM", "DETALI .AND. CENA > 100", true, false));
  ASSERT_TRUE(file->TagAdd("LIVE", "ID_KATEG", ".NOT. DELETED()", false, false));
  std::mt19937 random(2025);
  int32_t writes = 0;
  for (int32_t step = 0; step < 4000; ++step) {
    const int32_t count = table.RecordCount();
    const uint32_t pick = static_cast<uint32_t>(random());
    const bool append = pick % 4 == 0;
    table.GetRec(append ? count : 1 + static_cast<int32_t>(pick / 4 % static_cast<uint32_t>(count)));
    if (!append && pick / 7 % 6 >= 4) {
      // A deletion mark or its recall; marking a marked record writes nothing.
      if (pick / 7 % 6 == 4) {
        if (!table.IsRecordDeleted()) ++writes;
        table.DeleteRecord();
      } else {
        table.UndeleteRecord();
        ++writes;
      }
      continue;
    }
    switch (pick / 7 % 4) {
      case 0: table.SetText("NAIM", "Z" + std::to_string(random() % 5000)); break;
      case 1: table.SetNumber("CENA", static_cast<double>(random() % 100000) / 100.0); break;
      case 2: table.SetLogical("DETALI", random() % 2 == 0); break;
      default: table.SetNumber("ID_KATEG", static_cast<double>(random() % 300)); break;
    }
    if (append) table.Append();
    else table.PutRec(table.RecordNumber());
    ++writes;
  }
  EXPECT_EQ(file->change_counter, counter + static_cast<uint32_t>(writes));
  std::vector<std::vector<int32_t>> before;
  for (int32_t i = 0; i < file->TagCount(); ++i) before.push_back(Walk(*file->TagAt(i)));
  // Perl reads the kept tags, the other writer's too, in the engine's order (a descending one
  // in stored order); where it garbles keys the record numbers still tell.
  for (int32_t i = 0; i < file->TagCount(); ++i) {
    const GSobjCDXTag* tag = file->TagAt(i);
    SCOPED_TRACE("Perl, " + tag->Name());
    std::vector<int32_t> stored = before[static_cast<std::size_t>(i)];
    if (!tag->ascending) std::reverse(stored.begin(), stored.end());
    EXPECT_EQ(testing::PerlWalk(dir.path(), InDir(dir, "base.cdx"), tag->Name(), tag->key_type == 'C' ? 'C' : 'N'),
              stored);
  }
  // The live tag holds exactly the records without a deletion mark.
  std::vector<int32_t> live = Walk(*file->Tag("LIVE"));
  std::sort(live.begin(), live.end());
  std::vector<int32_t> unmarked;
  for (int32_t r = 1; r <= table.RecordCount(); ++r) {
    table.GetRec(r);
    if (!table.IsRecordDeleted()) unmarked.push_back(r);
  }
  EXPECT_EQ(live, unmarked);
  EXPECT_LT(unmarked.size(), static_cast<std::size_t>(table.RecordCount()));
  file->Reindex();
  for (int32_t i = 0; i < file->TagCount(); ++i) {
    SCOPED_TRACE(file->TagAt(i)->Name());
    std::vector<int32_t> rebuilt = Walk(*file->TagAt(i));
    std::vector<int32_t> kept = before[static_cast<std::size_t>(i)];
    const std::string name = file->TagAt(i)->Name();
    // A unique tag keeps the record that first held a key, where a rebuild takes the lowest.
    if (name == "KATEGU") continue;
    if (name == "MAKERS") {
      // Another writer's case rule ordered it; rebuilt by ours, the same records remain.
      std::sort(rebuilt.begin(), rebuilt.end());
      std::sort(kept.begin(), kept.end());
    }
    std::size_t at = 0;
    while (at < rebuilt.size() && at < kept.size() && rebuilt[at] == kept[at]) ++at;
    EXPECT_EQ(rebuilt, kept) << "first difference at " << at << " of " << rebuilt.size() << "/" << kept.size();
  }
  // Written under another case rule, MAKERS still holds one entry per maker.
  std::vector<int32_t> makers = Walk(*file->Tag("MAKERS"));
  std::sort(makers.begin(), makers.end());
  EXPECT_EQ(std::adjacent_find(makers.begin(), makers.end()), makers.end());
}

}  // namespace
}  // namespace engine
