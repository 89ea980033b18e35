/*
 * Tests the MDX index, with the NDX beside it in the upkeep and sharing tests, by building real
 * files in a temporary directory and checking them along independent routes. A tag made with
 * TagAdd is walked and sought through the engine, and the result is held against the raw bytes, a
 * fresh build or a Perl reader. Header addresses are noted while an index is open, since closing
 * it drops the object they are asked from. The last tests put two holders on one file and feed the
 * reader damaged copies.
 */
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
#include "engine/index/ndx_index.h"
#include "testing/fixtures.h"
#include "testing/indexed_table.h"
#include "testing/perl_index.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::Fixture;

using testing::IndexedTable;
using testing::InDir;
using testing::PerlWalk;
using testing::TempDir;
using testing::TestRecord;

// One walk's result. Entry i of texts or of numbers belongs to records[i], and the other list
// stays empty. The helpers below tell a text tag from a number tag by which list is filled, so a
// walk without records shows neither.
struct Walked {
  std::vector<int32_t> records;
  std::vector<std::string> texts;  // text keys
  std::vector<double> numbers;     // number and date keys
};

// CacheReset(0) leaves the tag on its first key, whose record number is read before any move;
// KeyMove(-1) then steps onward. Record number 0 ends the walk, so an empty tag gives empty lists.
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

// KeyMove(-4) goes to the last key and KeyMove(-2) steps back until record 0. The result should be
// WalkForward's record list reversed, which the descending-tag test checks.
std::vector<int32_t> WalkBackward(GSobjIndexTag& tag) {
  std::vector<int32_t> records;
  tag.CacheReset(2);
  for (int32_t r = tag.KeyMove(-4); r != 0; r = tag.KeyMove(-2)) records.push_back(r);
  return records;
}

// Seeks every distinct walked key; gives the positions whose seek found another record.
std::vector<std::size_t> SeekEveryKey(GSobjIndexTag& tag, const Walked& w) {
  std::vector<std::size_t> misses;
  // For an empty walk text is false, but the loop then has nothing to index, so there are no
  // misses.
  const bool text = !w.texts.empty();
  for (std::size_t i = 0; i < w.records.size(); ++i) {
    // A seek is expected to land on the first of a run of equal keys, so the later ones would
    // count as misses. For keys 5, 5, 7 the seeks are for positions 0 and 2.
    if (i > 0 && (text ? w.texts[i] == w.texts[i - 1] : w.numbers[i] == w.numbers[i - 1])) continue;
    GSobjIndexKeyData key;
    if (text) key.SetString(w.texts[i]);
    else key.SetFloat(w.numbers[i]);
    // In a walked key the tag is the record number. A seek sets it to -1, which is no record, and
    // goes by the key value.
    key.tag = -1;
    if (tag.KeyFind(key) != w.records[i]) misses.push_back(i);
  }
  return misses;
}

