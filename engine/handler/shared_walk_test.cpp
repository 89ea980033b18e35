// Two processes on one table: a writer rewrites every record and appends new ones, round after
// round, each record under its record lock and each append under the append lock, while a
// walker reads the table through its read cache. Many records straddle a page of the file, where
// an unguarded read can meet a write half done.
// Every record the writer writes names its own number and round in three places (two numbers
// at both ends of the record and a text between), so a torn record shows as a disagreement; a
// stale one shows as a round older than the last round the writer had finished before the
// walker refilled its cache. The walker lets the writer start each round as it starts a pass, so
// that rounds and passes overlap however the two processes are scheduled.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/records.h"
#include "engine/handler/db_handler.h"
#include "testing/handlers.h"
#include "testing/waits.h"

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

// The writer: each round, once the walker lets it start, rewrites every record, then appends;
// tells the walker the round done.
[[noreturn]] void RunWriter(const std::string& path, int done_pipe, int go_pipe) {
  int status = 0;
  try {
    GSO_dBHandler table(path, "", true, true);
    for (int32_t round = 1; round <= kRounds; ++round) {
      char go = 0;
      if (read(go_pipe, &go, 1) != 1) {
        status = 3;  // the walker gave up
        break;
      }
      const int32_t count = table.RecordCount();
      for (int32_t n = 1; n <= count; ++n) {
        table.GetRec(n);
        Fill(table, n, round);
        if (!testing::HoldsWithin(testing::kPatience, [&] { return table.LockRecord(); }, std::chrono::microseconds{100}))
          throw std::runtime_error("the record lock never came free");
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

// The writer process and the walker's ends of its pipes; a writer left running by a failed
// check is stopped and reaped.
struct WriterProcess {
  pid_t pid = -1;
  int done_pipe = -1;  // read end
  int go_pipe = -1;    // write end
  ~WriterProcess() {
    if (go_pipe >= 0) close(go_pipe);
    if (done_pipe >= 0) close(done_pipe);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST(SharedWalkTest, WalkerSeesNoTornOrStaleRecordsAndTheAppendedOnes) {
  TempDir dir;
  const std::string path = InDir(dir, "shared.dbf");
  std::vector<TestRecord> records;
  for (int32_t n = 1; n <= kInitialRecords; ++n) {
    records.push_back({{std::to_string(n), "0", TagOf(n, 0), "0"}});
  }
  testing::WriteTable(path, kFields, records);

  int done_ends[2];
  int go_ends[2];
  ASSERT_EQ(pipe(done_ends), 0);
  ASSERT_EQ(pipe(go_ends), 0);
  WriterProcess writer;
  writer.pid = fork();
  ASSERT_GE(writer.pid, 0);
  if (writer.pid == 0) {
    close(done_ends[0]);
    close(go_ends[1]);
    RunWriter(path, done_ends[1], go_ends[0]);
  }
  close(done_ends[1]);
  close(go_ends[0]);
  writer.done_pipe = done_ends[0];
  writer.go_pipe = go_ends[1];
  const int done_pipe = writer.done_pipe;
  int32_t rounds_let = 0;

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
        FD_SET(done_pipe, &ready);
        timeval none{0, 0};
        if (select(done_pipe + 1, &ready, nullptr, nullptr, &none) <= 0) return;
      }
      const ssize_t got = read(done_pipe, finished, sizeof finished);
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
    if (rounds_let < kRounds) {
      ASSERT_EQ(write(writer.go_pipe, "g", 1), 1);
      ++rounds_let;
    }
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
  ASSERT_EQ(waitpid(writer.pid, &status, 0), writer.pid);
  writer.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(finished_round, kRounds);
  EXPECT_GT(passes, kRounds);
  EXPECT_GT(records_checked, 0);
}

}  // namespace
}  // namespace engine
