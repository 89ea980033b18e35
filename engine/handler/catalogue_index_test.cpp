// The catalogue through its index files: base.dbf with the three NTX files and the compound
// file that another program built over it, opened in one list. Every order, seek and range is
// compared with the walks that program recorded of each tag.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/engine_exceptions.h"
#include "engine/handler/db_handler.h"
#include "engine/index/index_file.h"
#include "engine/index/index_tag.h"
#include "testing/handlers.h"
#include "testing/index_keys.h"
#include "testing/records.h"
#include "platform/rtl/variant.h"

namespace engine {
namespace {

using testing::HookedHandler;
using testing::InDir;
using testing::ReadRecordedKeys;
using testing::RecordedKeys;
using testing::Reversed;
using testing::TempDir;
using testing::Walk;
using Numbers = std::vector<int32_t>;

// The two deleted records of the catalogue (parts 17 and 1234).
const Numbers kDeleted{26, 1278};

// The list names the files in every form a list may: plain, after a comma, after a semicolon,
// and in double quotes holding a blank.
constexpr const char* kList = "base_naim.ntx, base_kateg.ntx;base_parts.ntx \"base idx.cdx\"";

struct TagCase {
  const char* tag;
  const char* keys;  // the recorded walk
};

const TagCase kTags[] = {
    {"BASE_NAIM", "base_naim.ntx"},           {"BASE_KATEG", "base_kateg.ntx"},
    {"BASE_PARTS", "base_parts.ntx"},         {"NAIM", "base_idx.cdx.NAIM"},
    {"ID_STR", "base_idx.cdx.ID_STR"},        {"ID_KATEG", "base_idx.cdx.ID_KATEG"},
    {"CENAD", "base_idx.cdx.CENAD"},          {"MAKERS", "base_idx.cdx.MAKERS"},
};

Numbers WithoutDeleted(const Numbers& order) {
  Numbers out;
  for (int32_t r : order)
    if (std::find(kDeleted.begin(), kDeleted.end(), r) == kDeleted.end()) out.push_back(r);
  return out;
}

class CatalogueIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string data(KV_TESTDATA);
    for (const char* name : {"base.dbf", "base_naim.ntx", "base_kateg.ntx", "base_parts.ntx"})
      std::filesystem::copy_file(data + "/" + name, InDir(dir_, name));
    std::filesystem::copy_file(data + "/base_idx.cdx", InDir(dir_, "base idx.cdx"));
    table_ = std::make_unique<HookedHandler>(InDir(dir_, "base.dbf"), "", true, false);
    ASSERT_EQ(table_->OpenIndexList(kList, "BASE_NAIM"), 0);
  }

  // The first record of every distinct text key, in tag order.
  static std::vector<std::pair<std::string, int32_t>> FirstOfEachKey(const RecordedKeys& walk) {
    std::vector<std::pair<std::string, int32_t>> firsts;
    for (std::size_t i = 0; i < walk.keys.size(); ++i) {
      if (walk.keys[i].empty() || (i > 0 && walk.keys[i] == walk.keys[i - 1])) continue;
      firsts.emplace_back(walk.keys[i], walk.records[i]);
    }
    return firsts;
  }

  TempDir dir_;
  std::unique_ptr<HookedHandler> table_;  // counts the records a move offers
};

TEST_F(CatalogueIndexTest, OneListOpensFourFilesAndNumbersTheirTagsTogether) {
  EXPECT_TRUE(table_->HasIndexes());
  ASSERT_NE(table_->MasterTag(), nullptr);
  EXPECT_EQ(table_->MasterTag()->Name(), "BASE_NAIM");
  EXPECT_EQ(table_->RecordNumber(), ReadRecordedKeys("base_naim.ntx").records.front());
  EXPECT_EQ(table_->FindIndexFile(table_->IndexFileName("base_parts.ntx")), 3);
  EXPECT_EQ(table_->FindIndexFile(table_->IndexFileName("base idx.cdx")), 4);
  EXPECT_EQ(table_->FindIndexFile(table_->IndexFileName("base_naim")), 0);  // taken as an NDX file
  EXPECT_EQ(table_->IndexFileName("base_naim"), table_->FileName().substr(0, table_->FileName().size() - 8) +
                                                    "BASE_NAIM.NDX");
  // The compound file lists its tags by name.
  const std::vector<std::string> names{"BASE_NAIM", "BASE_KATEG", "BASE_PARTS", "CENAD",
                                       "ID_KATEG",  "ID_STR",     "MAKERS",     "NAIM"};
  EXPECT_EQ(table_->TagByNumber(0), nullptr);
  for (std::size_t i = 0; i < names.size(); ++i) {
    GSobjIndexTag* tag = table_->TagByNumber(static_cast<int32_t>(i + 1));
    ASSERT_NE(tag, nullptr) << i + 1;
    EXPECT_EQ(tag->Name(), names[i]);
  }
  EXPECT_EQ(table_->TagByNumber(9), nullptr);
  EXPECT_EQ(table_->SetMasterTag(" naim ", false), 4);
  EXPECT_EQ(table_->SetMasterTag("BASE_KATEG", false), 2);
  table_->CloseIndexes();
  EXPECT_FALSE(table_->HasIndexes());
  EXPECT_EQ(table_->MasterTag(), nullptr);
  EXPECT_EQ(Walk(*table_).size(), 6845u);
}

