#include "engine/index/ntx_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/expr/table_link.h"
#include "engine/files/engine_exceptions.h"
#include "engine/table/dbf_field.h"
#include "platform/rtl/exceptions.h"
#include "testing/fixtures.h"
#include "testing/indexed_table.h"
#include "testing/ntx_tree.h"
#include "testing/perl_index.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::Fixture;
using testing::Hex;

using testing::FieldSpec;
using testing::InDir;
using testing::NtxTree;
using testing::TempDir;
using testing::TestRecord;

struct Expected {
  std::vector<int32_t> records;
  std::vector<std::string> text_keys;  // hex; empty lines for keys that are not texts
};

Expected ReadKeys(const std::string& path) {
  Expected e;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int32_t record = 0;
    std::string key;
    fields >> record;
    fields >> key;
    e.records.push_back(record);
    e.text_keys.push_back(key);
  }
  return e;
}

struct Walked {
  std::vector<int32_t> records;
  std::vector<std::string> keys;
};

Walked WalkForward(GSobjIndexTag& tag) {
  Walked w;
  tag.CacheReset(0);
  for (int32_t r = tag.CurrentKey().tag; r != 0; r = tag.KeyMove(-1)) {
    w.records.push_back(r);
    w.keys.emplace_back(tag.CurrentKey().View());
  }
  return w;
}

std::vector<int32_t> WalkBackward(GSobjIndexTag& tag) {
  std::vector<int32_t> records;
  tag.CacheReset(2);
  for (int32_t r = tag.KeyMove(-4); r != 0; r = tag.KeyMove(-2)) records.push_back(r);
  return records;
}

struct OtherFile {
  const char* table;
  const char* index;
};

class OtherProgramsFiles : public ::testing::TestWithParam<OtherFile> {};

TEST_P(OtherProgramsFiles, WalkBothWaysAndSeekEveryKey) {
  const OtherFile& c = GetParam();
  GSO_dBaseFld table(Fixture(c.table), "", false, true, TableLinkMaker());
  table.ExactMatch = true;
  GSobjNTXFile file(&table, Fixture(std::string(c.index) + ".ntx"), false, true, false, false);
  ASSERT_TRUE(file.IsOpen());
  GSobjNTXTag* tag = file.Tag();
  ASSERT_NE(tag, nullptr);
  const Expected want = ReadKeys(Fixture(std::string(c.index) + ".ntx.keys"));

  const Walked forward = WalkForward(*tag);
  EXPECT_EQ(forward.records, want.records);
  std::vector<int32_t> reversed(want.records.rbegin(), want.records.rend());
  EXPECT_EQ(WalkBackward(*tag), reversed);
  ASSERT_EQ(forward.keys.size(), want.text_keys.size());
  for (std::size_t i = 0; i < forward.keys.size(); ++i)
    if (tag->key_type == 'C') {
      EXPECT_EQ(Hex(forward.keys[i]), want.text_keys[i]) << "key " << i;
    }

  // Every key seeks to the first record that holds it.
  for (std::size_t i = 0; i < forward.keys.size(); ++i) {
    const std::size_t first = static_cast<std::size_t>(
        std::find(forward.keys.begin(), forward.keys.end(), forward.keys[i]) - forward.keys.begin());
    if (first != i) continue;
    GSobjIndexKeyData key;
    if (tag->key_type == 'C') key.SetString(forward.keys[i]);
    else key.SetBinary(forward.keys[i].data(), static_cast<int32_t>(forward.keys[i].size()));
    key.tag = -1;
    EXPECT_EQ(tag->KeyFind(key), forward.records[first]) << "key " << i;
  }
}

const OtherFile kOtherFiles[] = {
    {"h03_sample.dbf", "h03_name"},      {"h03_sample.dbf", "h03_qty"},       {"h03_sample.dbf", "h03_date"},
    {"h03_sample.dbf", "h03_price_desc"}, {"h03_sample.dbf", "h03_name_uniq"}, {"h03_sample.dbf", "h03_name_for"},
    {"h03_sample.dbf", "h03_compound"},  {"h83_sample.dbf", "h83_name"},      {"hempty_ntx.dbf", "hempty_name"},
    {"hempty_ntx.dbf", "hempty_qty"},    {"base.dbf", "base_naim"},           {"base.dbf", "base_kateg"},
    {"base.dbf", "base_parts"},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, OtherProgramsFiles, ::testing::ValuesIn(kOtherFiles),
                         [](const ::testing::TestParamInfo<OtherFile>& info) { return std::string(info.param.index); });

class NtxBuild : public ::testing::Test {
 protected:
  // A table of one C field with `count` keys "K<number>" padded to `length`, in a shuffled
  // record order; gives the keys in order.
  std::vector<std::string> MakeTable(int32_t count, int32_t length) {
    table_.reset();
    std::vector<TestRecord> records;
    std::vector<std::string> keys;
    for (int32_t i = 0; i < count; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "K%06d", (i * 7919) % count);
      records.push_back({{text}});
      std::string key(text);
      key.resize(static_cast<std::size_t>(length), ' ');
      keys.push_back(key);
    }
    testing::WriteTable(InDir(dir_, "t.dbf"), {{"NAME", 'C', length}}, records);
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  std::unique_ptr<GSobjNTXFile> Build(const std::string& key = "NAME") {
    table_ = std::make_unique<GSO_dBaseFld>(InDir(dir_, "t.dbf"), "", true, false, TableLinkMaker());
    auto file = std::make_unique<GSobjNTXFile>(table_.get(), InDir(dir_, "t.ntx"), true, false, true, true);
    EXPECT_TRUE(file->TagAdd("T", key, "", true, false));
    return file;
  }

