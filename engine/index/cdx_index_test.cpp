/*
 * Checks compound index files from three sides: against recorded walks of fixture indexes, against
 * the page bytes read here without the engine, and against a Perl reader of files the engine
 * wrote. CdxBytes reads fields at fixed offsets, and its CheckChains follows a tree from the tag's
 * header down to the leaves. The CdxWrite fixture keeps one table and one index over it in a
 * temporary directory. Byte checks read the disk, so a test first closes the index or releases the
 * tag's held path, and takes the header address it needs before the tag is gone.
 */
#include "engine/index/cdx_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/expr/table_link.h"
#include "engine/files/engine_exceptions.h"
#include "engine/table/dbf_field.h"
#include "testing/fixtures.h"
#include "testing/perl_index.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::Fixture;
using testing::Hex;

using testing::InDir;
using testing::PerlWalk;
using testing::TempDir;
using testing::TestRecord;

// Takes two hex digits a byte, so "4142" gives "AB"; a single digit left at the end is ignored.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Counts years from March, so that the leap day falls at the end of a year. For 2000-01-01: a = 1,
// yy = 6799, mm = 10, and 1 + 306 + 2481635 + 1699 - 67 + 16 - 32045 = 2451545.
int32_t JulianDay(int32_t y, int32_t m, int32_t d) {
  const int32_t a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// One line of a .keys file. The kind stays 'w' when the line holds a record number alone; such an
// entry takes part in the walk comparison but is not sought.
struct RecordedKey {
  int32_t record = 0;
  char kind = 'w';
  std::string text;  // c: the bytes; n: the number; d: the digits or "-"
};

// Keeps the order of the lines, because callers compare it with the walking order. Empty lines and
// lines starting with '#' are skipped.
std::vector<RecordedKey> ReadKeys(const std::string& path) {
  std::vector<RecordedKey> keys;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    RecordedKey k;
    fields >> k.record >> k.kind;
    fields >> k.text;
    // Character keys are recorded in hex because the stream read above stops at blanks, which a
    // key may contain.
    if (k.kind == 'c') k.text = Unhex(k.text);
    keys.push_back(k);
  }
  return keys;
}

// Starts a new path at the first key and steps with KeyMove(-1) until it gives record 0, which
// marks the end. An empty tag has record 0 at once and gives an empty list. The order is the tag's
// own, so a descending tag yields its largest key first.
std::vector<int32_t> WalkForward(GSobjIndexTag& tag, std::vector<std::string>* keys = nullptr) {
  std::vector<int32_t> records;
  tag.CacheReset(0);
  for (int32_t r = tag.CurrentKey().tag; r != 0; r = tag.KeyMove(-1)) {
    records.push_back(r);
    // The key is copied into a string here, before the next KeyMove changes the current key.
    if (keys != nullptr) keys->emplace_back(tag.CurrentKey().View());
  }
  return records;
}

// The mirror of WalkForward: KeyMove(-4) goes to the last key and KeyMove(-2) steps back until
// record 0. Callers expect exactly the reversed forward walk, which exercises the left links and
// the climb over page borders in the other direction.
std::vector<int32_t> WalkBackward(GSobjIndexTag& tag) {
  std::vector<int32_t> records;
  tag.CacheReset(2);
  for (int32_t r = tag.KeyMove(-4); r != 0; r = tag.KeyMove(-2)) records.push_back(r);
  return records;
}

// A fixture table with its index and the tags expected in it. The recorded walk of a tag lies
// beside the index under the name index.tag.keys, such as hf5_sample.cdx.NAME.keys.
struct OtherFile {
  const char* table;
  const char* index;
  std::vector<const char*> tags;
};

class OtherProgramsCdx : public ::testing::TestWithParam<OtherFile> {};

TEST_P(OtherProgramsCdx, EveryTagWalksBothWaysAndEveryKeySeeksItsFirstRecord) {
  const OtherFile& c = GetParam();
  GSO_dBaseFld table(Fixture(c.table), "", false, true, TableLinkMaker());
  table.ExactMatch = true;
  // Opened for reading and shared, so the fixture stays as it is for the other tests that use it.
  GSobjCDXFile file(&table, Fixture(c.index), false, true, false, false);
  ASSERT_TRUE(file.IsOpen());
  std::vector<std::string> names;
  for (int32_t i = 0; i < file.TagCount(); ++i) names.push_back(file.TagAt(i)->Name());
  // TagAt counts in the order of the names, while the case lists its tags in another order, so the
  // expected names are sorted first.
  std::vector<std::string> want_names(c.tags.begin(), c.tags.end());
  std::sort(want_names.begin(), want_names.end());
  EXPECT_EQ(names, want_names) << "the tag list is in the order of the names";

  for (const char* name : c.tags) {
    SCOPED_TRACE(name);
    GSobjCDXTag* tag = file.Tag(name);
    ASSERT_NE(tag, nullptr);
    const std::vector<RecordedKey> want = ReadKeys(Fixture(std::string(c.index) + "." + name + ".keys"));
    std::vector<int32_t> records;
    for (const RecordedKey& k : want) records.push_back(k.record);
    std::vector<std::string> keys;
    EXPECT_EQ(WalkForward(*tag, &keys), records);
    EXPECT_EQ(WalkBackward(*tag), std::vector<int32_t>(records.rbegin(), records.rend()));
    ASSERT_EQ(keys.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      // Only character keys are recorded as stored bytes. Numbers and dates are recorded as values
      // and are checked through the seek further down.
      if (want[i].kind != 'c') continue;
      EXPECT_EQ(Hex(keys[i]), Hex(want[i].text)) << "key " << i;
    }
    // Every recorded key seeks to the first record that holds it in walking order.
    std::set<std::string> seen;
    // A key that several records share is sought once, at its first place in the walk; entries of
    // kind 'w' have no key text to seek.
    for (std::size_t i = 0; i < want.size(); ++i) {
      const RecordedKey& k = want[i];
      if (k.kind == 'w' || !seen.insert(k.text).second) continue;
      GSobjIndexKeyData key;
      // Numbers and dates go in as values and get their stored form from KeyConvert below. For
      // dates "-" is the empty date, sought as day 0, and "20240131" is cut into 2024, 01 and 31.
      if (k.kind == 'c') key.SetString(k.text);
      else if (k.kind == 'n') key.SetFloat(std::stod(k.text));
      else key.SetDate(k.text == "-" ? 0 : JulianDay(std::stoi(k.text.substr(0, 4)), std::stoi(k.text.substr(4, 2)), std::stoi(k.text.substr(6, 2))));
      tag->KeyConvert(key, true);
      // Record number -1 leaves the record open, so the seek is decided by the key alone. The
      // random test below gives a real number instead to reach one exact entry.
      key.tag = -1;
      // In a descending tag the first record of a key in walking order is its last stored one.
      int32_t expected = k.record;
      // Equal keys lie together in the walk, so the loop runs to the last of them. If records 4
      // and 9 share a key, they are stored as 4, 9 and walked as 9, 4; the seek lands on the first
      // stored one, so 4 is expected.
      if (!tag->ascending)
        for (std::size_t j = i; j < want.size() && want[j].text == k.text; ++j) expected = want[j].record;
      EXPECT_EQ(tag->KeyFind(key), expected) << "key " << i << " " << Hex(key.View());
    }
  }
}

