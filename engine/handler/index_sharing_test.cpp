// Index files shared with other programs: the record locks take the indexed form once an index
// file is open, seeks and tag moves hold the index locks under ClipLock (and give them back
// when they raise, never one the caller holds), and a second process finds every key another
// one writes, waiting while that one holds the index lock.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "engine/handler/db_handler.h"
#include "engine/index/cdx_index.h"
#include "engine/index/ntx_index.h"
#include "platform/os/file.h"
#include "testing/handlers.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::HookedHandler;
using testing::InDir;
using testing::TempDir;
using testing::TestRecord;

constexpr uint64_t kClipIndexLock = 1000000000;

class IndexSharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TestRecord> records;
    for (int i = 1; i <= 20; ++i) records.push_back({{"K" + std::to_string(100 + i * 7 % 20)}});
    testing::WriteTable(InDir(dir_, "t.dbf"), {{"NAME", 'C', 10}}, records);
    GSO_dBHandler table(InDir(dir_, "t.dbf"), "", true, false);
    GSobjNTXFile ntx(&table, "t.ntx", true, false, true, true);
    ASSERT_TRUE(ntx.TagAdd("T", "NAME", "", true, false));
    GSobjCDXFile cdx(&table, "u.cdx", true, false, true, true);
    ASSERT_TRUE(cdx.TagAdd("NAME", "NAME", "", true, false));
  }

  // Another holder's lock of `length` bytes at `offset` in `name`.
  bool LockedByOther(const std::string& name, uint64_t offset, uint64_t length = 1) {
    os::File probe;
    EXPECT_TRUE(probe.Open(InDir(dir_, name), false, true));
    return probe.FindLock(offset, length).found;
  }

  TempDir dir_;
};

TEST_F(IndexSharingTest, AnOpenIndexFileTurnsRecordLocksIntoTheIndexedForm) {
  for (TgsLokProtocol protocol : {TgsLokProtocol::Default, TgsLokProtocol::FoxLock}) {
    GSO_dBHandler table(InDir(dir_, "t.dbf"), "", true, true);
    table.SetLockProtocol(protocol);
    table.GetRec(3);
    const uint64_t in_file = 0x40000000u + static_cast<uint64_t>(table.HeaderLength() + 2 * table.RecordLength());
    ASSERT_TRUE(table.LockRecord());
    EXPECT_TRUE(LockedByOther("t.dbf", in_file));
    EXPECT_FALSE(LockedByOther("t.dbf", 0x7FFFFFFE - 3));
    table.Unlock();
    ASSERT_EQ(table.OpenIndexFile("t.ntx"), 0);
    EXPECT_TRUE(table.HasIndexes());
    ASSERT_TRUE(table.LockRecord());
    EXPECT_TRUE(LockedByOther("t.dbf", 0x7FFFFFFE - 3));
    EXPECT_FALSE(LockedByOther("t.dbf", in_file));
    table.Unlock();
  }
}

TEST_F(IndexSharingTest, UnderClipLockSeeksAndTagMovesHoldTheIndexLocks) {
  HookedHandler table(InDir(dir_, "t.dbf"), "", true, true);
  table.SetLockProtocol(TgsLokProtocol::ClipLock);
  ASSERT_EQ(table.OpenIndexList("t.ntx u.cdx", "T"), 0);
  std::vector<bool> held;  // both index files locked while a candidate was offered
  bool raise = false;
  table.hook = [&](HookedHandler&) {
    held.push_back(LockedByOther("t.ntx", kClipIndexLock) && LockedByOther("u.cdx", kClipIndexLock));
    if (raise) throw std::runtime_error("hook failed");
    return true;
  };
  EXPECT_TRUE(table.Find("K105"));
  table.GetRec(kNextRecord);
  EXPECT_EQ(held, (std::vector<bool>{true, true}));
  EXPECT_FALSE(LockedByOther("t.ntx", kClipIndexLock));
  EXPECT_FALSE(LockedByOther("u.cdx", kClipIndexLock));
  // Given back when the seek raises.
  raise = true;
  EXPECT_THROW(table.Find("K110"), std::runtime_error);
  EXPECT_THROW(table.GetRec(kNextRecord), std::runtime_error);
  EXPECT_FALSE(LockedByOther("t.ntx", kClipIndexLock));
  EXPECT_FALSE(LockedByOther("u.cdx", kClipIndexLock));
  // A lock the caller holds outlasts the move.
  raise = false;
  ASSERT_TRUE(table.LockIndexes());
  table.GetRec(kFirstRecord);
  EXPECT_TRUE(table.Find("K107"));
  EXPECT_EQ(table.FindInTag("NAME", "K107"), table.RecordNumber());
  EXPECT_TRUE(LockedByOther("t.ntx", kClipIndexLock));
  table.UnlockIndexes();
  EXPECT_FALSE(LockedByOther("t.ntx", kClipIndexLock));
  // Under the other protocols a seek takes no lock.
  table.SetLockProtocol(TgsLokProtocol::Default);
  held.clear();
  EXPECT_TRUE(table.Find("K105"));
  EXPECT_EQ(held, (std::vector<bool>{false}));
}

