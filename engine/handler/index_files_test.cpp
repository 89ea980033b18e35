// Opening index files by name and by list, and choosing the master tag, at their edges: lists
// that name nothing, names the handler cannot open, a file named twice, every slot taken,
// unknown and overlong tag names, empty ranges and seeks with nothing to seek in.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

namespace engine {
namespace {

using testing::InDir;
using testing::ReadRecordedKeys;
using testing::Reports;
using testing::ReportsRecorded;
using testing::TempDir;
using testing::Walk;

class IndexFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"h03_sample.dbf", "h03_name.ntx", "h03_qty.ntx", "h03_name_for.ntx"}) Copy(name, name);
    Copy("h03_name.ntx", "h03_name.idx");
    std::ofstream(InDir(dir_, "tiny.cdx")) << std::string(100, '\0');
    table_ = std::make_unique<GSO_dBHandler>(InDir(dir_, "h03_sample.dbf"), "", true, false);
  }

  void Copy(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(std::string(KV_TESTDATA) + "/" + from, InDir(dir_, to));
  }
  int32_t OpenCount() const {
    int32_t n = 0;
    while (table_->IndexFileSlot(n + 1) != nullptr) ++n;
    return n;
  }
  std::string Folder() const {
    const std::string& own = table_->FileName();
    return own.substr(0, own.rfind('/') + 1);
  }

  TempDir dir_;
  std::unique_ptr<GSO_dBHandler> table_;
};

TEST_F(IndexFilesTest, ListsThatNameNoFileCloseEveryFile) {
  for (const char* list : {"", ",; ,", "   ", "\"\""}) {
    ASSERT_EQ(table_->OpenIndexList("h03_name.ntx", "H03_NAME"), 0);
    EXPECT_NE(table_->MasterTag(), nullptr);
    EXPECT_EQ(table_->OpenIndexList(list, "H03_NAME"), 1) << list;
    EXPECT_EQ(OpenCount(), 0);
    EXPECT_EQ(table_->MasterTag(), nullptr);
    EXPECT_FALSE(table_->HasIndexes());
  }
}

TEST_F(IndexFilesTest, AListStopsAtTheFirstFileItCannotOpen) {
  struct Case {
    const char* list;
    int32_t result;
    int32_t reported;    // 0: nothing reported
    const char* info;    // the reported name, after the table's folder
    int32_t open_after;  // files left open
  } cases[] = {
      {"nosuch", 2, 2, "NOSUCH.NDX", 0},                      // no extension: an NDX file
      {"h03_qty.ntx h03_name.idx", 2, 2, "H03_NAME.IDX", 1},  // an extension of no kind
      {"h03_qty.ntx tiny.cdx h03_name.ntx", 2112, 2112, "TINY.CDX", 1},
      {"h03_name.ntx,h03_qty.ntx;h03_name.ntx", -1, 0, "", 2},
      {"h03_qty.ntx nosuch.ntx h03_name.ntx", 2, 2, "NOSUCH.NTX", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    ReportsRecorded recorded;
    EXPECT_EQ(table_->OpenIndexList(c.list, "H03_NAME"), c.result);
    if (c.reported == 0) {
      EXPECT_TRUE(Reports().empty());
    } else {
      ASSERT_EQ(Reports().size(), 1u);
      EXPECT_EQ(Reports()[0].code, c.reported);
      EXPECT_EQ(Reports()[0].subcode, -7);
      EXPECT_EQ(Reports()[0].info, Folder() + c.info);
    }
    EXPECT_EQ(OpenCount(), c.open_after);
    EXPECT_EQ(table_->MasterTag(), nullptr);  // no master tag after a failure
  }
  // Without an error procedure that returns, the report is raised.
  EXPECT_THROW(table_->OpenIndexList("nosuch.ntx", ""), EDavevadError);
  EXPECT_EQ(table_->OpenIndexFile(""), -1);
  EXPECT_EQ(table_->OpenIndexFile("h03_name.ntx"), 0);
  EXPECT_EQ(table_->OpenIndexFile(Folder() + "H03_NAME.NTX"), -1);  // known by its name after the folder
}

TEST_F(IndexFilesTest, ASixtyFourthFileIsRefusedAndClosed) {
  for (int i = 1; i <= 64; ++i) Copy("h03_name.ntx", "n" + std::to_string(i) + ".ntx");
  for (int i = 1; i <= 63; ++i) ASSERT_EQ(table_->OpenIndexFile("n" + std::to_string(i) + ".ntx"), 0) << i;
  ReportsRecorded recorded;
  EXPECT_EQ(table_->OpenIndexFile("n64.ntx"), 4);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].code, 4);
  EXPECT_EQ(Reports()[0].info, Folder() + "N64.NTX");
  EXPECT_EQ(table_->FindIndexFile(table_->IndexFileName("n64.ntx")), 0);
  EXPECT_EQ(OpenCount(), 63);
  EXPECT_EQ(table_->TagByNumber(63)->Name(), "N63");
  EXPECT_EQ(table_->TagByNumber(64), nullptr);
  // Every write keeps the 63 files in step, and none of them twice.
  table_->GetRec(1);
  table_->PutRec(1);
  table_->CloseIndexes();
  EXPECT_EQ(OpenCount(), 0);
}