TEST_F(CatalogueIndexTest, EveryTagWalksInTheRecordedOrderBothWays) {
  for (const TagCase& c : kTags) {
    SCOPED_TRACE(c.tag);
    const Numbers order = ReadRecordedKeys(c.keys).records;
    table_->UseDeleted = true;
    table_->SetMasterTag(c.tag, false);
    EXPECT_EQ(Walk(*table_), order);
    EXPECT_EQ(Walk(*table_, false), Reversed(order));
    table_->UseDeleted = false;
    EXPECT_EQ(Walk(*table_), WithoutDeleted(order));
    EXPECT_EQ(Walk(*table_, false), Reversed(WithoutDeleted(order)));
  }
}

TEST_F(CatalogueIndexTest, EveryNameIsFoundOnItsFirstRecord) {
  for (const TagCase& c : {kTags[0], kTags[3]}) {
    SCOPED_TRACE(c.tag);
    table_->SetMasterTag(c.tag, false);
    const auto firsts = FirstOfEachKey(ReadRecordedKeys(c.keys));
    ASSERT_GT(firsts.size(), 1000u);
    for (bool exact : {false, true}) {
      table_->ExactMatch = exact;
      for (const auto& [key, record] : firsts) {
        ASSERT_TRUE(table_->Find(key)) << key;
        ASSERT_TRUE(table_->Found());
        ASSERT_EQ(table_->RecordNumber(), record) << key;
        ASSERT_FALSE(table_->AtEOF);
      }
    }
  }
}

TEST_F(CatalogueIndexTest, APrefixIsFoundOnlyWithoutExactMatchAndAMissingKeyEndsAtTheLast) {
  for (const TagCase& c : {kTags[0], kTags[3]}) {
    SCOPED_TRACE(c.tag);
    table_->SetMasterTag(c.tag, false);
    const RecordedKeys walk = ReadRecordedKeys(c.keys);
    // A prefix that is no whole key: the first four bytes of a longer key.
    std::size_t at = 0;
    std::string prefix;
    for (; at < walk.keys.size(); ++at) {
      prefix = walk.keys[at].substr(0, 4);
      if (walk.keys[at].size() > 4 && std::find(walk.keys.begin(), walk.keys.end(), prefix) == walk.keys.end()) break;
    }
    ASSERT_LT(at, walk.keys.size());
    while (at > 0 && walk.keys[at - 1].starts_with(prefix)) --at;
    table_->ExactMatch = false;
    EXPECT_TRUE(table_->Find(prefix));
    EXPECT_EQ(table_->RecordNumber(), walk.records[at]);
    for (bool exact : {true, false}) {
      table_->ExactMatch = exact;
      for (const std::string& missing : {prefix, walk.keys[at] + "~~~~", std::string("\xff\xff")}) {
        if (!exact && missing == prefix) continue;
        EXPECT_FALSE(table_->Find(missing)) << missing;
        EXPECT_FALSE(table_->Found());
        EXPECT_TRUE(table_->AtEOF);
        EXPECT_EQ(table_->RecordNumber(), walk.records.back());
      }
    }
  }
}

TEST_F(CatalogueIndexTest, FindInTagNeverMovesAndGivesExactMatchBack) {
  const RecordedKeys walk = ReadRecordedKeys("base_idx.cdx.NAIM");
  const auto firsts = FirstOfEachKey(walk);
  table_->GetRec(kLastRecord);
  const int32_t stood = table_->RecordNumber();
  for (bool exact : {false, true}) {
    table_->ExactMatch = exact;
    for (std::size_t i = 0; i < firsts.size(); i += 97) {
      EXPECT_EQ(table_->FindInTag("NAIM", firsts[i].first), firsts[i].second);
      EXPECT_EQ(table_->FindInTag("BASE_NAIM", firsts[i].first), firsts[i].second);
    }
    EXPECT_EQ(table_->FindInTag("NAIM", firsts[5].first.substr(0, 3)), 0);  // a prefix: ExactMatch held on
    EXPECT_EQ(table_->FindInTag("NAIM", "\xff\xff"), 0);
    EXPECT_EQ(table_->FindInTag("NO_SUCH", firsts[5].first), -1);
    EXPECT_EQ(table_->ExactMatch, exact);
    EXPECT_EQ(table_->RecordNumber(), stood);
  }
  // The master tag still stands where it stood: the next record is the one after.
  table_->GetRec(kPriorRecord);
  const Numbers naim = ReadRecordedKeys("base_naim.ntx").records;
  EXPECT_EQ(table_->RecordNumber(), naim[naim.size() - 2]);
}