// The bytes of an MDX file.
struct MdxBytes {
  std::string bytes;
  explicit MdxBytes(const std::string& path) : bytes(testing::ReadFile(path)) {}
  // The cast keeps a byte such as 0xF0 at 240; widened from a signed char it would put ones into
  // the higher bytes of U16 and I32. at() throws on an offset past the end, so a wrong address
  // fails the test.
  uint32_t U8(std::size_t at) const { return static_cast<uint8_t>(bytes.at(at)); }
  int32_t U16(std::size_t at) const { return static_cast<int32_t>(U8(at) | U8(at + 1) << 8); }
  // The bytes are joined unsigned, low byte first, and cast once at the end, so FF FF FF FF gives
  // -1.
  int32_t I32(std::size_t at) const {
    return static_cast<int32_t>(U8(at) | U8(at + 1) << 8 | U8(at + 2) << 16 | U8(at + 3) << 24);
  }
  // Addresses in the file count blocks of 512 bytes, while a page takes two of them: block 6
  // starts at byte 3072 and the next page at block 8.
  static std::size_t At(int32_t block) { return static_cast<std::size_t>(block) * 512; }
  std::string Name(int32_t entry) const {
    // The tag table starts at byte 512 in entries of 32 bytes, with the tag's header address at
    // offset 0 and its name at offset 4, ended by a zero byte. Entry 0 names no tag, so tags count
    // from 1: the name in entry 2 is at 512 + 64 + 4 = 580.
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
  // Held by reference, so the MdxBytes must outlive the tree.
  const MdxBytes& f;
  int32_t entry_size, key_length;
  std::set<int32_t> pages;
  // Depth of the first leaf reached, with the root at depth 1, so it is also the height of the
  // tree; -1 until a leaf is found.
  int32_t leaf_depth = -1;
  std::vector<int32_t> records;

  MdxTree(const MdxBytes& bytes, int32_t header) : f(bytes) {
    // The tag header holds the root block at offset 0 and the size of one page entry at 18. An
    // entry is a four-byte number followed by the key and its padding.
    entry_size = f.U16(MdxBytes::At(header) + 18);
    key_length = f.U16(MdxBytes::At(header) + 12);
    Visit(f.I32(MdxBytes::At(header)), 1);
  }
  // Goes down depth first and left to right, so records fills in key order and can be compared
  // directly with WalkForward. The fatal assertion needs a function returning void, which keeps
  // the descent out of the constructor.
  void Visit(int32_t block, int32_t depth) {
    // A page seen before ends this descent, so a loop in the page numbers gives a failure and not
    // endless recursion.
    ASSERT_TRUE(pages.insert(block).second) << "page " << block << " twice";
    const std::size_t at = MdxBytes::At(block);
    const int32_t n = f.I32(at);
    // After its n entries a page has one more number. In a branch it is the last child, so n keys
    // go with n + 1 children; in a leaf it is 0. An empty tag's root, with n = 0 and a zero there,
    // counts as a leaf without records.
    const bool leaf = f.I32(at + 8 + static_cast<std::size_t>(n * entry_size)) == 0;
    if (leaf) {
      if (leaf_depth < 0) leaf_depth = depth;
      EXPECT_EQ(depth, leaf_depth) << "leaf " << block;
      // In a leaf the number before a key is a record number; in a branch the same place holds a
      // child's block.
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
  // Offset 248 of the tag header holds the first page of the chain and 252 the last. Offset 4 of a
  // page links to the page taken before it, and 0 ends the chain.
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
  // The check goes one way: a page on the chain may be missing from the tree, but a tree page
  // missing from the chain fails.
  for (int32_t page : tree.pages) EXPECT_TRUE(chain.count(page)) << "page " << page << " is not on the chain";
}

// Fixture for one table, t.dbf, and one index file held at a time. Table must come before Open,
// which hands the table's pointer to the index.
class MdxFiles : public ::testing::Test {
 protected:
  void Table(const std::vector<testing::FieldSpec>& fields, const std::vector<TestRecord>& records) {
    // The index goes before the table it points to, and both go before the .dbf is written anew.
    file_.reset();
    table_.reset();
    testing::WriteTable(InDir(dir_, "t.dbf"), fields, records);
    table_ = std::make_unique<GSO_dBaseFld>(InDir(dir_, "t.dbf"), "", true, false, TableLinkMaker());
    table_->ExactMatch = true;
  }
  // The create argument fills both of the last constructor flags: true makes a new file, false
  // opens the one on disk. The returned reference is good until the next Open, Close or Table.
  GSobjMDXFile& Open(bool create = true, const std::string& name = "t.mdx") {
    // make_unique builds the new object before the assignment drops the old one, so without this
    // reset two objects would hold the file for a moment.
    file_.reset();
    file_ = std::make_unique<GSobjMDXFile>(table_.get(), InDir(dir_, name), true, false, create, create);
    EXPECT_TRUE(file_->IsOpen());
    return *file_;
  }
  MdxBytes Close(const std::string& name = "t.mdx") {
    file_.reset();
    return MdxBytes(InDir(dir_, name));
  }

  // Members are destroyed in reverse order: the index, then its table, then the directory with
  // their files. Reordering these lines would break that.
  TempDir dir_;
  std::unique_ptr<GSO_dBaseFld> table_;
  std::unique_ptr<GSobjMDXFile> file_;
};

// A new file is 2048 bytes: a 512-byte header and a tag table of 48 entries of 32 bytes, 1536 in
// all, still zero. The next free block at offset 32 is therefore 2048 / 512 = 4.
TEST_F(MdxFiles, NewFileHeaderAndProductionFlag) {
  Table({{"NAME", 'C', 10}}, {});
  EXPECT_FALSE(table_->ProductionIndex);
  Open();
  EXPECT_TRUE(table_->ProductionIndex);
  const MdxBytes f = Close();
  ASSERT_EQ(f.bytes.size(), 2048u);
  EXPECT_EQ(f.U8(0), 2u);
  // The length is given because a string made from the literal alone would stop at the zero byte.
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
  // The reopened table takes the flag from its header, so it is cleared by hand; if creating
  // other.mdx set it again, the check below would fail.
  table_->ProductionIndex = false;
  GSobjMDXFile other(table_.get(), InDir(dir_, "other.mdx"), true, false, true, true);
  EXPECT_FALSE(table_->ProductionIndex);
}

// An entry is the key plus a four-byte number, rounded up to a multiple of four: 10 + 4 = 14 gives
// 16. The keys per page are one fewer than the entries that fit in the 1016 bytes after the page's
// first two numbers: 1016 / 16 gives 63, less one is 62; 1016 / 12 gives 84 and so 83; 1016 / 8
// gives 127 and so 126.
TEST_F(MdxFiles, KeySizesAndKeysPerPage) {
  Table({{"NAME", 'C', 10}, {"QTY", 'N', 6}, {"D", 'D', 8}, {"L", 'L', 1}}, {{{"A", "1", "20240101", "T"}}});
  GSobjMDXFile& file = Open();
  struct Case {
    const char* name;
    const char* key;
    char type;
    int32_t length, entry, keys;
  };
  // The number key takes 12 bytes though the field is 6 wide, and the logical field is keyed as
  // one character.
  const Case cases[] = {{"NAME", "NAME", 'C', 10, 16, 62},
                        {"QTY", "QTY", 'N', 12, 16, 62},
                        {"D", "D", 'D', 8, 12, 83},
                        {"L", "L", 'C', 1, 8, 126}};
  for (const Case& c : cases) ASSERT_TRUE(file.TagAdd(c.name, c.key, "", true, false)) << c.name;
  std::vector<int32_t> headers;
  // Noted in the order of cases, while the file's tag table is in name order, so headers[i] goes
  // with cases[i] and not with entry i + 1.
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

// 37 and 125 share no factor, so the values 1 to 125 come once each in scrambled order. At 62 keys
// a page they need leaves of 62, 62 and 1, and a root over the three.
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
  // A new file's first free block is 4, and the tag header takes two blocks, so the pages start at
  // 6.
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
  // Two keys part three children. A branch entry is the child's block and then the highest key
  // under it: 62 ends the first leaf, 62 + 62 = 124 the second, and the third child stands without
  // a key.
  EXPECT_EQ(f.I32(r), 2);
  EXPECT_EQ(f.I32(r + 4), 10);
  EXPECT_EQ(f.I32(r + 8), 6);
  EXPECT_EQ(f.Bcd(r + 12), 62);
  EXPECT_EQ(f.I32(r + 8 + 16), 8);
  EXPECT_EQ(f.Bcd(r + 8 + 16 + 4), 124);
  EXPECT_EQ(f.I32(r + 8 + 32), 10);
  // The root at 12 is two blocks long, so the file ends at block 14.
  EXPECT_EQ(f.bytes.size(), 14u * 512);
  CheckChain(f, header);
}

// Tags are added as A, C, b and listed as A, B, C: names are kept in upper case and sorted, and
// are found in either case.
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
    // Offset 17 of an entry names the entry after it: 0 leads to 1, 1 to 2, 2 to 3, and the 0 in
    // entry 3 ends the list.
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
  // QTY is 1 and 2 for records 1 and 2, so the new descending tag gives 2 before 1; the old one on
  // NAME would have given 1, 2.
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
    // Deleting B moves C from entry 3 up to entry 2, so entry 3 must not go on showing a header
    // address.
    EXPECT_EQ(f.I32(512 + 96), 0) << "the third entry is cleared";
  }
  GSobjMDXFile& last = Open(false);
  EXPECT_TRUE(last.TagDelete("A"));
  EXPECT_TRUE(last.TagDelete("c"));
  const MdxBytes f = Close();
  // With the last tag gone the file is cut back to the 2048 bytes of an empty one, and the next
  // free block returns to 4.
  EXPECT_EQ(f.bytes.size(), 2048u);
  EXPECT_EQ(f.U16(28), 0);
  EXPECT_EQ(f.U8(512 + 17), 0u);
  EXPECT_EQ(f.I32(32), 4);
}

TEST_F(MdxFiles, RenameStoresEightCharacters) {
  Table({{"NAME", 'C', 10}}, {{{"X"}}});
  GSobjMDXFile& file = Open();
  ASSERT_TRUE(file.TagAdd("NAME", "NAME", "", true, false));
  // The base name comes from a path ending in .dbf, while the index keeps its own extension. The
  // file gets the full ten-letter name; the name inside its header is cut to eight.
  ASSERT_TRUE(file.Rename(InDir(dir_, "longername.dbf")));
  EXPECT_EQ(file.FileName(), "LONGERNAME.MDX");
  const MdxBytes f = Close("longername.mdx");  // the extension as the disk spelled it
  EXPECT_EQ(f.bytes.substr(4, 10), std::string("LONGERNA\0\0", 10));
  GSobjMDXFile& again = Open(false, "longername.mdx");
  EXPECT_EQ(WalkForward(*again.Tag("NAME")).records, std::vector<int32_t>{1});
}

TEST_F(MdxFiles, EmptyDatesLastNegativeNumbersFoundInADescendingTag) {
  std::vector<TestRecord> records;
  for (int i = 0; i < 300; ++i) {
    char date[16] = "";
    // Records with i divisible by 7 get a blank date: 0, 7 and so on up to 294, which makes the 43
    // counted below. Days stop at 28, so each date exists whatever its month.
    if (i % 7 != 0) std::snprintf(date, sizeof date, "%04d%02d%02d", 1900 + (i * 7919) % 100, 1 + i % 12, 1 + i % 28);
    // 37 and 300 share no factor, so the numbers are distinct. The .25 is added to the text, so
    // -150 becomes -150.25 and not -149.75; the range is -150.25 to 149.25.
    records.push_back({{date, std::to_string((i * 37) % 300 - 150) + ".25"}});
  }
  Table({{"D", 'D', 8}, {"Q", 'N', 8, 2}}, records);
  GSobjMDXFile& file = Open();
  ASSERT_TRUE(file.TagAdd("D", "D", "", true, false));
  ASSERT_TRUE(file.TagAdd("QD", "Q", "", false, false));
  const Walked dates = WalkForward(*file.Tag("D"));
  ASSERT_EQ(dates.numbers.size(), 300u);
  EXPECT_TRUE(std::is_sorted(dates.numbers.begin(), dates.numbers.end()));
  // A blank date is keyed as 1e100, above the real dates, which puts it last in an ascending tag.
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
  // -1000 lies below the lowest key and so past the end of a descending tag, where the seek must
  // give 0 and not the last record.
  key.SetFloat(-1000);
  EXPECT_EQ(q->KeyFind(key), 0);
}

// No record passes F, so the tag has a single page that is at once the root and the first and last
// of the chain. Its bytes are all zero: no keys, no link and no child, which reads as a leaf.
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
  // Expects the engine's error naming the file; an exception of another type is not caught here
  // and fails the test.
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
  // The key text is 5 + 216 = 221 bytes, one over the limit, and the FOR text in the next call is
  // 3 + 259 = 262, also one over.
  refused("LONGKEY", "NAME+" + std::string(216, ' ') + "", "");
  refused("LONGFOR", "NAME", ".T." + std::string(259, ' '));
  EXPECT_THROW(file.TagAdd("WIDE", "NAME", "", true, false), EDavevadError) << "a 250-byte key";
  EXPECT_EQ(file.TagCount(), 0);
  EXPECT_EQ(testing::ReadFile(InDir(dir_, "t.mdx")), before);
  // At the limits: 12 characters, 220 and 261 bytes.
  EXPECT_TRUE(file.TagAdd("TWELVECHARSX", "LEFT(NAME,9)" + std::string(208, ' '), ".T." + std::string(258, ' '), true,
                          false));
  // One tag exists already, so the loop starts at 1 and adds T1 to T46, which fills the table to
  // 47.
  for (int i = 1; i < kMdxMaxTags; ++i) ASSERT_TRUE(file.TagAdd("T" + std::to_string(i), "LEFT(NAME,3)", "", true, false));
  EXPECT_EQ(file.TagCount(), 47);
  const std::string full = testing::ReadFile(InDir(dir_, "t.mdx"));
  refused("T48", "NAME", "");
  EXPECT_EQ(testing::ReadFile(InDir(dir_, "t.mdx")), full);
  EXPECT_TRUE(file.TagAdd("T5", "LEFT(NAME,2)", "", true, false)) << "a replacement still fits";
  const MdxBytes f = Close();
  EXPECT_EQ(f.U16(28), 47);
  // Added first but sorted last, since W comes after the digits in the other names.
  EXPECT_EQ(f.Name(47), "TWELVECHARSX");
  EXPECT_EQ(f.U8(512 + 32 * 47 + 17), 0u);
}