  TempDir dir_;
  std::unique_ptr<GSO_dBaseFld> table_;
};

TEST_F(NtxBuild, HundredKeysMakeThreeLeavesAndARoot) {
  const std::vector<std::string> keys = MakeTable(100, 10);
  Build().reset();
  NtxTree tree(InDir(dir_, "t.ntx"));
  EXPECT_EQ(tree.max_items, 50);
  const int32_t root = tree.Root();
  EXPECT_EQ(tree.U16(static_cast<std::size_t>(root)), 2);
  tree.Visit(root, 0, true);
  EXPECT_EQ(tree.keys, keys);
  EXPECT_EQ(tree.leaf_depth, 1);
  std::vector<int32_t> leaf_counts;
  for (int32_t i = 1; i <= 3; ++i) {
    const int32_t child = tree.I32(static_cast<std::size_t>(root + tree.U16(static_cast<std::size_t>(root + 2 * i))));
    leaf_counts.push_back(tree.U16(static_cast<std::size_t>(child)));
  }
  EXPECT_EQ(leaf_counts, (std::vector<int32_t>{34, 34, 30}));
}

// Pages read and left unchanged stay decoded between moves, but a write to the file drops them:
// a key changed on disk after a whole walk is read again, by a descent from a root-only path,
// by a walk that goes on from the first key and by a path begun afresh.
TEST_F(NtxBuild, KeptPagesGiveWayToAWriteToTheFile) {
  const std::vector<std::string> keys = MakeTable(3000, 10);
  Build().reset();
  auto file = std::make_unique<GSobjNTXFile>(table_.get(), InDir(dir_, "t.ntx"), true, false, false, false);
  GSobjIndexTag& tag = *file->Tag();
  const auto overwrite = [&](const std::string& from, const std::string& to) {
    const std::string bytes = testing::ReadFile(InDir(dir_, "t.ntx"));
    const std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    file->DiskFile()->Write(static_cast<int32_t>(at), to.data(), static_cast<int32_t>(to.size()));
  };
  const auto walk = [&]() {
    int32_t steps = 0;
    tag.CacheReset(2);
    for (int32_t r = tag.KeyMove(-3); r != 0; r = tag.KeyMove(-1)) ++steps;
    return steps;
  };
  ASSERT_EQ(walk(), 3000);
  NtxTree tree(InDir(dir_, "t.ntx"));
  tree.Visit();
  ASSERT_GE(tree.leaf_depth, 2) << "a root, branches and leaves";

  tag.CacheReset(2);
  overwrite("K002999", "K00299Z");
  ASSERT_NE(tag.KeyMove(-4), 0);
  EXPECT_EQ(tag.CurrentKey().View().substr(0, 7), "K00299Z");

  // Then one in a branch page: the root's last child, which the root keeps while the path
  // stands in its first child.
  const int32_t root = tree.Root();
  const auto item = [&](int32_t page, int32_t i) {
    return static_cast<std::size_t>(page + tree.U16(static_cast<std::size_t>(page + 2 * i)));
  };
  const int32_t branch = tree.I32(item(root, tree.U16(static_cast<std::size_t>(root)) + 1));
  const std::string branch_key = tree.bytes.substr(item(branch, 1) + 8, 7);
  ASSERT_EQ(walk(), 3000);
  ASSERT_NE(tag.KeyMove(-3), 0);
  file->DiskFile()->Write(static_cast<int32_t>(item(branch, 1) + 8), "K0BRNCH", 7);
  std::vector<std::string> walked;
  for (int32_t r = tag.KeyMove(-1); r != 0; r = tag.KeyMove(-1))
    walked.emplace_back(tag.CurrentKey().View().substr(0, 7));
  EXPECT_EQ(std::count(walked.begin(), walked.end(), "K0BRNCH"), 1);
  EXPECT_EQ(std::count(walked.begin(), walked.end(), branch_key), 0) << branch_key;
  EXPECT_EQ(walked.back(), "K00299Z");

  // And the root page, kept with no path at all.
  const std::string root_key = tree.bytes.substr(item(root, 1) + 8, 7);
  tag.CacheRelease();
  file->DiskFile()->Write(static_cast<int32_t>(item(root, 1) + 8), "K0ROOTK", 7);
  walked.clear();
  tag.CacheReset(2);
  for (int32_t r = tag.KeyMove(-3); r != 0; r = tag.KeyMove(-1))
    walked.emplace_back(tag.CurrentKey().View().substr(0, 7));
  EXPECT_EQ(std::count(walked.begin(), walked.end(), "K0ROOTK"), 1) << root_key;
}

// A move gives the current key its value only when it is asked for; the value stays that of the
// entry the tag stood on when that entry's page is let go, freed (a shared file keeps nothing)
// or read afresh after a write, and when a look-up runs on a path of its own.
TEST_F(NtxBuild, TheCurrentKeyOutlivesThePageItCameFrom) {
  const std::vector<std::string> keys = MakeTable(3000, 10);
  Build().reset();
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    auto file = std::make_unique<GSobjNTXFile>(table_.get(), InDir(dir_, "t.ntx"), true, shared, false, false);
    GSobjIndexTag& tag = *file->Tag();
    const auto stand_on = [&](int32_t steps) {
      tag.CacheReset(2);
      tag.KeyMove(-3);
      for (int32_t i = 0; i < steps; ++i) tag.KeyMove(-1);
    };
    const auto trimmed = [&](std::size_t i) { return keys[i].substr(0, 7); };

    stand_on(1233);
    tag.CacheRelease();
    EXPECT_EQ(tag.CurrentKey().View(), trimmed(1233));

    stand_on(2000);
    GSobjIndexKeyData other;
    other.SetString(trimmed(10));
    other.tag = -1;
    EXPECT_NE(tag.KeyLookup(other), 0);
    EXPECT_EQ(tag.CurrentKey().View(), trimmed(2000));

    // A write drops every kept page; the next reset frees them.
    stand_on(2999);
    tag.CacheRelease();
    const std::string header = testing::ReadFile(InDir(dir_, "t.ntx")).substr(0, 2);
    file->DiskFile()->Write(0, header.data(), 2);
    tag.CacheReset(2);
    EXPECT_EQ(tag.CurrentKey().View(), trimmed(2999));

    // Past the last key the tag gives no record and keeps the last key's value, as it always has.
    stand_on(2999);
    EXPECT_EQ(tag.KeyMove(-1), 0);
    EXPECT_EQ(tag.CurrentKey().View(), trimmed(2999));
  }
}