const OtherFile kOtherFiles[] = {
    {"hf5_sample.dbf", "hf5_sample.cdx", {"NAME", "QTY", "DDATE", "PRICED", "NAMEU", "NAMEFOR", "COMPOUND", "FLAGL"}},
    {"h30_vfp.dbf", "h30_vfp.cdx", {"NAME", "QTY", "PRICE", "STAMP", "RATIO"}},
    {"hempty_cdx.dbf", "hempty_cdx.cdx", {"NAME", "QTY"}},
    {"base.dbf", "base_idx.cdx", {"NAIM", "ID_STR", "ID_KATEG", "CENAD", "MAKERS"}},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, OtherProgramsCdx, ::testing::ValuesIn(kOtherFiles),
                         [](const ::testing::TestParamInfo<OtherFile>& info) {
                           std::string name(info.param.index);
                           // The name is cut at the dot because a test name may hold only letters,
                           // digits and underscores: "base_idx.cdx" becomes "base_idx".
                           return name.substr(0, name.find('.'));
                         });

// 1.0 is 3F F0 and six zero bytes; with the sign bit set and the zeros dropped it becomes BF F0.
// -1.0 is BF F0 and six zero bytes; turned over it is 40 0F and six FF bytes, so nothing can be
// dropped and the key keeps its 8 bytes.
TEST(CdxKeys, NumberFormsKeepTheBytesOfNegativeValues) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "80"},          {1.0, "bff0"},     {2.5, "c004"},  {-1.0, "400fffffffffffff"},
      {-2.5, "3ffbffffffffffff"}, {-5.0, "3febffffffffffff"}, {2451545.0, "c142b42c80"},
  };
  for (auto [value, hex] : cases) EXPECT_EQ(Hex(CdxNumberKey(value)), hex) << value;
  // -2.5 before -2.0 before -1.0 before 0.0 before 1.0.
  EXPECT_LT(CdxNumberKey(-2.5), CdxNumberKey(-2.0));
  // The strings compare as unsigned bytes, and a string that is the start of another ranks before
  // it. Dropped zero bytes therefore do not change the order of two numbers.
  EXPECT_LT(CdxNumberKey(-2.0), CdxNumberKey(-1.0));
  EXPECT_LT(CdxNumberKey(-1.0), CdxNumberKey(0.0));
  // Zero is the single byte 80: above the negative keys, whose top bit is clear after the turn,
  // and below 1.0, which starts with BF.
  EXPECT_LT(CdxNumberKey(0.0), CdxNumberKey(1.0));
}

TEST(CdxKeys, GeneralWeightsIgnoreCaseAndRankAccentsAfterTheirLetter) {
  EXPECT_EQ(CdxGeneralKey("abc"), CdxGeneralKey("ABC"));
  EXPECT_EQ(CdxGeneralKey("Abc"), CdxGeneralKey("ABC"));
  EXPECT_EQ(Hex(CdxGeneralKey("Abc")), "606162");
  EXPECT_LT(CdxGeneralKey("Abc"), CdxGeneralKey("\xC0" "bc"));
  // This order shows where the accent weight goes. "Abc" is 60 61 62; an F2 directly after the 60
  // would compare with the 61 of "Abd" and rank above it, so the accent weight has to follow the
  // weights of the letters.
  EXPECT_LT(CdxGeneralKey("\xC0" "bc"), CdxGeneralKey("Abd"));
  // C6, DF and DE are single characters that weigh as two letters, so a weight string can be
  // longer than its text.
  EXPECT_EQ(CdxGeneralKey("\xC6"), CdxGeneralKey("AE"));
  EXPECT_EQ(CdxGeneralKey("\xDF"), CdxGeneralKey("SS"));
  EXPECT_EQ(CdxGeneralKey("\xDE"), CdxGeneralKey("TH"));
  EXPECT_EQ(Hex(CdxGeneralKey("\xC0")), "60f2");
}

// Each count needs enough bits for the key length, and the record number takes the rest of the
// entry. A third argument of 32 lets the record bits fill an entry of 5 bytes.
TEST(CdxLayout, EntryWidthsFollowTheKeyLengthAndTheRecords) {
  struct Case {
    int32_t key_length;
    uint32_t records;
    int32_t bytes, record_bits, count_bits;
  };
  // Key length 10 needs 4 bits a count, leaving 24 - 8 = 16 record bits in 3 bytes: 65535 still
  // fits and 65536 needs a fourth byte. Key length 100 needs 7 bits a count, leaving 10, 18 or 26
  // record bits in 3, 4 or 5 bytes; a million is above 262143, the limit of 18 bits, so it takes 5
  // bytes.
  const Case cases[] = {{10, 100, 3, 16, 4}, {10, 65535, 3, 16, 4}, {10, 65536, 4, 24, 4},
                        {10, 16777216, 5, 32, 4}, {240, 255, 3, 8, 8}, {240, 256, 4, 16, 8},
                        {100, 1000000, 5, 26, 7}, {8, 6845, 3, 16, 4}};
  for (const Case& c : cases) {
    const CdxLeafLayout l = CdxLeafLayout::For(c.key_length, c.records, 32);
    EXPECT_EQ(l.entry_bytes, c.bytes) << c.key_length << " " << c.records;
    EXPECT_EQ(l.record_bits, c.record_bits) << c.key_length << " " << c.records;
    EXPECT_EQ(l.duplicate_bits, c.count_bits);
    // Shifting a 32-bit value by 32 is undefined, so the full mask is spelled out.
    EXPECT_EQ(l.record_mask, c.record_bits >= 32 ? 0xFFFFFFFFu : (1u << c.record_bits) - 1);
  }
}


// The pages of a compound index file, read here from its bytes.
struct CdxBytes {
  // Reads through at(), so an address past the end raises std::out_of_range and fails the test
  // instead of reading stray memory.
  std::string bytes;
  explicit CdxBytes(const std::string& path) : bytes(testing::ReadFile(path)) {}
  // The cast to an unsigned byte comes before the widening; a signed char of FF would otherwise
  // turn into FFFFFFFF and spoil the sums built from it.
  uint32_t U8(std::size_t at) const { return static_cast<uint8_t>(bytes.at(at)); }
  uint32_t U16(std::size_t at) const { return U8(at) | U8(at + 1) << 8; }
  // Least significant byte first, as in the tag header, the page links and the leaf fields. A link
  // of FFFFFFFF reads as -1, the end of a chain.
  int32_t I32(std::size_t at) const { return static_cast<int32_t>(U16(at) | U16(at + 2) << 16); }
  // Most significant byte first, as the record numbers and child pages of branch entries and the
  // change counter are stored.
  int32_t BE32(std::size_t at) const { return static_cast<int32_t>(U8(at) << 24 | U8(at + 1) << 16 | U8(at + 2) << 8 | U8(at + 3)); }