TEST_F(MdxFiles, ReindexRebuildsEveryTagIntoAShorterFile) {
  std::vector<TestRecord> records;
  // 7919 and 500 share no factor, so the names differ. QTY runs from -25 to 24, and QTY > 0 keeps
  // 24 in each 50, or 240 records.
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
  // The record lists are compared outright, so for QTY the rebuild must also keep records with
  // equal keys in the same order as the first build.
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


struct TagDef {
  const char* name;  // at most 10 characters: Perl reads 11
  const char* key;
  const char* for_text;
  bool ascending, unique;
};

// Keys in order with their records; equal keys may stand in another record order.
void ExpectSameKeys(const Walked& got, const Walked& want, const std::string& what) {
  // The sizes must agree before the loop below indexes both walks by one count. A failure here
  // leaves this helper but not the test that called it.
  ASSERT_EQ(got.records.size(), want.records.size()) << what;
  ASSERT_EQ(got.texts, want.texts) << what;
  ASSERT_EQ(got.numbers, want.numbers) << what;
  std::vector<std::pair<std::string, int32_t>> g, w;
  for (std::size_t i = 0; i < got.records.size(); ++i) {
    // to_string keeps six decimals, which is enough here: the exact values were compared above,
    // and this text serves to group the records of equal keys.
    const std::string key = got.texts.empty() ? std::to_string(got.numbers[i]) : got.texts[i];
    const std::string key2 = want.texts.empty() ? std::to_string(want.numbers[i]) : want.texts[i];
    g.emplace_back(key, got.records[i]);
    w.emplace_back(key2, want.records[i]);
  }
  // Sorting by key and then by record takes out the order within equal keys: key 7 with records 3,
  // 9 and key 7 with records 9, 3 compare equal.
  std::sort(g.begin(), g.end());
  std::sort(w.begin(), w.end());
  EXPECT_TRUE(g == w) << what << ": other records";
}

struct InterchangeCase {
  const char* table;
  std::vector<TagDef> tags;
  std::set<int32_t> levels;  // tree heights the tags must show among them
};

class MdxInterchange : public ::testing::TestWithParam<InterchangeCase> {};

// Three readings of each tag must agree: the engine's walk, the tree read from the raw bytes and
// the Perl reader's walk. The inner block closes the index before the other two read the file.
TEST_P(MdxInterchange, PerlReadsTheEngineFilesInTheEngineOrder) {
  const InterchangeCase& c = GetParam();
  TempDir dir;
  // Works on a copy, because creating the index also marks the table's header and would change the
  // fixture.
  testing::WriteFile(InDir(dir, "t.dbf"), testing::ReadFile(Fixture(c.table)));
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
  std::vector<Walked> walked;
  std::vector<int32_t> headers;
  {
    GSobjMDXFile file(&table, InDir(dir, "t.mdx"), true, false, true, true);
    for (const TagDef& t : c.tags) ASSERT_TRUE(file.TagAdd(t.name, t.key, t.for_text, t.ascending, t.unique)) << t.name;
    for (const TagDef& t : c.tags) {
      walked.push_back(WalkForward(*file.Tag(t.name)));
      headers.push_back(file.Tag(t.name)->header_address);
      EXPECT_TRUE(SeekEveryKey(*file.Tag(t.name), walked.back()).empty()) << t.name;
    }
  }
  const MdxBytes f(InDir(dir, "t.mdx"));
  std::set<int32_t> levels;
  for (std::size_t i = 0; i < c.tags.size(); ++i) {
    SCOPED_TRACE(c.tags[i].name);
    EXPECT_FALSE(walked[i].records.empty());
    const MdxTree tree(f, headers[i]);
    EXPECT_EQ(tree.records, walked[i].records);
    levels.insert(tree.leaf_depth);
    CheckChain(f, headers[i]);
    // Logical and character tags were walked as text, number and date tags as numbers, so the
    // filled list tells which kind to ask of Perl.
    const char type = walked[i].texts.empty() ? 'N' : 'C';
    EXPECT_EQ(PerlWalk(dir.path(), InDir(dir, "t.mdx"), c.tags[i].name, type), walked[i].records);
  }
  // Heights are gathered over the table's tags and checked together: a listed height that no tag
  // reaches fails, while an extra one passes.
  for (int32_t height : c.levels) EXPECT_TRUE(levels.count(height)) << "no tag of " << height << " levels";
}

// The two sample tables cover trees of a single page. base.dbf also gets wide keys, which leave
// fewer to a page and so make taller trees; the RECNO() condition holds DEEP to the first 5000
// records.
const InterchangeCase kInterchange[] = {
    {"x03_sample.dbf",
     {{"NAME", "NAME", "", true, false},
      {"QTY", "QTY", "", true, false},
      {"PRICED", "PRICE", "", false, false},
      {"DDATE", "DDATE", "", true, false},
      {"NAMEU", "NAME", "", true, true},
      {"NAMEFOR", "NAME", "FLAG .AND. QTY > 0", true, false}},
     {1}},
    {"h03_sample.dbf",
     {{"NAME", "NAME", "", true, false},
      {"QTYD", "QTY", "", false, false},
      {"DDATED", "DDATE", "", false, false},
      {"COMPOUND", "STR(QTY,6)+DTOS(DDATE)+NAME", "", true, false}},
     {1}},
    {"base.dbf",
     {{"NAIM", "NAIM", "", true, false},
      {"ID_KATEG", "ID_KATEG", "", true, false},
      {"CENAD", "CENA", "DETALI", false, false},
      {"KATEGU", "ID_KATEG", "", false, true},
      {"DETALI", "DETALI", "", true, false},
      {"W56", "LEFT(NAIM,56)", "", true, false},
      {"W164", "LEFT(NAIM+NAIM,164)", "", true, false},
      {"W196", "LEFT(NAIM+NAIM,196)", "", true, false},
      {"DEEP", "NAIM+NAIM+LEFT(NAIM,39)", "RECNO() <= 5000", true, false}},
     {2, 3, 4, 5, 6, 7, 8}},
};

INSTANTIATE_TEST_SUITE_P(Tables, MdxInterchange, ::testing::ValuesIn(kInterchange),
                         [](const ::testing::TestParamInfo<InterchangeCase>& info) {
                           // GoogleTest accepts letters, digits and underscores in these names, so
                           // the text is cut at the dot: x03_sample.dbf gives x03_sample.
                           std::string name(info.param.table);
                           return name.substr(0, name.find('.'));
                         });

// Copies of the catalogue with an MDX of four tags and an NDX, kept in step over thousands of
// appends, key changes, FOR turns and deletion marks.
TEST(MdxUpkeep, TagsHoldTheKeysOfAFreshBuildThroughThousandsOfWrites) {
  TempDir dir;
  testing::WriteFile(InDir(dir, "t.dbf"), testing::ReadFile(Fixture("base.dbf")));
  IndexedTable table(InDir(dir, "t.dbf"));
  table.ExactMatch = true;
  const TagDef defs[] = {{"NAIM", "NAIM", "", true, false},
                         {"CENAD", "CENA", "DETALI", false, false},
                         {"KATEG", "ID_KATEG", "", true, false},
                         {"SHORTF", "LEFT(NAIM, 3)", "CENA > 100", true, false}};
  auto mdx = std::make_unique<GSobjMDXFile>(&table, InDir(dir, "t.mdx"), true, false, true, true);
  for (const TagDef& t : defs) ASSERT_TRUE(mdx->TagAdd(t.name, t.key, t.for_text, t.ascending, t.unique));
  auto ndx = std::make_unique<GSobjNDXFile>(&table, InDir(dir, "naim.ndx"), true, false, true, true);
  ASSERT_TRUE(ndx->TagAdd("NAIM", "NAIM", "", true, false));
  // These are plain pointers that own nothing, so the list is emptied again below before the two
  // index objects are destroyed.
  table.files = {mdx.get(), ndx.get()};

  // The fixed seed repeats the same writes on each run. Remainders of rng() also keep them the
  // same across standard libraries, whose distributions may differ.
  std::mt19937 rng(1117);
  const auto name = [&] {
    std::string text;
    // n is drawn once, from 1 to 30. Six letters give at most 6 + 36 + 216 = 258 different
    // three-letter beginnings among the new names, so SHORTF gathers long runs of equal keys.
    for (int i = 0, n = 1 + static_cast<int>(rng() % 30); i < n; ++i) text.push_back(static_cast<char>('A' + rng() % 6));
    return text;
  };
  // Whole hundredths from -200.00 to 199.99. About a quarter exceed 100, so a price change can
  // move a record into or out of SHORTF.
  const auto price = [&] { return (static_cast<int>(rng() % 40000) - 20000) / 100.0; };
  const auto fresh_walk = [&](const TagDef& t) {
    // Closed when the lambda returns, so each call builds its one tag from the table as it stands
    // then. EXPECT_TRUE is used below because ASSERT_TRUE does not compile in a function that
    // returns a value.
    GSobjMDXFile fresh(&table, InDir(dir, "fresh.mdx"), true, false, true, true);
    EXPECT_TRUE(fresh.TagAdd(t.name, t.key, t.for_text, t.ascending, t.unique));
    return WalkForward(*fresh.TagAt(0));
  };
  for (int batch = 0; batch < 4; ++batch) {
    for (int op = 0; op < 800; ++op) {
      // Kinds 0 to 3 append, 4 and 5 change NAIM, and 6 to 9 take CENA, DETALI, ID_KATEG and the
      // deletion mark in turn, so about four writes in ten grow the table.
      const int kind = static_cast<int>(rng() % 10);
      if (kind < 4) {
        table.BlankRecord();
        table.SetText("NAIM", name());
        table.SetNumber("CENA", price());
        table.SetNumber("ID_KATEG", static_cast<double>(rng() % 300));
        table.SetLogical("DETALI", rng() % 2 == 0);
        table.Append();
      } else {
        const int32_t r = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(table.RecordCount()));
        table.GetRec(r);
        if (kind < 6) table.SetText("NAIM", name());
        else if (kind < 7) table.SetNumber("CENA", price());
        else if (kind < 8) table.SetLogical("DETALI", rng() % 2 == 0);
        else if (kind < 9) table.SetNumber("ID_KATEG", static_cast<double>(rng() % 300));
        else table.DeleteRecord();
        table.PutRec(r);
      }
    }
    for (const TagDef& t : defs) {
      GSobjMDXTag* tag = mdx->Tag(t.name);
      tag->CacheRelease();
      const Walked got = WalkForward(*tag);
      ExpectSameKeys(got, fresh_walk(t), std::string(t.name) + " after batch " + std::to_string(batch));
      EXPECT_TRUE(SeekEveryKey(*tag, got).empty()) << t.name << " after batch " << batch;
    }
  }
  std::vector<Walked> before;
  for (const TagDef& t : defs) before.push_back(WalkForward(*mdx->Tag(t.name)));
  const Walked ndx_before = WalkForward(*ndx->Tag());
  std::vector<int32_t> headers;
  for (const TagDef& t : defs) headers.push_back(mdx->Tag(t.name)->header_address);
  table.files.clear();
  mdx.reset();
  ndx.reset();
  {
    const MdxBytes f(InDir(dir, "t.mdx"));
    for (std::size_t i = 0; i < std::size(defs); ++i) {
      SCOPED_TRACE(defs[i].name);
      CheckChain(f, headers[i]);
      // Tags 0 and 3 are keyed by text, 1 and 2 by number.
      EXPECT_EQ(PerlWalk(dir.path(), InDir(dir, "t.mdx"), defs[i].name, i == 0 || i == 3 ? 'C' : 'N'),
                before[i].records);
    }
    // Makes sure the writes worked on a tree of some height; a flat one would say little about
    // changes in the branches.
    EXPECT_GE(MdxTree(f, headers[0]).leaf_depth, 5);
  }
  EXPECT_EQ(PerlWalk(dir.path(), InDir(dir, "naim.ndx"), "NAIM", 'C'), ndx_before.records);

  // Rebuilt, every tag walks like itself.
  GSobjMDXFile again(&table, InDir(dir, "t.mdx"), true, false, false, false);
  ASSERT_EQ(again.TagCount(), 4);
  again.Reindex();
  for (std::size_t i = 0; i < std::size(defs); ++i) ExpectSameKeys(WalkForward(*again.Tag(defs[i].name)), before[i], defs[i].name);
  GSobjNDXFile ndx_again(&table, InDir(dir, "naim.ndx"), true, false, false, false);
  ndx_again.Reindex();
  ExpectSameKeys(WalkForward(*ndx_again.Tag()), ndx_before, "NDX");
}

