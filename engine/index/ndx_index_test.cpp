/*
 * Tests the index against three kinds of file: ones written by other programs, with lists of the
 * expected keys; ones built here, whose blocks are also parsed straight from their bytes; and
 * damaged ones, which must end in an error or a harmless walk. The walk and seek helpers go
 * through the tag as a caller would, while NdxTree avoids the engine's reader, so a mistake shared
 * by reader and writer still shows. Files built here are closed before their bytes are read.
 * Random edits are judged by comparing the edited index with a fresh build.
 */
#include "engine/index/ndx_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/expr/table_link.h"
#include "engine/files/engine_exceptions.h"
#include "engine/table/dbf_field.h"
#include "platform/rtl/exceptions.h"
#include "testing/fixtures.h"
#include "testing/indexed_table.h"
#include "testing/perl_index.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::Fixture;
using testing::Hex;

using testing::IndexedTable;
using testing::InDir;
using testing::TempDir;
using testing::TestRecord;

// Gives 0 unless there are exactly 8 bytes, so a key of the wrong size shows up as a wrong value.
double AsDouble(std::string_view bytes) {
  double x = 0;
  if (bytes.size() == 8) std::memcpy(&x, bytes.data(), 8);
  return x;
}

// Parallel lists: position i in all three describes the i-th key in index order.
struct Expected {
  std::vector<int32_t> records;
  std::vector<std::string> kinds, keys;
};

// Each line holds a record number, a kind and a key, split at blanks, so a key cannot contain any;
// text keys are therefore listed in hex. Empty lines and lines starting with # are skipped.
Expected ReadKeys(const std::string& path) {
  Expected e;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int32_t record = 0;
    std::string kind, key;
    fields >> record >> kind >> key;
    e.records.push_back(record);
    e.kinds.push_back(kind);
    e.keys.push_back(key);
  }
  return e;
}

struct Walked {
  std::vector<int32_t> records;
  std::vector<std::string> keys;
};

// After the reset the current key is the first one, and its tag is the record number; each move
// forward gives the next record until 0 ends the walk. The key bytes are copied out because the
// next move changes the current key.
Walked WalkForward(GSobjIndexTag& tag) {
  Walked w;
  tag.CacheReset(0);
  for (int32_t r = tag.CurrentKey().tag; r != 0; r = tag.KeyMove(-1)) {
    w.records.push_back(r);
    w.keys.emplace_back(tag.CurrentKey().View());
  }
  return w;
}

// Starts from the last key with move -4 and steps back with -2, so the result should be the
// forward walk reversed.
std::vector<int32_t> WalkBackward(GSobjIndexTag& tag) {
  std::vector<int32_t> records;
  tag.CacheReset(2);
  for (int32_t r = tag.KeyMove(-4); r != 0; r = tag.KeyMove(-2)) records.push_back(r);
  return records;
}

// Seeks every distinct walked key and gives the records found.
std::vector<std::pair<std::size_t, int32_t>> SeekEveryKey(GSobjNDXTag& tag, const Walked& walked) {
  // Only failed seeks are collected, as walk position and record found; an empty result means that
  // every key led to its record.
  std::vector<std::pair<std::size_t, int32_t>> misses;
  for (std::size_t i = 0; i < walked.keys.size(); ++i) {
    // Of a run of equal keys only the first is sought, and the seek must land on the record that
    // the walk met first.
    if (i > 0 && walked.keys[i] == walked.keys[i - 1]) continue;
    GSobjIndexKeyData key;
    if (tag.key_type == 'C') key.SetString(walked.keys[i]);
    else key.SetBinary(walked.keys[i].data(), static_cast<int32_t>(walked.keys[i].size()));
    key.tag = -1;
    const int32_t found = tag.KeyFind(key);
    if (found != walked.records[i]) misses.emplace_back(i, found);
  }
  return misses;
}

struct OtherFile {
  const char* table;
  const char* index;
};

// One instance runs for each table and index pair listed further down.
class OtherProgramsNdx : public ::testing::TestWithParam<OtherFile> {};

