// The client's road through the handler: one catalogue table opened four times in one
// process, each handler filtered by an acceptance hook as the client's views are (makers, the
// categories of the current maker, the parts of the current category, parts by name). What each
// sees is compared with a dump of the table made by an independent reader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/handler/db_handler.h"
#include "testing/expected_tables.h"
#include "testing/handlers.h"
#include "platform/os/code_pages.h"
#include "platform/rtl/variant.h"

namespace engine {
namespace {

using testing::HookedHandler;
using testing::Reversed;
using testing::InDir;
using testing::TempDir;
using testing::Walk;
using Numbers = std::vector<int32_t>;

struct CatalogueRecord {
  int32_t recno;
  bool deleted;
  int32_t maker;
  int32_t category;
  int32_t part;
  bool is_maker;
  bool is_category;
  bool is_part;
  std::string name;  // code page 866, trailing blanks removed
};

// The bytes a text of hex digits stands for ("=" for none).
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The fields the views need of every record of base.dbf, from the reference dump an
// independent reader (dbfread) made of it.
std::vector<CatalogueRecord> LoadDump() {
  std::vector<CatalogueRecord> records;
  std::vector<std::string> names;  // the fields in order
  for (const std::string& line : testing::ExpectedTableLines("base")) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "field") {
      std::string name;
      words >> name;
      names.push_back(name);
      continue;
    }
    if (kind != "record") continue;
    CatalogueRecord r{};
    int deleted = 0;
    words >> r.recno >> deleted;
    r.deleted = deleted != 0;
    for (const std::string& name : names) {
      std::string value;
      words >> value;
      if (name == "ID_STR") r.maker = std::stoi(value);
      if (name == "ID_KATEG") r.category = std::stoi(value);
      if (name == "ID_DETALI") r.part = std::stoi(value);
      if (name == "STR") r.is_maker = value == "T";
      if (name == "KATEG") r.is_category = value == "T";
      if (name == "DETALI") r.is_part = value == "T";
      if (name == "NAIM") r.name = FromHex(value);
    }
    records.push_back(std::move(r));
  }
  return records;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class CatalogueRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dump_ = LoadDump();
    ASSERT_EQ(dump_.size(), 6845u);
    path_ = InDir(dir_, "base.dbf");
    std::filesystem::copy_file(std::string(KV_TESTDATA) + "/base.dbf", path_);
  }

  // The live records of the dump that pass `keep`, in file order.
  template <typename Keep>
  Numbers Expected(Keep keep) const {
    Numbers out;
    for (const CatalogueRecord& r : dump_) {
      if (!r.deleted && keep(r)) out.push_back(r.recno);
    }
    return out;
  }

  std::unique_ptr<HookedHandler> Open(bool cache) {
    auto table = std::make_unique<HookedHandler>(path_, "", true, true);
    table->UseDeleted = false;
    table->SetReadCache(cache);
    return table;
  }

  TempDir dir_;
  std::string path_;
  std::vector<CatalogueRecord> dump_;
};