// A walk that reads ahead is given each record once, before the step that reaches it, from the
// leaf it stands in and, near the leaf's end, from the next leaf its parent keeps; both ways.
TEST_F(NtxBuild, ReadingAheadGivesEveryRecordOfTheWalkOnceAndInOrder) {
  MakeTable(3000, 10);
  Build().reset();
  auto file = std::make_unique<GSobjNTXFile>(table_.get(), InDir(dir_, "t.ntx"), true, false, false, false);
  GSobjIndexTag& tag = *file->Tag();
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    const int32_t start = forward ? -3 : -4, step = forward ? -1 : -2;
    std::vector<int32_t> walked, given;
    for (int pass = 0; pass < 2; ++pass) {  // the first reads the pages, the second finds them kept
      walked.clear();
      given.clear();
      tag.CacheReset(2);
      for (int32_t r = tag.KeyMove(start); r != 0; r = tag.KeyMove(step)) {
        walked.push_back(r);
        int32_t ahead[GSobjIndexTag::kWalkAhead];
        const int32_t n = tag.RecordsAhead(-1 - (forward ? 0 : 1), GSobjIndexTag::kWalkAhead, ahead);
        ASSERT_LE(given.size() + n, walked.size() + GSobjIndexTag::kWalkAhead - 1);
        given.insert(given.end(), ahead, ahead + n);
      }
    }
    ASSERT_EQ(walked.size(), 3000u);
    EXPECT_EQ(given, std::vector<int32_t>(walked.begin() + 1, walked.end()));
  }
}

struct SweepCase {
  int32_t key_length;
  int32_t max_items;
};

class NtxSweep : public NtxBuild, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(NtxSweep, NoEmptyPageAndEveryLeafAtOneDepth) {
  const SweepCase& c = GetParam();
  for (int32_t n = 1; n <= 3 * c.max_items + 3; ++n) {
    const std::vector<std::string> keys = MakeTable(n, c.key_length);
    {
      auto file = Build();
      GSobjNTXTag* tag = file->Tag();
      EXPECT_EQ(tag->MaxItems(), c.max_items);
      std::vector<int32_t> walked;
      tag->CacheReset(0);
      for (int32_t r = tag->CurrentKey().tag; r != 0; r = tag->KeyMove(-1)) walked.push_back(r);
      EXPECT_EQ(static_cast<int32_t>(walked.size()), n) << n << " keys";
      tag->CacheReset(2);
      int32_t back = 0;
      for (int32_t r = tag->KeyMove(-4); r != 0; r = tag->KeyMove(-2)) ++back;
      EXPECT_EQ(back, n) << n << " keys";
    }
    NtxTree tree(InDir(dir_, "t.ntx"));
    tree.Visit();
    EXPECT_EQ(tree.keys, keys) << n << " keys";
    EXPECT_EQ(tree.empty_pages, 0) << n << " keys";
  }
}

INSTANTIATE_TEST_SUITE_P(PageSizes, NtxSweep,
                         ::testing::Values(SweepCase{239, 2}, SweepCase{180, 4}, SweepCase{130, 6}, SweepCase{10, 50}));

TEST_F(NtxBuild, ThousandTwoHundredFiftyShortKeys) {
  const std::vector<std::string> keys = MakeTable(1250, 10);
  Build().reset();
  NtxTree tree(InDir(dir_, "t.ntx"));
  tree.Visit();
  EXPECT_EQ(tree.keys, keys);
  EXPECT_EQ(tree.empty_pages, 0);
}

TEST(NtxKeys, StoredForms) {
  TempDir dir;
  testing::WriteTable(InDir(dir, "t.dbf"), {{"N", 'N', 5}, {"M", 'N', 8, 2}, {"D", 'D', 8}}, {{{"12", "-1.20", ""}}});
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
  GSobjNTXFile file(&table, InDir(dir, "n.ntx"), true, false, true, true);
  ASSERT_TRUE(file.TagAdd("N", "N", "", true, false));
  GSobjNTXTag* tag = file.Tag();
  EXPECT_EQ(tag->key_type, 'N');
  EXPECT_EQ(tag->key_length, 5);
  const auto form = [&](double x) {
    TgsVariant v;
    v.SetFloat(x);
    tag->KeyConvert(v, true);
    return std::string(v.View());
  };
  EXPECT_EQ(form(12), "00012");
  EXPECT_EQ(form(-12), ",,,+*");
  tag->key_length = 8;
  tag->decimals = 2;
  EXPECT_EQ(form(-1.2), ",,,,+.*,");
  tag->key_type = 'D';
  TgsVariant empty;
  empty.SetDate(0);
  tag->KeyConvert(empty, true);
  EXPECT_EQ(empty.View(), "00000000");
  tag->key_type = 'C';
  TgsVariant text;
  text.SetString("ABC   ");
  tag->KeyConvert(text, true);
  EXPECT_EQ(text.View(), "ABC");
}

