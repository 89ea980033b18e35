// NTX tags kept in step with record writes: appends, key changes, FOR turns, deletion marks,
// all tags open at once, each compared after every batch with a fresh build of the same tag.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/expr/table_link.h"
#include "engine/index/ntx_index.h"
#include "engine/table/dbf_field.h"
#include "platform/os/child_process.h"
#include "testing/indexed_table.h"
#include "testing/ntx_tree.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::IndexedTable;
using testing::InDir;
using testing::NtxTree;
using testing::TempDir;
using testing::TestRecord;

struct TagDef {
  const char* file;
  const char* key;
  const char* for_text;
  bool ascending;
  bool unique;
};

// The last tag's key is a parameter: 100 bytes give 8 items a page, 200 bytes 2.
std::vector<TagDef> TagsWithLongKey(const char* long_key) {
  return {{"name", "NAME", "", true, false},
          {"qty", "QTY", "", false, false},
          {"uniq", "NAME", "", true, true},
          {"flag", "NAME", "FLAG", true, false},
          {"long", long_key, "", true, false}};
}

std::vector<std::pair<std::string, int32_t>> Walk(GSobjNTXTag& tag) {
  std::vector<std::pair<std::string, int32_t>> out;
  tag.CacheReset(0);
  for (int32_t r = tag.CurrentKey().tag; r != 0; r = tag.KeyMove(-1)) out.emplace_back(tag.CurrentKey().View(), r);
  return out;
}

class NtxUpkeep : public ::testing::TestWithParam<const char*> {};

TEST_P(NtxUpkeep, EveryTagWalksLikeAFreshBuildAfterEachBatch) {
  const std::vector<TagDef> kTags = TagsWithLongKey(GetParam());
  TempDir dir;
  std::mt19937 rng(866);
  const auto name = [&] { return std::string(1, static_cast<char>('A' + rng() % 12)) + std::to_string(rng() % 40); };
  std::vector<TestRecord> records;
  for (int i = 0; i < 150; ++i)
    records.push_back({{name(), std::to_string(static_cast<int>(rng() % 200) - 100), rng() % 2 ? "T" : "F"}});
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 50}, {"QTY", 'N', 6}, {"FLAG", 'L', 1}}, records);
  IndexedTable table(InDir(dir, "t.dbf"));
  std::vector<std::unique_ptr<GSobjNTXFile>> files;
  for (const TagDef& def : kTags) {
    files.push_back(std::make_unique<GSobjNTXFile>(&table, InDir(dir, std::string(def.file) + ".ntx"), true, false,
                                                   true, true));
    ASSERT_TRUE(files.back()->TagAdd(def.file, def.key, def.for_text, def.ascending, def.unique));
    table.files.push_back(files.back().get());
    EXPECT_FALSE(Walk(*files.back()->Tag()).empty()) << def.file;
  }
  for (int batch = 0; batch < 8; ++batch) {
    for (int op = 0; op < 150; ++op) {
      const int kind = static_cast<int>(rng() % 10);
      if (kind < 3) {
        table.BlankRecord();
        table.SetText("NAME", name());
        table.SetNumber("QTY", static_cast<int>(rng() % 200) - 100);
        table.SetLogical("FLAG", rng() % 2 != 0);
        table.Append();
      } else {
        const int32_t r = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(table.RecordCount()));
        table.GetRec(r);
        if (kind < 7) table.SetText("NAME", name());
        else if (kind < 8) table.SetNumber("QTY", static_cast<int>(rng() % 200) - 100);
        else if (kind < 9) table.SetLogical("FLAG", !table.GetLogical("FLAG"));
        else table.DeleteRecord();
        table.PutRec(r);
      }
    }
    for (std::size_t t = 0; t < files.size(); ++t) {
      GSobjNTXTag* tag = files[t]->Tag();
      tag->CacheRelease();
      GSobjNTXFile fresh(&table, InDir(dir, "fresh.ntx"), true, false, true, true);
      const TagDef& def = kTags[t];
      ASSERT_TRUE(fresh.TagAdd("FRESH", def.key, def.for_text, def.ascending, def.unique));
      const auto got = Walk(*tag);
      const auto want = Walk(*fresh.Tag());
      tag->CacheRelease();
      NtxTree tree(InDir(dir, std::string(def.file) + ".ntx"));
      tree.Visit();
      EXPECT_EQ(tree.empty_pages, 0) << def.file << " after batch " << batch;
      std::vector<int32_t> walked;
      for (const auto& e : got) walked.push_back(e.second);
      EXPECT_EQ(tree.records, walked) << def.file << " after batch " << batch;
      if (!def.unique) {
        std::size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
        ASSERT_TRUE(at == got.size() && at == want.size())
            << def.file << " after batch " << batch << ": entry " << at << " of " << got.size() << "/" << want.size()
            << " is " << (at < got.size() ? got[at].first + " " + std::to_string(got[at].second) : "missing")
            << ", a fresh build has "
            << (at < want.size() ? want[at].first + " " + std::to_string(want[at].second) : "nothing");
        continue;
      }
      // A unique tag holds each key once, in order; a key whose record moved on is not taken
      // over by another record of that key until a rebuild, so it may be missing.
      std::vector<std::string> fresh_keys;
      for (const auto& e : want) fresh_keys.push_back(e.first);
      for (std::size_t i = 0; i < got.size(); ++i) {
        if (i > 0) {
          ASSERT_LT(got[i - 1].first, got[i].first) << "after batch " << batch;
        }
        ASSERT_TRUE(std::binary_search(fresh_keys.begin(), fresh_keys.end(), got[i].first)) << got[i].first;
      }
    }
  }
  for (std::size_t t = 0; t < files.size(); ++t) EXPECT_GT(files[t]->change_counter, 1000) << kTags[t].file;
}

