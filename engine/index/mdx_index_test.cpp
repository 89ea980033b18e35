#include "engine/index/mdx_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/expr/table_link.h"
#include "engine/files/engine_exceptions.h"
#include "engine/index/mdx_bcd.h"
#include "engine/table/dbf_field.h"
#include "platform/rtl/exceptions.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::InDir;
using testing::TempDir;
using testing::TestRecord;

std::string Fixture(const std::string& name) { return std::string(KV_TESTDATA) + "/" + name; }

struct Walked {
  std::vector<int32_t> records;
  std::vector<std::string> texts;  // text keys
  std::vector<double> numbers;     // number and date keys
};

Walked WalkForward(GSobjIndexTag& tag) {
  Walked w;
  tag.CacheReset(0);
  for (int32_t r = tag.CurrentKey().tag; r != 0; r = tag.KeyMove(-1)) {
    w.records.push_back(r);
    if (tag.CurrentKey().Type() == TgsVariantType::Double) w.numbers.push_back(tag.CurrentKey().AsFloat());
    else w.texts.emplace_back(tag.CurrentKey().View());
  }
  return w;
}

std::vector<int32_t> WalkBackward(GSobjIndexTag& tag) {
  std::vector<int32_t> records;
  tag.CacheReset(2);
  for (int32_t r = tag.KeyMove(-4); r != 0; r = tag.KeyMove(-2)) records.push_back(r);
  return records;
}

// Seeks every distinct walked key; gives the positions whose seek found another record.
std::vector<std::size_t> SeekEveryKey(GSobjIndexTag& tag, const Walked& w) {
  std::vector<std::size_t> misses;
  const bool text = !w.texts.empty();
  for (std::size_t i = 0; i < w.records.size(); ++i) {
    if (i > 0 && (text ? w.texts[i] == w.texts[i - 1] : w.numbers[i] == w.numbers[i - 1])) continue;
    GSobjIndexKeyData key;
    if (text) key.SetString(w.texts[i]);
    else key.SetFloat(w.numbers[i]);
    key.tag = -1;
    if (tag.KeyFind(key) != w.records[i]) misses.push_back(i);
  }
  return misses;
}

// The bytes of an MDX file.
struct MdxBytes {
  std::string bytes;
  explicit MdxBytes(const std::string& path) : bytes(testing::ReadFile(path)) {}
  uint32_t U8(std::size_t at) const { return static_cast<uint8_t>(bytes.at(at)); }
  int32_t U16(std::size_t at) const { return static_cast<int32_t>(U8(at) | U8(at + 1) << 8); }
  int32_t I32(std::size_t at) const {
    return static_cast<int32_t>(U8(at) | U8(at + 1) << 8 | U8(at + 2) << 16 | U8(at + 3) << 24);
  }
  static std::size_t At(int32_t block) { return static_cast<std::size_t>(block) * 512; }
  std::string Name(int32_t entry) const {
    const std::size_t at = 512 + 32 * static_cast<std::size_t>(entry) + 4;
    return bytes.substr(at, bytes.find('\0', at) - at);
  }
  double Bcd(std::size_t at) const {
    uint8_t key[kMdxBcdSize];
    std::memcpy(key, bytes.data() + at, kMdxBcdSize);
    return MdxBcdToNumber(key);
  }
};

// A tree of one tag read from the bytes: every page once, the leaves at one depth.
struct MdxTree {
  const MdxBytes& f;
  int32_t entry_size, key_length;
  std::set<int32_t> pages;
  int32_t leaf_depth = -1;
  std::vector<int32_t> records;