  // Checks every level under the tag header at `header`: the right links from the level's first
  // page visit exactly the pages the parents name, in order, and end in -1; the left links mirror
  // them. Gives the number of levels.
  int32_t CheckChains(int32_t header) const {
    // The root's address is at byte 0 of the tag's header and the key length at byte 12. The key
    // length sets the width of the branch entries read below.
    const int32_t key_length = static_cast<int32_t>(U16(static_cast<std::size_t>(header) + 12));
    std::vector<int32_t> level{I32(static_cast<std::size_t>(header))};
    int32_t levels = 0;
    while (!level.empty()) {
      ++levels;
      EXPECT_LE(levels, 32);
      // EXPECT_LE lets the function go on after a failure, so this return is what ends the walk
      // when child addresses form a loop.
      if (levels > 32) return levels;
      for (std::size_t i = 0; i < level.size(); ++i) {
        const std::size_t p = static_cast<std::size_t>(level[i]);
        // Bytes 4 and 8 of a page hold its left and right neighbours. The neighbours must be the
        // pages next to it in the list the parents gave, and -1 at the two ends.
        EXPECT_EQ(I32(p + 4), i == 0 ? -1 : level[i - 1]) << "left link of " << p;
        EXPECT_EQ(I32(p + 8), i + 1 == level.size() ? -1 : level[i + 1]) << "right link of " << p;
      }
      std::vector<int32_t> below;
      for (int32_t page : level) {
        const std::size_t p = static_cast<std::size_t>(page);
        // Bit 1 of the page type marks a leaf and bit 0 the root: 0 is an inner branch, 1 a root
        // branch, 2 a leaf and 3 a root that is itself a leaf. A leaf names no children, so it
        // adds nothing to the next level.
        if (U16(p) >= 2) continue;
        EXPECT_EQ(U16(p) & 1, levels == 1 ? 1u : 0u);
        // A branch entry is the key, 4 bytes of record number and 4 of child page, starting at
        // byte 12 of the page. With key length 100 an entry takes 108 bytes and its child stands
        // at its byte 104.
        for (uint32_t k = 0; k < U16(p + 2); ++k)
          below.push_back(BE32(p + 12 + k * static_cast<std::size_t>(key_length + 8) + static_cast<std::size_t>(key_length) + 4));
      }
      // The children, gathered from left to right, are the next level; below the leaves the list
      // is empty and the loop ends.
      level = below;
    }
    return levels;
  }
};

class CdxWrite : public ::testing::Test {
 protected:
  void MakeTable(const std::vector<TestRecord>& records) {
    // The index holds a pointer to the table, so it is closed first, and both are closed before
    // t.dbf is written anew.
    file_.reset();
    table_.reset();
    testing::WriteTable(InDir(dir_, "t.dbf"), {{"NAME", 'C', 20}, {"QTY", 'N', 8, 2}, {"DAY", 'D', 8}}, records);
    table_ = std::make_unique<GSO_dBaseFld>(InDir(dir_, "t.dbf"), "", true, false, TableLinkMaker());
  }
  GSobjCDXFile& Create() {
    file_ = std::make_unique<GSobjCDXFile>(table_.get(), InDir(dir_, "x.cdx"), true, false, true, true);
    EXPECT_TRUE(file_->IsOpen());
    return *file_;
  }
  GSobjCDXFile& Reopen() {
    // Closing first matters: assigning the new object alone would construct it, and so open x.cdx
    // again, while the old one was still open. References and tag pointers taken from the old file
    // are dead after this call.
    file_.reset();
    file_ = std::make_unique<GSobjCDXFile>(table_.get(), InDir(dir_, "x.cdx"), true, false, false, false);
    EXPECT_TRUE(file_->IsOpen());
    return *file_;
  }
  std::string Path() const { return InDir(dir_, "x.cdx"); }

  // Members are destroyed from the last to the first, so the index goes before the table it points
  // to, and the directory goes last.
  TempDir dir_;
  std::unique_ptr<GSO_dBaseFld> table_;
  std::unique_ptr<GSobjCDXFile> file_;
};

TEST_F(CdxWrite, ANewFileIsAnEmptyDirectory) {
  MakeTable({});
  Create();
  file_.reset();
  const CdxBytes f(Path());
  // 1536 bytes are the directory's header of 1024 and its one root page of 512.
  ASSERT_EQ(f.bytes.size(), 1536u);
  EXPECT_EQ(f.I32(0), 1024);
  EXPECT_EQ(f.BE32(8), 0);
  // The directory's keys are tag names, so its key length of 10 is also the longest name a tag may
  // have.
  EXPECT_EQ(f.U16(12), 10u);
  // The usual options 60 with the bit 80 that IsDirectory tests.
  EXPECT_EQ(f.U8(14), 0xE0u);
  EXPECT_EQ(f.U8(15), 1u);
  EXPECT_EQ(f.U16(502), 0u);
  EXPECT_EQ(f.U16(504), 1u);
  EXPECT_EQ(f.U16(506), 1u);
  EXPECT_EQ(f.U16(510), 1u);
  EXPECT_EQ(f.U8(512), 0u);
  // The empty root leaf.
  EXPECT_EQ(f.U16(1024), 3u);
  EXPECT_EQ(f.U16(1026), 0u);
  EXPECT_EQ(f.I32(1028), -1);
  EXPECT_EQ(f.I32(1032), -1);
  // The 512 bytes of the page less the 24 before the first entry.
  EXPECT_EQ(f.U16(1036), 488u);
  // The packing of an empty leaf for key length 10: 16 record bits and two counts of 4 bits make
  // the 24 bits of a 3-byte entry, and the masks FFFF, 0F and 0F follow from those widths.
  EXPECT_EQ(static_cast<uint32_t>(f.I32(1038)), 0xFFFFu);
  EXPECT_EQ(f.U8(1042), 0x0Fu);
  EXPECT_EQ(f.U8(1043), 0x0Fu);
  EXPECT_EQ(f.U8(1044), 16u);
  EXPECT_EQ(f.U8(1045), 4u);
  EXPECT_EQ(f.U8(1046), 4u);
  EXPECT_EQ(f.U8(1047), 3u);
}

// Traces one small leaf down to its bits. The key length is 5, so a count takes 3 bits and the
// record number the other 18 of the 24.
TEST_F(CdxWrite, LeafEntriesShareTheirLeadingBytesAndDropTrailingBlanks) {
  MakeTable({{{"ABC"}}, {{"ABD"}}, {{"ABD"}}});
  GSobjCDXFile& file = Create();
  ASSERT_TRUE(file.TagAdd("T", "LEFT(NAME,5)", "", true, false));
  const int32_t header = file.Tag("T")->header_address;
  file_.reset();
  const CdxBytes f(Path());
  const std::size_t root = static_cast<std::size_t>(f.I32(static_cast<std::size_t>(header)));
  EXPECT_EQ(f.U16(root), 3u);
  EXPECT_EQ(f.U16(root + 2), 3u);
  EXPECT_EQ(f.U8(root + 23), 3u);  // 3 bytes an entry
  const int dup_bits = static_cast<int>(f.U8(root + 21)), trail_bits = static_cast<int>(f.U8(root + 22));
  std::vector<std::pair<uint32_t, uint32_t>> counts;
  std::vector<uint32_t> records;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t e = root + 24 + 3 * i;
    // The upper two of the entry's three bytes. The trailing count is in the top 3 bits and the
    // duplicate count in the 3 below, so the shifts are 13 and 10.
    const uint32_t word = f.U16(e + 1);
    counts.emplace_back(word >> (16 - trail_bits - dup_bits) & ((1u << dup_bits) - 1), word >> (16 - trail_bits));
    // The whole entry, least significant byte first, cut by the record mask that the page keeps at
    // byte 14.
    records.push_back((f.U8(e) | f.U8(e + 1) << 8 | f.U8(e + 2) << 16) & static_cast<uint32_t>(f.I32(root + 14)));
  }
  // "ABC" shares nothing and drops 2 blanks. "ABD" shares "AB" and drops 2, which leaves one byte
  // to store. The second "ABD" shares 3 and drops 2, so it stores no key bytes at all.
  EXPECT_EQ(counts, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {2, 2}, {3, 2}}));
  EXPECT_EQ(records, (std::vector<uint32_t>{1, 2, 3}));
  // Key bytes fill the page from its end downwards: "ABC" takes the last three bytes and the "D"
  // of the second key stands before them.
  EXPECT_EQ(f.bytes.substr(root + 512 - 4, 4), "DABC");
  EXPECT_EQ(f.U16(root + 12), 488u - 9 - 4);
}

