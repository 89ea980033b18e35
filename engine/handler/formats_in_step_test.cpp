// An NTX, an NDX, an MDX and a CDX file open on one table at once, kept in step by the handler's
// writes: after random changes and appends every tag walks as a fresh build of it does, and
// after each write `OutOfView` says whether the record left the master order (a FOR condition
// that no longer holds, a key that left the range).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/handler/db_handler.h"
#include "engine/index/cdx_index.h"
#include "engine/index/index_tag.h"
#include "engine/index/mdx_index.h"
#include "engine/index/ndx_index.h"
#include "engine/index/ntx_index.h"
#include "testing/handlers.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::InDir;
using testing::NewIndexFile;
using testing::TempDir;
using testing::TestRecord;
using Numbers = std::vector<int32_t>;

struct TagDef {
  const char* file;  // its extension names the kind
  const char* tag;
  const char* key;
  const char* for_text;
  bool ascending;
};

const TagDef kTags[] = {
    {"a_name.ntx", "A_NAME", "NAME", "", true},
    {"b_qty.ndx", "B_QTY", "QTY", "", true},
    {"c.mdx", "MNAME", "NAME+STR(QTY,6)", "", true},
    {"c.mdx", "MFLAG", "NAME", "FLAG", true},
    {"d.cdx", "CQTY", "QTY", "", false},
    {"d.cdx", "CUPPER", "UPPER(NAME)", "FLAG", true},
};

// Writes `names` as the table t.dbf of one NAME field `width` bytes wide, builds the tag `tag` on
// NAME into `file` and gives the table opened with that file, the tag its master; null when the
// build or the opening failed.
std::unique_ptr<GSO_dBHandler> NamesWithTag(const TempDir& dir, const std::vector<std::string>& names, int32_t width,
                                            const std::string& file, const char* tag, bool ascending) {
  std::vector<TestRecord> records;
  for (const std::string& name : names) records.push_back({{name}});
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', width}}, records);
  {
    GSO_dBHandler table(InDir(dir, "t.dbf"), "", true, false);
    if (!NewIndexFile(&table, InDir(dir, file))->TagAdd(tag, "NAME", "", ascending, false)) return nullptr;
  }
  auto table = std::make_unique<GSO_dBHandler>(InDir(dir, "t.dbf"), "", true, false);
  if (table->OpenIndexList(file, tag) != 0) return nullptr;
  return table;
}

// Builds every tag of the table into files of `folder`; the files stay open while kept.
std::vector<std::unique_ptr<GSobjIndexFile>> BuildAll(GSO_dBaseFld* table, const std::string& folder) {
  std::vector<std::unique_ptr<GSobjIndexFile>> files;
  std::vector<std::string> made;
  for (const TagDef& t : kTags) {
    const auto at = std::find(made.begin(), made.end(), t.file);
    if (at == made.end()) {
      files.push_back(NewIndexFile(table, folder + "/" + t.file));
      made.push_back(t.file);
    }
    GSobjIndexFile& file = *files[static_cast<std::size_t>(std::find(made.begin(), made.end(), t.file) - made.begin())];
    EXPECT_TRUE(file.TagAdd(t.tag, t.key, t.for_text, t.ascending, false)) << t.tag;
  }
  return files;
}

// The records of a tag in its order, read by the tag alone, with their keys.
std::vector<std::pair<std::string, int32_t>> WalkTag(GSobjIndexTag& tag) {
  std::vector<std::pair<std::string, int32_t>> out;
  tag.CacheReset(0);
  for (int32_t r = tag.CurrentKey().tag; r != 0; r = tag.KeyMove(-1)) out.emplace_back(tag.CurrentKey().View(), r);
  return out;
}

Numbers RecordsOf(const std::vector<std::pair<std::string, int32_t>>& walk) {
  Numbers out;
  for (const auto& entry : walk) out.push_back(entry.second);
  return out;
}

// NDX and MDX files keep no order among equal keys (a new one may go anywhere among them): the
// walk with each run of equal keys in record order.
Numbers EqualKeysByRecord(std::vector<std::pair<std::string, int32_t>> walk) {
  for (auto run = walk.begin(); run != walk.end();) {
    const auto end = std::find_if(run, walk.end(), [&](const auto& e) { return e.first != run->first; });
    std::sort(run, end);
    run = end;
  }
  return RecordsOf(walk);
}