// A FOR tag of 2 items a page loses its keys one by one, in several orders: after each loss
// no page but the root is empty (a sibling lends a key or the pages merge), the leaves stay at
// one depth and the tag holds exactly the records left.
TEST(NtxUpkeepDeletions, NoPageButTheRootRunsEmpty) {
  constexpr int32_t kCount = 40;
  std::vector<std::vector<int32_t>> orders(3);
  for (int32_t r = 1; r <= kCount; ++r) {
    orders[0].push_back(r);
    orders[1].push_back(kCount + 1 - r);
  }
  orders[2] = orders[0];
  std::shuffle(orders[2].begin(), orders[2].end(), std::mt19937(23));
  for (std::size_t o = 0; o < orders.size(); ++o) {
    TempDir dir;
    std::vector<TestRecord> records;
    for (int32_t r = 1; r <= kCount; ++r) records.push_back({{"K" + std::to_string(1000 + r * 37 % kCount), "T"}});
    testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 50}, {"FLAG", 'L', 1}}, records);
    IndexedTable table(InDir(dir, "t.dbf"));
    GSobjNTXFile file(&table, InDir(dir, "t.ntx"), true, false, true, true);
    ASSERT_TRUE(file.TagAdd("T", "NAME + NAME + NAME + NAME", "FLAG", true, false));
    ASSERT_EQ(file.Tag()->MaxItems(), 2);
    table.files.push_back(&file);
    std::vector<int32_t> left = orders[o];
    while (!left.empty()) {
      const int32_t r = left.front();
      left.erase(left.begin());
      table.GetRec(r);
      table.SetLogical("FLAG", false);
      table.PutRec(r);
      file.Tag()->CacheRelease();
      NtxTree tree(InDir(dir, "t.ntx"));
      tree.Visit();
      ASSERT_EQ(tree.empty_pages, 0) << "order " << o << " after record " << r;
      std::vector<int32_t> want = left;
      std::sort(want.begin(), want.end(), [&](int32_t a, int32_t b) {
        return std::make_pair(records[a - 1].values[0], a) < std::make_pair(records[b - 1].values[0], b);
      });
      std::vector<int32_t> walked;
      for (const auto& e : Walk(*file.Tag())) walked.push_back(e.second);
      ASSERT_EQ(tree.records, want) << "order " << o << " after record " << r;
      ASSERT_EQ(walked, want) << "order " << o << " after record " << r;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LongKeys, NtxUpkeep, ::testing::Values("NAME + NAME", "NAME + NAME + NAME + NAME"));

// A disk that refuses an index file's pages (a full disk, say) fails the write that needed them;
// closing the file afterwards, with those pages still unwritten, never ends the program.
TEST(NtxUpkeepClosing, PagesThatCannotBeWrittenOnClosingEndNoProgram) {
  TempDir dir;
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 50}}, {});
  const std::string ntx = InDir(dir, "t.ntx");
  os::ChildProcess child([&](os::ChildProcess&) {
    IndexedTable table(InDir(dir, "t.dbf"));
    auto file = std::make_unique<GSobjNTXFile>(&table, ntx, true, false, true, true);
    if (!file->TagAdd("T", "NAME", "", true, false)) return 4;
    table.files.push_back(file.get());
    for (int i = 0; i < 60; ++i) {
      table.BlankRecord();
      table.SetText("NAME", "N" + std::to_string(i * 7919 % 60));
      table.Append();
    }
    // Every write of the index file from now on fails as on a full disk.
    const int full = open("/dev/full", O_WRONLY);
    const std::filesystem::path target = std::filesystem::canonical(ntx);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(entry.path(), error) == target)
        dup2(full, std::stoi(entry.path().filename().string()));
    }
    // The write that fails leaves its pages unwritten; the close tries them once more.
    table.BlankRecord();
    table.SetText("NAME", "N30");
    try {
      table.Append();
      return 5;
    } catch (const rtl::Exception&) {
    }
    table.files.clear();
    file.reset();
    return 0;
  });
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace engine