TEST_P(OtherProgramsNdx, WalkBothWaysAndSeekEveryKey) {
  const OtherFile& c = GetParam();
  GSO_dBaseFld table(Fixture(c.table), "", false, true, TableLinkMaker());
  table.ExactMatch = true;
  GSobjNDXFile file(&table, Fixture(std::string(c.index) + ".ndx"), false, true, false, false);
  ASSERT_TRUE(file.IsOpen());
  GSobjNDXTag* tag = file.Tag();
  ASSERT_NE(tag, nullptr);
  const Expected want = ReadKeys(Fixture(std::string(c.index) + ".ndx.keys"));

  const Walked forward = WalkForward(*tag);
  EXPECT_EQ(forward.records, want.records);
  EXPECT_EQ(WalkBackward(*tag), std::vector<int32_t>(want.records.rbegin(), want.records.rend()));
  // Stops the test on a mismatch, since the loop below indexes both lists with the same position.
  ASSERT_EQ(forward.keys.size(), want.keys.size());
  for (std::size_t i = 0; i < forward.keys.size(); ++i) {
    if (want.kinds[i] == "c") {
      EXPECT_EQ(tag->key_type, 'C');
      EXPECT_EQ(Hex(forward.keys[i]), want.keys[i]) << "key " << i;
    } else if (want.kinds[i] == "n") {
      EXPECT_EQ(tag->key_type, 'N');
      EXPECT_DOUBLE_EQ(AsDouble(forward.keys[i]), std::stod(want.keys[i])) << "key " << i;
    } else {
      // Only the type is checked for dates, because their bytes may be digits or a double; their
      // order is already covered by the record lists.
      EXPECT_EQ(tag->key_type, 'D');
    }
  }
  for (auto [at, found] : SeekEveryKey(*tag, forward))
    ADD_FAILURE() << "key " << at << " " << Hex(forward.keys[at]) << " finds " << found << ", not " << forward.records[at];
}

const OtherFile kOtherFiles[] = {
    {"x03_sample.dbf", "x03_name"}, {"x03_sample.dbf", "x03_qty"},  {"x03_sample.dbf", "x03_date"},
    {"x03_sample.dbf", "x03_price"}, {"x83_sample.dbf", "x83_name"}, {"x8b_sample.dbf", "x8b_name"},
    {"x8b_sample.dbf", "x8b_qty"},
};

// The index name becomes part of the test name, so it must be unique in the list and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Xbase64, OtherProgramsNdx, ::testing::ValuesIn(kOtherFiles),
                         [](const ::testing::TestParamInfo<OtherFile>& info) { return std::string(info.param.index); });

// Another writer's file rebuilt here walks as it did, with its dates now kept as doubles, and
// takes record writes.
TEST(OtherProgramsNdxRebuilt, ReindexKeepsTheOrder) {
  // Works on copies, since Reindex rewrites the index files.
  TempDir dir;
  for (const char* name : {"x03_sample.dbf", "x03_date.ndx", "x03_name.ndx"})
    testing::WriteFile(InDir(dir, name), testing::ReadFile(Fixture(name)));
  const std::vector<int32_t> date_order = ReadKeys(Fixture("x03_date.ndx.keys")).records;
  GSO_dBaseFld table(InDir(dir, "x03_sample.dbf"), "", true, false, TableLinkMaker());
  table.ExactMatch = true;
  for (const char* name : {"x03_date.ndx", "x03_name.ndx"}) {
    GSobjNDXFile file(&table, InDir(dir, name), true, false, false, false);
    const Walked before = WalkForward(*file.Tag());
    file.Reindex();
    const Walked after = WalkForward(*file.Tag());
    // The two records without a date lead the old order, where blanks sort before digits, and end
    // the new one, where an empty date is 1e100. Cutting two from the front of one list and two
    // from the back of the other leaves the dated records.
    if (std::string(name) == "x03_date.ndx") {
      EXPECT_EQ(before.records, date_order);
      // Empty dates go last now; the dated records keep their order.
      std::vector<int32_t> dated(date_order.begin() + 2, date_order.end());
      EXPECT_EQ(std::vector<int32_t>(after.records.begin(), after.records.end() - 2), dated);
    } else {
      EXPECT_EQ(after.records, before.records);
    }
    EXPECT_TRUE(SeekEveryKey(*file.Tag(), after).empty()) << name;
  }
}