GSobjIndexTag* TagNamed(const std::vector<std::unique_ptr<GSobjIndexFile>>& files, const char* name) {
  for (const auto& f : files)
    if (GSobjIndexTag* tag = f->TagByName(name)) return tag;
  return nullptr;
}

TEST(FormatsInStep, EveryTagMatchesAFreshBuildAndOutOfViewFollowsTheMasterOrder) {
  TempDir dir;
  std::filesystem::create_directory(InDir(dir, "fresh"));
  std::mt19937 rng(2026);
  const auto name = [&] { return std::string(1, static_cast<char>("AbCdEfGhKm"[rng() % 10])) + std::to_string(rng() % 30); };
  const auto qty = [&] { return std::to_string(static_cast<int>(rng() % 500) - 100); };
  const auto flag = [&] { return rng() % 3 == 0 ? "F" : "T"; };
  std::vector<TestRecord> records;
  for (int i = 0; i < 200; ++i) records.push_back({{name(), qty(), flag()}});
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 12}, {"QTY", 'N', 6}, {"FLAG", 'L', 1}}, records);
  {
    GSO_dBHandler table(InDir(dir, "t.dbf"), "", true, false);
    BuildAll(&table, dir.path());
  }
  GSO_dBHandler table(InDir(dir, "t.dbf"), "", true, false);
  ASSERT_EQ(table.OpenIndexList("a_name.ntx b_qty.ndx c.mdx d.cdx", "A_NAME"), 0);
  int writes = 0;
  for (int batch = 0; batch < 8; ++batch) {
    const TagDef& master = kTags[static_cast<std::size_t>(batch) % std::size(kTags)];
    table.SetMasterTag(master.tag, false);
    const bool ranged = batch % 3 == 0 && master.key == std::string("NAME");
    if (ranged) table.SetRange("C", "G", true, true, true);
    for (int step = 0; step < 60; ++step, ++writes) {
      const std::string new_name = name(), new_flag = flag();
      if (rng() % 4 == 0) {
        table.BlankRecord();
        table.SetText("NAME", new_name);
        table.SetText("QTY", qty());
        table.SetText("FLAG", new_flag);
        table.Append();
      } else {
        table.GetRec(static_cast<int32_t>(1 + rng() % static_cast<uint32_t>(table.RecordCount())));
        table.SetText("NAME", new_name);
        table.SetText("QTY", qty());
        table.SetText("FLAG", new_flag);
        table.PutRec(table.RecordNumber());
      }
      // Whether the record still belongs to the master order, judged from its fields.
      bool in_order = master.for_text[0] == '\0' || new_flag == "T";
      if (ranged) in_order = in_order && new_name.substr(0, 1) >= "C" && new_name.substr(0, 1) <= "G";
      ASSERT_EQ(table.OutOfView(), !in_order) << "write " << writes << " " << new_name << " " << new_flag;
    }
    table.ClearRange();
    // A fresh build of every tag over the table as it is now.
    for (const auto& entry : std::filesystem::directory_iterator(InDir(dir, "fresh"))) std::filesystem::remove(entry);
    const auto fresh = BuildAll(&table, InDir(dir, "fresh"));
    for (const TagDef& t : kTags) {
      SCOPED_TRACE(std::string(t.tag) + " after batch " + std::to_string(batch));
      GSobjIndexTag* kept = nullptr;
      for (int32_t n = 1; GSobjIndexTag* tag = table.TagByNumber(n); ++n)
        if (tag->Name() == t.tag) kept = tag;
      ASSERT_NE(kept, nullptr);
      const auto walked = WalkTag(*kept);
      EXPECT_EQ(EqualKeysByRecord(walked), EqualKeysByRecord(WalkTag(*TagNamed(fresh, t.tag))));
      // Files that order equal keys by record number walk exactly as the fresh build.
      if (kept->IndexFile()->RecordsInBranches()) {
        EXPECT_EQ(RecordsOf(walked), RecordsOf(WalkTag(*TagNamed(fresh, t.tag))));
      }
      table.SetMasterTag(t.tag, false);
      EXPECT_EQ(testing::Walk(table), RecordsOf(walked));
    }
  }
}

