// A table with memo texts and index files of every kind, re-scrambled under new passwords and
// renamed: everything reads back under the new password or name, a shared table is refused,
// and a re-keying that fails half-way leaves the table as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/engine_exceptions.h"
#include "engine/handler/db_handler.h"
#include "engine/index/cdx_index.h"
#include "engine/index/index_tag.h"
#include "engine/index/mdx_index.h"
#include "engine/index/ndx_index.h"
#include "engine/index/ntx_index.h"
#include "platform/os/last_error.h"
#include "testing/handlers.h"
#include "testing/records.h"
#include "testing/table_files.h"

namespace engine {
namespace {

using testing::FieldSpec;
using testing::InDir;
using testing::ReadFile;
using testing::Reports;
using testing::ReportsRecorded;
using testing::TempDir;
using testing::TestRecord;
using testing::Walk;
using Numbers = std::vector<int32_t>;

constexpr int kRecords = 60;
constexpr const char* kList = "t_name.ntx t_qty.ndx t.cdx t2.mdx";

std::string NameOf(int i) { return "N" + std::to_string((i * 37) % 101); }
int QtyOf(int i) { return (i * 53) % 17; }
std::string NoteOf(int i) { return i % 4 == 0 ? std::string() : "note of record " + std::to_string(i) + std::string(i * 9, 'x'); }

// The orders every index tag must walk in: by name, by quantity, equal keys by record.
Numbers OrderBy(bool by_name) {
  Numbers order;
  for (int i = 1; i <= kRecords; ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return by_name ? NameOf(a) + std::string(10 - NameOf(a).size(), ' ') < NameOf(b) + std::string(10 - NameOf(b).size(), ' ')
                   : QtyOf(a) < QtyOf(b);
  });
  return order;
}

// Fails the n-th record write of a re-keying, once.
class FailingHandler : public GSO_dBHandler {
 public:
  using GSO_dBHandler::GSO_dBHandler;
  void PutRec(int32_t n) override {
    if (State() == kStateRekeying && fail_at > 0 && ++writes == fail_at) {
      fail_at = 0;
      if (!quietly) throw EDavevadError("injected write failure");
      // As a refused write reports under an error procedure that returns.
      ReportError(os::kErrorLockViolation, kSubWrite, FileName());
      return;
    }
    GSO_dBHandler::PutRec(n);
  }
  int fail_at = 0;
  int writes = 0;
  bool quietly = false;
};

class RekeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> texts;
    for (int i = 1; i <= kRecords; ++i)
      if (!NoteOf(i).empty()) texts.push_back(NoteOf(i));
    const std::vector<std::string> blocks = testing::WriteMemoFile(InDir(dir_, "t.dbt"), texts);
    std::vector<TestRecord> records;
    for (int i = 1, t = 0; i <= kRecords; ++i)
      records.push_back({{NameOf(i), std::to_string(QtyOf(i)), NoteOf(i).empty() ? "" : blocks[t++]}});
    testing::WriteTable(InDir(dir_, "t.dbf"), {{"NAME", 'C', 10}, {"QTY", 'N', 5}, {"NOTE", 'M', 10}}, records, 0x83);
    GSO_dBHandler table(InDir(dir_, "t.dbf"), "", true, false);
    auto ntx = std::make_unique<GSobjNTXFile>(&table, "t_name.ntx", true, false, true, true);
    ASSERT_TRUE(ntx->TagAdd("T_NAME", "NAME", "", true, false));
    auto ndx = std::make_unique<GSobjNDXFile>(&table, "t_qty.ndx", true, false, true, true);
    ASSERT_TRUE(ndx->TagAdd("T_QTY", "QTY", "", true, false));
    auto cdx = std::make_unique<GSobjCDXFile>(&table, "t.cdx", true, false, true, true);
    ASSERT_TRUE(cdx->TagAdd("NAME", "NAME", "", true, false));
    ASSERT_TRUE(cdx->TagAdd("QTY", "QTY", "", true, false));
    auto mdx = std::make_unique<GSobjMDXFile>(&table, "t2.mdx", true, false, true, true);
    ASSERT_TRUE(mdx->TagAdd("M_NAME", "NAME", "", true, false));
    ASSERT_TRUE(mdx->TagAdd("M_QTY", "QTY", "", true, false));
  }

  // Opens the table under `password` with every index file and checks every record, memo text
  // and tag.
  void ExpectReadsUnder(const std::string& password) {
    GSO_dBHandler table(InDir(dir_, "t.dbf"), password, false, false);
    ASSERT_EQ(table.OpenIndexList(kList, ""), 0);
    for (int i = 1; i <= kRecords; ++i) {
      table.GetRec(i);
      ASSERT_EQ(table.GetText("NAME"), NameOf(i) + std::string(10 - NameOf(i).size(), ' ')) << i;
      ASSERT_EQ(static_cast<int>(table.GetNumber("QTY")), QtyOf(i)) << i;
      std::string note;
      table.MemoTextN(3, note);
      ASSERT_EQ(note, NoteOf(i)) << i;
    }
    for (const char* tag : {"T_NAME", "T_QTY", "NAME", "QTY", "M_NAME", "M_QTY"}) {
      SCOPED_TRACE(tag);
      table.SetMasterTag(tag, false);
      EXPECT_EQ(Walk(table), OrderBy(std::string(tag).ends_with("NAME")));
    }
    table.SetMasterTag("T_NAME", false);
    EXPECT_TRUE(table.Find(NameOf(7)));
    EXPECT_EQ(table.RecordNumber(), 7);
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> bytes;
    for (const char* name : {"t.dbf", "t.dbt", "t_name.ntx", "t_qty.ndx", "t.cdx", "t2.mdx"}) bytes.push_back(ReadFile(InDir(dir_, name)));
    return bytes;
  }

  TempDir dir_;
};

