// Seeks over pages kept decoded (a file opened exclusively) search a packed copy of each page and
// halve over pages in order; a shared file keeps nothing and searches every page one entry after
// another. Both must give the same answer for every seek: equal keys across pages, prefixes with
// and without exact match, one record's own entry, missing keys, descending tags, keys longer
// than the copy holds, keys given as raw bytes, and pages out of the compare's order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/expr/table_link.h"
#include "engine/index/cdx_index.h"
#include "engine/index/index_tag.h"
#include "engine/index/mdx_index.h"
#include "engine/index/ndx_index.h"
#include "engine/index/ntx_index.h"
#include "engine/table/dbf_field.h"
#include "testing/records.h"
#include "testing/table_files.h"

namespace engine {
namespace {

using testing::FieldSpec;
using testing::InDir;
using testing::TempDir;
using testing::TestRecord;

constexpr int32_t kKeyLength = 100;

// Keys with long runs of equals (over several pages), prefixes of one another, blanks, and
// keys that agree on their first 70 bytes; in a scattered record order.
std::vector<std::string> TableKeys() {
  std::vector<std::string> keys;
  for (int32_t i = 0; i < 60; ++i) keys.emplace_back("BOLT");
  for (int32_t i = 0; i < 25; ++i) keys.emplace_back("BOLT M6");
  for (const char* k : {"B", "BO", "BOL", "BOLTS", "BOLT M", "BOLT M60", "NUT", "NUTS", "WASHER"}) keys.emplace_back(k);
  for (int32_t i = 0; i < 8; ++i) keys.emplace_back("");
  const std::string long_head(70, 'X');
  for (int32_t i = 0; i < 40; ++i) keys.push_back(long_head + std::to_string(100 + i % 13));
  for (int32_t i = 0; i < 12; ++i) keys.push_back(long_head);
  for (int32_t i = 0; i < 900; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "K%05d", (i * 37) % 450);  // each twice
    keys.emplace_back(text);
  }
  std::vector<std::string> scattered(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) scattered[(i * 617) % keys.size()] = keys[i];
  return scattered;
}

struct Seek {
  std::string key;
  int32_t record;  // -1: the first equal key, else that record's own entry
  bool exact;
  bool binary = false;  // the key as raw bytes: against text entries it compares as a text
};

struct Answer {
  int32_t record;
  std::string current;
  int32_t current_record;
  bool at_bottom;
  std::vector<int32_t> next;  // the records of the three steps after it

  bool operator==(const Answer&) const = default;
};

std::vector<Seek> Seeks(const std::vector<std::string>& keys) {
  std::vector<std::string> texts = keys;
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  for (const char* k : {"A", "BOLTZ", "BOLT M", "BOLT M5", "K", "K00", "K004", "ZZZ", "NU", "WASHERS"}) texts.emplace_back(k);
  texts.push_back(std::string(66, 'X'));
  texts.push_back(std::string(70, 'X') + "1");
  texts.push_back(std::string(70, 'X') + "99");
  std::vector<Seek> seeks;
  for (const std::string& text : texts) {
    for (const bool exact : {true, false}) {
      seeks.push_back({text, -1, exact});
      seeks.push_back({text, -1, exact, true});
    }
  }
  // One record's own entry among equal keys: each record of a few keys, and records that do
  // not hold the key at all.
  for (const std::string& text :
       {std::string("BOLT"), std::string("BOLT M6"), std::string(70, 'X'), std::string(), std::string("K00012")}) {
    for (std::size_t r = 0; r < keys.size(); ++r) {
      if (keys[r] == text || r % 97 == 0 || (text[0] == 'K' && keys[r].compare(0, 4, "K000") == 0)) {
        for (const bool exact : {true, false}) seeks.push_back({text, static_cast<int32_t>(r + 1), exact});
      }
    }
  }
  return seeks;
}

using Opener = std::function<std::unique_ptr<GSobjIndexFile>(GSO_dBaseFld*, const std::string&, bool shared, bool create)>;

template <class File>
Opener OpenerOf() {
  return [](GSO_dBaseFld* table, const std::string& path, bool shared, bool create) {
    return std::unique_ptr<GSobjIndexFile>(std::make_unique<File>(table, path, true, shared, create, create));
  };
}

struct FormatCase {
  const char* name;
  const char* file;
  Opener open;
  bool descending;
};

class KeptSeek : public ::testing::TestWithParam<FormatCase> {
 protected:
  void SetUp() override {
    keys_ = TableKeys();
    std::vector<TestRecord> records;
    for (const std::string& key : keys_) records.push_back({{key}});
    testing::WriteTable(InDir(dir_, "t.dbf"), {{"NAME", 'C', kKeyLength}}, records);
    table_ = std::make_unique<GSO_dBaseFld>(InDir(dir_, "t.dbf"), "", true, false, TableLinkMaker());
    auto file = GetParam().open(table_.get(), Path(), false, true);
    ASSERT_TRUE(file->TagAdd("T", "NAME", "", !GetParam().descending, false));
  }

