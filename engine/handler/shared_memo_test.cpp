// A reader with the read cache on and a writer in another process that rewrites every record's
// memo, round after round: each memo names its record and the version the record holds, so a
// record met with another version's memo, or a memo read from blocks another record took since,
// shows at once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/handler/db_handler.h"
#include "platform/os/child_process.h"
#include "testing/handlers.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::FieldSpec;
using testing::InDir;
using testing::TempDir;

constexpr int32_t kRecords = 150;
constexpr int32_t kRounds = 25;

const std::vector<FieldSpec> kFields = {{"ID", 'N', 9}, {"VER", 'N', 9}, {"NOTES", 'M', 10}};

// Lengths vary with the version, so that the dBase IV free list hands runs from one record's
// old memo to another record's new one.
std::string NoteOf(int32_t id, int32_t version) {
  std::string text = "R" + std::to_string(id) + "V" + std::to_string(version) + "|";
  text.resize(std::size_t(60 + (id * 31 + version * 17) % 1100), '.');
  return text;
}

void Rewrite(GSO_dBHandler& table, int32_t id, int32_t version) {
  const std::string text = NoteOf(id, version);
  int32_t length = int32_t(text.size());
  table.MemoWriteN(table.FieldNumber("NOTES"), text.data(), length);
  table.SetNumber("VER", version);
}

class SharedMemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    testing::WriteTable(path_, kFields, {}, 0x8B);
    testing::WriteFile(InDir(dir_, "t.dbt"), testing::EmptyDbt4());
    GSO_dBHandler table(path_, "", true, false);
    for (int32_t id = 1; id <= kRecords; ++id) {
      table.BlankRecord();
      table.SetNumber("ID", id);
      Rewrite(table, id, 0);
      table.Append();
    }
  }
  TempDir dir_;
  const std::string path_ = InDir(dir_, "t.dbf");
};

TEST_F(SharedMemoTest, CachedRecordsAreReadWithTheirOwnMemos) {
  os::ChildProcess writer([&](os::ChildProcess& self) {
    GSO_dBHandler table(path_, "", true, true);
    self.Send();
    self.Receive();
    for (int32_t round = 1; round <= kRounds; ++round) {
      for (int32_t id = 1; id <= kRecords; ++id) {
        table.GetRec(id);
        if (!table.LockRecord()) return 10;
        Rewrite(table, id, round);
        table.PutRec(id);
        table.Unlock();
      }
    }
    return 0;
  });
  testing::ReportsRecorded reports;
  GSO_dBHandler reader(path_, "", false, true);
  reader.SetReadCache(true);
  reader.GetRec(kFirstRecord);  // the whole table in the cache before the writer starts
  ASSERT_EQ(writer.Receive(), 'y');
  writer.Send();

  const int32_t notes = reader.FieldNumber("NOTES");
  int64_t reads = 0, wrong = 0, newer = 0;
  std::string first_wrong;
  for (int pass = 0; pass < 60; ++pass) {
    for (reader.GetRec(kFirstRecord); !reader.AtEOF; reader.GetRec(kNextRecord)) {
      std::string text(2000, '\0');
      int32_t length = int32_t(text.size());
      reader.MemoReadN(notes, text.data(), length);
      text.resize(std::size_t(length));
      ++reads;
      // The record as it stands after the memo read: the one the memo belongs to.
      const auto id = int32_t(reader.GetNumber("ID"));
      const auto version = int32_t(reader.GetNumber("VER"));
      if (version > 0) ++newer;
      if (text != NoteOf(id, version)) {
        if (wrong++ == 0) first_wrong = "record " + std::to_string(id) + " V" + std::to_string(version) + ": " + text.substr(0, 20);
      }
    }
  }
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(wrong, 0) << "of " << reads << " memo reads; the first: " << first_wrong;
  EXPECT_GT(newer, 0) << "the reader met the writer's rewrites";
  for (const testing::Report& report : testing::Reports())
    ADD_FAILURE() << "reported " << report.code << " with " << report.subcode;
}

}  // namespace
}  // namespace engine