  MdxTree(const MdxBytes& bytes, int32_t header) : f(bytes) {
    entry_size = f.U16(MdxBytes::At(header) + 18);
    key_length = f.U16(MdxBytes::At(header) + 12);
    Visit(f.I32(MdxBytes::At(header)), 1);
  }
  void Visit(int32_t block, int32_t depth) {
    ASSERT_TRUE(pages.insert(block).second) << "page " << block << " twice";
    const std::size_t at = MdxBytes::At(block);
    const int32_t n = f.I32(at);
    const bool leaf = f.I32(at + 8 + static_cast<std::size_t>(n * entry_size)) == 0;
    if (leaf) {
      if (leaf_depth < 0) leaf_depth = depth;
      EXPECT_EQ(depth, leaf_depth) << "leaf " << block;
      for (int32_t i = 0; i < n; ++i) records.push_back(f.I32(at + 8 + static_cast<std::size_t>(i * entry_size)));
      return;
    }
    for (int32_t i = 0; i <= n; ++i) Visit(f.I32(at + 8 + static_cast<std::size_t>(i * entry_size)), depth + 1);
  }
};

// The chain of a tag's pages from its last block back along the links: every page of the
// tree is on it, and it ends at the first block.
void CheckChain(const MdxBytes& f, int32_t header) {
  const std::size_t h = MdxBytes::At(header);
  const int32_t first = f.I32(h + 248);
  int32_t block = f.I32(h + 252);
  std::set<int32_t> chain;
  int32_t end = 0;
  while (block != 0) {
    ASSERT_TRUE(chain.insert(block).second) << "the chain returns to " << block;
    ASSERT_LT(chain.size(), 100000u);
    end = block;
    block = f.I32(MdxBytes::At(block) + 4);
  }
  EXPECT_EQ(end, first);
  MdxTree tree(f, header);
  for (int32_t page : tree.pages) EXPECT_TRUE(chain.count(page)) << "page " << page << " is not on the chain";
}

class MdxFiles : public ::testing::Test {
 protected:
  void Table(const std::vector<testing::FieldSpec>& fields, const std::vector<TestRecord>& records) {
    file_.reset();
    table_.reset();
    testing::WriteTable(InDir(dir_, "t.dbf"), fields, records);
    table_ = std::make_unique<GSO_dBaseFld>(InDir(dir_, "t.dbf"), "", true, false, TableLinkMaker());
    table_->ExactMatch = true;
  }
  GSobjMDXFile& Open(bool create = true, const std::string& name = "t.mdx") {
    file_.reset();
    file_ = std::make_unique<GSobjMDXFile>(table_.get(), InDir(dir_, name), true, false, create, create);
    EXPECT_TRUE(file_->IsOpen());
    return *file_;
  }
  MdxBytes Close(const std::string& name = "t.mdx") {
    file_.reset();
    return MdxBytes(InDir(dir_, name));
  }

  TempDir dir_;
  std::unique_ptr<GSO_dBaseFld> table_;
  std::unique_ptr<GSobjMDXFile> file_;
};

TEST_F(MdxFiles, NewFileHeaderAndProductionFlag) {
  Table({{"NAME", 'C', 10}}, {});
  EXPECT_FALSE(table_->ProductionIndex);
  Open();
  EXPECT_TRUE(table_->ProductionIndex);
  const MdxBytes f = Close();
  ASSERT_EQ(f.bytes.size(), 2048u);
  EXPECT_EQ(f.U8(0), 2u);
  EXPECT_EQ(f.bytes.substr(4, 2), std::string("T\0", 2));
  EXPECT_EQ(f.U16(20), 2);
  EXPECT_EQ(f.U16(22), 1024);
  EXPECT_EQ(f.U8(24), 1u);
  EXPECT_EQ(f.U8(25), 48u);
  EXPECT_EQ(f.U16(26), 32);
  EXPECT_EQ(f.U16(28), 0);
  EXPECT_EQ(f.I32(32), 4);
  EXPECT_NE(f.U8(44 + 1), 0u);  // the creation month
  EXPECT_EQ(f.bytes.substr(512), std::string(1536, '\0'));
  EXPECT_EQ(testing::ReadFile(InDir(dir_, "t.dbf")).at(28) & 1, 1) << "the table's header says so";

  // Another name is no production index.
  table_.reset();
  table_ = std::make_unique<GSO_dBaseFld>(InDir(dir_, "t.dbf"), "", true, false, TableLinkMaker());
  EXPECT_TRUE(table_->ProductionIndex);
  table_->ProductionIndex = false;
  GSobjMDXFile other(table_.get(), InDir(dir_, "other.mdx"), true, false, true, true);
  EXPECT_FALSE(table_->ProductionIndex);
}