TEST_F(RekeyTest, EveryFileReadsBackUnderEachNewPassword) {
  ExpectReadsUnder("");
  const std::vector<std::string> plain = Files();
  std::string previous;
  for (const std::string key : {"SECRET", "OTHER12", ""}) {
    SCOPED_TRACE(key);
    {
      GSO_dBHandler table(InDir(dir_, "t.dbf"), previous, true, false);
      ASSERT_EQ(table.OpenIndexList(kList, "NAME"), 0);
      table.GetRec(5);
      table.ChangeKey(key);
      EXPECT_EQ(table.RecordNumber(), 5);
      EXPECT_EQ(table.Scrambled(), !key.empty());
      EXPECT_EQ(table.State(), kStateNormal);
      EXPECT_EQ(table.MasterTag()->Name(), "NAME");
      // The table goes on working under the new password at once.
      EXPECT_EQ(Walk(table), OrderBy(true));
      table.GetRec(2);
      table.PutRec(2);
    }
    ExpectReadsUnder(key);
    if (!key.empty()) {
      EXPECT_THROW(GSO_dBHandler(InDir(dir_, "t.dbf"), "", false, false), EDavevadEncryption);
      const std::vector<std::string> now = Files();
      for (std::size_t f = 0; f < now.size(); ++f) EXPECT_NE(now[f], plain[f]) << f;
    }
    previous = key;
  }
}

TEST_F(RekeyTest, NothingChangesForTheSameKeyOrASharedTable) {
  const std::vector<std::string> before = Files();
  {
    GSO_dBHandler table(InDir(dir_, "t.dbf"), "", true, false);
    ASSERT_EQ(table.OpenIndexList(kList, ""), 0);
    table.ChangeKey("");
  }
  {
    GSO_dBHandler table(InDir(dir_, "t.dbf"), "", true, true);
    ASSERT_EQ(table.OpenIndexList(kList, ""), 0);
    ReportsRecorded recorded;
    table.ChangeKey("SECRET");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].code, 5);
    EXPECT_EQ(Reports()[0].subcode, 2105);
    EXPECT_FALSE(table.Scrambled());
  }
  EXPECT_EQ(Files(), before);
}