// Two programs on one shared file: neither format has a change counter, so every seek, first
// and last reads the path afresh, and every write does so under the index lock.
TEST(MdxSharing, EachSideSeesTheOthersKeys) {
  TempDir dir;
  std::vector<TestRecord> records;
  for (int i = 0; i < 60; ++i) records.push_back({{"K" + std::to_string(1000 + i)}});
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 10}}, records);
  {
    GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
    GSobjMDXFile mdx(&table, InDir(dir, "t.mdx"), true, false, true, true);
    ASSERT_TRUE(mdx.TagAdd("NAME", "NAME", "", true, false));
    GSobjNDXFile ndx(&table, InDir(dir, "t.ndx"), true, false, true, true);
    ASSERT_TRUE(ndx.TagAdd("NAME", "NAME", "", true, false));
  }
  IndexedTable a(InDir(dir, "t.dbf"), true), b(InDir(dir, "t.dbf"), true);
  GSobjMDXFile mdx_a(&a, InDir(dir, "t.mdx"), true, true, false, false);
  GSobjMDXFile mdx_b(&b, InDir(dir, "t.mdx"), true, true, false, false);
  GSobjNDXFile ndx_a(&a, InDir(dir, "t.ndx"), true, true, false, false);
  GSobjNDXFile ndx_b(&b, InDir(dir, "t.ndx"), true, true, false, false);
  a.files = {&mdx_a, &ndx_a};
  b.files = {&mdx_b, &ndx_b};
  GSobjIndexTag* tags_b[] = {mdx_b.Tag("NAME"), ndx_b.Tag()};
  // B walks both tags before A writes, so that it holds pages from the old state when the seeks
  // below begin.
  for (GSobjIndexTag* tag : tags_b) EXPECT_EQ(WalkForward(*tag).records.size(), 60u);
  const auto seek = [](GSobjIndexTag* tag, const std::string& text) {
    GSobjIndexKeyData key;
    key.SetString(text);
    key.tag = -1;
    return tag->KeyFind(key);
  };
  // A writes enough to split the root under B's cached path; B finds every new key, and its
  // first and last move to them.
  const auto name = [](int i) { return i % 2 == 0 ? "A" + std::to_string(900 - i) : "Z" + std::to_string(100 + i); };
  // The 60 keys fit one MDX leaf, which holds 62 at this key length, so the third append already
  // overflows the root.
  for (int i = 0; i < 200; ++i) {
    a.BlankRecord();
    a.SetText("NAME", name(i));
    a.Append();
    for (GSobjIndexTag* tag : tags_b) {
      // The table starts with 60 records, so append i becomes record 61 + i.
      ASSERT_EQ(seek(tag, name(i)), 61 + i)
          << tag->format_name << " after " << i;
      tag->CacheReset(2);
      // KeyMove(-3) goes to the first key and KeyMove(-4) to the last, where this round's name
      // must stand.
      EXPECT_EQ(tag->KeyMove(i % 2 == 0 ? -3 : -4), 61 + i) << tag->format_name;
    }
  }
  // B writes in turn, under its lock, over the root A wrote: nothing of A's is lost.
  b.RefreshHeader();
  // The names run from M100 to M149. After the 60 + 200 records already there they become records
  // 261 to 310, which is the number the final seek for M149 expects.
  for (int i = 0; i < 50; ++i) {
    b.BlankRecord();
    b.SetText("NAME", "M" + std::to_string(100 + i));
    b.Append();
  }
  for (GSobjIndexTag* tag : {static_cast<GSobjIndexTag*>(mdx_a.Tag("NAME")), static_cast<GSobjIndexTag*>(ndx_a.Tag())}) {
    const Walked w = WalkForward(*tag);
    EXPECT_EQ(w.records.size(), 310u) << tag->format_name;
    EXPECT_TRUE(std::is_sorted(w.texts.begin(), w.texts.end())) << tag->format_name;
    EXPECT_EQ(seek(tag, "M149"), 310) << tag->format_name;
  }
}