TEST_F(MdxFiles, KeySizesAndKeysPerPage) {
  Table({{"NAME", 'C', 10}, {"QTY", 'N', 6}, {"D", 'D', 8}, {"L", 'L', 1}}, {{{"A", "1", "20240101", "T"}}});
  GSobjMDXFile& file = Open();
  struct Case {
    const char* name;
    const char* key;
    char type;
    int32_t length, entry, keys;
  };
  const Case cases[] = {{"NAME", "NAME", 'C', 10, 16, 62},
                        {"QTY", "QTY", 'N', 12, 16, 62},
                        {"D", "D", 'D', 8, 12, 83},
                        {"L", "L", 'C', 1, 8, 126}};
  for (const Case& c : cases) ASSERT_TRUE(file.TagAdd(c.name, c.key, "", true, false)) << c.name;
  std::vector<int32_t> headers;
  for (const Case& c : cases) headers.push_back(file.Tag(c.name)->header_address);
  const MdxBytes f = Close();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::size_t h = MdxBytes::At(headers[i]);
    EXPECT_EQ(static_cast<char>(f.U8(h + 9)), c.type) << c.name;
    EXPECT_EQ(f.U16(h + 12), c.length) << c.name;
    EXPECT_EQ(f.U16(h + 14), c.keys) << c.name;
    EXPECT_EQ(f.U16(h + 18), c.entry) << c.name;
    EXPECT_EQ(f.U8(h + 8), 0x10u) << c.name;
    EXPECT_EQ(f.U8(h + 246), 1u) << c.name;
    EXPECT_EQ(f.bytes.substr(h + 24, std::strlen(c.key) + 1), std::string(c.key) + '\0') << c.name;
  }
  // The tag table in name order: D, L, NAME, QTY.
  EXPECT_EQ(f.U16(28), 4);
  EXPECT_EQ(f.Name(1), "D");
  EXPECT_EQ(f.Name(4), "QTY");
  EXPECT_EQ(static_cast<char>(f.U8(512 + 32 * 4 + 20)), 'N');
}

TEST_F(MdxFiles, HundredTwentyFiveNumberKeysMakeThreeLeavesAndARoot) {
  std::vector<TestRecord> records;
  for (int i = 0; i < 125; ++i) records.push_back({{std::to_string((i * 37) % 125 + 1)}});
  Table({{"N", 'N', 5}}, records);
  GSobjMDXFile& file = Open();
  ASSERT_TRUE(file.TagAdd("N", "N", "", true, false));
  const Walked walked = WalkForward(*file.Tag("N"));
  ASSERT_EQ(walked.numbers.size(), 125u);
  EXPECT_EQ(walked.numbers.front(), 1);
  EXPECT_EQ(walked.numbers.back(), 125);
  const int32_t header = file.Tag("N")->header_address;
  const MdxBytes f = Close();
  const std::size_t h = MdxBytes::At(header);
  EXPECT_EQ(header, 4);
  // Leaves at 6, 8, 10, the root at 12; each page links to the one taken before it.
  const int32_t root = f.I32(h);
  EXPECT_EQ(root, 12);
  EXPECT_EQ(f.I32(h + 248), 6);
  EXPECT_EQ(f.I32(h + 252), 12);
  const int32_t counts[] = {62, 62, 1};
  const int32_t links[] = {0, 6, 8};
  for (int i = 0; i < 3; ++i) {
    const std::size_t leaf = MdxBytes::At(6 + 2 * i);
    EXPECT_EQ(f.I32(leaf), counts[i]) << i;
    EXPECT_EQ(f.I32(leaf + 4), links[i]) << i;
  }
  const std::size_t r = MdxBytes::At(root);
  EXPECT_EQ(f.I32(r), 2);
  EXPECT_EQ(f.I32(r + 4), 10);
  EXPECT_EQ(f.I32(r + 8), 6);
  EXPECT_EQ(f.Bcd(r + 12), 62);
  EXPECT_EQ(f.I32(r + 8 + 16), 8);
  EXPECT_EQ(f.Bcd(r + 8 + 16 + 4), 124);
  EXPECT_EQ(f.I32(r + 8 + 32), 10);
  EXPECT_EQ(f.bytes.size(), 14u * 512);
  CheckChain(f, header);
}