TEST_F(RekeyTest, AFailureHalfWayLeavesEveryRecordUnderTheOldPassword) {
  {
    GSO_dBHandler table(InDir(dir_, "t.dbf"), "", true, false);
    ASSERT_EQ(table.OpenIndexList(kList, ""), 0);
    table.ChangeKey("FIRST");
  }
  for (int fail_at : {kRecords / 2, 1, kRecords}) {
    SCOPED_TRACE(fail_at);
    {
      FailingHandler table(InDir(dir_, "t.dbf"), "FIRST", true, false);
      ASSERT_EQ(table.OpenIndexList(kList, "T_QTY"), 0);
      table.fail_at = fail_at;
      EXPECT_THROW(table.ChangeKey("SECOND"), EDavevadError);
      EXPECT_EQ(table.State(), kStateNormal);
      EXPECT_EQ(table.ReadKey, "FIRST");
      EXPECT_EQ(table.WriteKey, "FIRST");
      EXPECT_EQ(Walk(table), OrderBy(false));
    }
    ExpectReadsUnder("FIRST");
  }
}

// Under an error procedure that returns, a record write refused half-way is reported and the
// re-keying goes back as for a raise: the table reads as before under its old password.
TEST_F(RekeyTest, AWriteRefusedWithoutARaiseLeavesEveryRecordUnderTheOldPassword) {
  {
    GSO_dBHandler table(InDir(dir_, "t.dbf"), "", true, false);
    ASSERT_EQ(table.OpenIndexList(kList, ""), 0);
    table.ChangeKey("FIRST");
  }
  for (int fail_at : {1, kRecords / 2, kRecords}) {
    SCOPED_TRACE(fail_at);
    {
      FailingHandler table(InDir(dir_, "t.dbf"), "FIRST", true, false);
      ASSERT_EQ(table.OpenIndexList(kList, ""), 0);
      table.fail_at = fail_at;
      table.quietly = true;
      ReportsRecorded recorded;
      EXPECT_NO_THROW(table.ChangeKey("SECOND"));
      EXPECT_FALSE(Reports().empty());
      EXPECT_EQ(table.ReadKey, "FIRST");
      EXPECT_EQ(table.WriteKey, "FIRST");
    }
    ExpectReadsUnder("FIRST");
  }
}

// The header's scrambled mark is rewritten with each record: a failure that scrambles a plain
// table, or takes the password off one, leaves the mark as the records are, under the old key.
TEST_F(RekeyTest, AFailedFirstPasswordOrRemovalLeavesTheHeaderMarkAsItWas) {
  const struct {
    const char* from;
    const char* to;
  } changes[] = {{"", "SECOND"}, {"FIRST", ""}};
  for (const auto& change : changes) {
    if (*change.from != 0) {
      GSO_dBHandler table(InDir(dir_, "t.dbf"), "", true, false);
      ASSERT_EQ(table.OpenIndexList(kList, ""), 0);
      table.ChangeKey(change.from);
    }
    for (int fail_at : {1, kRecords / 2, kRecords}) {
      SCOPED_TRACE(std::string(change.from) + " to " + change.to + " failing at " + std::to_string(fail_at));
      {
        FailingHandler table(InDir(dir_, "t.dbf"), change.from, true, false);
        ASSERT_EQ(table.OpenIndexList(kList, ""), 0);
        table.fail_at = fail_at;
        EXPECT_THROW(table.ChangeKey(change.to), EDavevadError);
      }
      EXPECT_NO_THROW(ExpectReadsUnder(change.from));
    }
  }
}

// On dBase IV every rewritten memo moves: a re-keying that fails at a record leaves that record on
// its old memo, whose blocks are not freed for the way back to take.
TEST(RekeyDbt4, AFailureHalfWayLeavesEveryMemoReadable) {
  for (int fail_at : {1, kRecords / 2, kRecords}) {
    SCOPED_TRACE(fail_at);
    TempDir dir;
    testing::WriteTable(InDir(dir, "t.dbf"), {{"NOTE", 'M', 10}}, {}, 0x8B);
    testing::WriteFile(InDir(dir, "t.dbt"), testing::EmptyDbt4());
    {
      GSO_dBHandler table(InDir(dir, "t.dbf"), "", true, false);
      for (int i = 1; i <= kRecords; ++i) {
        table.BlankRecord();
        const std::string note = "note of record " + std::to_string(i) + std::string(i * 9, 'x');
        int32_t length = static_cast<int32_t>(note.size());
        table.MemoWriteN(1, note.data(), length);
        table.Append();
      }
      table.ChangeKey("FIRST");
    }
    {
      FailingHandler table(InDir(dir, "t.dbf"), "FIRST", true, false);
      table.fail_at = fail_at;
      EXPECT_THROW(table.ChangeKey("SECOND"), EDavevadError);
    }
    GSO_dBHandler table(InDir(dir, "t.dbf"), "FIRST", false, false);
    for (int i = 1; i <= kRecords; ++i) {
      table.GetRec(i);
      std::string note;
      table.MemoTextN(1, note);
      ASSERT_EQ(note, "note of record " + std::to_string(i) + std::string(i * 9, 'x')) << i;
    }
  }
}