// Two programs change the tags of one shared file: each change takes the tag table afresh
// under the lock, so neither drops the other's tags, and their pages never overlap.
TEST(MdxSharing, TagChangesOnBothSidesKeepTheOthersTags) {
  TempDir dir;
  std::vector<TestRecord> records;
  for (int i = 0; i < 400; ++i) records.push_back({{"K" + std::to_string((i * 7919) % 1000), std::to_string(i % 37)}});
  const std::vector<testing::FieldSpec> fields = {{"NAME", 'C', 10}, {"QTY", 'N', 5}};
  testing::WriteTable(InDir(dir, "t.dbf"), fields, records);
  {
    GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
    GSobjMDXFile mdx(&table, InDir(dir, "t.mdx"), true, false, true, true);
    for (const char* name : {"NAME", "QTY", "ZDEL", "ZOLD"}) ASSERT_TRUE(mdx.TagAdd(name, name[0] == 'Q' ? "QTY" : "NAME", "", true, false));
  }
  // In name order, so want[i] matches all[i] and entry i + 1 of the tag table.
  const TagDef want[] = {{"AMORE", "NAME", "QTY > 20", true, false},
                         {"ANEW", "STR(QTY,5)+NAME", "", true, false},
                         {"BNEW", "QTY", "", false, false},
                         {"NAME", "NAME", "", true, false},
                         {"QTY", "QTY", "", true, false}};
  const auto names = [](const GSobjMDXFile& f) {
    std::vector<std::string> list;
    for (int32_t i = 0; i < f.TagCount(); ++i) list.push_back(f.TagAt(i)->Name());
    return list;
  };
  const std::vector<std::string> all = {"AMORE", "ANEW", "BNEW", "NAME", "QTY"};
  auto a_table = std::make_unique<IndexedTable>(InDir(dir, "t.dbf"), true);
  auto b_table = std::make_unique<IndexedTable>(InDir(dir, "t.dbf"), true);
  // Both sides open before either changes a tag, so each starts with the same four tags and the
  // other's changes make its list out of date.
  auto a = std::make_unique<GSobjMDXFile>(a_table.get(), InDir(dir, "t.mdx"), true, true, false, false);
  auto b = std::make_unique<GSobjMDXFile>(b_table.get(), InDir(dir, "t.mdx"), true, true, false, false);
  ASSERT_TRUE(a->TagAdd("ANEW", "STR(QTY,5)+NAME", "", true, false));
  ASSERT_TRUE(b->TagAdd("BNEW", "QTY", "", false, false));
  ASSERT_TRUE(b->TagDelete("ZDEL"));
  ASSERT_TRUE(b->TagDelete("ZOLD"));
  EXPECT_EQ(names(*b), (std::vector<std::string>{"ANEW", "BNEW", "NAME", "QTY"}));
  EXPECT_FALSE(a->TagDelete("ZDEL"));  // gone already: B deleted it
  ASSERT_TRUE(a->TagAdd("AMORE", "NAME", "QTY > 20", true, false));
  EXPECT_EQ(names(*a), all);
  // A change that fails or raises lets the lock go too.
  try {
    // The bad expression may be refused by a false result or by an exception; both pass, since the
    // point is the lock tested next.
    EXPECT_FALSE(b->TagAdd("BAD", "NAME +", "", true, false));
  } catch (const rtl::Exception&) {
  }
  // A can take the lock only if B's failed change has released it. A's own lock is let go at once
  // so that B's next call can have it.
  ASSERT_TRUE(a->FileLock());
  a->DiskFile()->Unlock();
  EXPECT_FALSE(b->TagDelete("NOSUCH"));
  EXPECT_EQ(names(*b), all);
  {
    const MdxBytes f(InDir(dir, "t.mdx"));
    EXPECT_EQ(f.I32(32), static_cast<int32_t>(f.bytes.size() / 512)) << "next free block while open";
  }
  // B closes first, A (which saw BNEW only through its own changes) last.
  b.reset();
  // Each index is closed before the table it points to. A close that wrote an outdated tag table
  // back would show in the checks that follow.
  a.reset();
  a_table.reset();
  b_table.reset();
  const MdxBytes f(InDir(dir, "t.mdx"));
  EXPECT_EQ(f.U16(28), 5);
  EXPECT_EQ(f.I32(32), static_cast<int32_t>(f.bytes.size() / 512));
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
  GSobjMDXFile again(&table, InDir(dir, "t.mdx"), true, false, false, false);
  ASSERT_EQ(names(again), all);
  GSobjMDXFile fresh(&table, InDir(dir, "fresh.mdx"), true, false, true, true);
  // One set for the headers and pages of the five tags, so a block given out twice is caught
  // across tags as well as within one.
  std::set<int32_t> used;
  for (int32_t i = 0; i < 5; ++i) {
    const TagDef& t = want[i];
    SCOPED_TRACE(t.name);
    EXPECT_EQ(f.Name(i + 1), t.name);
    ASSERT_TRUE(fresh.TagAdd(t.name, t.key, t.for_text, t.ascending, t.unique));
    const Walked w = WalkForward(*again.Tag(t.name));
    ExpectSameKeys(w, WalkForward(*fresh.Tag(t.name)), t.name);
    EXPECT_TRUE(SeekEveryKey(*again.Tag(t.name), w).empty());
    const int32_t header = again.Tag(t.name)->header_address;
    EXPECT_TRUE(used.insert(header).second) << "header " << header << " taken twice";
    const MdxTree tree(f, header);
    for (int32_t page : tree.pages) EXPECT_TRUE(used.insert(page).second) << "page " << page << " taken twice";
    CheckChain(f, header);
    EXPECT_EQ(PerlWalk(dir.path(), InDir(dir, "t.mdx"), t.name, w.texts.empty() ? 'N' : 'C'), w.records);
  }
}

