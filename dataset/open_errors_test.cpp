// Failures of the data set: what opening refuses, properties refused while open, and damaged
// tables, each leaving the data set closed or as it was; and the table object's owner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dataset/davevad_data_set.h"
#include "dataset/dbf_object.h"
#include "engine/files/engine_exceptions.h"
#include "engine/table/dbf_table.h"
#include "platform/rtl/exceptions.h"
#include "testing/data_sets.h"

namespace {

using dataset::TDavevadDataSet;
using namespace dataset::testing;
using engine::testing::ReadFile;
using engine::testing::TableBytes;
using engine::testing::WriteFile;
using engine::testing::WriteTable;

template <typename E, typename F>
std::string MessageOf(F step) {
  try {
    step();
  } catch (const E& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

class OpenErrorsTest : public ::testing::Test {
 protected:
  void ExpectClosed() {
    EXPECT_FALSE(ds_.Active());
    EXPECT_EQ(ds_.TableObject(), nullptr);
    EXPECT_EQ(ds_.FieldCount(), 0);
  }
  TempDir dir_;
  TDavevadDataSet ds_;
};

TEST_F(OpenErrorsTest, NoTableNameOrNoFileIsTheDataSetsOwnError) {
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { ds_.Open(); }), "Table name missing");
  ExpectClosed();
  // With no DatabaseName the name is looked up in the current folder, and shown as given.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  ds_.SetTableName("base");
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { ds_.Open(); }), "Cannot find file base.DBF");
  ExpectClosed();
  CopyCatalogue(dir_);
  ds_.Open();
  EXPECT_EQ(ds_.FieldCount(), 8);
  ds_.Close();
  std::filesystem::current_path(here);
  ds_.SetDatabaseName(dir_.path() + "/none");
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { ds_.Open(); }),
            "Cannot find file " + ds_.GetTableDirectory() + "base.DBF");
  ExpectClosed();
}

TEST_F(OpenErrorsTest, TheTablesOwnFailuresPassThroughAndLeaveItClosed) {
  WriteFile(dir_.path() + "/damaged.dbf", std::string(40, '\x07'));
  Point(ds_, dir_, "damaged.dbf");
  EXPECT_THROW(ds_.Open(), engine::EDavevadError);
  ExpectClosed();

  // A scrambled table: its descriptors and records mixed with the key.
  const std::vector<FieldSpec> fields = {{"NAME", 'C', 10}};
  std::string bytes = TableBytes(0x03, fields, {" Secret"});
  bytes[15] = 1;
  engine::ScrambleBuffer("Sesame", bytes.data() + 32, bytes.data() + 32, 32, 1);
  engine::ScrambleBuffer("Sesame", bytes.data() + 65, bytes.data() + 65, 11, 1);
  WriteFile(dir_.path() + "/secret.dbf", bytes);
  Point(ds_, dir_, "secret.dbf");
  ds_.SetEncryptionKey("Wrong!");
  EXPECT_THROW(ds_.Open(), engine::EDavevadEncryption);
  ExpectClosed();
  ds_.SetEncryptionKey("Sesame");
  ds_.Open();
  EXPECT_EQ(ds_.FieldByName("NAME").AsString(), "Secret");
}

TEST_F(OpenErrorsTest, NamesAndKeyCannotChangeWhileOpen) {
  CopyCatalogue(dir_);
  Point(ds_, dir_, "base");
  ds_.Open();
  const std::string open = W("Не могу выполнить эту операцию для открытого набора данных (dataset)");
  const std::string databaseName = ds_.DatabaseName();
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { ds_.SetTableName("other"); }), open);
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { ds_.SetDatabaseName("/elsewhere"); }), open);
  EXPECT_EQ(MessageOf<db::EDatabaseError>([&] { ds_.SetEncryptionKey("key"); }), open);
  EXPECT_EQ(ds_.TableName(), "base.DBF");
  EXPECT_EQ(ds_.DatabaseName(), databaseName);
  EXPECT_EQ(ds_.EncryptionKey(), "");
  EXPECT_TRUE(ds_.Active());
  ds_.Next();
  EXPECT_EQ(ds_.RecNo(), 2);
}

