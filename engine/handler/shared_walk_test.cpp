// Two processes on one table: a writer rewrites every record and appends new ones, round after
// round, each record under its record lock and each append under the append lock, while a
// walker reads the table through its read cache. Many records straddle a page of the file, where
// an unguarded read can meet a write half done.
// Every record the writer writes names its own number and round in three places (two numbers
// at both ends of the record and a text between), so a torn record shows as a disagreement; a
// stale one shows as a round older than the last round the writer had finished before the
// walker refilled its cache.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/expr/test_records.h"
#include "engine/handler/db_handler.h"
#include "engine/handler/handler_test_util.h"

namespace engine {
namespace {

using testing::InDir;
using testing::TempDir;
using testing::FieldSpec;
using testing::TestRecord;

constexpr int32_t kInitialRecords = 300;
constexpr int32_t kRounds = 25;
constexpr int32_t kAppendsPerRound = 40;

const std::vector<FieldSpec> kFields = {
    {"ID", 'N', 9}, {"ROUND", 'N', 9}, {"TAG", 'C', 100}, {"ROUND2", 'N', 9}};

std::string TagOf(int32_t id, int32_t round) {
  return "R" + std::to_string(id) + "V" + std::to_string(round) + std::string(60, '#');
}

void Fill(GSO_dBHandler& table, int32_t id, int32_t round) {
  table.SetNumber("ID", id);
  table.SetNumber("ROUND", round);
  table.SetText("TAG", TagOf(id, round));
  table.SetNumber("ROUND2", round);
}

// The writer: each round rewrites every record, then appends; tells the walker the round done.
[[noreturn]] void RunWriter(const std::string& path, int done_pipe) {
  int status = 0;
  try {
    GSO_dBHandler table(path, "", true, true);
    for (int32_t round = 1; round <= kRounds; ++round) {
      const int32_t count = table.RecordCount();
      for (int32_t n = 1; n <= count; ++n) {
        table.GetRec(n);
        Fill(table, n, round);
        while (!table.LockRecord()) usleep(100);
        table.PutRec(n);
        table.Unlock();
      }
      for (int32_t i = 0; i < kAppendsPerRound; ++i) {
        Fill(table, table.RecordCount() + 1, round);
        table.Append();
      }
      const int32_t finished[2] = {round, table.RecordCount()};
      if (write(done_pipe, finished, sizeof finished) != sizeof finished) status = 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writer: %s\n", e.what());
    status = 1;
  }
  close(done_pipe);
  _exit(status);
}

TEST(SharedWalkTest, WalkerSeesNoTornOrStaleRecordsAndTheAppendedOnes) {
  TempDir dir;
  const std::string path = InDir(dir, "shared.dbf");
  std::vector<TestRecord> records;
  for (int32_t n = 1; n <= kInitialRecords; ++n) {
    records.push_back({{std::to_string(n), "0", TagOf(n, 0), "0"}});
  }
  testing::WriteTable(path, kFields, records);

  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(pipe_ends[0]);
    RunWriter(path, pipe_ends[1]);
  }
  close(pipe_ends[1]);

  GSO_dBHandler walker(path, "", false, true);
  walker.SetReadCache(true);
  int32_t finished_round = 0;
  int32_t finished_count = kInitialRecords;
  bool writer_done = false;
  int64_t records_checked = 0;
  int passes = 0;
  const auto take_news = [&](bool wait) {
    int32_t finished[2];
    for (;;) {
      if (!wait) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(pipe_ends[0], &ready);
        timeval none{0, 0};
        if (select(pipe_ends[0] + 1, &ready, nullptr, nullptr, &none) <= 0) return;
      }
      const ssize_t got = read(pipe_ends[0], finished, sizeof finished);
      if (got == 0) {
        writer_done = true;
        return;
      }
      if (got != static_cast<ssize_t>(sizeof finished)) return;
      finished_round = finished[0];
      finished_count = finished[1];
      if (!wait) continue;
      return;
    }
  };

  while (!writer_done || passes == 0) {
    take_news(false);
    const int32_t round_before = finished_round;
    const int32_t count_before = finished_count;
    const bool last_pass = writer_done;
    // A new block is read for every pass: what the writer finished before now must show.
    walker.SetReadCache(false);
    walker.SetReadCache(true);
    int32_t seen = 0;
    for (walker.GetRec(kFirstRecord); !walker.AtEOF; walker.GetRec(kNextRecord)) {
      ++seen;
      const int32_t n = walker.RecordNumber();
      const int32_t id = static_cast<int32_t>(walker.GetNumber("ID"));
      const int32_t round = static_cast<int32_t>(walker.GetNumber("ROUND"));
      ASSERT_EQ(id, n) << "torn record " << n;
      ASSERT_EQ(static_cast<int32_t>(walker.GetNumber("ROUND2")), round) << "torn record " << n;
      ASSERT_EQ(walker.GetText("TAG").substr(0, TagOf(id, round).size()), TagOf(id, round)) << "torn record " << n;
      if (n <= count_before) {
        ASSERT_GE(round, round_before) << "stale record " << n;
      }
      ++records_checked;
    }
    ASSERT_GE(seen, count_before) << "appended records missing";
    ++passes;
    if (last_pass) {
      ASSERT_EQ(seen, kInitialRecords + kRounds * kAppendsPerRound);
      break;
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(pipe_ends[0]);
  EXPECT_EQ(finished_round, kRounds);
  EXPECT_GT(passes, 1);
  EXPECT_GT(records_checked, 0);
}

}  // namespace
}  // namespace engine