// A write kept out by another holder of the index lock retries for about five seconds, then
// raises the lock error naming the file; nothing is written and no lock stays behind.
TEST(MdxSharing, AWriteKeptOutByTheIndexLockGivesUp) {
  TempDir dir;
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 10}}, {{{"A"}}, {{"B"}}});
  {
    GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
    GSobjMDXFile mdx(&table, InDir(dir, "t.mdx"), true, false, true, true);
    ASSERT_TRUE(mdx.TagAdd("NAME", "NAME", "", true, false));
    GSobjNDXFile ndx(&table, InDir(dir, "t.ndx"), true, false, true, true);
    ASSERT_TRUE(ndx.TagAdd("NAME", "NAME", "", true, false));
  }
  // In the T.NDX pass the MDX stands first in writer.files and is free, so the byte comparison
  // also shows that a refusal by the second index leaves the first one and the table unchanged.
  for (const char* held : {"T.MDX", "T.NDX"}) {
    IndexedTable writer(InDir(dir, "t.dbf"), true);
    GSO_dBaseFld other(InDir(dir, "t.dbf"), "", true, true, TableLinkMaker());
    GSobjMDXFile mdx(&writer, InDir(dir, "t.mdx"), true, true, false, false);
    GSobjNDXFile ndx(&writer, InDir(dir, "t.ndx"), true, true, false, false);
    writer.files = {&mdx, &ndx};
    std::unique_ptr<GSobjIndexFile> holder;
    if (std::string(held) == "T.MDX") holder = std::make_unique<GSobjMDXFile>(&other, InDir(dir, "t.mdx"), true, true, false, false);
    else holder = std::make_unique<GSobjNDXFile>(&other, InDir(dir, "t.ndx"), true, true, false, false);
    ASSERT_TRUE(holder->FileLock());
    const std::string before =
        testing::ReadFile(InDir(dir, "t.dbf")) + testing::ReadFile(InDir(dir, "t.mdx")) + testing::ReadFile(InDir(dir, "t.ndx"));
    std::string message;
    try {
      writer.BlankRecord();
      writer.SetText("NAME", "KEPT OUT");
      writer.Append();
    } catch (const EDavevadError& e) {
      message = e.Message();
    }
    // rfind from position 0 tests how the text begins. Had Append raised nothing, message would be
    // empty and fail here.
    EXPECT_EQ(message.rfind("Error 33 in Lock of ", 0), 0u) << held << ": " << message;
    EXPECT_NE(message.find(held), std::string::npos) << message;
    EXPECT_EQ(testing::ReadFile(InDir(dir, "t.dbf")) + testing::ReadFile(InDir(dir, "t.mdx")) +
                  testing::ReadFile(InDir(dir, "t.ndx")),
              before)
        << held;
    holder->DiskFile()->Unlock();
    // Free again, the write goes through and both files take its key.
    writer.BlankRecord();
    const std::string let_in = std::string("IN ") + held;
    writer.SetText("NAME", let_in);
    writer.Append();
    GSobjIndexKeyData key;
    key.SetString(let_in);
    key.tag = -1;
    // The appended record is the last one, so both indexes must lead from its key to RecordCount.
    EXPECT_EQ(mdx.Tag("NAME")->KeyFind(key), writer.RecordCount()) << held;
    EXPECT_EQ(ndx.Tag()->KeyFind(key), writer.RecordCount()) << held;
  }
}