TEST_F(OpenErrorsTest, ARecordBufferPast65535BytesIsARangeErrorAtOpen) {
  // 65,520 bytes of record leave no room for the 19 bytes after it.
  WriteTable(dir_.path() + "/wide.dbf", {{"TEXT", 'C', 65519}}, {{{"wide"}}});
  Point(ds_, dir_, "wide.dbf");
  EXPECT_THROW(ds_.Open(), rtl::ERangeError);
  ExpectClosed();
  // One that fits opens.
  WriteTable(dir_.path() + "/fits.dbf", {{"TEXT", 'C', 65500}}, {{{"fits"}}});
  Point(ds_, dir_, "fits.dbf");
  ds_.Open();
  EXPECT_EQ(ds_.RecBufSize(), 65520);
  EXPECT_EQ(ds_.FieldByName("TEXT").AsString(), "fits");
}

// A truncated catalogue and one whose header claims more records than the file holds: opened
// and walked, they give the whole records and an engine error at worst, never a crash.
TEST_F(OpenErrorsTest, DamagedCataloguesReadWhatIsWhole) {
  const std::string whole = ReadFile(std::string(KV_TESTDATA) + "/base.dbf");
  const std::size_t header = 289, length = 137;
  std::string truncated = whole.substr(0, header + 100 * length + 60);
  std::string lying = whole.substr(0, header + 50 * length);
  lying[4] = '\x40', lying[5] = '\x42', lying[6] = '\x0F', lying[7] = 0;  // 1,000,000 records
  std::string cut_descriptors = whole.substr(0, 100);
  const struct {
    const char* name;
    std::string bytes;
    int whole_records;
    int live;  // record 26 is deleted
  } cases[] = {{"truncated", truncated, 100, 99}, {"lying", lying, 50, 49}, {"cut", cut_descriptors, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_.path() + "/" + c.name + ".dbf", c.bytes);
    TDavevadDataSet ds;
    Point(ds, dir_, c.name);
    int seen = 0;
    try {
      ds.Open();
      for (ds.First(); !ds.Eof(); ds.Next()) {
        ASSERT_LE(ds.RecNo(), c.whole_records);
        ASSERT_FALSE(ds.FieldByName("NAIM").AsString().empty());
        ++seen;
      }
    } catch (const engine::EDavevadError&) {
    }
    EXPECT_EQ(seen, c.live);
    EXPECT_TRUE(HandlerHasItsOwnBuffer(ds));
  }
}

// --- the table object and its owner ---

TEST_F(OpenErrorsTest, TheOwnerAnswersFilterAndStatusOnceTheTableIsOpen) {
  CopyCatalogue(dir_);
  Point(ds_, dir_, "base");
  int asked = 0;
  std::vector<int32_t> statuses;
  ds_.OnFilterRecord = [&](db::TDataSet&, bool& accept) {
    ++asked;
    accept = asked % 2 == 0;
  };
  ds_.OnStatus = [&](int32_t a, int32_t b, int32_t c) { statuses.insert(statuses.end(), {a, b, c}); };
  ds_.Open();
  ds_.db::TDataSet::SetFiltered(true);
  asked = 0;
  // Opening the table asks nothing and reads no record: the owner may be set after the
  // handler's constructor.
  dataset::DBFObject table(dir_.path() + "/base.dbf", "", false, true, &ds_);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(statuses.empty());
  EXPECT_EQ(table.RecordNumber(), 0);
  EXPECT_TRUE(table.DecidesAcceptance());
  table.GetRec(engine::kFirstRecord);
  EXPECT_EQ(asked, 2);  // the first record refused, the second taken
  EXPECT_EQ(table.RecordNumber(), 2);
  table.StatusUpdate(-1, 1, 6845);
  EXPECT_EQ(statuses, (std::vector<int32_t>{-1, 1, 6845}));
  // Without an owner the table behaves as the handler.
  dataset::DBFObject alone(dir_.path() + "/base.dbf", "", false, true, nullptr);
  EXPECT_FALSE(alone.DecidesAcceptance());
  alone.GetRec(engine::kFirstRecord);
  EXPECT_EQ(alone.RecordNumber(), 1);
  alone.StatusUpdate(0, 0, 0);
  EXPECT_EQ(statuses.size(), 3u);
}

}  // namespace