// The blocks of an NDX file, read here from its bytes.
struct NdxTree {
  std::string bytes;
  int32_t key_length = 0, max_keys = 0, entry_size = 0;
  // The depth is -1 until the first leaf sets it; later leaves are compared with that one.
  int32_t leaf_depth = -1, leaves = 0;
  std::vector<std::string> keys;  // in tree order

  // Reads the key sizes from their fixed places in the header, so the file must hold at least its
  // first 20 bytes.
  explicit NdxTree(const std::string& path) : bytes(testing::ReadFile(path)) {
    key_length = U16(12);
    max_keys = U16(14);
    entry_size = U16(18);
  }
  // Each byte goes through uint8_t first; a plain char of 0x80 or more could otherwise turn
  // negative and spoil the sum.
  int32_t U16(std::size_t at) const { return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8; }
  int32_t I32(std::size_t at) const {
    int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }
  int32_t Root() const { return I32(0); }

  // Goes depth first from left to right, so the keys gather in tree order and can be compared with
  // a sorted list. It also checks that all leaves lie equally deep. The tree must be free of
  // loops, as the recursion keeps no record of blocks it has visited.
  void Visit(int32_t block, int32_t depth) {
    const auto at = static_cast<std::size_t>(block) * 512;
    ASSERT_LE(at + 512, bytes.size());
    const int32_t count = U16(at);
    ASSERT_LE(count, max_keys);
    const bool leaf = I32(at + 4) == 0;
    if (leaf) {
      ++leaves;
      if (leaf_depth < 0) leaf_depth = depth;
      EXPECT_EQ(depth, leaf_depth) << "leaf at " << block;
      for (int32_t i = 0; i < count; ++i)
        keys.push_back(bytes.substr(at + 4 + static_cast<std::size_t>(i * entry_size) + 8, static_cast<std::size_t>(key_length)));
      return;
    }
    // Runs to count inclusive, because a branch has one pointer more than it counts keys.
    for (int32_t i = 0; i <= count; ++i) Visit(I32(at + 4 + static_cast<std::size_t>(i * entry_size)), depth + 1);
  }
};

