#include "engine/index/cdx_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/expr/table_link.h"
#include "engine/files/engine_exceptions.h"
#include "engine/table/dbf_field.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::InDir;
using testing::TempDir;
using testing::TestRecord;

std::string Fixture(const std::string& name) { return std::string(KV_TESTDATA) + "/" + name; }

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

int32_t JulianDay(int32_t y, int32_t m, int32_t d) {
  const int32_t a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

struct RecordedKey {
  int32_t record = 0;
  char kind = 'w';
  std::string text;  // c: the bytes; n: the number; d: the digits or "-"
};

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
    if (k.kind == 'c') k.text = Unhex(k.text);
    keys.push_back(k);
  }
  return keys;
}

std::vector<int32_t> WalkForward(GSobjIndexTag& tag, std::vector<std::string>* keys = nullptr) {
  std::vector<int32_t> records;
  tag.CacheReset(0);
  for (int32_t r = tag.CurrentKey().tag; r != 0; r = tag.KeyMove(-1)) {
    records.push_back(r);
    if (keys != nullptr) keys->emplace_back(tag.CurrentKey().View());
  }
  return records;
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
  std::vector<const char*> tags;
};

class OtherProgramsCdx : public ::testing::TestWithParam<OtherFile> {};

TEST_P(OtherProgramsCdx, EveryTagWalksBothWaysAndEveryKeySeeksItsFirstRecord) {
  const OtherFile& c = GetParam();
  GSO_dBaseFld table(Fixture(c.table), "", false, true, TableLinkMaker());
  table.ExactMatch = true;
  GSobjCDXFile file(&table, Fixture(c.index), false, true, false, false);
  ASSERT_TRUE(file.IsOpen());
  std::vector<std::string> names;
  for (int32_t i = 0; i < file.TagCount(); ++i) names.push_back(file.TagAt(i)->Name());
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
      if (want[i].kind != 'c') continue;
      EXPECT_EQ(Hex(keys[i]), Hex(want[i].text)) << "key " << i;
    }
    // Every recorded key seeks to the first record that holds it in walking order.
    std::set<std::string> seen;
    for (std::size_t i = 0; i < want.size(); ++i) {
      const RecordedKey& k = want[i];
      if (k.kind == 'w' || !seen.insert(k.text).second) continue;
      GSobjIndexKeyData key;
      if (k.kind == 'c') key.SetString(k.text);
      else if (k.kind == 'n') key.SetFloat(std::stod(k.text));
      else key.SetDate(k.text == "-" ? 0 : JulianDay(std::stoi(k.text.substr(0, 4)), std::stoi(k.text.substr(4, 2)), std::stoi(k.text.substr(6, 2))));
      tag->KeyConvert(key, true);
      key.tag = -1;
      // In a descending tag the first record of a key in walking order is its last stored one.
      int32_t expected = k.record;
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
                           return name.substr(0, name.find('.'));
                         });

TEST(CdxKeys, NumberFormsKeepTheBytesOfNegativeValues) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "80"},          {1.0, "bff0"},     {2.5, "c004"},  {-1.0, "400fffffffffffff"},
      {-2.5, "3ffbffffffffffff"}, {-5.0, "3febffffffffffff"}, {2451545.0, "c142b42c80"},
  };
  for (auto [value, hex] : cases) EXPECT_EQ(Hex(CdxNumberKey(value)), hex) << value;
  // -2.5 before -2.0 before -1.0 before 0.0 before 1.0.
  EXPECT_LT(CdxNumberKey(-2.5), CdxNumberKey(-2.0));
  EXPECT_LT(CdxNumberKey(-2.0), CdxNumberKey(-1.0));
  EXPECT_LT(CdxNumberKey(-1.0), CdxNumberKey(0.0));
  EXPECT_LT(CdxNumberKey(0.0), CdxNumberKey(1.0));
}

TEST(CdxKeys, GeneralWeightsIgnoreCaseAndRankAccentsAfterTheirLetter) {
  EXPECT_EQ(CdxGeneralKey("abc"), CdxGeneralKey("ABC"));
  EXPECT_EQ(CdxGeneralKey("Abc"), CdxGeneralKey("ABC"));
  EXPECT_EQ(Hex(CdxGeneralKey("Abc")), "606162");
  EXPECT_LT(CdxGeneralKey("Abc"), CdxGeneralKey("\xC0" "bc"));
  EXPECT_LT(CdxGeneralKey("\xC0" "bc"), CdxGeneralKey("Abd"));
  EXPECT_EQ(CdxGeneralKey("\xC6"), CdxGeneralKey("AE"));
  EXPECT_EQ(CdxGeneralKey("\xDF"), CdxGeneralKey("SS"));
  EXPECT_EQ(CdxGeneralKey("\xDE"), CdxGeneralKey("TH"));
  EXPECT_EQ(Hex(CdxGeneralKey("\xC0")), "60f2");
}

TEST(CdxLayout, EntryWidthsFollowTheKeyLengthAndTheRecords) {
  struct Case {
    int32_t key_length;
    uint32_t records;
    int32_t bytes, record_bits, count_bits;
  };
  const Case cases[] = {{10, 100, 3, 16, 4}, {10, 65535, 3, 16, 4}, {10, 65536, 4, 24, 4},
                        {10, 16777216, 5, 31, 4}, {240, 255, 3, 8, 8}, {240, 256, 4, 16, 8},
                        {100, 1000000, 5, 26, 7}, {8, 6845, 3, 16, 4}};
  for (const Case& c : cases) {
    const CdxLeafLayout l = CdxLeafLayout::For(c.key_length, c.records, 31);
    EXPECT_EQ(l.entry_bytes, c.bytes) << c.key_length << " " << c.records;
    EXPECT_EQ(l.record_bits, c.record_bits) << c.key_length << " " << c.records;
    EXPECT_EQ(l.duplicate_bits, c.count_bits);
    EXPECT_EQ(l.record_mask, c.record_bits >= 32 ? 0xFFFFFFFFu : (1u << c.record_bits) - 1);
  }
}

}  // namespace
}  // namespace engine