// A write that moves the current record past the master tag's range takes it out of view at the
// range's end: stepping back from it reaches the range's last record, forward ends the walk.
TEST(FormatsInStep, AWritePastTheRangeLeavesTheRecordBeyondItsEnd) {
  for (const char* kind : {"ntx", "ndx", "mdx", "cdx"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    const auto opened = NamesWithTag(dir, {"A", "C", "D", "E", "G", "H", "J"}, 4, std::string("n_name.") + kind,
                                     "N_NAME", true);
    ASSERT_NE(opened, nullptr);
    GSO_dBHandler& table = *opened;
    struct Case {
      const char* new_name;
      int32_t code;
      int32_t record;  // where the move ends
      bool eof;
    } cases[] = {
        {"H1", kPriorRecord, 4, false}, {"F", kPriorRecord, 4, false}, {"H1", kNextRecord, 3, true},
        {"H1", kSameRecord, 3, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.new_name) + " " + std::to_string(c.code));
      table.SetRange("C", "E", true, true, false);
      ASSERT_EQ(testing::Walk(table), (Numbers{2, 3, 4}));
      table.GetRec(3);
      table.SetText("NAME", c.new_name);
      table.PutRec(3);
      EXPECT_TRUE(table.OutOfView());
      table.GetRec(c.code);
      EXPECT_EQ(table.RecordNumber(), c.record);
      EXPECT_EQ(table.AtEOF, c.eof);
      if (c.code == kSameRecord) {
        table.GetRec(kPriorRecord);
        EXPECT_EQ(table.RecordNumber(), 4);
        EXPECT_FALSE(table.AtEOF);
      }
      table.GetRec(3);
      table.SetText("NAME", "D");
      table.PutRec(3);
      EXPECT_FALSE(table.OutOfView());
      table.ClearRange();
    }
  }
}

// A walk through a master tag that turns at random, often on a leaf's first or last entry,
// between writes that move records to other leaves (and so drop the pages and records read
// ahead): each step reaches the record next to the last one in the tag's order as it is now,
// with that record's fields, both ways, in every format, descending too where it has that.
TEST(FormatsInStep, AWalkThatTurnsBetweenWritesMeetsTheTagsOrderAsItIsNow) {
  for (const char* kind : {"ntx", "ndx", "mdx", "cdx"}) {
    for (const bool ascending : {true, false}) {
      if (!ascending && kind == std::string("ndx")) continue;  // the format has no falling order
      SCOPED_TRACE(std::string(kind) + (ascending ? " ascending" : " descending"));
      TempDir dir;
      std::mt19937 rng(31);
      // Unique keys, so that the order is one: a key is never given twice.
      int32_t next_key = 0;
      std::vector<int32_t> pool(3000);
      for (int32_t i = 0; i < 3000; ++i) pool[static_cast<std::size_t>(i)] = i;
      std::shuffle(pool.begin(), pool.end(), rng);
      const auto fresh_name = [&] {
        const std::string digits = std::to_string(pool[static_cast<std::size_t>(next_key++)]);
        return "N" + std::string(4 - digits.size(), '0') + digits;
      };
      std::vector<std::string> names;
      for (int i = 0; i < 400; ++i) names.push_back(fresh_name());
      const auto opened = NamesWithTag(dir, names, 40, std::string("n.") + kind, "N", ascending);
      ASSERT_NE(opened, nullptr);
      GSO_dBHandler& table = *opened;
      // The records in the tag's order as the names stand.
      const auto order = [&] {
        Numbers out;
        for (int32_t r = 1; r <= static_cast<int32_t>(names.size()); ++r) out.push_back(r);
        std::sort(out.begin(), out.end(), [&](int32_t a, int32_t b) {
          const std::string& x = names[static_cast<std::size_t>(a - 1)];
          const std::string& y = names[static_cast<std::size_t>(b - 1)];
          return ascending ? x < y : x > y;
        });
        return out;
      };
      Numbers now = order();
      table.GetRec(kFirstRecord);
      ASSERT_EQ(table.RecordNumber(), now.front());
      bool forward = true;
      for (int step = 0; step < 4000; ++step) {
        const std::string what = "step " + std::to_string(step);
        const int32_t from = table.RecordNumber();
        const auto at = std::find(now.begin(), now.end(), from) - now.begin();
        if (rng() % 40 == 0) {
          // The current record or another takes a new key: one far off, in another leaf, or
          // one just past its own, which stays in its leaf (an entry out and one in).
          const int32_t r = rng() % 2 == 0 ? from : static_cast<int32_t>(1 + rng() % names.size());
          const std::string name = rng() % 2 == 0 ? fresh_name() : names[static_cast<std::size_t>(r - 1)] + "5";
          table.GetRec(r);
          ASSERT_TRUE(table.SetText("NAME", name));
          table.PutRec(r);
          names[static_cast<std::size_t>(r - 1)] = name;
          now = order();
          ASSERT_EQ(table.RecordNumber(), r) << what;
          continue;
        }
        // Turns come often near a leaf's edge, where the steps change leaves and read across.
        if (rng() % (at % 16 < 2 || at % 16 > 13 ? 3 : 12) == 0) forward = !forward;
        table.GetRec(forward ? kNextRecord : kPriorRecord);
        const auto expected = forward ? at + 1 : at - 1;
        if (expected < 0 || expected >= static_cast<std::ptrdiff_t>(now.size())) {
          ASSERT_TRUE(forward ? table.AtEOF : table.AtBOF) << what;
          table.GetRec(forward ? kLastRecord : kFirstRecord);
          ASSERT_EQ(table.RecordNumber(), forward ? now.back() : now.front()) << what;
          forward = !forward;
          continue;
        }
        ASSERT_FALSE(table.AtEOF || table.AtBOF) << what;
        const int32_t want = now[static_cast<std::size_t>(expected)];
        ASSERT_EQ(table.RecordNumber(), want) << what << (forward ? " forward" : " back") << " from " << from;
        std::string got = table.GetText("NAME");
        got.erase(got.find_last_not_of(' ') + 1);
        ASSERT_EQ(got, names[static_cast<std::size_t>(want - 1)]) << what;
      }
    }
  }
}