TEST(NtxKeys, KeyLengthsGiveTheirPageSizes) {
  TempDir dir;
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 10}}, {});
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
  GSobjNTXFile file(&table, InDir(dir, "n.ntx"), true, false, true, true);
  ASSERT_TRUE(file.TagAdd("N", "NAME", "", true, false));
  GSobjNTXTag* tag = file.Tag();
  const std::pair<int32_t, int32_t> cases[] = {{10, 50}, {8, 54}, {18, 34}, {239, 2}};
  for (auto [length, max] : cases) {
    tag->SetKeyLength(length);
    EXPECT_EQ(tag->MaxItems(), max) << length;
    EXPECT_EQ(tag->ItemSize(), length + 8);
  }
  // An empty table: the header at 0 and an empty leaf at 1024.
  EXPECT_EQ(tag->root_address, 1024);
}

TEST(NtxBadInput, CorruptPagesRaiseNamingTheFile) {
  TempDir dir;
  const std::string good = testing::ReadFile(Fixture("h03_name.ntx"));
  struct Case {
    const char* what;
    std::size_t at;
    std::string bytes;
  };
  const Case cases[] = {
      {"count beyond the page", 1024, std::string("\x40\x00", 2)},
      {"offset out of the page", 1026, std::string("\xfc\x03", 2)},
      {"root past the end", 4, std::string("\x00\x40\x00\x00", 4)},
      {"key length 0", 14, std::string("\x00\x00", 2)},
  };
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 20}}, {});
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", false, true, TableLinkMaker());
  for (const Case& c : cases) {
    std::string bytes = good;
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    testing::WriteFile(InDir(dir, "bad.ntx"), bytes);
    try {
      GSobjNTXFile file(&table, InDir(dir, "bad.ntx"), false, true, false, false);
      GSobjNTXTag* tag = file.Tag();
      ASSERT_NE(tag, nullptr);
      WalkForward(*tag);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EDavevadError& e) {
      EXPECT_NE(e.Message().find("BAD.NTX"), std::string::npos) << c.what << ": " << e.Message();
    }
  }
  testing::WriteFile(InDir(dir, "cut.ntx"), good.substr(0, 1500));
  EXPECT_THROW(
      {
        GSobjNTXFile file(&table, InDir(dir, "cut.ntx"), false, true, false, false);
        WalkForward(*file.Tag());
      },
      EDavevadError);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(NtxLocks, EachProtocolLocksItsRegion) {
  TempDir dir;
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 10}}, {{{"A"}}, {{"B"}}});
  {
    GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
    GSobjNTXFile file(&table, InDir(dir, "t.ntx"), true, false, true, true);
    ASSERT_TRUE(file.TagAdd("T", "NAME", "", true, false));
    EXPECT_TRUE(file.FileLock()) << "an exclusive file needs no lock";
    EXPECT_EQ(file.DiskFile()->LockCount(), 0);
  }
  struct Case {
    TgsLokProtocol protocol;
    int64_t offset;
    int64_t length;
  };
  // The Default and FoxLock region covers this protocol's byte and the one other programs'
  // compound indexes lock.
  const Case cases[] = {{TgsLokProtocol::Default, 0x7FFFFFFD, 2},
                        {TgsLokProtocol::FoxLock, 0x7FFFFFFD, 2},
                        {TgsLokProtocol::DB4Lock, static_cast<int32_t>(0xEFFFFFFEu), 2},
                        {TgsLokProtocol::ClipLock, 1000000000, 1}};
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, true, TableLinkMaker());
  for (const Case& c : cases) {
    GSobjNTXFile file(&table, InDir(dir, "t.ntx"), true, true, false, false);
    ASSERT_TRUE(file.IsOpen());
    file.SetLockProtocol(c.protocol);
    ASSERT_TRUE(file.FileLock());
    EXPECT_EQ(file.DiskFile()->LockOffset(), c.offset) << static_cast<int>(c.protocol);
    EXPECT_EQ(file.DiskFile()->LockLength(), c.length) << static_cast<int>(c.protocol);
    // A second object on the same file is kept out, then gives up with the engine's message.
    if (c.protocol == TgsLokProtocol::ClipLock) {
      GSobjNTXFile other(&table, InDir(dir, "t.ntx"), true, true, false, false);
      other.SetLockProtocol(c.protocol);
      try {
        other.FileLock();
        ADD_FAILURE() << "the lock was had twice";
      } catch (const EDavevadError& e) {
        EXPECT_EQ(e.Message().rfind("Error 33 in Lock of ", 0), 0u) << e.Message();
        EXPECT_NE(e.Message().find("T.NTX"), std::string::npos) << e.Message();
      }
    }
    file.DiskFile()->Unlock();
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

using testing::PerlWalkNtx;

std::vector<int32_t> EngineWalk(GSobjIndexTag& tag) {
  std::vector<int32_t> records;
  tag.CacheReset(0);
  for (int32_t r = tag.CurrentKey().tag; r != 0; r = tag.KeyMove(-1)) records.push_back(r);
  return records;
}

struct PerlCase {
  const char* name;
  const char* key;
  const char* for_text;
  bool ascending;
  bool unique;
};

class NtxPerl : public ::testing::TestWithParam<PerlCase> {};

// Files the engine builds are read by Perl XBase in the engine's order: texts with equal,
// empty and lower-case keys, negative numbers, empty dates, FOR (from a copy with the
// signature Perl knows), unique, descending and compound keys.
TEST_P(NtxPerl, PerlReadsTheEngineFileInTheEngineOrder) {
  const PerlCase& c = GetParam();
  TempDir dir;
  std::mt19937 rng(7);
  const char* names[] = {"apple", "Apple", "", "Zebra", "pear tree", "Pear", "a b", "Z"};
  std::vector<TestRecord> records;
  for (int i = 0; i < 600; ++i) {
    char qty[16];
    std::snprintf(qty, sizeof qty, "%.2f", static_cast<int>(rng() % 100000 - 50000) / 100.0);
    char day[16];
    std::snprintf(day, sizeof day, "%04d%02d%02d", 1950 + static_cast<int>(rng() % 80), 1 + static_cast<int>(rng() % 12),
                  1 + static_cast<int>(rng() % 28));
    records.push_back({{std::string(names[rng() % 8]) + (rng() % 3 ? std::to_string(rng() % 50) : ""), qty,
                        rng() % 8 == 0 ? "" : day, rng() % 2 ? "T" : "F"}});
  }
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 20}, {"QTY", 'N', 9, 2}, {"DAY", 'D', 8}, {"FLAG", 'L', 1}},
                      records);
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
  GSobjNTXFile file(&table, InDir(dir, "t.ntx"), true, false, true, true);
  ASSERT_TRUE(file.TagAdd("T", c.key, c.for_text, c.ascending, c.unique));
  const std::vector<int32_t> walked = EngineWalk(*file.Tag());
  file.Tag()->CacheRelease();
  ASSERT_GT(walked.size(), 8u);
  std::string bytes = testing::ReadFile(InDir(dir, "t.ntx"));
  if (*c.for_text != 0) {
    ASSERT_EQ(bytes[0], 7);
    bytes[0] = 6;  // Perl refuses the signature of a file with a FOR
  }
  testing::WriteFile(InDir(dir, "copy.ntx"), bytes);
  EXPECT_EQ(PerlWalkNtx(dir.path(), InDir(dir, "copy.ntx")), walked);
}