TEST_F(CdxWrite, GeneralTagsOrderByWeightsAndReadBothStoredForms) {
  // Letters of the Windows code page: A with grave (C0) and the AE ligature (C6).
  MakeTable({{{"abd"}}, {{"\xC0" "bc"}}, {{"ABC"}}, {{"Abc"}}, {{"aaa"}}, {{"\xC6"}}, {{"AE"}}});
  GSobjCDXFile& file = Create();
  // The tag is made by hand instead of through TagAdd, because the collation has to be set before
  // TagDefine fixes the key length and builds the tag. It is not entered in the directory, so it
  // is not reached through file.Tag.
  auto tag = std::make_unique<GSobjCDXTag>(&file, "GEN", -1);
  tag->collation = 2;
  ASSERT_TRUE(tag->TagDefine("GEN", "NAME", "", true, false));
  // Twice the 20 bytes of NAME, since one character can take two weights, as C0 gives 60 F2.
  EXPECT_EQ(tag->key_length, 40);
  // Gives the stored key bytes of the root leaf as they are on disk, by skipping the 24 bytes
  // before the entries, the entries and the free gap. One byte is enough for the count, because a
  // leaf has room for at most 488 / 3 = 162 entries. It holds only while the root is a leaf.
  const auto tails = [&] {
    const std::string page = testing::ReadFile(Path()).substr(static_cast<std::size_t>(tag->root_address), 512);
    const uint32_t free = static_cast<uint8_t>(page[12]) | static_cast<uint8_t>(page[13]) << 8;
    const std::size_t entries = static_cast<std::size_t>(static_cast<uint8_t>(page[2])) * static_cast<uint8_t>(page[23]);
    return page.substr(24 + entries + free);
  };
  // Equal weights keep record order; the accented letter after the plain ones, before "abd".
  std::vector<std::string> keys;
  EXPECT_EQ(WalkForward(*tag, &keys), (std::vector<int32_t>{5, 3, 4, 2, 1, 6, 7}));
  EXPECT_EQ(Hex(keys[3]), Hex(CdxGeneralKey("\xC0" "bc")));
  // The build keeps a trailing secondary weight whole, a node store in its low four bits; both
  // read back as the weight.
  EXPECT_NE(tails().find('\xF2'), std::string::npos);
  EXPECT_EQ(tails().find('\x02'), std::string::npos);
  GSobjIndexKeyData key;
  key.SetString("\xC0");
  key.tag = 8;
  ASSERT_TRUE(tag->KeyAdd(key));
  // Releasing the path brings the changed page to disk, where tails() reads it.
  tag->CacheRelease();
  // Adding record 8 stored the whole leaf again, so the F2 that the build had written for record 2
  // has become 02 as well.
  EXPECT_EQ(tails().find('\xF2'), std::string::npos);
  EXPECT_NE(tails().find('\x02'), std::string::npos);
  keys.clear();
  EXPECT_EQ(WalkForward(*tag, &keys), (std::vector<int32_t>{5, 3, 4, 2, 1, 6, 7, 8}));
  EXPECT_EQ(Hex(keys[3]), Hex(CdxGeneralKey("\xC0" "bc")));
  EXPECT_EQ(Hex(keys[7]), "60f2");
  tag.reset();
}

// 7919 is a prime that divides none of the counts used here, so the product modulo the count gives
// each name exactly once, in scattered order. The quantities run over 200 values from -25.00 to
// 24.75 in quarters, which doubles hold exactly, so the tests can compare them for equality.
std::vector<TestRecord> ShuffledNames(int32_t count) {
  std::vector<TestRecord> records;
  for (int32_t i = 0; i < count; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "N%07d", (i * 7919) % count);
    char qty[16];
    std::snprintf(qty, sizeof qty, "%.2f", ((i * 31) % 200 - 100) / 4.0);
    records.push_back({{name, qty, "20240101"}});
  }
  return records;
}

TEST_F(CdxWrite, BuildsWalkInKeyOrderWithTheirChainsWholeOnEveryLevel) {
  const int32_t count = 5000;
  MakeTable(ShuffledNames(count));
  GSobjCDXFile& file = Create();
  ASSERT_TRUE(file.TagAdd("NAME", "NAME", "", true, false));
  ASSERT_TRUE(file.TagAdd("QTY", "QTY", "", true, false));
  ASSERT_TRUE(file.TagAdd("QTYD", "QTY", "", false, false));
  ASSERT_TRUE(file.TagAdd("QTYU", "QTY", "", true, true));
  ASSERT_TRUE(file.TagAdd("NEG", "NAME", "QTY < 0", true, false));
  std::vector<int32_t> by_name(static_cast<std::size_t>(count));
  // Inverts the generator: record i + 1 stands at the place its name's number gives. Record 2 is
  // named N0002919, since 7919 modulo 5000 is 2919, and so comes at index 2919 of the walk.
  for (int32_t i = 0; i < count; ++i) by_name[static_cast<std::size_t>((i * 7919) % count)] = i + 1;
  std::map<std::string, int32_t> headers;
  for (int32_t i = 0; i < file.TagCount(); ++i) headers[file.TagAt(i)->Name()] = file.TagAt(i)->header_address;
  // From here on the tags are read from disk through file_; the reference `file` belongs to the
  // object that Reopen destroyed.
  Reopen();
  EXPECT_EQ(WalkForward(*file_->Tag("NAME")), by_name);
  // Quantities: rising value, equal values by record number.
  std::vector<std::pair<double, int32_t>> qty;
  for (int32_t i = 0; i < count; ++i) qty.emplace_back(((i * 31) % 200 - 100) / 4.0, i + 1);
  std::sort(qty.begin(), qty.end());
  std::vector<int32_t> by_qty, unique_qty, negative;
  for (std::size_t i = 0; i < qty.size(); ++i) {
    by_qty.push_back(qty[i].second);
    // After sorting by value and then record number, the first entry of a run of equal values is
    // the lowest record, which is the one a unique tag keeps.
    if (i == 0 || qty[i].first != qty[i - 1].first) unique_qty.push_back(qty[i].second);
  }
  for (int32_t r : by_name)
    if (((r - 1) * 31 % 200 - 100) < 0) negative.push_back(r);
  EXPECT_EQ(WalkForward(*file_->Tag("QTY")), by_qty);
  // A descending walk is the stored order backwards, so records of equal quantity also come with
  // the higher record number first.
  EXPECT_EQ(WalkForward(*file_->Tag("QTYD")), std::vector<int32_t>(by_qty.rbegin(), by_qty.rend()) ) << "descending";
  EXPECT_EQ(WalkForward(*file_->Tag("QTYU")), unique_qty);
  EXPECT_EQ(WalkForward(*file_->Tag("NEG")), negative);
  file_.reset();
  const CdxBytes f(Path());
  for (const auto& [name, header] : headers) {
    SCOPED_TRACE(name);
    // The unique tag has only 200 keys against 5000 in the full ones, so a single level is
    // accepted for it.
    EXPECT_GE(f.CheckChains(header), name == "QTYU" ? 1 : 2);
  }
  // Byte 502 of a tag's header is 1 for a descending tag; the keys themselves are stored rising.
  EXPECT_EQ(f.U16(static_cast<std::size_t>(headers["QTYD"]) + 502), 1u);
  // The usual options 60 plus bit 1 for a unique tag; the next check has 60 plus bit 8 for a tag
  // with a FOR condition.
  EXPECT_EQ(f.U8(static_cast<std::size_t>(headers["QTYU"]) + 14), 0x61u);
  EXPECT_EQ(f.U8(static_cast<std::size_t>(headers["NEG"]) + 14), 0x68u);
}