TEST_F(MdxFiles, TagListInNameOrderReplacedAndDeleted) {
  Table({{"NAME", 'C', 10}, {"QTY", 'N', 6}}, {{{"X", "1"}}, {{"Y", "2"}}});
  GSobjMDXFile& file = Open();
  ASSERT_TRUE(file.TagAdd("A", "NAME", "", true, false));
  ASSERT_TRUE(file.TagAdd("C", "QTY", "", true, false));
  ASSERT_TRUE(file.TagAdd("b", "NAME", "", false, false));
  ASSERT_EQ(file.TagCount(), 3);
  EXPECT_EQ(file.TagAt(1)->Name(), "B");
  {
    const MdxBytes f(InDir(dir_, "t.mdx"));
    EXPECT_EQ(f.Name(1) + f.Name(2) + f.Name(3), "ABC");
    EXPECT_EQ(f.U8(512 + 17), 1u);
    EXPECT_EQ(f.U8(512 + 32 + 17), 2u);
    EXPECT_EQ(f.U8(512 + 64 + 17), 3u);
    EXPECT_EQ(f.U8(512 + 96 + 17), 0u);
    EXPECT_EQ(f.I32(512 + 64), file.Tag("B")->header_address);
    EXPECT_EQ(f.U8(512 + 64 + 19), 2u);
  }
  // The same name replaces the tag; its old pages stay in the file.
  const int32_t old_header = file.Tag("a")->header_address;
  const std::size_t size_before = testing::ReadFile(InDir(dir_, "t.mdx")).size();
  ASSERT_TRUE(file.TagAdd("a", "QTY", "", false, false));
  EXPECT_EQ(file.TagCount(), 3);
  EXPECT_NE(file.Tag("A")->header_address, old_header);
  EXPECT_EQ(WalkForward(*file.Tag("A")).records, (std::vector<int32_t>{2, 1}));
  EXPECT_GT(testing::ReadFile(InDir(dir_, "t.mdx")).size(), size_before);

  // Read back: the tags in order, each walking as before.
  Close();
  {
    GSobjMDXFile& again = Open(false);
    ASSERT_EQ(again.TagCount(), 3);
    EXPECT_EQ(again.TagAt(0)->Name() + again.TagAt(1)->Name() + again.TagAt(2)->Name(), "ABC");
    EXPECT_FALSE(again.TagAt(1)->ascending);
    EXPECT_EQ(WalkForward(*again.Tag("B")).records, (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(WalkForward(*again.Tag("C")).records, (std::vector<int32_t>{1, 2}));
    EXPECT_FALSE(again.TagDelete("none"));
    EXPECT_TRUE(again.TagDelete("b"));
    EXPECT_EQ(again.TagCount(), 2);
  }
  {
    const MdxBytes f = Close();
    EXPECT_EQ(f.U16(28), 2);
    EXPECT_EQ(f.Name(1) + f.Name(2), "AC");
    EXPECT_EQ(f.I32(512 + 96), 0) << "the third entry is cleared";
  }
  GSobjMDXFile& last = Open(false);
  EXPECT_TRUE(last.TagDelete("A"));
  EXPECT_TRUE(last.TagDelete("c"));
  const MdxBytes f = Close();
  EXPECT_EQ(f.bytes.size(), 2048u);
  EXPECT_EQ(f.U16(28), 0);
  EXPECT_EQ(f.U8(512 + 17), 0u);
  EXPECT_EQ(f.I32(32), 4);
}

TEST_F(MdxFiles, RenameStoresEightCharacters) {
  Table({{"NAME", 'C', 10}}, {{{"X"}}});
  GSobjMDXFile& file = Open();
  ASSERT_TRUE(file.TagAdd("NAME", "NAME", "", true, false));
  ASSERT_TRUE(file.Rename(InDir(dir_, "longername.dbf")));
  EXPECT_EQ(file.FileName(), "LONGERNAME.MDX");
  const MdxBytes f = Close("longername.MDX");
  EXPECT_EQ(f.bytes.substr(4, 10), std::string("LONGERNA\0\0", 10));
  GSobjMDXFile& again = Open(false, "longername.mdx");
  EXPECT_EQ(WalkForward(*again.Tag("NAME")).records, std::vector<int32_t>{1});
}

TEST_F(MdxFiles, EmptyDatesLastNegativeNumbersFoundInADescendingTag) {
  std::vector<TestRecord> records;
  for (int i = 0; i < 300; ++i) {
    char date[16] = "";
    if (i % 7 != 0) std::snprintf(date, sizeof date, "%04d%02d%02d", 1900 + (i * 7919) % 100, 1 + i % 12, 1 + i % 28);
    records.push_back({{date, std::to_string((i * 37) % 300 - 150) + ".25"}});
  }
  Table({{"D", 'D', 8}, {"Q", 'N', 8, 2}}, records);
  GSobjMDXFile& file = Open();
  ASSERT_TRUE(file.TagAdd("D", "D", "", true, false));
  ASSERT_TRUE(file.TagAdd("QD", "Q", "", false, false));
  const Walked dates = WalkForward(*file.Tag("D"));
  ASSERT_EQ(dates.numbers.size(), 300u);
  EXPECT_TRUE(std::is_sorted(dates.numbers.begin(), dates.numbers.end()));
  EXPECT_EQ(dates.numbers.back(), 1e100);
  EXPECT_EQ(std::count(dates.numbers.begin(), dates.numbers.end(), 1e100), 43);
  EXPECT_TRUE(SeekEveryKey(*file.Tag("D"), dates).empty());

  GSobjMDXTag* q = file.Tag("QD");
  const Walked falling = WalkForward(*q);
  ASSERT_EQ(falling.numbers.size(), 300u);
  EXPECT_TRUE(std::is_sorted(falling.numbers.rbegin(), falling.numbers.rend()));
  EXPECT_EQ(falling.numbers.back(), -150.25);
  std::vector<int32_t> backward = WalkBackward(*q);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, falling.records);
  // The negative keys lie under the branches' last entries, whose bound is 1.7e-308.
  EXPECT_TRUE(SeekEveryKey(*q, falling).empty());
  GSobjIndexKeyData key;
  key.SetFloat(-150.25);
  key.tag = -1;
  EXPECT_EQ(q->KeyFind(key), falling.records.back());
  key.SetFloat(-1000);
  EXPECT_EQ(q->KeyFind(key), 0);
}

TEST_F(MdxFiles, AllRecordsFailingTheForGiveAnEmptyRoot) {
  Table({{"NAME", 'C', 10}, {"F", 'L', 1}}, {{{"A", "F"}}, {{"B", "F"}}});
  GSobjMDXFile& file = Open();
  ASSERT_TRUE(file.TagAdd("NAMEF", "NAME", "F", true, false));
  EXPECT_TRUE(WalkForward(*file.Tag("NAMEF")).records.empty());
  const int32_t header = file.Tag("NAMEF")->header_address;
  const MdxBytes f = Close();
  const std::size_t h = MdxBytes::At(header);
  const int32_t root = f.I32(h);
  EXPECT_EQ(f.I32(h + 248), root);
  EXPECT_EQ(f.I32(h + 252), root);
  EXPECT_EQ(f.U8(h + 245), 1u);
  EXPECT_EQ(f.bytes.substr(h + 762, 2), std::string("F\0", 2));
  EXPECT_EQ(f.bytes.substr(MdxBytes::At(root), 1024), std::string(1024, '\0'));
}

TEST_F(MdxFiles, RefusalsWriteNothing) {
  Table({{"NAME", 'C', 250}}, {{{"A"}}});
  GSobjMDXFile& file = Open();
  const std::string before = testing::ReadFile(InDir(dir_, "t.mdx"));
  const auto refused = [&](const std::string& name, const std::string& key, const std::string& for_text) {
    try {
      file.TagAdd(name, key, for_text, true, false);
      ADD_FAILURE() << name << ": accepted";
    } catch (const EDavevadError& e) {
      EXPECT_NE(e.Message().find("T.MDX"), std::string::npos) << e.Message();
    }
  };
  refused("THIRTEENCHARS", "NAME", "");
  refused("", "NAME", "");
  refused("LONGKEY", "NAME+" + std::string(216, ' ') + "", "");
  refused("LONGFOR", "NAME", ".T." + std::string(259, ' '));
  EXPECT_THROW(file.TagAdd("WIDE", "NAME", "", true, false), EDavevadError) << "a 250-byte key";
  EXPECT_EQ(file.TagCount(), 0);
  EXPECT_EQ(testing::ReadFile(InDir(dir_, "t.mdx")), before);
  // At the limits: 12 characters, 220 and 261 bytes.
  EXPECT_TRUE(file.TagAdd("TWELVECHARSX", "LEFT(NAME,9)" + std::string(208, ' '), ".T." + std::string(258, ' '), true,
                          false));
  for (int i = 1; i < kMdxMaxTags; ++i) ASSERT_TRUE(file.TagAdd("T" + std::to_string(i), "LEFT(NAME,3)", "", true, false));
  EXPECT_EQ(file.TagCount(), 47);
  const std::string full = testing::ReadFile(InDir(dir_, "t.mdx"));
  refused("T48", "NAME", "");
  EXPECT_EQ(testing::ReadFile(InDir(dir_, "t.mdx")), full);
  EXPECT_TRUE(file.TagAdd("T5", "LEFT(NAME,2)", "", true, false)) << "a replacement still fits";
  const MdxBytes f = Close();
  EXPECT_EQ(f.U16(28), 47);
  EXPECT_EQ(f.Name(47), "TWELVECHARSX");
  EXPECT_EQ(f.U8(512 + 32 * 47 + 17), 0u);
}

TEST_F(MdxFiles, ReindexRebuildsEveryTagIntoAShorterFile) {
  std::vector<TestRecord> records;
  for (int i = 0; i < 500; ++i) records.push_back({{"K" + std::to_string((i * 7919) % 500), std::to_string(i % 50 - 25)}});
  Table({{"NAME", 'C', 10}, {"QTY", 'N', 6}}, records);
  GSobjMDXFile& file = Open();
  ASSERT_TRUE(file.TagAdd("NAME", "NAME", "", true, false));
  ASSERT_TRUE(file.TagAdd("QTY", "QTY", "QTY > 0", false, false));
  ASSERT_TRUE(file.TagAdd("NAME", "NAME", "", false, true));  // leaves the old pages unused
  const Walked name = WalkForward(*file.Tag("NAME"));
  const Walked qty = WalkForward(*file.Tag("QTY"));
  const std::size_t before = testing::ReadFile(InDir(dir_, "t.mdx")).size();
  file.Reindex();
  EXPECT_EQ(WalkForward(*file.Tag("NAME")).records, name.records);
  EXPECT_EQ(WalkForward(*file.Tag("QTY")).records, qty.records);
  const std::vector<int32_t> headers = {file.TagAt(0)->header_address, file.TagAt(1)->header_address};
  const MdxBytes f = Close();
  EXPECT_LT(f.bytes.size(), before);
  EXPECT_EQ(headers[0], 4);
  EXPECT_EQ(f.I32(512 + 32), headers[0]);
  EXPECT_EQ(f.I32(512 + 64), headers[1]);
  EXPECT_EQ(f.I32(32), static_cast<int32_t>(f.bytes.size() / 512));
  for (int32_t header : headers) CheckChain(f, header);
}

}  // namespace
}  // namespace engine