// Seeks between writes, on kept pages that the writes drop: every name, prefix and missing name
// lands where the names as they now stand put it, with ExactMatch on and off. Files that order
// equal keys by record land on the lowest record of the key; the others on one of its records.
TEST(FormatsInStep, FindBetweenWritesLandsOnTheFirstKeyAtOrAfterTheOneSought) {
  for (const char* kind : {"ntx", "ndx", "mdx", "cdx"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    std::mt19937 rng(57);
    // Few letters, so that names repeat and begin one another.
    const auto name = [&] {
      std::string out;
      for (uint32_t n = 1 + rng() % 4; n > 0; --n) out += static_cast<char>('A' + rng() % 3);
      return out;
    };
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i) names.push_back(name());
    const auto opened = NamesWithTag(dir, names, 10, std::string("n.") + kind, "N", true);
    ASSERT_NE(opened, nullptr);
    GSO_dBHandler& table = *opened;
    const bool by_record = table.MasterTag()->IndexFile()->RecordsInBranches();
    for (int op = 0; op < 1500; ++op) {
      const std::string what = "op " + std::to_string(op);
      if (rng() % 5 == 0) {
        const std::string new_name = name();
        if (rng() % 4 == 0) {
          table.BlankRecord();
          table.SetText("NAME", new_name);
          table.Append();
          names.push_back(new_name);
        } else {
          const auto r = static_cast<int32_t>(1 + rng() % names.size());
          table.GetRec(r);
          table.SetText("NAME", new_name);
          table.PutRec(r);
          names[static_cast<std::size_t>(r - 1)] = new_name;
        }
        continue;
      }
      const std::string sought = name();
      table.ExactMatch = rng() % 2 == 0;
      // The first name at or after the one sought, and its lowest record.
      std::string first;
      int32_t lowest = 0;
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        if (n < sought || (lowest != 0 && n > first)) continue;
        if (lowest == 0 || n < first) {
          first = n;
          lowest = static_cast<int32_t>(i + 1);
        }
      }
      const bool want = lowest != 0 && (table.ExactMatch ? first == sought : first.starts_with(sought));
      ASSERT_EQ(table.Find(sought), want) << what << " " << sought << (table.ExactMatch ? " exact" : "");
      if (!want) {
        ASSERT_TRUE(table.AtEOF) << what << " " << sought;
        continue;
      }
      ASSERT_EQ(names[static_cast<std::size_t>(table.RecordNumber() - 1)], first) << what << " " << sought;
      if (by_record) {
        ASSERT_EQ(table.RecordNumber(), lowest) << what << " " << sought;
      }
    }
  }
}

}  // namespace
}  // namespace engine
