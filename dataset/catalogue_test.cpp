// The client's catalogue through the data set: its default fields, a walk of every live record in
// file order checked against an independent reader's dump, and the stored bytes without
// translation.
#include <gtest/gtest.h>

#include <sstream>

#include "dataset/davevad_data_set.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/os/code_pages.h"
#include "testing/data_sets.h"

namespace {

using dataset::TDavevadDataSet;
using namespace dataset::testing;

struct DumpRecord {
  int recno;
  std::string name;  // code page 1251
  double price;
};

// The live records of the catalogue as python3-dbfread read them (testdata/base.expected.json).
std::vector<DumpRecord> LiveRecordsOfDump() {
  const std::string script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1],encoding=\"utf-8\"))\n"
      "for r in d[\"records\"]:\n"
      "  if not r[\"deleted\"]: print(r[\"recno\"],r[\"CENA\"],r[\"NAIM\"],sep=\"\\t\")\n";
  std::istringstream lines(Python(script, {std::string(KV_TESTDATA) + "/base.expected.json"}));
  std::vector<DumpRecord> out;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    DumpRecord r{};
    fields >> r.recno >> r.price;
    fields.ignore(1);
    std::string name;
    std::getline(fields, name);
    r.name = os::Utf8ToCp1251(name);
    out.push_back(r);
  }
  return out;
}

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CopyCatalogue(dir_);
    Point(ds_, dir_, "base");
  }
  TempDir dir_;
  TDavevadDataSet ds_;
};

TEST_F(CatalogueTest, DefaultFieldsFollowTheTableFields) {
  ds_.Open();
  EXPECT_EQ(ds_.TableName(), "base.DBF");
  struct Expected {
    const char* name;
    db::TFieldType type;
    int size;
  };
  const Expected expected[] = {
      {"ID_STR", db::ftInteger, 0},  {"ID_KATEG", db::ftInteger, 0}, {"ID_DETALI", db::ftInteger, 0},
      {"STR", db::ftBoolean, 0},     {"KATEG", db::ftBoolean, 0},    {"DETALI", db::ftBoolean, 0},
      {"NAIM", db::ftString, 100},   {"CENA", db::ftFloat, 0},
  };
  ASSERT_EQ(ds_.FieldCount(), 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(ds_.Fields(i).FieldName(), expected[i].name);
    EXPECT_EQ(ds_.Fields(i).DataType(), expected[i].type);
    EXPECT_EQ(ds_.Fields(i).FieldNo(), i + 1);
    if (expected[i].size) {
      EXPECT_EQ(ds_.Fields(i).Size(), expected[i].size);
    }
  }
  // 137 bytes of record, no calculated fields, 8 bytes of record information, 11 of bookmark.
  EXPECT_EQ(ds_.RecordSize(), 137);
  EXPECT_EQ(ds_.RecInfoOffset(), 137);
  EXPECT_EQ(ds_.BookmarkOffset(), 145);
  EXPECT_EQ(ds_.RecBufSize(), 156);
}

TEST_F(CatalogueTest, WalkGivesEveryLiveRecordInFileOrderAsTheIndependentReaderDoes) {
  const std::vector<DumpRecord> dump = LiveRecordsOfDump();
  ASSERT_EQ(dump.size(), 6843u);
  db::TDataSource source(&ds_);
  db::TDataLink grid;  // a grid of 30 rows reads the buffers around the current record
  grid.SetBufferCount(30);
  grid.SetDataSource(&source);
  ds_.Open();
  db::TField& name = ds_.FieldByName("NAIM");
  db::TField& price = ds_.FieldByName("CENA");
  std::size_t i = 0;
  for (ds_.First(); !ds_.Eof(); ds_.Next(), ++i) {
    ASSERT_LT(i, dump.size());
    ASSERT_EQ(ds_.RecNo(), dump[i].recno);
    ASSERT_EQ(name.AsString(), dump[i].name) << "record " << dump[i].recno;
    ASSERT_DOUBLE_EQ(price.AsFloat(), dump[i].price) << "record " << dump[i].recno;
  }
  EXPECT_EQ(i, dump.size());
  EXPECT_TRUE(HandlerHasItsOwnBuffer(ds_));
  // Backwards the same records, from the last.
  i = dump.size();
  for (ds_.Last(); !ds_.Bof(); ds_.Prior()) {
    ASSERT_GT(i, 0u);
    ASSERT_EQ(ds_.RecNo(), dump[--i].recno);
  }
  EXPECT_EQ(i, 0u);
}

TEST_F(CatalogueTest, KindFlagsAndNumbersOfTheFirstRecords) {
  ds_.Open();
  // Record 1 is the maker "Автомаш", record 2 its first category.
  EXPECT_EQ(ds_.RecNo(), 1);
  EXPECT_TRUE(ds_.FieldByName("STR").AsBoolean());
  EXPECT_FALSE(ds_.FieldByName("KATEG").AsBoolean());
  EXPECT_EQ(ds_.FieldByName("ID_STR").AsInteger(), 1);
  EXPECT_EQ(ds_.FieldByName("ID_KATEG").AsInteger(), 0);
  ds_.Next();
  EXPECT_EQ(ds_.RecNo(), 2);
  EXPECT_TRUE(ds_.FieldByName("kateg").AsBoolean());
  EXPECT_EQ(ds_.FieldByName("ID_KATEG").AsInteger(), 1);
  EXPECT_EQ(ds_.FieldByName("NAIM").AsString(), os::Utf8ToCp1251("Тормозная система"));
}

TEST_F(CatalogueTest, WithoutTranslationTextsAreTheStoredDosBytes) {
  ds_.TranslateASCII = false;
  ds_.Open();
  EXPECT_EQ(ds_.FieldByName("NAIM").AsString(), os::AnsiToOem(os::Utf8ToCp1251("Автомаш")));
  ds_.TranslateASCII = true;
  EXPECT_EQ(ds_.FieldByName("NAIM").AsString(), os::Utf8ToCp1251("Автомаш"));
}

}  // namespace