TEST(MdxBadInput, DamagedFilesRaiseNamingTheFileAndAreNotWritten) {
  TempDir dir;
  testing::WriteFile(InDir(dir, "t.dbf"), testing::ReadFile(Fixture("base.dbf")));
  int32_t header = 0, root = 0, child = 0;
  {
    GSO_dBaseFld writable(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
    GSobjMDXFile file(&writable, InDir(dir, "good.mdx"), true, false, true, true);
    ASSERT_TRUE(file.TagAdd("NAIM", "NAIM", "", true, false));
    ASSERT_TRUE(file.TagAdd("CENA", "CENA", "", true, false));
    // NAIM sorts after CENA, so these addresses belong to entry 2 of the tag table, while entry 1
    // at 512 + 32 is CENA's.
    header = file.Tag("NAIM")->header_address;
    root = file.Tag("NAIM")->root_address;
  }
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", false, true, TableLinkMaker());
  const std::string good = testing::ReadFile(InDir(dir, "good.mdx"));
  const MdxBytes f(InDir(dir, "good.mdx"));
  // The root's first child. The last case writes the root's number into this page's first slot,
  // which makes a loop only if the page is itself a branch; in a leaf the slot is a record number.
  child = f.I32(MdxBytes::At(root) + 8);
  const std::size_t h = MdxBytes::At(header);
  // Low byte first: le(48, 2) gives the bytes 30 00. The shift is done unsigned, so le(-1, 4)
  // gives four FF bytes.
  const auto le = [](int32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
    return out;
  };
  struct Case {
    const char* what;
    std::size_t at;
    std::string bytes;
  };
  // Each case overwrites a few bytes of a good file. An entry size of 100 is short for a key wider
  // than 96 bytes, since four go to the number. Block 2 lies inside the tag table, which fills
  // blocks 1 to 3.
  const Case cases[] = {
      {"a tag count above 47", 28, le(48, 2)},
      {"pages of 0 bytes", 22, le(0, 2)},
      {"key length 0", h + 12, le(0, 2)},
      {"key length too long for a page", h + 12, le(1020, 2)},
      {"key length of 32768", h + 12, le(32768, 2)},
      {"entry size short of the key", h + 18, le(100, 2)},
      {"more keys a page than it holds", h + 14, le(60, 2)},
      {"key count beyond the page", MdxBytes::At(root), le(5000, 4)},
      {"root past the end", h, le(100000, 4)},
      {"root in the file header", h, le(2, 4)},
      {"tag header past the end", 512 + 32, le(90000, 4)},
      {"tag header at block -1", 512 + 32, le(-1, 4)},
      {"child naming its own page", MdxBytes::At(root) + 8, le(root, 4)},
      {"child naming its parent", MdxBytes::At(child) + 8, le(root, 4)},
  };
  // The file object is destroyed when the lambda ends, by return or by exception, so a write made
  // on closing would show in the byte comparisons as well.
  const auto open_and_walk = [&](const std::string& path) {
    GSobjMDXFile file(&table, path, false, true, false, false);
    for (int32_t i = 0; i < file.TagCount(); ++i) {
      WalkForward(*file.TagAt(i));
      WalkBackward(*file.TagAt(i));
    }
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    testing::WriteFile(InDir(dir, "bad.mdx"), bytes);
    try {
      open_and_walk(InDir(dir, "bad.mdx"));
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EDavevadError& e) {
      EXPECT_NE(e.Message().find("BAD.MDX"), std::string::npos) << c.what << ": " << e.Message();
    } catch (const rtl::ERangeError&) {
      // The case of 32768 may end in a range error; from another case this type fails the test.
      EXPECT_NE(std::string(c.what).find("32768"), std::string::npos) << c.what << ": the range error";
    }
    EXPECT_EQ(testing::ReadFile(InDir(dir, "bad.mdx")), bytes) << c.what << ": written";
  }
  // The cuts fall inside the file header, one byte short of the tag table's end, inside the first
  // tag header, which starts at 2048, and 300 bytes before the end of the file.
  for (std::size_t cut : {std::size_t{100}, std::size_t{2047}, std::size_t{2048 + 700}, good.size() - 300}) {
    testing::WriteFile(InDir(dir, "cut.mdx"), good.substr(0, cut));
    EXPECT_THROW(open_and_walk(InDir(dir, "cut.mdx")), EDavevadError) << cut;
  }
  // Random byte flips: an engine error or a walk, never a crash, a hang or a write.
  std::mt19937 rng(4);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    for (int k = 0; k < 6; ++k) {
      // One round in three aims at the first 2048 bytes, the header and tag table, which six
      // random places in the whole file would seldom hit.
      const std::size_t at = round % 3 == 0 ? rng() % 2048 : rng() % bytes.size();
      bytes[at] = static_cast<char>(rng());
    }
    testing::WriteFile(InDir(dir, "flip.mdx"), bytes);
    try {
      open_and_walk(InDir(dir, "flip.mdx"));
    } catch (const rtl::Exception&) {
    }
    ASSERT_EQ(testing::ReadFile(InDir(dir, "flip.mdx")), bytes) << "round " << round;
  }
}

}  // namespace
}  // namespace engine