// Runs random changes against a multimap that models the tag. About two steps in three add a key,
// and the others delete an entry chosen at random from the model.
TEST_F(CdxWrite, RandomKeyChangesSplitAndJoinPagesAndKeepTheChains) {
  const int32_t count = 3000;
  MakeTable(ShuffledNames(count));
  GSobjCDXFile& file = Create();
  ASSERT_TRUE(file.TagAdd("NAME", "NAME", "", true, false));
  GSobjCDXTag* tag = file.Tag("NAME");
  // A multimap keeps equal keys in the order they were inserted. Record numbers only rise here, so
  // this is the tag's order too, by key and then by record.
  std::multimap<std::string, int32_t> want;
  for (int32_t i = 0; i < count; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "N%07d", (i * 7919) % count);
    want.emplace(name, i + 1);
  }
  // The fixed seed repeats the same steps on every run, so a failure can be reproduced.
  std::mt19937 random(25);
  int32_t next_record = count + 1;
  for (int step = 0; step < 4000; ++step) {
    if (random() % 3 != 0) {
      char name[24];
      std::snprintf(name, sizeof name, "M%05u", static_cast<unsigned>(random() % 20000));
      GSobjIndexKeyData key;
      key.SetString(name);
      key.tag = next_record;
      ASSERT_TRUE(tag->KeyAdd(key));
      want.emplace(name, next_record++);
    } else if (!want.empty()) {
      auto it = want.begin();
      std::advance(it, static_cast<long>(random() % want.size()));
      GSobjIndexKeyData key;
      key.SetString(it->first);
      key.tag = it->second;
      tag->CacheReset(0);
      // The key is sought with its record number, so that among equal names the path stops on the
      // very entry the model chose. DeleteCurrent removes whatever the path stands on, so this
      // find must come directly before it.
      ASSERT_EQ(tag->KeyFind(key), it->second);
      tag->PathRoot()->DeleteCurrent();
      // The release ends the path that the delete has changed, and the next step starts from a
      // fresh one.
      tag->CacheRelease();
      want.erase(it);
    }
  }
  std::vector<int32_t> expected;
  for (const auto& [k, r] : want) expected.push_back(r);
  // Taken now because Reopen destroys the tag.
  const int32_t header = tag->header_address;
  EXPECT_EQ(WalkForward(*tag), expected);
  Reopen();
  EXPECT_EQ(WalkForward(*file_->Tag("NAME")), expected);
  EXPECT_EQ(WalkBackward(*file_->Tag("NAME")), std::vector<int32_t>(expected.rbegin(), expected.rend()));
  file_.reset();
  EXPECT_GE(CdxBytes(Path()).CheckChains(header), 2);
}

// Byte images of node stores: 100-byte keys put four entries in a leaf and four in a branch.
// A full leaf gives its first entries under 250 bytes to a new page on its left, a full branch
// its first n - n div 2; a full root becomes the branch above two pages and keeps its address.
TEST_F(CdxWrite, LeafBranchAndRootSplitsAsStored) {
  // The name fills the 20 bytes of NAME exactly, so the five joined copies have no blanks inside
  // or at the end, and the 100 key bytes can be compared directly with those in the file.
  const auto name = [](int32_t record) {
    char text[8];
    std::snprintf(text, sizeof text, "K%03d", record);
    return std::string(text) + std::string(16, 'x');
  };
  const auto key_of = [&](int32_t record) {
    const std::string n = name(record);
    return n + n + n + n + n;
  };
  MakeTable({{{name(1)}}});
  GSobjCDXFile& file = Create();
  ASSERT_TRUE(file.TagAdd("T", "NAME + NAME + NAME + NAME + NAME", "", true, false));
  GSobjCDXTag& tag = *file.Tag("T");
  ASSERT_EQ(tag.key_length, 100);
  const int32_t header = tag.header_address;
  // Stays valid for the whole test: a root split moves the entries to two other pages and leaves
  // the root where it was.
  const std::size_t root = static_cast<std::size_t>(tag.root_address);
  int32_t added = 1;  // record 1 came with the build
  const auto add_through = [&](int32_t last) {
    while (added < last) {
      GSobjIndexKeyData key;
      key.SetString(key_of(++added));
      key.tag = added;
      ASSERT_TRUE(tag.KeyAdd(key));
      // Released after each key, so that the file read next holds the pages as they were stored.
      tag.CacheRelease();
    }
  };
  // 100 key bytes, 4 of record number and 4 of child page. Four such entries take 432 of the 500
  // bytes after the page's first 12; a fifth would need 540.
  const std::size_t entry = 108;
  // The record of the last entry of a leaf (3 bytes an entry) or a branch.
  const auto last_record = [&](const CdxBytes& f, std::size_t page) -> int32_t {
    const uint32_t count = f.U16(page + 2);
    if (f.U16(page) >= 2) {
      // Needs a page with at least one entry: a count of 0 would wrap around in the subtraction.
      const std::size_t e = page + 24 + 3 * (count - 1);
      return static_cast<int32_t>((f.U8(e) | f.U8(e + 1) << 8 | f.U8(e + 2) << 16) & static_cast<uint32_t>(f.I32(page + 14)));
    }
    return f.BE32(page + 12 + (count - 1) * entry + 100);
  };
  // Each branch entry: the key and record of the last entry of the page it names.
  const auto expect_separators = [&](const CdxBytes& f, std::size_t page) {
    for (uint32_t k = 0; k < f.U16(page + 2); ++k) {
      const std::size_t e = page + 12 + k * entry;
      const std::size_t child = static_cast<std::size_t>(f.BE32(e + 104));
      const int32_t record = f.BE32(e + 100);
      EXPECT_EQ(record, last_record(f, child)) << "entry " << k << " of " << page;
      EXPECT_EQ(f.bytes.substr(e, 100), key_of(record)) << "entry " << k << " of " << page;
    }
  };
  const auto counts_below = [&](const CdxBytes& f, std::size_t page) {
    std::vector<uint32_t> counts;
    for (uint32_t k = 0; k < f.U16(page + 2); ++k)
      counts.push_back(f.U16(static_cast<std::size_t>(f.BE32(page + 12 + k * entry + 104)) + 2));
    return counts;
  };

  add_through(4);
  {
    const CdxBytes f(Path());
    // Neighbouring keys share "K00", so four entries take 4 * 3 + 100 + 3 * 97 = 403 of the 488
    // bytes. The fifth would bring that to 503.
    EXPECT_EQ(f.U16(root), 3u) << "four entries still fit the root leaf";
    EXPECT_EQ(f.U16(root + 2), 4u);
  }
  // The fifth: a leaf split and a root split.
  add_through(5);
  {
    const CdxBytes f(Path());
    EXPECT_EQ(f.I32(static_cast<std::size_t>(header)), static_cast<int32_t>(root));
    EXPECT_EQ(f.U16(root), 1u);
    // With 3 bytes an entry, the first two keys come to 203 bytes and a third would pass 250, so
    // two entries go to the new left page and three stay on the right.
    EXPECT_EQ(counts_below(f, root), (std::vector<uint32_t>{2, 3}));
    const std::size_t left = static_cast<std::size_t>(f.BE32(root + 12 + 104));
    const std::size_t right = static_cast<std::size_t>(f.BE32(root + 12 + entry + 104));
    EXPECT_EQ(f.U16(left), 2u);
    EXPECT_EQ(f.U16(right), 2u);
    EXPECT_EQ(f.I32(left + 4), -1);
    EXPECT_EQ(f.I32(left + 8), static_cast<int32_t>(right));
    EXPECT_EQ(f.I32(right + 4), static_cast<int32_t>(left));
    EXPECT_EQ(f.I32(right + 8), -1);
    // The right page keeps its first key whole: no duplicate count across pages.
    EXPECT_EQ(f.U16(right + 12), 488u - 3 * 3 - 100 - 97 - 97);
    expect_separators(f, root);
    EXPECT_EQ(f.CheckChains(header), 2);
  }
  add_through(9);
  // Rising keys go to the last leaf, which splits at its fifth entry: record 7 turns 2, 4 into 2,
  // 2, 3, and record 9 gives 2, 2, 2, 3. The root is then full with four entries.
  EXPECT_EQ(counts_below(CdxBytes(Path()), root), (std::vector<uint32_t>{2, 2, 2, 3}));
  // The root's fifth entry: a branch split, and the root above the two branches.
  add_through(11);
  {
    const CdxBytes f(Path());
    EXPECT_EQ(f.I32(static_cast<std::size_t>(header)), static_cast<int32_t>(root));
    EXPECT_EQ(f.U16(root), 1u);
    // Record 11 splits the last leaf again, and the root would get five entries. The left branch
    // takes 5 - 5 div 2 = 3 of them and the right one 2.
    EXPECT_EQ(counts_below(f, root), (std::vector<uint32_t>{3, 2}));
    const std::size_t left = static_cast<std::size_t>(f.BE32(root + 12 + 104));
    const std::size_t right = static_cast<std::size_t>(f.BE32(root + 12 + entry + 104));
    EXPECT_EQ(f.U16(left), 0u);
    EXPECT_EQ(f.U16(right), 0u);
    EXPECT_EQ(counts_below(f, left), (std::vector<uint32_t>{2, 2, 2}));
    EXPECT_EQ(counts_below(f, right), (std::vector<uint32_t>{2, 3}));
    for (std::size_t page : {root, left, right}) expect_separators(f, page);
    EXPECT_EQ(f.CheckChains(header), 3);
  }
  std::vector<int32_t> all(11);
  for (int32_t r = 1; r <= 11; ++r) all[static_cast<std::size_t>(r - 1)] = r;
  EXPECT_EQ(WalkForward(tag), all);
}