INSTANTIATE_TEST_SUITE_P(Keys, NtxPerl,
                         ::testing::Values(PerlCase{"text", "NAME", "", true, false},
                                           PerlCase{"number", "QTY", "", true, false},
                                           PerlCase{"date", "DAY", "", true, false},
                                           PerlCase{"for", "NAME", "FLAG", true, false},
                                           PerlCase{"unique", "NAME", "", true, true},
                                           PerlCase{"descending", "QTY", "", false, false},
                                           PerlCase{"descending_text", "NAME", "", false, false},
                                           PerlCase{"compound", "NAME + DTOS(DAY) + STR(QTY, 9, 2)", "", true, false}),
                         [](const ::testing::TestParamInfo<PerlCase>& info) { return std::string(info.param.name); });

// The depth of an NTX tree, down its first pointers.
int32_t TreeDepth(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const auto at = [&](int64_t offset, int width) {
    uint8_t b[4] = {};
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(b), width);
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
  };
  int32_t depth = 1;
  for (int32_t page = at(4, 4);; ++depth) {
    const int32_t child = at(page + at(page + 2, 2), 4);
    if (child == 0 || depth > 40) return depth;
    page = child;
  }
}

// A tag kept by record writes grows from one level to ten (2 items a page); Perl reads it in
// the engine's order at each depth.
TEST(NtxPerlLevels, PerlReadsTreesOfOneToTenLevels) {
  TempDir dir;
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 60}}, {});
  testing::IndexedTable table(InDir(dir, "t.dbf"));
  GSobjNTXFile file(&table, InDir(dir, "t.ntx"), true, false, true, true);
  ASSERT_TRUE(file.TagAdd("T", "NAME + NAME + NAME + NAME", "", true, false));
  ASSERT_EQ(file.Tag()->MaxItems(), 2);
  table.files.push_back(&file);
  int32_t checked = 0;
  for (int i = 0; i < 20000 && checked < 10; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "K%05d", i);
    table.BlankRecord();
    table.SetText("NAME", name);
    table.Append();
    file.Tag()->CacheRelease();
    if (TreeDepth(InDir(dir, "t.ntx")) <= checked) continue;
    checked = TreeDepth(InDir(dir, "t.ntx"));
    EXPECT_EQ(PerlWalkNtx(dir.path(), InDir(dir, "t.ntx")), EngineWalk(*file.Tag())) << checked << " levels";
  }
  EXPECT_EQ(checked, 10);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Opens `path` read-write and walks, steps back and seeks through it, as a user of a damaged
// file would; gives the error text, empty when the file read through. A walk longer than the
// file could hold counts as a hang.
std::string ReadThrough(GSO_dBaseFld& table, const std::string& path) {
  try {
    GSobjNTXFile file(&table, path, true, false, false, false);
    GSobjNTXTag* tag = file.Tag();
    if (tag == nullptr) return "no tag";
    const int64_t most = testing::ReadFile(path).size() / 8 + 100;
    int64_t steps = 0;
    tag->CacheReset(0);
    for (int32_t r = tag->CurrentKey().tag; r != 0 && steps < most; r = tag->KeyMove(-1)) ++steps;
    for (int32_t r = tag->KeyMove(-4); r != 0 && steps < 2 * most; r = tag->KeyMove(-2)) ++steps;
    if (steps >= most) return "hang";
    for (const char* key : {"K000050", "K000000", "K999999", ""}) {
      GSobjIndexKeyData k;
      k.SetString(key);
      k.tag = -1;
      tag->KeyFind(k);
    }
  } catch (const EDavevadError& e) {
    return e.Message();
  } catch (const rtl::ERangeError& e) {
    return std::string("range: ") + e.what();
  }
  return "";
}

