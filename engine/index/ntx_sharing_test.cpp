// Two programs on one table and its NTX files, each in its own process: one writes while the
// other seeks and walks, then two write at once. At the end every tag walks like a fresh build.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/expr/table_link.h"
#include "engine/files/disk_file.h"
#include "engine/files/engine_exceptions.h"
#include "engine/index/ntx_index.h"
#include "engine/table/dbf_field.h"
#include "testing/indexed_table.h"
#include "testing/ntx_tree.h"
#include "testing/processes.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::BytesFree;
using testing::IndexedTable;
using testing::InDir;
using testing::LockHelper;
using testing::LockSeen;
using testing::NtxTree;
using testing::TempDir;
using testing::RunInChild;
using testing::TestRecord;
using testing::WaitChild;

struct SharedTag {
  const char* file;
  const char* key;
};
// 2 items a page and 16: splits, borrowing and merges on every level of the first.
const SharedTag kTags[] = {{"long", "NAME + NAME + NAME + NAME"}, {"name", "NAME"}};

// The tag's stored form of a name.
std::string StoredKey(const SharedTag& tag, const std::string& name) {
  if (std::string(tag.key) == "NAME") return name;
  std::string padded = name;
  padded.resize(50, ' ');
  return padded + padded + padded + name;
}

struct Program {
  explicit Program(const TempDir& dir) : table(InDir(dir, "t.dbf"), true) {
    for (const SharedTag& tag : kTags) {
      files.push_back(std::make_unique<GSobjNTXFile>(&table, InDir(dir, std::string(tag.file) + ".ntx"), true, true,
                                                     false, false));
      if (!files.back()->IsOpen()) throw EDavevadError(std::string("cannot open ") + tag.file);
      table.files.push_back(files.back().get());
    }
  }
  IndexedTable table;
  std::vector<std::unique_ptr<GSobjNTXFile>> files;
};

// Appends and key changes of the writer's own records, each name written once. Appended
// records keep their names ("A..."); the names of the others change ("C..."). Each appended
// name goes to `report` after its write (and the unlock) returned.
void Write(const TempDir& dir, int writer, int ops, FILE* report) {
  Program program(dir);
  IndexedTable& table = program.table;
  std::mt19937 rng(static_cast<uint32_t>(writer));
  std::vector<int32_t> changing;
  for (int i = 0; i < ops; ++i) {
    const std::string number = std::to_string(writer) + "-" + std::to_string(i);
    const uint32_t kind = rng() % 10;
    if (changing.empty() || kind < 2) {
      table.BlankRecord();
      table.SetText("NAME", "C" + number);
      table.Append();
      changing.push_back(table.RecordNumber());
    } else if (kind < 6) {
      const int32_t r = changing[rng() % changing.size()];
      table.GetRec(r);
      table.SetText("NAME", "C" + number);
      table.PutRec(r);
    } else {
      table.BlankRecord();
      table.SetText("NAME", "A" + number);
      table.Append();
      if (report != nullptr) {
        std::fprintf(report, "A%s\n", number.c_str());
        std::fflush(report);
      }
    }
    if (report != nullptr) usleep(300);  // gives the reader time to seek between writes
  }
}

std::vector<std::pair<std::string, int32_t>> Walk(GSobjNTXTag& tag) {
  std::vector<std::pair<std::string, int32_t>> out;
  tag.CacheReset(0);
  for (int32_t r = tag.CurrentKey().tag; r != 0; r = tag.KeyMove(-1)) out.emplace_back(tag.CurrentKey().View(), r);
  return out;
}

class NtxSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TestRecord> records;
    for (int i = 0; i < 30; ++i) records.push_back({{"I" + std::to_string(i)}});
    testing::WriteTable(InDir(dir_, "t.dbf"), {{"NAME", 'C', 50}}, records);
    GSO_dBaseFld table(InDir(dir_, "t.dbf"), "", true, false, TableLinkMaker());
    for (const SharedTag& tag : kTags) {
      GSobjNTXFile file(&table, InDir(dir_, std::string(tag.file) + ".ntx"), true, false, true, true);
      ASSERT_TRUE(file.TagAdd(tag.file, tag.key, "", true, false));
    }
  }

  // Every tag walks like a fresh build of it, and no page but the root is empty.
  void ExpectLikeFreshBuilds() {
    GSO_dBaseFld table(InDir(dir_, "t.dbf"), "", true, false, TableLinkMaker());
    for (const SharedTag& tag : kTags) {
      const std::string path = InDir(dir_, std::string(tag.file) + ".ntx");
      GSobjNTXFile kept(&table, path, false, false, false, false);
      GSobjNTXFile fresh(&table, InDir(dir_, "fresh.ntx"), true, false, true, true);
      ASSERT_TRUE(fresh.TagAdd("FRESH", tag.key, "", true, false));
      EXPECT_EQ(Walk(*kept.Tag()), Walk(*fresh.Tag())) << tag.file;
      NtxTree tree(path);
      tree.Visit();
      EXPECT_EQ(tree.empty_pages, 0) << tag.file;
    }
  }

  TempDir dir_;
};