TEST_F(CdxWrite, ReplacingDeletingAndRefusingTags) {
  MakeTable(ShuffledNames(50));
  GSobjCDXFile& file = Create();
  ASSERT_TRUE(file.TagAdd("NAME", "NAME", "", true, false));
  ASSERT_TRUE(file.TagAdd("QTY", "QTY", "", true, false));
  // The name has 11 characters, one more than the directory's key length.
  EXPECT_THROW(file.TagAdd("ELEVENCHARS", "NAME", "", true, false), EDavevadError);
  // A bad expression keeps the old tag of that name.
  EXPECT_ANY_THROW(file.TagAdd("QTY", "NO_SUCH_FIELD + ", "", true, false));
  ASSERT_NE(file.Tag("QTY"), nullptr);
  EXPECT_EQ(file.Tag("QTY")->KeyText(), "QTY");
  // Tag names are matched without regard to case, so "qty" replaces QTY and the count stays at 2.
  ASSERT_TRUE(file.TagAdd("qty", "DAY", "", true, false));
  EXPECT_EQ(file.TagCount(), 2);
  Reopen();
  ASSERT_EQ(file_->TagCount(), 2);
  EXPECT_EQ(file_->TagAt(0)->Name(), "NAME");
  EXPECT_EQ(file_->TagAt(1)->KeyText(), "DAY");
  EXPECT_EQ(file_->TagAt(1)->key_type, 'D');
  EXPECT_TRUE(file_->TagDelete("NAME"));
  EXPECT_FALSE(file_->TagDelete("NAME"));
  EXPECT_TRUE(file_->TagDelete("QTY"));
  file_.reset();
  // Pages are not reused while tags remain, but after the last tag is deleted the file is back to
  // the size of an empty directory.
  EXPECT_EQ(testing::ReadFile(Path()).size(), 1536u);
}

TEST_F(CdxWrite, ReindexRebuildsEveryTagAndTheCounterCountsWrites) {
  MakeTable(ShuffledNames(300));
  GSobjCDXFile& file = Create();
  ASSERT_TRUE(file.TagAdd("NAME", "NAME", "", true, false));
  ASSERT_TRUE(file.TagAdd("QTY", "QTY", "", false, false));
  const std::vector<int32_t> name = WalkForward(*file.Tag("NAME"));
  const std::vector<int32_t> qty = WalkForward(*file.Tag("QTY"));
  file.Reindex();
  EXPECT_EQ(WalkForward(*file.Tag("NAME")), name);
  EXPECT_EQ(WalkForward(*file.Tag("QTY")), qty);
  // The record is unchanged, yet each call raises the counter by one. The value 5 also shows that
  // the two TagAdd calls and Reindex before it left the counter at 0.
  for (int i = 0; i < 5; ++i) file.RecordKeysUpdate(1, false);
  EXPECT_EQ(file.change_counter, 5u);
  Reopen();
  EXPECT_EQ(file_->change_counter, 5u);
  EXPECT_EQ(WalkForward(*file_->Tag("NAME")), name);
}

// A compound file of the table's own name is its production index: the table's header says so
// (bit 0 of byte 28) as soon as the file opens; a file of another name leaves it alone, and so
// does a table open for reading only.
TEST_F(CdxWrite, AFileOfTheTablesOwnNameMarksTheTableHeader) {
  MakeTable(ShuffledNames(20));
  // Reads the table's header from disk at each call, so it sees what has been written and not what
  // the open table holds in memory.
  const auto flags = [&] { return static_cast<uint8_t>(testing::ReadFile(InDir(dir_, "t.dbf")).at(28)); };
  const std::string before = testing::ReadFile(InDir(dir_, "t.dbf"));
  ASSERT_EQ(flags(), 0u);
  Create();
  EXPECT_EQ(flags(), 0u);
  EXPECT_FALSE(table_->ProductionIndex);
  {
    // The name differs from t.dbf in case, and the file still counts as the table's own index.
    GSobjCDXFile own(table_.get(), InDir(dir_, "T.CDX"), true, false, true, true);
    ASSERT_TRUE(own.IsOpen());
    EXPECT_TRUE(table_->ProductionIndex);
    EXPECT_EQ(flags(), 1u);
    ASSERT_TRUE(own.TagAdd("NAME", "NAME", "", true, false));
  }
  const std::string after = testing::ReadFile(InDir(dir_, "t.dbf"));
  // Compares bytes 4 to 15 only; bytes 1 to 3 of a table header are the date of the last update,
  // which a header write may change.
  EXPECT_EQ(after.substr(4, 12), before.substr(4, 12)) << "count and lengths kept";
  EXPECT_EQ(after.substr(32), before.substr(32)) << "fields and records kept";

  file_.reset();
  table_.reset();
  // Puts back the table with the flag clear, so that a write by the read-only open would show in
  // the last comparison.
  testing::WriteFile(InDir(dir_, "t.dbf"), before);
  GSO_dBaseFld reading(InDir(dir_, "t.dbf"), "", false, false, TableLinkMaker());
  GSobjCDXFile own(&reading, InDir(dir_, "t.cdx"), false, false, false, false);
  ASSERT_TRUE(own.IsOpen());
  EXPECT_EQ(testing::ReadFile(InDir(dir_, "t.dbf")), before);
}

TEST(CdxOtherPrograms, TagsOfFieldTypesTheEngineDoesNotReadAreWalkedOnly) {
  GSO_dBaseFld table(Fixture("h30_vfp.dbf"), "", false, true, TableLinkMaker());
  GSobjCDXFile file(&table, Fixture("h30_vfp.cdx"), false, true, false, false);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.Tag("NAME")->Kept());
  EXPECT_TRUE(file.Tag("PRICE")->Kept());
  for (const char* name : {"QTY", "STAMP", "RATIO"}) EXPECT_FALSE(file.Tag(name)->Kept()) << name;
  // One tag that is not kept is enough to refuse the lock: a record write would leave that tag out
  // of step with the table.
  EXPECT_THROW(file.FileLock(), EDavevadError);
}