// The pages of a 100-key file (four leaves under a root), corrupted one way each.
TEST(NtxBadInput, StructuralDamageRaisesNamingTheFileAndWritesNothing) {
  TempDir dir;
  std::vector<TestRecord> records;
  for (int i = 0; i < 100; ++i) records.push_back({{"K" + std::to_string(100000 + i * 37 % 100)}});
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 10}}, records);
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
  {
    GSobjNTXFile file(&table, InDir(dir, "good.ntx"), true, false, true, true);
    ASSERT_TRUE(file.TagAdd("T", "NAME", "", true, false));
  }
  const std::string good = testing::ReadFile(InDir(dir, "good.ntx"));
  NtxTree tree(InDir(dir, "good.ntx"));
  const int32_t root = tree.Root();
  const int32_t first_item = root + tree.U16(static_cast<std::size_t>(root + 2));
  const int32_t leaf = tree.I32(static_cast<std::size_t>(first_item));
  const int32_t leaf_item = leaf + tree.U16(static_cast<std::size_t>(leaf + 2));
  ASSERT_GT(leaf, 0);
  const auto le = [](int32_t v, int width) {
    std::string b;
    for (int i = 0; i < width; ++i) b += static_cast<char>(v >> (8 * i));
    return b;
  };
  struct Case {
    const char* what;
    int32_t at;
    std::string bytes;
  };
  const Case cases[] = {
      {"a key longer than a page takes", 14, le(300, 2)},
      {"an item size below the key's", 12, le(10 + 7, 2)},
      {"a child naming its own page", first_item, le(root, 4)},
      {"a child naming an ancestor", leaf_item, le(root, 4)},
      {"a child past the end", first_item, le(1024 * 1000, 4)},
      {"a count beyond the page", leaf, le(60, 2)},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    bytes.replace(static_cast<std::size_t>(c.at), c.bytes.size(), c.bytes);
    testing::WriteFile(InDir(dir, "bad.ntx"), bytes);
    const std::string error = ReadThrough(table, InDir(dir, "bad.ntx"));
    EXPECT_NE(error.find("BAD.NTX"), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(testing::ReadFile(InDir(dir, "bad.ntx")), bytes) << c.what;
  }
  testing::WriteFile(InDir(dir, "empty.ntx"), "");
  EXPECT_NE(ReadThrough(table, InDir(dir, "empty.ntx")).find("EMPTY.NTX"), std::string::npos);
  EXPECT_EQ(testing::ReadFile(InDir(dir, "empty.ntx")), "");
}

// Thousands of single flipped bytes in the header and pages of a three-level file: an engine
// error or a file that reads through, never a crash, a hang or a write.
TEST(NtxBadInput, RandomByteFlips) {
  TempDir dir;
  std::vector<TestRecord> records;
  for (int i = 0; i < 300; ++i) records.push_back({{"K" + std::to_string(100000 + i * 37 % 300)}});
  testing::WriteTable(InDir(dir, "t.dbf"), {{"NAME", 'C', 130}}, records);  // 6 items a page
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "", true, false, TableLinkMaker());
  {
    GSobjNTXFile file(&table, InDir(dir, "good.ntx"), true, false, true, true);
    ASSERT_TRUE(file.TagAdd("T", "NAME", "", true, false));
  }
  const std::string good = testing::ReadFile(InDir(dir, "good.ntx"));
  std::mt19937 rng(2323);
  int errors = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string bytes = good;
    // Half of the flips in the header and the first bytes of pages, where the counts,
    // offsets and pointers stand.
    std::size_t at = rng() % bytes.size();
    if (i % 2 == 0) at = (rng() % (bytes.size() / 1024)) * 1024 + rng() % 64;
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8)));
    testing::WriteFile(InDir(dir, "flip.ntx"), bytes);
    const std::string error = ReadThrough(table, InDir(dir, "flip.ntx"));
    ASSERT_NE(error, "hang") << "byte " << at;
    if (!error.empty()) {
      ++errors;
      EXPECT_TRUE(error.find("FLIP.NTX") != std::string::npos || error.rfind("range: ", 0) == 0)
          << "byte " << at << ": " << error;
    }
    ASSERT_EQ(testing::ReadFile(InDir(dir, "flip.ntx")), bytes) << "byte " << at;
  }
  EXPECT_GT(errors, 100);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A table whose descriptors and records are scrambled with `key`.
void WriteScrambledTable(const std::string& path, const std::string& key, int count) {
  const std::vector<FieldSpec> fields = {{"NAME", 'C', 10}};
  std::vector<std::string> images;
  for (int i = 0; i < count; ++i) {
    std::string image = testing::RecordImage(fields, {{"K" + std::to_string(1000 + i * 37 % count)}});
    ScrambleBuffer(key, image.data(), image.data(), static_cast<int32_t>(image.size()), 1);
    images.push_back(image);
  }
  std::string bytes = testing::TableBytes(0x03, fields, images);
  bytes[15] = 1;
  ScrambleBuffer(key, bytes.data() + 32, bytes.data() + 32, 32, 1);
  testing::WriteFile(path, bytes);
}

// Each 512-byte piece of `bytes` unscrambled with `key` from its own start.
std::string Unscrambled(const std::string& key, std::string bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += 512)
    ScrambleBuffer(key, bytes.data() + at, bytes.data() + at, static_cast<int32_t>(std::min<std::size_t>(512, bytes.size() - at)), 0);
  return bytes;
}