class NdxBuild : public ::testing::Test {
 protected:
  // A table of one C field with `count` keys "K<number>" padded to `length`, in a shuffled
  // record order; gives the keys in order.
  std::vector<std::string> MakeTable(int32_t count, int32_t length) {
    // Closes the table of an earlier round before its file is written again.
    table_.reset();
    std::vector<TestRecord> records;
    std::vector<std::string> keys;
    for (int32_t i = 0; i < count; ++i) {
      char text[16];
      // 7919 is prime, so for a count that is not a multiple of it the products modulo the count
      // hit each number once. With 100 records the numbers run 0, 19, 38, 57 and so on, which
      // gives the build unsorted input without duplicates.
      std::snprintf(text, sizeof text, "K%06d", (i * 7919) % count);
      records.push_back({{text}});
      std::string key(text);
      // Blocks store text padded to the key length, so the expected keys are padded too.
      key.resize(static_cast<std::size_t>(length), ' ');
      keys.push_back(key);
    }
    testing::WriteTable(InDir(dir_, "t.dbf"), {{"NAME", 'C', length}}, records);
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  // The index file keeps a pointer to the table, so the table lives in the fixture, and the
  // returned file must be released before the next MakeTable.
  std::unique_ptr<GSobjNDXFile> Build(const std::string& key = "NAME") {
    table_ = std::make_unique<GSO_dBaseFld>(InDir(dir_, "t.dbf"), "", true, false, TableLinkMaker());
    auto file = std::make_unique<GSobjNDXFile>(table_.get(), InDir(dir_, "t.ndx"), true, false, true, true);
    // An EXPECT, because the ASSERT macros need a function that returns void.
    EXPECT_TRUE(file->TagAdd("T", key, "", true, false));
    return file;
  }

  // Declared before the table so that it is destroyed after it, once the table has let go of its
  // file.
  TempDir dir_;
  std::unique_ptr<GSO_dBaseFld> table_;
};

TEST_F(NdxBuild, HundredKeysMakeFourLeavesAndARoot) {
  const std::vector<std::string> keys = MakeTable(100, 10);
  // Closing the file at once makes sure that all of it is on disk before the bytes are read.
  Build().reset();
  NdxTree tree(InDir(dir_, "t.ndx"));
  EXPECT_EQ(tree.max_keys, 25);
  EXPECT_EQ(tree.entry_size, 20);
  const int32_t root = tree.Root();
  // Block 0 is the header and the leaves take blocks 1 to 4 as they are written, which leaves 5
  // for the root and six blocks in all.
  EXPECT_EQ(root, 5);
  EXPECT_EQ(tree.U16(static_cast<std::size_t>(root) * 512), 3);  // four pointers
  tree.Visit(root, 0);
  EXPECT_EQ(tree.keys, keys);
  EXPECT_EQ(tree.leaves, 4);
  EXPECT_EQ(tree.leaf_depth, 1);
  EXPECT_EQ(tree.bytes.size(), 6u * 512);
}

TEST_F(NdxBuild, BuildsOfEverySizeWalkAndSeek) {
  // The sizes lie around the points where the tree changes shape at 25 entries a block: 25 keys
  // fit one leaf and 26 need two and a branch, while 625 fill 25 leaves under one branch and 626
  // add a third level.
  for (int32_t n : {1, 2, 24, 25, 26, 50, 51, 625, 626, 700, 2000}) {
    const std::vector<std::string> keys = MakeTable(n, 10);
    {
      auto file = Build();
      GSobjNDXTag* tag = file->Tag();
      const Walked walked = WalkForward(*tag);
      EXPECT_EQ(static_cast<int32_t>(walked.records.size()), n) << n;
      EXPECT_EQ(static_cast<int32_t>(WalkBackward(*tag).size()), n) << n;
      EXPECT_TRUE(SeekEveryKey(*tag, walked).empty()) << n;
    }
    NdxTree tree(InDir(dir_, "t.ndx"));
    tree.Visit(tree.Root(), 0);
    EXPECT_EQ(tree.keys, keys) << n;
  }
}

TEST(NdxLayout, EmptyFileAndHeaderSizes) {
  TempDir dir;
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 10}, {"QTY", 'N', 6}, {"D", 'D', 8}}, {});
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
  struct Case {
    const char* key;
    int32_t key_length, flag, entry_size, max_keys;
  };
  // A 10-byte text key needs 18 bytes, rounded up to 20, and 504 / 20 = 25. A date needs 8 + 8 =
  // 16, and 504 / 16 = 31. A number shows length 8 but has the 20-byte entries of a 12-byte key.
  const Case cases[] = {{"NAME", 10, 0, 20, 25}, {"QTY", 8, 1, 20, 25}, {"D", 8, 1, 16, 31}};
  for (const Case& c : cases) {
    {
      GSobjNDXFile file(&table, InDir(dir, "e.ndx"), true, false, true, true);
      ASSERT_TRUE(file.TagAdd("E", c.key, "", true, false));
    }
    NdxTree tree(InDir(dir, "e.ndx"));
    EXPECT_EQ(tree.bytes.size(), 1024u) << c.key;
    EXPECT_EQ(tree.Root(), 1) << c.key;
    // The header and the empty root use blocks 0 and 1, so 2 is the next free one.
    EXPECT_EQ(tree.I32(4), 2) << c.key;
    EXPECT_EQ(tree.key_length, c.key_length) << c.key;
    EXPECT_EQ(tree.U16(16), c.flag) << c.key;
    EXPECT_EQ(tree.entry_size, c.entry_size) << c.key;
    EXPECT_EQ(tree.max_keys, c.max_keys) << c.key;
    EXPECT_EQ(tree.bytes.substr(24, std::strlen(c.key) + 1), std::string(c.key) + '\0');
    // An empty leaf is all zeros: no keys, and a zero first pointer that marks it as a leaf.
    EXPECT_EQ(tree.bytes.substr(512), std::string(512, '\0'));
  }
}