TEST_F(NtxSharing, OneWritesWhileTheOtherSeeksAndWalks) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t writer = RunInChild([&] {
    close(pipe_ends[0]);
    FILE* report = fdopen(pipe_ends[1], "w");
    Write(dir_, 1, 400, report);
    std::fclose(report);
  });
  close(pipe_ends[1]);
  FILE* reports = fdopen(pipe_ends[0], "r");
  auto program = std::make_unique<Program>(dir_);
  Program& reader = *program;
  int seen = 0, found_unlocked = 0;
  char line[64];
  while (std::fgets(line, sizeof line, reports) != nullptr) {
    std::string name(line);
    name.pop_back();
    ++seen;
    for (std::size_t t = 0; t < reader.files.size(); ++t) {
      GSobjNTXFile& file = *reader.files[t];
      GSobjNTXTag& tag = *file.Tag();
      GSobjIndexKeyData key;
      key.SetString(StoredKey(kTags[t], name));
      key.tag = -1;
      const auto seek = [&] { return tag.KeyFind(key) != 0 && tag.CurrentKey().View() == key.View(); };
      // Without the lock a page may be read halfway through the other's write: a miss or an
      // error then, never a crash or a hang. Under the lock the key is there.
      bool found = false;
      try {
        found = seek();
      } catch (const EDavevadError&) {
      }
      if (found) {
        ++found_unlocked;
      } else {
        file.FileLock();
        found = seek();
        file.DiskFile()->Unlock();
      }
      ASSERT_TRUE(found) << name << " in " << kTags[t].file;
      if (seen % 25 == 0) {
        int steps = 0;
        try {
          for (int32_t r = tag.KeyMove(-3); r != 0 && steps < 100000; r = tag.KeyMove(-1)) ++steps;
        } catch (const EDavevadError&) {
        }
        EXPECT_LT(steps, 100000);
      }
    }
  }
  std::fclose(reports);
  EXPECT_EQ(WaitChild(writer), 0);
  EXPECT_GT(seen, 100);
  EXPECT_GT(found_unlocked, 0);
  program.reset();
  ExpectLikeFreshBuilds();
}

// A tag standing on a key (as a master order does) keeps its path across writes; on a shared
// file its changed pages and the header are on disk when the write returns all the same.
TEST_F(NtxSharing, AHeldPathsChangesAreOnDiskWhenTheWriteReturns) {
  Program program(dir_);
  for (int i = 0; i < 40; ++i) {
    for (const auto& file : program.files) file->Tag()->CacheReset(0);
    program.table.BlankRecord();
    program.table.SetText("NAME", "N" + std::to_string(i));
    program.table.Append();
    for (std::size_t t = 0; t < program.files.size(); ++t) {
      NtxTree tree(InDir(dir_, std::string(kTags[t].file) + ".ntx"));
      tree.Visit();
      ASSERT_EQ(tree.records.size(), 31u + static_cast<std::size_t>(i)) << kTags[t].file;
      EXPECT_EQ(tree.I32(0) >> 16, program.files[t]->change_counter) << kTags[t].file;
    }
  }
}

TEST_F(NtxSharing, TwoWritersLoseNoKey) {
  const pid_t first = RunInChild([&] { Write(dir_, 1, 300, nullptr); });
  const pid_t second = RunInChild([&] { Write(dir_, 2, 300, nullptr); });
  EXPECT_EQ(WaitChild(first), 0);
  EXPECT_EQ(WaitChild(second), 0);
  ExpectLikeFreshBuilds();
  GSO_dBaseFld table(InDir(dir_, "t.dbf"), "", true, false, TableLinkMaker());
  GSobjNTXFile file(&table, InDir(dir_, "name.ntx"), false, false, false, false);
  int writers_keys = 0;
  for (const auto& [key, record] : Walk(*file.Tag())) writers_keys += key[0] == 'A';
  EXPECT_GT(writers_keys, 100);
}