  std::string Path() const { return InDir(dir_, GetParam().file); }

  // Every seek twice over (the second meets the pages kept by the first) on the file opened
  // exclusively or shared.
  std::vector<Answer> Answers(bool shared) {
    auto file = GetParam().open(table_.get(), Path(), shared, false);
    GSobjIndexTag* tag = file->TagByName("T");
    EXPECT_NE(tag, nullptr);
    std::vector<Answer> answers;
    if (tag == nullptr) return answers;
    const std::vector<Seek> seeks = Seeks(keys_);
    for (int pass = 0; pass < 2; ++pass) {
      for (const Seek& seek : seeks) {
        table_->ExactMatch = seek.exact;
        GSobjIndexKeyData key;
        if (seek.binary) key.SetBinary(seek.key.data(), static_cast<int32_t>(seek.key.size()));
        else key.SetString(seek.key);
        key.tag = seek.record;
        Answer a;
        a.record = tag->KeyFind(key);
        a.current = std::string(tag->CurrentKey().View());
        a.current_record = tag->CurrentKey().tag;
        a.at_bottom = tag->AtBottom();
        for (int step = 0; step < 3 && a.record != 0; ++step) a.next.push_back(tag->KeyMove(-1));
        answers.push_back(a);
      }
    }
    table_->ExactMatch = true;
    return answers;
  }

  // The tag built afresh while `collation` orders the keys.
  void Rebuild(const TCollationTable* collation) {
    const TCollationTable* before = std::exchange(CollationTable, collation);
    {
      auto file = GetParam().open(table_.get(), Path(), false, true);
      EXPECT_TRUE(file->TagAdd("T", "NAME", "", !GetParam().descending, false));
    }
    CollationTable = before;
  }

  void ExpectSameAnswers() {
    const std::vector<Answer> kept = Answers(false);
    const std::vector<Answer> read = Answers(true);
    ASSERT_EQ(kept.size(), read.size());
    const std::vector<Seek> seeks = Seeks(keys_);
    int32_t found = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const Seek& seek = seeks[i % seeks.size()];
      EXPECT_EQ(kept[i], read[i]) << "\"" << seek.key << "\" record " << seek.record << (seek.exact ? " exact" : " prefix")
                                  << (seek.binary ? " binary" : "")
                                  << ": " << kept[i].record << " against " << read[i].record;
      found += read[i].record != 0 ? 1 : 0;
    }
    EXPECT_GT(found, static_cast<int32_t>(kept.size() / 4)) << "the seeks find their keys";
  }

  TempDir dir_;
  std::vector<std::string> keys_;
  std::unique_ptr<GSO_dBaseFld> table_;
};

TEST_P(KeptSeek, KeptPagesAnswerEverySeekAsPagesReadAfresh) { ExpectSameAnswers(); }

TEST_P(KeptSeek, PagesInAnotherOrderThanTheComparesAreSearchedEntryByEntry) {
  // '1' and '2', 'M' and 'S' sorting the other way round: pages built so are in order under that
  // collation (a halving search through it), and out of order in many places under a plain
  // compare, where a halving search and an entry-by-entry one would part ways.
  TCollationTable swapped;
  for (int32_t i = 0; i < 256; ++i) swapped[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  std::swap(swapped['1'], swapped['2']);
  std::swap(swapped['M'], swapped['S']);
  Rebuild(&swapped);
  const TCollationTable* before = std::exchange(CollationTable, &swapped);
  ExpectSameAnswers();
  CollationTable = nullptr;
  ExpectSameAnswers();
  CollationTable = before;
}

TEST_P(KeptSeek, KeysEqualOnlyThroughTheCollationStandOutOfRecordOrder) {
  // With '2' weighing as '1', keys such as K00012 and K00021 become equal, and their entries,
  // built in plain order, no longer follow their record numbers.
  TCollationTable merged;
  for (int32_t i = 0; i < 256; ++i) merged[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  merged['2'] = '1';
  const TCollationTable* before = std::exchange(CollationTable, &merged);
  ExpectSameAnswers();
  CollationTable = before;
}

INSTANTIATE_TEST_SUITE_P(Formats, KeptSeek,
                         ::testing::Values(FormatCase{"Ntx", "t.ntx", OpenerOf<GSobjNTXFile>(), false},
                                           FormatCase{"NtxDescending", "t.ntx", OpenerOf<GSobjNTXFile>(), true},
                                           FormatCase{"Cdx", "t.cdx", OpenerOf<GSobjCDXFile>(), false},
                                           FormatCase{"CdxDescending", "t.cdx", OpenerOf<GSobjCDXFile>(), true},
                                           FormatCase{"Ndx", "t.ndx", OpenerOf<GSobjNDXFile>(), false},
                                           FormatCase{"Mdx", "t.mdx", OpenerOf<GSobjMDXFile>(), false},
                                           FormatCase{"MdxDescending", "t.mdx", OpenerOf<GSobjMDXFile>(), true}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