TEST(NdxLayout, EmptyDatesSortLastAndNegativesFirst) {
  TempDir dir;
  testing::WriteTable(InDir(dir, "t.dbf"), {{"D", 'D', 8}, {"Q", 'N', 8, 2}},
                      {{{"20240101", "5"}}, {{"", "-3.5"}}, {{"19991231", "-100"}}, {{"", "0"}}});
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
  GSobjNDXFile dates(&table, InDir(dir, "d.ndx"), true, false, true, true);
  ASSERT_TRUE(dates.TagAdd("D", "D", "", true, false));
  // Record 3 is from 1999 and record 1 from 2024; records 2 and 4 share the empty date's key and
  // follow in record order.
  EXPECT_EQ(WalkForward(*dates.Tag()).records, (std::vector<int32_t>{3, 1, 2, 4}));
  EXPECT_DOUBLE_EQ(AsDouble(WalkForward(*dates.Tag()).keys.back()), 1e100);
  GSobjNDXFile numbers(&table, InDir(dir, "q.ndx"), true, false, true, true);
  ASSERT_TRUE(numbers.TagAdd("Q", "Q", "", true, false));
  const Walked walked = WalkForward(*numbers.Tag());
  // In order the values are -100, -3.5, 0 and 5. This holds only if keys compare as numbers, not
  // as stored bytes.
  EXPECT_EQ(walked.records, (std::vector<int32_t>{3, 2, 4, 1}));
  EXPECT_TRUE(SeekEveryKey(*numbers.Tag(), walked).empty());
}

TEST(NdxLayout, TooLongKeyIsRefused) {
  TempDir dir;
  testing::WriteTable(InDir(dir, "t.dbf"), {{"A", 'C', 250}, {"B", 'C', 250}}, {});
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
  GSobjNDXFile file(&table, InDir(dir, "l.ndx"), true, false, true, true);
  // 250 + 250 = 500 bytes is over the limit of 496. The second file uses 250 + 246 = 496, the
  // longest that fits: its entry takes 504 bytes, so a block holds one key.
  EXPECT_THROW(file.TagAdd("L", "A + B", "", true, false), EDavevadError);
  GSobjNDXFile fits(&table, InDir(dir, "f.ndx"), true, false, true, true);
  EXPECT_TRUE(fits.TagAdd("F", "A + LEFT(B, 246)", "", true, false));
  EXPECT_EQ(fits.Tag()->MaxKeys(), 1);
}

TEST(NdxUpkeep, TagsHoldTheKeysOfAFreshBuildAfterEachBatch) {
  TempDir dir;
  // A fixed seed makes a failure repeatable.
  std::mt19937 rng(866);
  // 12 letters and 40 numbers allow 480 names, few enough for many records to share one.
  const auto name = [&] { return std::string(1, static_cast<char>('A' + rng() % 12)) + std::to_string(rng() % 40); };
  std::vector<TestRecord> records;
  for (int i = 0; i < 150; ++i) records.push_back({{name(), std::to_string(static_cast<int>(rng() % 200) - 100)}});
  // A 50-byte key makes entries of 60 bytes, only 8 to a block, so a few hundred records already
  // force splits on several levels.
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 50}, {"QTY", 'N', 6}}, records);
  IndexedTable table(InDir(dir, "t.dbf"));
  // The third key keeps two characters of the name, at most 120 different values, which gives long
  // runs of equal keys.
  const std::pair<const char*, const char*> tag_defs[] = {{"name", "NAME"}, {"qty", "QTY"}, {"short", "LEFT(NAME, 2)"}};
  std::vector<std::unique_ptr<GSobjNDXFile>> files;
  for (auto [file, key] : tag_defs) {
    files.push_back(std::make_unique<GSobjNDXFile>(&table, InDir(dir, std::string(file) + ".ndx"), true, false, true, true));
    ASSERT_TRUE(files.back()->TagAdd(file, key, "", true, false));
    table.files.push_back(files.back().get());
  }
  for (int batch = 0; batch < 8; ++batch) {
    for (int op = 0; op < 200; ++op) {
      const int kind = static_cast<int>(rng() % 10);
      // Out of ten operations on average four append a record, three change the name, two change
      // the number and one deletes.
      if (kind < 4) {
        table.BlankRecord();
        table.SetText("NAME", name());
        table.SetNumber("QTY", static_cast<int>(rng() % 200) - 100);
        table.Append();
      } else {
        const int32_t r = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(table.RecordCount()));
        table.GetRec(r);
        if (kind < 7) table.SetText("NAME", name());
        else if (kind < 9) table.SetNumber("QTY", static_cast<int>(rng() % 200) - 100);
        else table.DeleteRecord();
        table.PutRec(r);
      }
    }
    for (std::size_t t = 0; t < files.size(); ++t) {
      GSobjNDXTag* tag = files[t]->Tag();
      // Drops the cached nodes so that the walk reads the blocks back from the file.
      tag->CacheRelease();
      GSobjNDXFile fresh(&table, InDir(dir, "fresh.ndx"), true, false, true, true);
      ASSERT_TRUE(fresh.TagAdd("FRESH", tag_defs[t].second, "", true, false));
      const Walked got = WalkForward(*tag);
      const Walked want = WalkForward(*fresh.Tag());
      // Keys in order; equal keys may stand in any record order (no records in branches).
      const auto pairs = [&](const Walked& w) {
        std::vector<std::pair<std::string, int32_t>> out;
        for (std::size_t i = 0; i < w.keys.size(); ++i) out.emplace_back(w.keys[i], w.records[i]);
        return out;
      };
      auto g = pairs(got), w = pairs(want);
      ASSERT_EQ(g.size(), w.size()) << tag_defs[t].first << " after batch " << batch;
      // Keys must agree position by position before sorting; the sorted pairs then show that each
      // key has the same set of records.
      for (std::size_t i = 0; i < g.size(); ++i) ASSERT_EQ(g[i].first, w[i].first) << tag_defs[t].first << " entry " << i;
      std::sort(g.begin(), g.end());
      std::sort(w.begin(), w.end());
      ASSERT_EQ(g, w) << tag_defs[t].first << " after batch " << batch;
      EXPECT_TRUE(SeekEveryKey(*tag, got).empty()) << tag_defs[t].first << " after batch " << batch;
    }
  }
}

