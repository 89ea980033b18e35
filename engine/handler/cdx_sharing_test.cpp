// Two programs on one table and its compound index file, each in its own process, writing
// through the table handler: one writes while the other seeks and walks, then two write at once,
// and every tag then walks like a fresh build. The change counter counts the writes of both, a
// program whose pages are older than another's write drops them, and the index lock of each
// protocol keeps the other program out.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/expr/table_link.h"
#include "engine/files/disk_file.h"
#include "engine/files/engine_exceptions.h"
#include "engine/index/cdx_index.h"
#include "testing/handlers.h"
#include "testing/processes.h"
#include "testing/records.h"

namespace engine {
namespace {

using testing::InDir;
using testing::TempDir;
using testing::TestRecord;

struct SharedTag {
  const char* name;
  const char* key;
  bool ascending;
};
// The long key puts 2 entries in a branch and 3 in a leaf: splits on every level.
const SharedTag kTags[] = {{"LONG", "NAME + NAME + NAME + NAME", true}, {"NAME", "NAME", true}, {"DOWN", "NAME", false}};

// The tag's stored form of a name.
std::string StoredKey(const SharedTag& tag, const std::string& name) {
  if (std::string(tag.key) == "NAME") return name;
  std::string padded = name;
  padded.resize(50, ' ');
  return padded + padded + padded + name;
}

uint32_t CounterOnDisk(const std::string& path) {
  const std::string bytes = testing::ReadFile(path);
  uint32_t counter = 0;
  for (std::size_t i = 8; i < 12 && i < bytes.size(); ++i) counter = counter << 8 | static_cast<uint8_t>(bytes[i]);
  return counter;
}

// One program: the shared table through the handler, the index file in its first slot.
struct Program {
  explicit Program(const TempDir& dir, TgsLokProtocol protocol = TgsLokProtocol::Default)
      : table(InDir(dir, "t.dbf"), "", true, true) {
    file = table.OpenIndex<GSobjCDXFile>(InDir(dir, "x.cdx"), true, true, false, false);
    if (!file->IsOpen()) throw EDavevadError("x.cdx does not open");
    file->SetLockProtocol(protocol);
  }
  testing::SlotHandler table;
  GSobjCDXFile* file;
};

// Appends and key changes of the writer's own records, each name written once. Appended records
// keep their names ("A..."); the names of the others change ("C..."). Each appended name goes
// to `report` after its write (and the unlock) returned.
void Write(const TempDir& dir, int writer, int ops, FILE* report) {
  Program program(dir);
  GSO_dBHandler& table = program.table;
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

std::vector<std::pair<std::string, int32_t>> Walk(GSobjIndexTag& tag) {
  std::vector<std::pair<std::string, int32_t>> out;
  tag.CacheReset(0);
  for (int32_t r = tag.CurrentKey().tag; r != 0; r = tag.KeyMove(-1)) out.emplace_back(tag.CurrentKey().View(), r);
  tag.CacheRelease();
  return out;
}

class CdxSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TestRecord> records;
    for (int i = 0; i < 30; ++i) records.push_back({{"I" + std::to_string(i)}});
    testing::WriteTable(InDir(dir_, "t.dbf"), {{"NAME", 'C', 50}}, records);
    GSO_dBaseFld table(InDir(dir_, "t.dbf"), "", true, false, TableLinkMaker());
    GSobjCDXFile file(&table, InDir(dir_, "x.cdx"), true, false, true, true);
    for (const SharedTag& tag : kTags) ASSERT_TRUE(file.TagAdd(tag.name, tag.key, "", tag.ascending, false));
  }

  // Every tag walks like a fresh build of it.
  void ExpectLikeFreshBuilds() {
    GSO_dBaseFld table(InDir(dir_, "t.dbf"), "", true, false, TableLinkMaker());
    GSobjCDXFile kept(&table, InDir(dir_, "x.cdx"), false, false, false, false);
    GSobjCDXFile fresh(&table, InDir(dir_, "fresh.cdx"), true, false, true, true);
    ASSERT_TRUE(kept.IsOpen());
    for (const SharedTag& tag : kTags) {
      ASSERT_TRUE(fresh.TagAdd(tag.name, tag.key, "", tag.ascending, false));
      const auto walked = Walk(*kept.Tag(tag.name));
      EXPECT_EQ(walked, Walk(*fresh.Tag(tag.name))) << tag.name;
      EXPECT_EQ(walked.size(), static_cast<std::size_t>(table.RecordCount())) << tag.name;
    }
  }