// In a holder: the engine's index lock under `protocol`, held until the process ends.
void HoldIndexLock(const std::string& path, TgsLokProtocol protocol) {
  static GSO_dBaseFld* table = nullptr;
  static GSobjNTXFile* file = nullptr;
  table = new GSO_dBaseFld(path.substr(0, path.rfind('/') + 1) + "t.dbf", "", true, true, TableLinkMaker());
  file = new GSobjNTXFile(table, path, true, true, false, false);
  file->SetLockProtocol(protocol);
  file->FileLock();
}

struct LockCase {
  TgsLokProtocol protocol;
  off_t offset;
  off_t length;
};

// The region each protocol takes, seen by another program, and nothing beside it.
TEST_F(NtxSharing, EachProtocolsLockIsSeenByAnotherProgram) {
  const std::string path = InDir(dir_, "name.ntx");
  const LockCase cases[] = {{TgsLokProtocol::Default, 0x7FFFFFFD, 2},
                            {TgsLokProtocol::FoxLock, 0x7FFFFFFD, 2},
                            {TgsLokProtocol::DB4Lock, 0xEFFFFFFE, 2},
                            {TgsLokProtocol::ClipLock, 1000000000, 1}};
  for (const LockCase& c : cases) {
    const int protocol = static_cast<int>(c.protocol);
    LockHelper holder([&] { HoldIndexLock(path, c.protocol); });
    const struct flock seen = LockSeen(path, 0, 0);
    EXPECT_EQ(seen.l_type, F_WRLCK) << protocol;
    EXPECT_EQ(seen.l_start, c.offset) << protocol;
    EXPECT_EQ(seen.l_len, c.length) << protocol;
    EXPECT_TRUE(BytesFree(path, 0, c.offset)) << protocol;
    EXPECT_TRUE(BytesFree(path, c.offset + c.length, 0)) << protocol;
    EXPECT_EQ(holder.Release(), 0);
    EXPECT_TRUE(BytesFree(path, 0, 0)) << protocol;
  }
}

// A write kept out by another program's lock retries for about five seconds, then raises the
// engine's lock error naming the file; nothing is written and no lock stays behind. Byte
// 0x7FFFFFFE, which other programs' compound indexes lock, keeps a Default write out too.
TEST_F(NtxSharing, AWriteKeptOutGivesUpWithTheLockError) {
  const std::string path = InDir(dir_, "name.ntx");
  struct Case {
    const char* what;
    TgsLokProtocol protocol;
    std::function<void()> take;
  };
  const Case cases[] = {
      {"byte 0x7FFFFFFE", TgsLokProtocol::Default,
       [&] {
         const int fd = open(path.c_str(), O_RDWR);
         struct flock lock = {};
         lock.l_type = F_WRLCK;
         lock.l_whence = SEEK_SET;
         lock.l_start = 0x7FFFFFFE;
         lock.l_len = 1;
         if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) throw std::runtime_error("lock");
       }},
      {"ClipLock", TgsLokProtocol::ClipLock, [&] { HoldIndexLock(path, TgsLokProtocol::ClipLock); }},
  };
  for (const Case& c : cases) {
    Program program(dir_);
    for (const auto& file : program.files) file->SetLockProtocol(c.protocol);
    const std::string before = testing::ReadFile(InDir(dir_, "t.dbf")) + testing::ReadFile(InDir(dir_, "long.ntx")) +
                               testing::ReadFile(path);
    LockHelper holder(c.take);
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    try {
      program.table.BlankRecord();
      program.table.SetText("NAME", "KEPT OUT");
      program.table.Append();
    } catch (const EDavevadError& e) {
      message = e.Message();
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(message.rfind("Error 33 in Lock of ", 0), 0u) << c.what << ": " << message;
    EXPECT_NE(message.find("NAME.NTX"), std::string::npos) << c.what << ": " << message;
    EXPECT_GE(waited.count(), 4500) << c.what;
    // long.ntx was locked first: it is free again while the holder still keeps name.ntx.
    EXPECT_TRUE(BytesFree(InDir(dir_, "long.ntx"), 0, 0)) << c.what;
    EXPECT_EQ(holder.Release(), 0);
    EXPECT_TRUE(BytesFree(path, 0, 0)) << c.what;
    EXPECT_TRUE(BytesFree(InDir(dir_, "t.dbf"), 0, 0)) << c.what;
    EXPECT_EQ(testing::ReadFile(InDir(dir_, "t.dbf")) + testing::ReadFile(InDir(dir_, "long.ntx")) +
                  testing::ReadFile(path),
              before)
        << c.what;
  }
}

}  // namespace
}  // namespace engine