TEST(NdxBadInput, CorruptBlocksRaiseNamingTheFile) {
  TempDir dir;
  const std::string good = testing::ReadFile(Fixture("x03_name.ndx"));
  struct Case {
    const char* what;
    std::size_t at;
    std::string bytes;
  };
  // Each case overwrites a few header or block bytes of a good file, low byte first: 40 00 is a
  // count of 64, and f4 01 a key length of 500, over the limit of 496.
  const Case cases[] = {
      {"count beyond the block", 512, std::string("\x40\x00", 2)},
      {"root past the end", 0, std::string("\x00\x40\x00\x00", 4)},
      {"key length 0", 12, std::string("\x00\x00", 2)},
      {"key length too long for a block", 12, std::string("\xf4\x01", 2)},
      {"key length of 32768", 12, std::string("\x00\x80", 2)},
      {"entry size short of the key", 18, std::string("\x10\x00", 2)},
      {"root naming the header", 0, std::string("\x00\x00\x00\x00", 4)},
  };
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 20}}, {});
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", false, true, TableLinkMaker());
  for (const Case& c : cases) {
    std::string bytes = good;
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    testing::WriteFile(InDir(dir, "bad.ndx"), bytes);
    // Header damage surfaces in the constructor and block damage only in the walk, so both stand
    // inside the try.
    try {
      GSobjNDXFile file(&table, InDir(dir, "bad.ndx"), false, true, false, false);
      GSobjNDXTag* tag = file.Tag();
      ASSERT_NE(tag, nullptr);
      WalkForward(*tag);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EDavevadError& e) {
      // The message carries the file name in capitals.
      EXPECT_NE(e.Message().find("BAD.NDX"), std::string::npos) << c.what << ": " << e.Message();
    } catch (const std::exception& e) {
      // The length of 32768 raises a range error that is not an engine error, so only that case
      // may end up here.
      EXPECT_NE(std::string(c.what).find("32768"), std::string::npos) << c.what << ": " << e.what();
    }
  }
  // 700 bytes keep the header whole but leave just 188 of the block after it, so no tree block can
  // be read in full.
  testing::WriteFile(InDir(dir, "cut.ndx"), good.substr(0, 700));
  EXPECT_THROW(
      {
        GSobjNDXFile file(&table, InDir(dir, "cut.ndx"), false, true, false, false);
        WalkForward(*file.Tag());
      },
      EDavevadError);
}