// The reader process: for each key it is sent, a Find in each tag, then "1" or "0" for each and
// the milliseconds the seeks took, back through the answer pipe.
[[noreturn]] void RunReader(const std::string& path, int keys, int answers) {
  int code = 0;
  try {
    GSO_dBHandler table(path, "", false, true);
    table.SetLockProtocol(TgsLokProtocol::ClipLock);
    if (table.OpenIndexList("t.ntx u.cdx", "T") != 0) _exit(2);
    table.ExactMatch = true;
    char key[16];
    while (read(keys, key, sizeof key) == static_cast<ssize_t>(sizeof key)) {
      const auto start = std::chrono::steady_clock::now();
      std::string answer;
      for (const char* tag : {"T", "NAME"}) {
        table.SetMasterTag(tag, false);
        answer += table.Find(key) && table.GetText("NAME").starts_with(key) ? '1' : '0';
      }
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      answer += " " + std::to_string(waited);
      answer.resize(16, ' ');
      if (write(answers, answer.data(), 16) != 16) break;
    }
  } catch (...) {
    code = 3;
  }
  _exit(code);
}

TEST_F(IndexSharingTest, ASecondProcessFindsEachKeyAfterItsWriteAndWaitsForTheIndexLock) {
  int key_pipe[2], answer_pipe[2];
  ASSERT_EQ(pipe(key_pipe), 0);
  ASSERT_EQ(pipe(answer_pipe), 0);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    close(key_pipe[1]);
    close(answer_pipe[0]);
    RunReader(InDir(dir_, "t.dbf"), key_pipe[0], answer_pipe[1]);
  }
  close(key_pipe[0]);
  close(answer_pipe[1]);
  const auto ask = [&](const std::string& key) {
    char out[16] = {};
    key.copy(out, sizeof out);
    EXPECT_EQ(write(key_pipe[1], out, sizeof out), static_cast<ssize_t>(sizeof out));
    char answer[17] = {};
    EXPECT_EQ(read(answer_pipe[0], answer, 16), 16);
    return std::string(answer);
  };
  {
    GSO_dBHandler writer(InDir(dir_, "t.dbf"), "", true, true);
    writer.SetLockProtocol(TgsLokProtocol::ClipLock);
    ASSERT_EQ(writer.OpenIndexList("t.ntx u.cdx", "T"), 0);
    for (int i = 0; i < 40; ++i) {
      const std::string key = "N" + std::to_string(1000 + i * 37 % 40);
      writer.BlankRecord();
      writer.SetText("NAME", key);
      writer.Append();
      EXPECT_TRUE(ask(key).starts_with("11 ")) << key;
      // A key changed in place is found under its new value.
      writer.GetRec(1 + i % 20);
      writer.SetText("NAME", "M" + std::to_string(i));
      writer.PutRec(writer.RecordNumber());
      EXPECT_TRUE(ask("M" + std::to_string(i)).starts_with("11 ")) << i;
    }
    // While this process holds the index lock the reader's seek waits for it.
    ASSERT_TRUE(writer.LockIndexes());
    std::string answer;
    {
      char out[16] = "N1000";
      EXPECT_EQ(write(key_pipe[1], out, sizeof out), 16);
      usleep(400 * 1000);
      writer.UnlockIndexes();
      char in[17] = {};
      EXPECT_EQ(read(answer_pipe[0], in, 16), 16);
      answer = in;
    }
    EXPECT_TRUE(answer.starts_with("11 ")) << answer;
    EXPECT_GE(std::stoi(answer.substr(3)), 300) << answer;
  }
  close(key_pipe[1]);
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(answer_pipe[0]);
}

}  // namespace
}  // namespace engine