TEST_F(CatalogueIndexTest, ARangeWithPartialHighKeyGivesThePartsOfOneCategory) {
  const RecordedKeys walk = ReadRecordedKeys("base_parts.ntx");
  std::map<std::string, Numbers> by_category;  // the key's leading STR(ID_KATEG, 7)
  for (std::size_t i = 0; i < walk.keys.size(); ++i) by_category[walk.keys[i].substr(0, 7)].push_back(walk.records[i]);
  const auto largest = std::max_element(by_category.begin(), by_category.end(),
                                        [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
  ASSERT_GT(largest->second.size(), 10u);
  table_->SetMasterTag("BASE_PARTS", false);
  EXPECT_TRUE(table_->SetRange(largest->first, largest->first, true, true, true));
  EXPECT_EQ(table_->RecordNumber(), largest->second.front());
  EXPECT_EQ(Walk(*table_), largest->second);
  EXPECT_EQ(Walk(*table_, false), Reversed(largest->second));
  EXPECT_FALSE(table_->SetRange(largest->first, largest->first, true, true, true));
  // Without the partial high key no key lies in the range: every key is longer than the bound.
  EXPECT_TRUE(table_->SetRange(largest->first, largest->first, true, true, false));
  EXPECT_TRUE(table_->AtBOF);
  EXPECT_EQ(table_->GetText("NAIM").find_first_not_of(' '), std::string::npos);
  EXPECT_TRUE(Walk(*table_).empty());
  table_->ClearRange();
  EXPECT_EQ(Walk(*table_), walk.records);
}

TEST_F(CatalogueIndexTest, ALocateOfAKeyedFieldIsASeekInItsTag) {
  const Numbers order = ReadRecordedKeys("base_kateg.ntx").records;
  std::vector<int32_t> category;  // of each record in that order
  for (int32_t r : order) {
    table_->GetRec(r);
    category.push_back(static_cast<int32_t>(table_->GetNumber("ID_KATEG")));
  }
  for (std::size_t at : {std::size_t{700}, std::size_t{3500}, order.size() - 1}) {
    std::size_t first = at;
    while (first > 0 && category[first - 1] == category[at]) --first;
    ASSERT_GT(order[first], 100);
    for (bool partial : {false, true}) {
      table_->SetMasterTag("BASE_NAIM", false);
      table_->asked = 0;
      EXPECT_TRUE(table_->LocateFields("id_kateg", rtl::Variant(category[at]), false, partial));
      EXPECT_EQ(table_->RecordNumber(), order[first]);
      EXPECT_LT(table_->asked, 5);  // a seek, not a scan
      EXPECT_EQ(table_->ExactMatch, !partial);
      EXPECT_EQ(table_->MasterTag()->Name(), "BASE_NAIM");
      EXPECT_FALSE(table_->OutOfView());
      // The next record is the one after it by name.
      const Numbers by_name = ReadRecordedKeys("base_naim.ntx").records;
      const auto here = std::find(by_name.begin(), by_name.end(), order[first]);
      table_->GetRec(kNextRecord);
      if (here + 1 != by_name.end()) {
        EXPECT_EQ(table_->RecordNumber(), *(here + 1));
      }
    }
    // Letter case asked to be ignored: the scan (which leaves ExactMatch, where a seek would
    // set it), with the same record; its hook is asked about the first record (the scan's start)
    // and then only about records holding the key.
    table_->asked = 0;
    table_->ExactMatch = false;
    EXPECT_TRUE(table_->LocateFields("ID_KATEG", rtl::Variant(category[at]), true, false));
    EXPECT_EQ(table_->RecordNumber(), order[first]);
    EXPECT_FALSE(table_->ExactMatch);
    EXPECT_EQ(table_->asked, 2);
  }
  table_->asked = 0;
  table_->ExactMatch = false;
  EXPECT_FALSE(table_->LocateFields("ID_KATEG", rtl::Variant(int32_t{9999999}), false, false));
  EXPECT_TRUE(table_->ExactMatch) << "a seek";
  EXPECT_LT(table_->asked, 5);
}

}  // namespace
}  // namespace engine