TEST(CdxBadInput, DamagedFilesGiveEngineErrorsOrAreNotOpen) {
  TempDir dir;
  const std::string good = testing::ReadFile(Fixture("hf5_sample.cdx"));
  GSO_dBaseFld table(Fixture("hf5_sample.dbf"), "", false, true, TableLinkMaker());
  // The NAME tag: its header address from the directory, its root leaf from the header.
  GSobjCDXFile probe(&table, Fixture("hf5_sample.cdx"), false, true, false, false);
  ASSERT_TRUE(probe.IsOpen());
  const std::size_t header = static_cast<std::size_t>(probe.Tag("NAME")->header_address);
  const std::size_t root = static_cast<std::size_t>(probe.Tag("NAME")->root_address);
  const std::size_t base_root = static_cast<std::size_t>(probe.Directory()->root_address);
  struct Case {
    const char* what;
    std::size_t at;
    std::string bytes;
  };
  // Each case overwrites a few bytes at one place. The strings carry their length because they
  // hold zero bytes. Numbers are least significant byte first: 10 02 00 00 is 528, which is not a
  // multiple of 512, and 00 00 10 00 is 1048576, past the end of the file.
  const Case cases[] = {
      {"leaf count beyond the page", root + 2, std::string("\xff\x00", 2)},
      {"key length 0", header + 12, std::string("\x00\x00", 2)},
      {"key length 241", header + 12, std::string("\xf1\x00", 2)},
      {"record mask off its bits", root + 14, std::string("\xff\x00\x00\x00", 4)},
      {"bit widths past the entry", root + 20, std::string("\x20", 1)},
      {"entry bytes 2", root + 23, std::string("\x02", 1)},
      {"duplicate count above the key length", root + 24 + 3 * 3 + 1, std::string("\xff\xff", 2)},
      {"lying free bytes", root + 12, std::string("\x10\x00", 2)},
      {"root off the grid", header, std::string("\x10\x02\x00\x00", 4)},
      {"root past the end", header, std::string("\x00\x00\x10\x00", 4)},
      {"directory root past the end", 0, std::string("\x00\x00\x10\x00", 4)},
      {"page type 7", root, std::string("\x07\x00", 2)},
      {"directory leaf names a header off the grid", base_root + 24, std::string("\x11", 1)},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    testing::WriteFile(InDir(dir, "bad.cdx"), bytes);
    try {
      GSobjCDXFile file(&table, InDir(dir, "bad.cdx"), false, true, false, false);
      // Damage that is found at opening may leave the file not open instead of raising; both
      // outcomes pass.
      if (!file.IsOpen()) continue;
      for (int32_t i = 0; i < file.TagCount(); ++i) {
        // Damage inside a tag's pages shows only when they are read, so each tag is walked both
        // ways. Reaching the failure below means that nothing objected.
        WalkForward(*file.TagAt(i));
        WalkBackward(*file.TagAt(i));
      }
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EDavevadError& e) {
      // The engine's message gives the file name in capitals, although it was opened as bad.cdx.
      EXPECT_NE(e.Message().find("BAD.CDX"), std::string::npos) << c.what << ": " << e.Message();
    }
    EXPECT_EQ(testing::ReadFile(InDir(dir, "bad.cdx")), bytes) << c.what << ": the file was written";
  }
  // Random byte flips and cuts: an error or a walk, never a crash or a hang.
  std::mt19937 random(7);
  // Every tenth round cuts the file to a random length. The others change four bytes after the
  // first 512, which keeps the start of the directory's header whole so that more rounds get as
  // far as the pages.
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    if (round % 10 == 0) bytes.resize(static_cast<std::size_t>(random() % good.size()));
    else
      for (int k = 0; k < 4; ++k) bytes[static_cast<std::size_t>(512 + random() % (good.size() - 512))] = static_cast<char>(random());
    testing::WriteFile(InDir(dir, "bad.cdx"), bytes);
    try {
      GSobjCDXFile file(&table, InDir(dir, "bad.cdx"), false, true, false, false);
      for (int32_t i = 0; file.IsOpen() && i < file.TagCount(); ++i) {
        WalkForward(*file.TagAt(i));
        WalkBackward(*file.TagAt(i));
      }
    } catch (const EDavevadError&) {
    }
  }
  // A branch whose child is its own page, or its parent.
  GSO_dBaseFld base(Fixture("base.dbf"), "", false, true, TableLinkMaker());
  const std::string catalogue = testing::ReadFile(Fixture("base_idx.cdx"));
  GSobjCDXFile naim(&base, Fixture("base_idx.cdx"), false, true, false, false);
  ASSERT_TRUE(naim.IsOpen());
  const int32_t key_length = naim.Tag("NAIM")->key_length;
  const std::size_t naim_root = static_cast<std::size_t>(naim.Tag("NAIM")->root_address);
  const CdxBytes catalogue_bytes(Fixture("base_idx.cdx"));
  EXPECT_EQ(catalogue_bytes.CheckChains(naim.Tag("NAIM")->header_address), 5) << "NAIM has five levels";
  // The place of the child address in a branch page's first entry: 12 bytes before the entries,
  // then the key, then 4 bytes of record number.
  const std::size_t child_field = 12 + static_cast<std::size_t>(key_length) + 4;
  const std::size_t child = static_cast<std::size_t>(catalogue_bytes.BE32(naim_root + child_field));
  // The first pair makes the root its own first child; the second makes the root's first child
  // point back up to the root.
  for (auto [page, target] : {std::pair{naim_root, naim_root}, std::pair{child, naim_root}}) {
    std::string bytes = catalogue;
    // Writes the address most significant byte first, as branch entries hold it: i = 0 takes the
    // top 8 bits.
    for (int i = 0; i < 4; ++i) bytes[page + child_field + static_cast<std::size_t>(i)] = static_cast<char>(target >> (8 * (3 - i)));
    testing::WriteFile(InDir(dir, "loop.cdx"), bytes);
    GSobjCDXFile file(&base, InDir(dir, "loop.cdx"), false, true, false, false);
    // The directory is untouched, so opening succeeds; the loop is met only when the walk goes
    // down through the branch.
    ASSERT_TRUE(file.IsOpen());
    EXPECT_THROW(WalkForward(*file.Tag("NAIM")), EDavevadError);
  }

  // 512 bytes are half of a directory header. The file must be refused and also keep its size, so
  // opening may not fill it up.
  testing::WriteFile(InDir(dir, "small.cdx"), good.substr(0, 512));
  GSobjCDXFile small(&table, InDir(dir, "small.cdx"), false, true, false, false);
  EXPECT_FALSE(small.IsOpen());
  EXPECT_EQ(testing::ReadFile(InDir(dir, "small.cdx")).size(), 512u);
}


struct InterchangeCase {
  const char* table;
  std::vector<std::tuple<const char*, const char*, const char*, bool, bool>> tags;  // name, key, for, ascending, unique
};

class CdxInterchange : public ::testing::TestWithParam<InterchangeCase> {};