// Branches leading back into their own path, and random byte flips over a deep tree: an engine
// error or a walk, never a crash, a hang or a write.
TEST(NdxBadInput, LoopsAndByteFlipsInADeepTree) {
  TempDir dir;
  testing::WriteFile(InDir(dir, "t.dbf"), testing::ReadFile(Fixture("base.dbf")));
  {
    GSO_dBaseFld writable(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
    GSobjNDXFile file(&writable, InDir(dir, "good.ndx"), true, false, true, true);
    ASSERT_TRUE(file.TagAdd("NAIM", "NAIM", "", true, false));
  }
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", false, true, TableLinkMaker());
  const std::string good = testing::ReadFile(InDir(dir, "good.ndx"));
  NdxTree tree(InDir(dir, "good.ndx"));
  const int32_t root = tree.Root();
  // The root's first entry starts at byte 4 with its child pointer, so this is the leftmost child.
  const int32_t child = tree.I32(static_cast<std::size_t>(root) * 512 + 4);
  const auto walk = [&](const std::string& path) {
    GSobjNDXFile file(&table, path, false, true, false, false);
    WalkForward(*file.Tag());
    WalkBackward(*file.Tag());
  };
  // First the root points to itself, then its child points back to the root. Even a leaf reads as
  // a branch once its first pointer is not zero, so both make a loop.
  for (auto [block, target] : {std::pair{root, root}, std::pair{child, root}}) {
    std::string bytes = good;
    std::memcpy(bytes.data() + static_cast<std::size_t>(block) * 512 + 4, &target, 4);
    testing::WriteFile(InDir(dir, "loop.ndx"), bytes);
    try {
      walk(InDir(dir, "loop.ndx"));
      ADD_FAILURE() << "block " << block << ": no error";
    } catch (const EDavevadError& e) {
      EXPECT_NE(e.Message().find("LOOP.NDX"), std::string::npos) << e.Message();
    }
  }
  std::mt19937 rng(115);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    for (int k = 0; k < 6; ++k) {
      // Every third round damages only the header, which random positions in a long file would
      // seldom hit.
      const std::size_t at = round % 3 == 0 ? rng() % 512 : rng() % bytes.size();
      bytes[at] = static_cast<char>(rng());
    }
    testing::WriteFile(InDir(dir, "flip.ndx"), bytes);
    try {
      // Both a finished walk and an engine exception are accepted; an exception of another kind
      // would escape and fail the test.
      walk(InDir(dir, "flip.ndx"));
    } catch (const rtl::Exception&) {
    }
    // The file was opened for reading only, so whatever the damage led to, its bytes must be
    // unchanged.
    ASSERT_EQ(testing::ReadFile(InDir(dir, "flip.ndx")), bytes) << "round " << round;
  }
}

// Files written here are read by Perl XBase in the engine's order: text keys, numbers with
// negatives, dates with empty ones.
TEST(NdxInterchange, PerlReadsTheEngineFilesInTheEngineOrder) {
  const std::pair<const char*, std::vector<const char*>> tables[] = {
      {"x03_sample.dbf", {"NAME", "QTY", "PRICE", "DDATE", "STR(QTY,6)+DTOS(DDATE)"}},
      {"h03_sample.dbf", {"NAME", "QTY", "DDATE"}},
      {"base.dbf", {"NAIM", "ID_KATEG", "CENA"}},
  };
  for (const auto& [table_name, keys] : tables) {
    TempDir dir;
    testing::WriteFile(InDir(dir, "t.dbf"), testing::ReadFile(Fixture(table_name)));
    GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string path = InDir(dir, "k" + std::to_string(i) + ".ndx");
      std::vector<int32_t> walked;
      char type = 'C';
      {
        GSobjNDXFile file(&table, path, true, false, true, true);
        ASSERT_TRUE(file.TagAdd("K", keys[i], "", true, false));
        walked = WalkForward(*file.Tag()).records;
        // Perl is told only text or number: dates built here are stored as doubles and so count as
        // numbers.
        type = file.Tag()->key_type == 'C' ? 'C' : 'N';
      }
      // Keeps two empty walks from passing as equal.
      EXPECT_FALSE(walked.empty());
      EXPECT_EQ(testing::PerlWalk(dir.path(), path, "K", type), walked) << table_name << " " << keys[i];
    }
  }
}

}  // namespace
}  // namespace engine