// The pages of a scrambled table's index are scrambled on disk in 512-byte pieces, each from
// its own start, and read back plain; ChangeKey re-keys every whole block.
TEST(NtxScrambled, PagesAreScrambledInHalvesAndReKeyed) {
  TempDir dir;
  WriteScrambledTable(InDir(dir, "t.dbf"), "Sesame", 200);
  GSO_dBaseFld table(InDir(dir, "t.dbf"), "Sesame", true, false, TableLinkMaker());
  ASSERT_TRUE(table.Scrambled());
  GSobjNTXFile file(&table, InDir(dir, "t.ntx"), true, false, true, true);
  ASSERT_TRUE(file.TagAdd("T", "NAME", "", true, false));
  const std::vector<int32_t> walked = EngineWalk(*file.Tag());
  ASSERT_EQ(walked.size(), 200u);
  file.Tag()->CacheRelease();

  // A page written reads back as written and differs on disk.
  std::string page(1024, '\0');
  for (int i = 0; i < 1024; ++i) page[static_cast<std::size_t>(i)] = static_cast<char>(i * 7);
  const int32_t spare = file.PageAllocate();
  ASSERT_TRUE(file.PageWrite(spare, page.data(), 1024));
  std::string back(1024, '\0');
  ASSERT_TRUE(file.PageRead(spare, back.data(), 1024));
  EXPECT_EQ(back, page);
  const std::string disk = testing::ReadFile(InDir(dir, "t.ntx"));
  const std::string stored = disk.substr(static_cast<std::size_t>(spare), 1024);
  EXPECT_NE(stored, page);
  EXPECT_EQ(Unscrambled("Sesame", stored), page);  // two independent halves
  std::string whole = stored;
  ScrambleBuffer("Sesame", whole.data(), whole.data(), 1024, 0);
  EXPECT_NE(whole, page) << "the second half is scrambled from its own start";

  // The header as stored holds its key text only once unscrambled.
  EXPECT_EQ(disk.find("NAME"), std::string::npos);
  EXPECT_EQ(Unscrambled("Sesame", disk.substr(0, 1024)).substr(22, 4), "NAME");

  // ChangeKey: every block is the same plain block under the new key.
  table.WriteKey = "Other";
  file.ChangeKey();
  const std::string rekeyed = testing::ReadFile(InDir(dir, "t.ntx"));
  ASSERT_EQ(rekeyed.size(), disk.size());
  EXPECT_EQ(Unscrambled("Other", rekeyed), Unscrambled("Sesame", disk));
  EXPECT_NE(rekeyed, disk);
  table.ReadKey = "Other";
  EXPECT_EQ(EngineWalk(*file.Tag()), walked);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The keys from first to last, inside the range when one is set.
std::vector<std::string> KeysInOrder(GSobjIndexTag& tag) {
  std::vector<std::string> keys;
  tag.CacheReset(2);
  for (int32_t r = tag.KeyMove(-3); r != 0; r = tag.KeyMove(-1)) keys.emplace_back(tag.CurrentKey().View());
  return keys;
}

int32_t Seek(GSobjIndexTag& tag, const std::string& text) {
  GSobjIndexKeyData key;
  key.SetString(text);
  key.tag = -1;
  return tag.KeyFind(key);
}

TgsVariant Text(const std::string& text) {
  TgsVariant v;
  v.SetString(text);
  return v;
}

class NtxTagCases : public ::testing::Test {
 protected:
  // Records 1 to 9: AB, ABXY, ABD, B, BA, C, B, B, E.
  void SetUp() override {
    std::vector<TestRecord> records;
    for (const char* name : {"AB", "ABXY", "ABD", "B", "BA", "C", "B", "B", "E"}) records.push_back({{name}});
    testing::WriteTable(InDir(dir_, "t.dbf"), {{"NAME", 'C', 5}}, records);
    table_ = std::make_unique<testing::IndexedTable>(InDir(dir_, "t.dbf"));
  }
  GSobjNTXTag& Tag(const std::string& file, bool ascending, bool unique) {
    files_.push_back(std::make_unique<GSobjNTXFile>(table_.get(), InDir(dir_, file), true, false, true, true));
    EXPECT_TRUE(files_.back()->TagAdd("T", "NAME", "", ascending, unique));
    table_->files.push_back(files_.back().get());
    return *files_.back()->Tag();
  }

  TempDir dir_;
  std::unique_ptr<testing::IndexedTable> table_;
  std::vector<std::unique_ptr<GSobjNTXFile>> files_;
};

TEST_F(NtxTagCases, AnEmptyTagGivesNothingWithItsEdgeFlags) {
  testing::WriteTable(InDir(dir_, "e.dbf"), {{"NAME", 'C', 5}}, {});
  GSO_dBaseFld table(InDir(dir_, "e.dbf"), "", true, false, TableLinkMaker());
  GSobjNTXFile file(&table, InDir(dir_, "e.ntx"), true, false, true, true);
  ASSERT_TRUE(file.TagAdd("T", "NAME", "", true, false));
  GSobjNTXTag& tag = *file.Tag();
  tag.CacheReset(2);
  for (int32_t code : {-3, -4}) {
    EXPECT_EQ(tag.KeyMove(code), 0) << code;
    EXPECT_TRUE(tag.AtTop() && tag.AtBottom()) << code;
  }
  EXPECT_EQ(tag.KeyMove(-1), 0);
  EXPECT_TRUE(tag.AtBottom());
  EXPECT_EQ(tag.KeyMove(-2), 0);
  EXPECT_TRUE(tag.AtTop());
  EXPECT_EQ(Seek(tag, "A"), 0);
  EXPECT_TRUE(tag.AtBottom());
}

TEST_F(NtxTagCases, RangesSeeksAndExactMatch) {
  GSobjNTXTag& tag = Tag("a.ntx", true, false);
  using Keys = std::vector<std::string>;
  EXPECT_EQ(KeysInOrder(tag), (Keys{"AB", "ABD", "ABXY", "B", "B", "B", "BA", "C", "E"}));
  const TgsVariant z = Text("Z"), a = Text("A"), ab = Text("AB"), b = Text("B");
  // A low key above every key: first gives nothing.
  EXPECT_TRUE(tag.RangeSet(&z, true, nullptr, true, false));
  EXPECT_EQ(tag.KeyMove(-3), 0);
  // Partial: keys that begin with the high key are inside; without it they lie above.
  EXPECT_TRUE(tag.RangeSet(&a, true, &ab, true, true));
  EXPECT_EQ(KeysInOrder(tag), (Keys{"AB", "ABD", "ABXY"}));
  EXPECT_TRUE(tag.RangeSet(&a, true, &ab, true, false));
  EXPECT_EQ(KeysInOrder(tag), (Keys{"AB"}));
  EXPECT_FALSE(tag.RangeSet(&a, true, &ab, true, false)) << "the same range again";
  // A missed seek stands on the next greater key, unless that lies above the range.
  EXPECT_TRUE(tag.RangeSet(nullptr, true, nullptr, true, false));
  table_->ExactMatch = true;
  EXPECT_EQ(Seek(tag, "BB"), 0);
  EXPECT_EQ(tag.CurrentKey().View(), "C");
  EXPECT_FALSE(tag.AtBottom());
  EXPECT_TRUE(tag.RangeSet(&a, true, &b, true, false));
  EXPECT_EQ(Seek(tag, "BB"), 0);
  EXPECT_TRUE(tag.AtBottom());
  EXPECT_EQ(Seek(tag, "B"), 4) << "the first of equal keys";
  tag.RangeSet(nullptr, true, nullptr, true, false);
  // Exact match on: a stored key longer than the one sought is not it; off: it is.
  EXPECT_EQ(Seek(tag, "ABX"), 0);
  EXPECT_EQ(tag.CurrentKey().View(), "ABXY");
  table_->ExactMatch = false;
  EXPECT_EQ(Seek(tag, "ABX"), 2);
  EXPECT_EQ(Seek(tag, "F"), 0);
  EXPECT_TRUE(tag.AtBottom());
}

TEST_F(NtxTagCases, EqualKeysUniqueAndDescendingTags) {
  GSobjNTXTag& rising = Tag("a.ntx", true, false);
  GSobjNTXTag& unique = Tag("u.ntx", true, true);
  GSobjNTXTag& falling = Tag("d.ntx", false, false);
  using Keys = std::vector<std::string>;
  EXPECT_EQ(KeysInOrder(unique), (Keys{"AB", "ABD", "ABXY", "B", "BA", "C", "E"}));
  // A duplicate added to a unique tag changes nothing.
  GSobjIndexKeyData dup;
  dup.SetString("C");
  dup.tag = dup.record_number = 3;
  EXPECT_FALSE(unique.KeyAdd(dup));
  EXPECT_EQ(KeysInOrder(unique), (Keys{"AB", "ABD", "ABXY", "B", "BA", "C", "E"}));
  // An appended equal key goes after the others (equal keys stand in record order); the
  // unique tag keeps its first.
  table_->BlankRecord();
  table_->SetText("NAME", "B");
  table_->Append();
  EXPECT_EQ(KeysInOrder(unique), (Keys{"AB", "ABD", "ABXY", "B", "BA", "C", "E"}));
  // A descending tag is the exact reverse of the rising one, equal keys by falling record.
  std::vector<int32_t> up = EngineWalk(rising), down = EngineWalk(falling);
  std::reverse(down.begin(), down.end());
  EXPECT_EQ(up, down);
  EXPECT_EQ(up.size(), 10u);
  // A key added leaves the tag on it.
  GSobjIndexKeyData b;
  b.SetString("B");
  b.tag = b.record_number = 11;
  EXPECT_TRUE(rising.KeyAdd(b));
  EXPECT_EQ(rising.CurrentKey().tag, 11);
  std::vector<int32_t> equal;
  table_->ExactMatch = true;
  for (int32_t r = Seek(rising, "B"); r != 0 && rising.CurrentKey().View() == "B"; r = rising.KeyMove(-1))
    equal.push_back(r);
  EXPECT_EQ(equal, (std::vector<int32_t>{4, 7, 8, 10, 11}));
}

// With a range set on the tag, a record write still finds the old entry and replaces it.
TEST_F(NtxTagCases, AKeyChangeUnderARangeReplacesTheEntry) {
  GSobjNTXTag& tag = Tag("a.ntx", true, false);
  const TgsVariant a = Text("A"), ab = Text("AB");
  tag.RangeSet(&a, true, &ab, true, true);
  table_->GetRec(9);
  table_->SetText("NAME", "ABC");
  table_->PutRec(9);
  table_->GetRec(1);
  table_->SetText("NAME", "D");
  table_->PutRec(1);
  table_->GetRec(2);
  table_->PutRec(2);  // unchanged
  using Keys = std::vector<std::string>;
  EXPECT_EQ(KeysInOrder(tag), (Keys{"ABC", "ABD", "ABXY"}));
  tag.RangeSet(nullptr, true, nullptr, true, false);
  EXPECT_EQ(KeysInOrder(tag), (Keys{"ABC", "ABD", "ABXY", "B", "B", "B", "BA", "C", "D"}));
}

}  // namespace
}  // namespace engine