TEST_F(CatalogueRoadTest, FourViewsOfOneTableSeeWhatTheSchemeSays) {
  auto makers = Open(false);
  auto categories = Open(true);
  auto parts = Open(true);
  auto search = Open(true);

  makers->hook = [](HookedHandler& t) { return t.GetLogical("STR"); };
  int32_t current_maker = 0;
  int32_t current_category = 0;
  categories->hook = [&](HookedHandler& t) {
    return t.GetLogical("KATEG") && static_cast<int32_t>(t.GetNumber("ID_STR")) == current_maker;
  };
  parts->hook = [&](HookedHandler& t) {
    return t.GetLogical("DETALI") && static_cast<int32_t>(t.GetNumber("ID_KATEG")) == current_category;
  };
  std::string wanted;
  search->hook = [&](HookedHandler& t) {
    return t.GetLogical("DETALI") && t.GetText("NAIM").find(wanted) != std::string::npos;
  };

  const Numbers maker_records = Expected([](const CatalogueRecord& r) { return r.is_maker; });
  ASSERT_EQ(maker_records.size(), 20u);
  EXPECT_EQ(Walk(*makers, false), Reversed(maker_records));

  std::map<int32_t, int32_t> id_of_record;
  for (const CatalogueRecord& r : dump_) id_of_record[r.recno] = r.is_maker ? r.maker : r.category;

  int32_t categories_seen = 0;
  int64_t parts_seen = 0;
  const char* const searches[] = {"Фильтр", "Ёмкость", "Lux", "-0042", "нет такого"};
  std::size_t next_search = 0;
  for (makers->GetRec(kFirstRecord); !makers->AtEOF; makers->GetRec(kNextRecord)) {
    current_maker = static_cast<int32_t>(makers->GetNumber("ID_STR"));
    ASSERT_EQ(current_maker, id_of_record[makers->RecordNumber()]);
    const int32_t maker = current_maker;
    const Numbers category_records =
        Expected([&](const CatalogueRecord& r) { return r.is_category && r.maker == maker; });
    ASSERT_EQ(Walk(*categories), category_records) << "maker " << maker;
    for (int32_t category_record : category_records) {
      categories->GetRec(category_record);
      current_category = static_cast<int32_t>(categories->GetNumber("ID_KATEG"));
      const int32_t category = current_category;
      const Numbers part_records =
          Expected([&](const CatalogueRecord& r) { return r.is_part && r.category == category; });
      ASSERT_EQ(Walk(*parts), part_records) << "category " << category;
      if (category % 7 == 0) {
        ASSERT_EQ(Walk(*parts, false), Reversed(part_records));
      }
      parts_seen += static_cast<int64_t>(part_records.size());
      ++categories_seen;
    }
    // The fourth view searches while the others stand on their records.
    if (next_search < std::size(searches)) {
      wanted = os::AnsiToOem(os::Utf8ToCp1251(searches[next_search++]));
      const Numbers found = Expected(
          [&](const CatalogueRecord& r) { return r.is_part && r.name.find(wanted) != std::string::npos; });
      EXPECT_EQ(Walk(*search), found) << searches[next_search - 1];
      if (!found.empty()) {
        search->GetRec(found.front());
        EXPECT_EQ(TrimRight(search->GetText("NAIM")), dump_[static_cast<std::size_t>(found.front() - 1)].name);
      }
    }
    // The views below never moved the maker view.
    EXPECT_EQ(static_cast<int32_t>(makers->GetNumber("ID_STR")), maker);
  }
  EXPECT_EQ(categories_seen, 185);
  EXPECT_EQ(parts_seen, 6638);  // parts 17 and 1234 are deleted

  // Maker 20 has no categories and category 5 has no parts: both views are empty at once.
  current_maker = 20;
  categories->GetRec(kFirstRecord);
  EXPECT_TRUE(categories->AtEOF);
  current_category = 5;
  parts->GetRec(kLastRecord);
  EXPECT_TRUE(parts->AtBOF);
}

TEST_F(CatalogueRoadTest, FilterExpressionAndHookAgree) {
  auto by_hook = Open(false);
  auto by_filter = Open(false);
  by_hook->hook = [](HookedHandler& t) {
    return t.GetLogical("DETALI") && static_cast<int32_t>(t.GetNumber("ID_KATEG")) == 42;
  };
  by_filter->SetFilterActive(true);
  by_filter->SetFilterExpression("DETALI .AND. ID_KATEG = 42", false, true);
  const Numbers want = Expected([](const CatalogueRecord& r) { return r.is_part && r.category == 42; });
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(Walk(*by_hook), want);
  EXPECT_EQ(Walk(*by_filter), want);
  EXPECT_EQ(Walk(*by_filter, false), Reversed(want));
  // The long name of part 42 and its price are read whole.
  by_filter->SetFilterExpression("ID_DETALI = 42", false, true);
  by_filter->GetRec(kFirstRecord);
  EXPECT_EQ(TrimRight(by_filter->GetText("NAIM")), dump_[static_cast<std::size_t>(by_filter->RecordNumber() - 1)].name);
  EXPECT_EQ(by_filter->GetText("NAIM").size(), 100u);
}

TEST_F(CatalogueRoadTest, LocateByFieldValues) {
  auto table = Open(false);
  const CatalogueRecord& part = dump_[5000];
  ASSERT_TRUE(part.is_part);
  EXPECT_TRUE(table->LocateFields("ID_DETALI", rtl::Variant(part.part), false, false));
  EXPECT_EQ(table->RecordNumber(), part.recno);
  EXPECT_TRUE(table->LocateFields("ID_STR;KATEG", rtl::VarArrayOf({rtl::Variant(int32_t{3}), rtl::Variant(true)}), false,
                                  false));
  EXPECT_EQ(table->RecordNumber(),
            Expected([](const CatalogueRecord& r) { return r.is_category && r.maker == 3; }).front());
  // Deleted part 17 is not found while deleted records are hidden.
  EXPECT_FALSE(table->LocateFields("ID_DETALI", rtl::Variant(int32_t{17}), false, false));
}

}  // namespace
}  // namespace engine