TEST_F(IndexFilesTest, MasterTagByNameAndPosition) {
  Copy("h03_name.ntx", "abcdefghijklmnop.ntx");  // its tag's name is cut to 15 characters
  ASSERT_EQ(table_->OpenIndexList("h03_name.ntx h03_qty.ntx h03_name_for.ntx abcdefghijklmnop.ntx", "h03_qty"), 0);
  const std::vector<int32_t> by_qty = ReadRecordedKeys("h03_qty.ntx").records;
  const std::vector<int32_t> by_for = ReadRecordedKeys("h03_name_for.ntx").records;
  EXPECT_EQ(table_->MasterTag()->Name(), "H03_QTY");
  EXPECT_EQ(Walk(*table_), by_qty);
  // An unknown or overlong name raises with the name as given and keeps the order.
  table_->GetRec(by_qty[3]);
  for (const std::string name : {"nosuch", "  H03_NAME_PLUS_MORE", "ABCDEFGHIJKLMNOP"}) {
    try {
      table_->SetMasterTag(name, true);
      ADD_FAILURE() << name;
    } catch (const EDavevadError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot find index tag " + name);
    }
    EXPECT_EQ(table_->MasterTag()->Name(), "H03_QTY");
    EXPECT_EQ(table_->RecordNumber(), by_qty[3]);
  }
  // File order keeping the record, then back to a tag on the same record.
  EXPECT_EQ(table_->SetMasterTag("", true), 0);
  EXPECT_EQ(table_->RecordNumber(), by_qty[3]);
  EXPECT_TRUE(table_->CacheOn());
  EXPECT_EQ(table_->SetMasterTag("h03_name", true), 1);
  EXPECT_EQ(table_->RecordNumber(), by_qty[3]);
  EXPECT_FALSE(table_->OutOfView());
  // A record the FOR tag does not hold: the first of the new order.
  int32_t outside = 1;
  while (std::find(by_for.begin(), by_for.end(), outside) != by_for.end()) ++outside;
  table_->GetRec(outside);
  EXPECT_EQ(table_->SetMasterTag("H03_NAME_FOR", true), 3);
  EXPECT_EQ(table_->RecordNumber(), by_for.front());
  EXPECT_EQ(table_->SetMasterTag("abcdefghijklmno", false), 4);
  EXPECT_EQ(table_->SetMasterTag("", false), 0);
  EXPECT_EQ(table_->RecordNumber(), 1);
}

TEST_F(IndexFilesTest, RangesAndSeeksWithNothingToDo) {
  EXPECT_FALSE(table_->SetRange("A", "B", true, true, false));  // no master tag
  EXPECT_FALSE(table_->Find("x"));
  EXPECT_TRUE(table_->AtEOF);
  EXPECT_EQ(table_->RecordNumber(), table_->RecordCount());
  ASSERT_EQ(table_->OpenIndexList("h03_name.ntx", "H03_NAME"), 0);
  table_->GetRec(5);
  EXPECT_FALSE(table_->SetRange("", "", true, true, true));
  EXPECT_EQ(table_->RecordNumber(), 5);
  EXPECT_FALSE(table_->MasterTag()->RangeActive());

  for (const char* name : {"hempty_ntx.dbf", "hempty_ntx.dbt", "hempty_name.ntx"}) Copy(name, name);
  GSO_dBHandler empty(InDir(dir_, "hempty_ntx.dbf"), "", true, false);
  ASSERT_EQ(empty.OpenIndexList("hempty_name.ntx", "HEMPTY_NAME"), 0);
  EXPECT_FALSE(empty.Find("A"));
  EXPECT_FALSE(empty.Found());
  EXPECT_TRUE(empty.AtEOF);
  EXPECT_TRUE(Walk(empty).empty());
}

}  // namespace
}  // namespace engine