TEST_P(CdxInterchange, PerlReadsTheEngineFilesInTheEngineOrder) {
  const InterchangeCase& c = GetParam();
  TempDir dir;
  const std::string table_path = InDir(dir, "t.dbf");
  testing::WriteFile(table_path, testing::ReadFile(Fixture(c.table)));
  GSO_dBaseFld table(table_path, "", true, false, TableLinkMaker());
  std::map<std::string, std::vector<int32_t>> walked;
  std::map<std::string, char> types;
  {
    // The inner block closes the index before Perl reads it from disk.
    GSobjCDXFile file(&table, InDir(dir, "x.cdx"), true, false, true, true);
    ASSERT_TRUE(file.IsOpen());
    for (const auto& [name, key, for_text, ascending, unique] : c.tags) {
      ASSERT_TRUE(file.TagAdd(name, key, for_text, ascending, unique)) << name;
      GSobjCDXTag* tag = file.Tag(name);
      walked[name] = WalkForward(*tag);
      // The Perl walk follows the stored order, which rises for descending tags too, so their
      // engine walk is turned round before the comparison.
      if (!ascending) std::reverse(walked[name].begin(), walked[name].end());
      // Dates are passed as 'N' as well, since their keys are day numbers in the same 8-byte form
      // as numbers.
      types[name] = tag->key_type == 'C' ? 'C' : 'N';
    }
  }
  for (const auto& [name, records] : walked) {
    SCOPED_TRACE(name);
    // Two empty walks would also be equal, so the comparison counts only if there are records.
    EXPECT_FALSE(records.empty());
    EXPECT_EQ(PerlWalk(dir.path(), InDir(dir, "x.cdx"), name, types[name]), records);
  }
}

const InterchangeCase kInterchange[] = {
    {"hf5_sample.dbf",
     {{"NAME", "NAME", "", true, false},
      {"QTY", "QTY", "", true, false},
      {"DDATE", "DDATE", "", true, false},
      {"PRICED", "PRICE", "", false, false},
      {"NAMEU", "NAME", "", true, true},
      {"NAMEFOR", "NAME", "FLAG .AND. QTY > 0", true, false},
      {"COMPOUND", "STR(QTY,6)+DTOS(DDATE)+NAME", "", true, false}}},
    {"base.dbf",
     {{"NAIM", "NAIM", "", true, false},
      {"ID_KATEG", "ID_KATEG", "", true, false},
      {"CENAD", "CENA", "DETALI", false, false},
      {"MAKERS", "UPPER(NAIM)", "STR", true, false}}},
};

INSTANTIATE_TEST_SUITE_P(Tables, CdxInterchange, ::testing::ValuesIn(kInterchange),
                         [](const ::testing::TestParamInfo<InterchangeCase>& info) {
                           std::string name(info.param.table);
                           return name.substr(0, name.find('.'));
                         });

// Generated tables large enough for wider leaf entries: the record number and the two counts of
// an entry take more bytes as the records grow and as the key length leaves fewer bits.
TEST(CdxInterchangeWide, LargeTablesTakeWiderLeafEntriesThatPerlReads) {
  struct Case {
    int32_t count, width;
    uint8_t entry_bytes, record_bits;
  };
  // Key length 10 leaves 16 record bits in 3 bytes; key length 130 leaves 8, and 16 in 4 bytes,
  // so that 70,000 records need 5 bytes, the widest entries a table below 16,777,216 records
  // takes (a million records take no wider ones).
  const Case cases[] = {{70000, 10, 4, 24}, {70000, 130, 5, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " records, key length " + std::to_string(c.width));
    TempDir dir;
    std::vector<std::string> images;
    images.reserve(static_cast<std::size_t>(c.count));
    for (int32_t i = 0; i < c.count; ++i) {
      char name[16];
      // 7919 and 70000 have no common factor, so each number from 0 to 69999 occurs once.
      std::snprintf(name, sizeof name, "%07d", static_cast<int32_t>((int64_t{i} * 7919) % c.count));
      // The blank in front is the record's deletion mark for a live record, which is why the image
      // is one byte longer than the field.
      std::string image = " " + std::string(name);
      image.resize(static_cast<std::size_t>(c.width) + 1, ' ');
      images.push_back(std::move(image));
    }
    testing::WriteFile(InDir(dir, "t.dbf"), testing::TableBytes(0x03, {{"NAME", 'C', c.width}}, images));
    images.clear();
    GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
    std::vector<int32_t> walked;
    int32_t header = 0;
    {
      GSobjCDXFile file(&table, InDir(dir, "x.cdx"), true, false, true, true);
      ASSERT_TRUE(file.TagAdd("NAME", "NAME", "", true, false));
      walked = WalkForward(*file.Tag("NAME"));
      header = file.Tag("NAME")->header_address;
    }
    ASSERT_EQ(walked.size(), static_cast<std::size_t>(c.count));
    const CdxBytes f(InDir(dir, "x.cdx"));
    EXPECT_GE(f.CheckChains(header), 2);
    // The first leaf, under the first entries from the root down.
    std::size_t page = static_cast<std::size_t>(f.I32(static_cast<std::size_t>(header)));
    while (f.U16(page) < 2) page = static_cast<std::size_t>(f.BE32(page + 12 + static_cast<std::size_t>(c.width) + 4));
    // 70,000 is above 65535, the limit of 16 record bits. With key length 10 a fourth byte gives
    // 32 - 8 = 24 bits; with key length 130 the counts take 8 bits each, and only 5 bytes give 40
    // - 16 = 24.
    EXPECT_EQ(f.U8(page + 23), c.entry_bytes);
    EXPECT_EQ(f.U8(page + 20), c.record_bits);
    EXPECT_EQ(PerlWalk(dir.path(), InDir(dir, "x.cdx"), "NAME", 'C'), walked);
  }
}

// The directory's record numbers are header addresses: in a file past 16 MB its entries take 5
// bytes, whose record bits must reach the counts for Perl to find the tags.
TEST(CdxInterchangeWide, ADirectoryPastSixteenMegabytesIsReadByPerl) {
  TempDir dir;
  std::vector<TestRecord> records;
  for (int32_t i = 0; i < 300; ++i) records.push_back({{std::to_string((i * 37) % 300)}});
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 10}}, records);
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
  {
    GSobjCDXFile file(&table, InDir(dir, "x.cdx"), true, false, true, true);
    ASSERT_TRUE(file.TagAdd("FIRST", "NAME", "", true, false));
  }
  // New pages go at the end of the file, so the next tag's header lies at 17,825,792 or later.
  // That is past 16,777,215, the largest number 24 record bits can hold.
  std::filesystem::resize_file(InDir(dir, "x.cdx"), 17u << 20);  // sparse: no bytes written
  std::vector<int32_t> walked;
  {
    GSobjCDXFile file(&table, InDir(dir, "x.cdx"), true, false, false, false);
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(file.TagAdd("SECOND", "NAME", "", false, false));
    EXPECT_GE(file.Tag("SECOND")->header_address, 17 << 20);
    walked = WalkForward(*file.Tag("FIRST"));
  }
  const CdxBytes f(InDir(dir, "x.cdx"));
  const std::size_t root = static_cast<std::size_t>(f.I32(0));
  // The directory's key length of 10 gives two counts of 4 bits, so an entry of 5 bytes has 40 - 8
  // = 32 record bits and no spare bit between the record number and the counts.
  EXPECT_EQ(f.U8(root + 23), 5u);
  EXPECT_EQ(f.U8(root + 20), 32u);
  ASSERT_EQ(walked.size(), records.size());
  EXPECT_EQ(PerlWalk(dir.path(), InDir(dir, "x.cdx"), "FIRST", 'C'), walked);
  // Descending, stored rising: Perl walks it as the ascending tag.
  EXPECT_EQ(PerlWalk(dir.path(), InDir(dir, "x.cdx"), "SECOND", 'C'), walked);
}

}  // namespace
}  // namespace engine