  TempDir dir_;
};

TEST_F(CdxSharing, OneWritesWhileTheOtherSeeksAndWalks) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t writer = testing::RunInChild([&] {
    close(pipe_ends[0]);
    FILE* report = fdopen(pipe_ends[1], "w");
    Write(dir_, 1, 400, report);
    std::fclose(report);
  });
  close(pipe_ends[1]);
  FILE* reports = fdopen(pipe_ends[0], "r");
  auto program = std::make_unique<Program>(dir_);
  GSobjCDXFile& file = *program->file;
  int seen = 0, found_unlocked = 0;
  char line[64];
  while (std::fgets(line, sizeof line, reports) != nullptr) {
    std::string name(line);
    name.pop_back();
    ++seen;
    for (const SharedTag& def : kTags) {
      GSobjCDXTag& tag = *file.Tag(def.name);
      GSobjIndexKeyData key;
      key.SetString(StoredKey(def, name));
      key.tag = -1;
      const auto seek = [&] { return tag.KeyFind(key) != 0 && tag.CurrentKey().View() == key.View(); };
      // Without the lock a page may be read halfway through the other's write: a miss or an
      // engine error then, never a crash or a hang. Under the lock the key is there.
      bool found = false;
      try {
        found = seek();
      } catch (const EDavevadError&) {
      }
      if (found) {
        ++found_unlocked;
      } else {
        file.FileLock();
        file.ChangedByOther();
        found = seek();
        file.DiskFile()->Unlock();
      }
      ASSERT_TRUE(found) << name << " in " << def.name;
      if (seen % 25 == 0) {
        // A walk under the lock meets every record once, in key order.
        file.FileLock();
        const auto walked = Walk(tag);
        file.DiskFile()->Unlock();
        EXPECT_GE(walked.size(), 30u + static_cast<std::size_t>(seen)) << def.name;
        for (std::size_t i = 1; i < walked.size(); ++i)
          ASSERT_TRUE(def.ascending ? walked[i - 1].first <= walked[i].first : walked[i - 1].first >= walked[i].first)
              << def.name << " at " << i;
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
  EXPECT_EQ(testing::WaitChild(writer), 0);
  EXPECT_GT(seen, 100);
  EXPECT_GT(found_unlocked, 0);
  program.reset();
  ExpectLikeFreshBuilds();
}

// The counter on disk counts every program's writes; a program that held pages from before
// another's write sees the counter move and lets them go.
TEST_F(CdxSharing, TheCounterCountsEveryProgramsWritesAndAMovedOneDropsThePages) {
  const std::string path = InDir(dir_, "x.cdx");
  Program program(dir_);
  const uint32_t start = CounterOnDisk(path);
  EXPECT_EQ(program.file->change_counter, start);
  GSobjCDXTag& tag = *program.file->Tag("NAME");
  tag.CacheReset(0);
  ASSERT_NE(tag.PathRoot(), nullptr);
  EXPECT_FALSE(program.file->ChangedByOther());
  ASSERT_EQ(testing::WaitChild(testing::RunInChild([&] { Write(dir_, 3, 5, nullptr); })), 0);
  EXPECT_EQ(CounterOnDisk(path), start + 5);
  EXPECT_TRUE(program.file->ChangedByOther());
  EXPECT_EQ(tag.PathRoot(), nullptr) << "the held pages are let go";
  EXPECT_EQ(program.file->change_counter, start + 5);
  EXPECT_FALSE(program.file->ChangedByOther());
  // Writes of this program after the other's go on from its count.
  ASSERT_EQ(testing::WaitChild(testing::RunInChild([&] { Write(dir_, 4, 5, nullptr); })), 0);
  program.table.BlankRecord();
  program.table.SetText("NAME", "AFTER");
  program.table.Append();
  EXPECT_EQ(CounterOnDisk(path), start + 11);
  EXPECT_EQ(program.file->change_counter, start + 11);
}

// Other writers may split a root into a new page and name it in the tag's header: a seek on a
// shared file starts from the root the header names now.
TEST_F(CdxSharing, ARootMovedByAnotherProgramIsFollowed) {
  Program program(dir_);
  GSobjCDXTag& tag = *program.file->Tag("NAME");
  GSobjIndexKeyData key;
  key.SetString("I5");
  key.tag = -1;
  ASSERT_EQ(tag.KeyFind(key), 6);
  tag.CacheRelease();
  // The other program: the root leaf copied to a new page at the end, the header pointed at it,
  // and the old page emptied.
  const std::string path = InDir(dir_, "x.cdx");
  std::string bytes = testing::ReadFile(path);
  const std::size_t header = static_cast<std::size_t>(tag.header_address);
  const std::size_t old_root = static_cast<std::size_t>(tag.root_address);
  ASSERT_EQ(static_cast<uint8_t>(bytes[old_root]), 3u) << "a root leaf";
  const std::size_t new_root = bytes.size();
  bytes += bytes.substr(old_root, 512);
  for (int i = 0; i < 4; ++i) bytes[header + static_cast<std::size_t>(i)] = static_cast<char>(new_root >> (8 * i));
  bytes[old_root + 2] = bytes[old_root + 3] = 0;
  bytes[old_root + 12] = static_cast<char>(488 & 0xFF);
  bytes[old_root + 13] = static_cast<char>(488 >> 8);
  testing::WriteFile(path, bytes);
  EXPECT_EQ(tag.KeyFind(key), 6);
  EXPECT_EQ(tag.root_address, static_cast<int32_t>(new_root));
  EXPECT_EQ(Walk(tag).size(), 30u);
}

TEST_F(CdxSharing, TwoWritersLoseNoKey) {
  const uint32_t start = CounterOnDisk(InDir(dir_, "x.cdx"));
  const pid_t first = testing::RunInChild([&] { Write(dir_, 1, 300, nullptr); });
  const pid_t second = testing::RunInChild([&] { Write(dir_, 2, 300, nullptr); });
  EXPECT_EQ(testing::WaitChild(first), 0);
  EXPECT_EQ(testing::WaitChild(second), 0);
  EXPECT_EQ(CounterOnDisk(InDir(dir_, "x.cdx")), start + 600);
  ExpectLikeFreshBuilds();
}

// In a helper: the engine's index lock under `protocol`, held until the process ends.
void HoldIndexLock(const TempDir& dir, TgsLokProtocol protocol) {
  static Program* program = nullptr;
  program = new Program(dir, protocol);
  program->file->FileLock();
}

// The bytes each protocol locks, seen by another program, and nothing beside them.
TEST_F(CdxSharing, EachProtocolsLockIsSeenByAnotherProgram) {
  const std::string path = InDir(dir_, "x.cdx");
  struct LockCase {
    TgsLokProtocol protocol;
    off_t offset, length;
  };
  const LockCase cases[] = {{TgsLokProtocol::Default, 0x7FFFFFFD, 2},
                            {TgsLokProtocol::FoxLock, 0x7FFFFFFD, 2},
                            {TgsLokProtocol::DB4Lock, 0xEFFFFFFE, 2},
                            {TgsLokProtocol::ClipLock, 1000000000, 1}};
  for (const LockCase& c : cases) {
    const int protocol = static_cast<int>(c.protocol);
    testing::LockHelper helper([&] { HoldIndexLock(dir_, c.protocol); });
    const struct flock seen = testing::LockSeen(path, 0, 0);
    EXPECT_EQ(seen.l_type, F_WRLCK) << protocol;
    EXPECT_EQ(seen.l_start, c.offset) << protocol;
    EXPECT_EQ(seen.l_len, c.length) << protocol;
    EXPECT_TRUE(testing::BytesFree(path, 0, c.offset)) << protocol;
    EXPECT_TRUE(testing::BytesFree(path, c.offset + c.length, 0)) << protocol;
    EXPECT_EQ(helper.Release(), 0);
    EXPECT_TRUE(testing::BytesFree(path, 0, 0)) << protocol;
  }
}

// Byte 0x7FFFFFFE, which other programs lock in a compound index, keeps a Default write out: it
// retries for about five seconds, then raises the lock error naming the file; nothing is
// written and no lock stays behind.
TEST_F(CdxSharing, AHelperHoldingTheOtherProgramsByteKeepsTheWriteOut) {
  const std::string path = InDir(dir_, "x.cdx");
  Program program(dir_);
  const std::string before = testing::ReadFile(InDir(dir_, "t.dbf")) + testing::ReadFile(path);
  testing::LockHelper helper([&] { testing::HoldBytes(path, 0x7FFFFFFE, 1); });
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
  EXPECT_EQ(message.rfind("Error 33 in Lock of ", 0), 0u) << message;
  EXPECT_NE(message.find("X.CDX"), std::string::npos) << message;
  EXPECT_GE(waited.count(), 4500);
  EXPECT_EQ(helper.Release(), 0);
  EXPECT_TRUE(testing::BytesFree(path, 0, 0));
  EXPECT_TRUE(testing::BytesFree(InDir(dir_, "t.dbf"), 0, 0));
  EXPECT_EQ(testing::ReadFile(InDir(dir_, "t.dbf")) + testing::ReadFile(path), before);
}

}  // namespace
}  // namespace engine