// Renaming takes along the index files named as the table, whatever their kind.
TEST(HandlerRename, TheTablesIndexFilesGoWithItAndOthersStay) {
  TempDir dir;
  std::vector<TestRecord> records;
  for (int i = 1; i <= 30; ++i) records.push_back({{NameOf(i)}});
  testing::WriteTable(InDir(dir, "cust.dbf"), {{"NAME", 'C', 10}}, records);
  {
    GSO_dBHandler table(InDir(dir, "cust.dbf"), "", true, false);
    GSobjCDXFile cdx(&table, "cust.cdx", true, false, true, true);
    ASSERT_TRUE(cdx.TagAdd("NAME", "NAME", "", true, false));
    for (const char* name : {"cust.ntx", "other.ntx"}) {
      GSobjNTXFile ntx(&table, name, true, false, true, true);
      ASSERT_TRUE(ntx.TagAdd("X", "NAME", "", true, false));
    }
  }
  GSO_dBHandler table(InDir(dir, "cust.dbf"), "", true, false);
  ASSERT_EQ(table.OpenIndexList("cust.cdx cust.ntx other.ntx", "NAME"), 0);
  EXPECT_TRUE(table.Rename(InDir(dir, "client.dbf")));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"client.cdx", "client.dbf", "client.ntx", "other.ntx"}));
  EXPECT_EQ(table.FindIndexFile(table.IndexFileName("client.ntx")), 2);
  // The files go on being kept in step under their new names.
  table.GetRec(3);
  table.SetText("NAME", "A0");
  table.PutRec(3);
  table.Append();
  for (const char* tag : {"NAME", "CUST", "OTHER"}) {
    table.SetMasterTag(tag, false);
    EXPECT_EQ(table.RecordNumber(), 3) << tag;
    EXPECT_EQ(Walk(table).size(), 31u) << tag;
  }
  // A rename that fails renames no index file.
  {
    ReportsRecorded recorded;
    EXPECT_FALSE(table.Rename(InDir(dir, "no_such_folder/x.dbf")));
  }
  EXPECT_TRUE(std::filesystem::exists(InDir(dir, "client.ntx")));
}

// An index file whose new name is taken keeps its name, and the rename is not reported as made.
TEST(HandlerRename, AnIndexFileWhoseNewNameIsTakenFailsTheRename) {
  TempDir dir;
  std::vector<TestRecord> records;
  for (int i = 1; i <= 10; ++i) records.push_back({{NameOf(i)}});
  testing::WriteTable(InDir(dir, "cust.dbf"), {{"NAME", 'C', 10}}, records);
  {
    GSO_dBHandler table(InDir(dir, "cust.dbf"), "", true, false);
    GSobjNTXFile ntx(&table, "cust.ntx", true, false, true, true);
    ASSERT_TRUE(ntx.TagAdd("X", "NAME", "", true, false));
  }
  testing::WriteFile(InDir(dir, "client.ntx"), "not ours");
  GSO_dBHandler table(InDir(dir, "cust.dbf"), "", true, false);
  ASSERT_EQ(table.OpenIndexList("cust.ntx", "CUST"), 0);
  {
    ReportsRecorded recorded;
    EXPECT_FALSE(table.Rename(InDir(dir, "client.dbf")));
    EXPECT_FALSE(Reports().empty());
  }
  EXPECT_EQ(ReadFile(InDir(dir, "client.ntx")), "not ours");
  EXPECT_TRUE(std::filesystem::exists(InDir(dir, "cust.ntx")));
  // The index file is still kept in step under its old name.
  table.GetRec(3);
  table.SetText("NAME", "A0");
  table.PutRec(3);
  table.GetRec(kFirstRecord);
  EXPECT_EQ(table.RecordNumber(), 3);
}

}  // namespace
}  // namespace engine
