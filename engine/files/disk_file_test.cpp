/*
 * Exercises `GSO_DiskFile` against real files in a temporary folder that is made for each test and
 * removed after it. Failures are checked in two ways: under the default error procedure the raised
 * message is caught and compared as text, while tests that install a returning procedure collect
 * the code and subcode pairs and look at the results and `LastError`. Locks are tried between two
 * objects on one file and once against a child process. The error procedure and the file registry
 * belong to the whole process, so state left in either would reach the next test.
 */
#include "engine/files/disk_file.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/files/engine_error.h"
#include "engine/files/engine_exceptions.h"
#include "engine/files/file_coll.h"
#include "platform/os/child_process.h"
#include "platform/os/last_error.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using engine::GSO_DiskFile;

// Turns a raised `EDavevadError` into its message, so a test compares one string whether the step
// failed or not. Other exception types pass through, so the overflow case needs `EXPECT_THROW`.
std::string RaisedBy(const std::function<void()>& step) {
  try {
    step();
  } catch (const engine::EDavevadError& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

class DiskFileTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test builds its paths on an empty
  // folder name.
  void SetUp() override {
    dir_ = engine::testing::MakeTempFolder("kv_disk_file");
    ASSERT_FALSE(dir_.empty());
  }
  // The file objects are locals of the test bodies and are gone by now. The error procedure is
  // global: without the reset, a test's own lambda would stay installed for the next test.
  void TearDown() override {
    engine::SetEngineErrorProc(nullptr);
    fs::remove_all(dir_);
  }
  std::string Make(const std::string& name, const std::string& content) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the test opens the file. An existing file of that name is emptied first.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
    return dir_ + "/" + name;
  }
  std::string Upper(const std::string& name) {
    std::string text = dir_ + "/" + name;
    // The folder part is raised too, because `FileName` holds the full name in upper case. The
    // cast keeps `toupper` from receiving a negative value, which is undefined.
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
  }
  std::string dir_;
};

TEST_F(DiskFileTest, MissingFileIsReportedWhenOpened) {
  GSO_DiskFile file(dir_ + "/none.dbf", true, true);
  EXPECT_FALSE(file.Exists());
  EXPECT_TRUE(file.Closed());
  EXPECT_EQ(RaisedBy([&] { file.Open(); }), Upper("none.dbf") + " - File not found");
  EXPECT_TRUE(file.Closed());
  EXPECT_EQ(file.LastError(), 2);
  // The registry may not exist yet when no file has been opened, so null is accepted before the
  // index is asked for.
  EXPECT_TRUE(engine::FileRegistry() == nullptr || engine::FileRegistry()->IndexOf(&file) < 0);
}

TEST_F(DiskFileTest, NamesAreFullAndUpperCase) {
  const fs::path saved = fs::current_path();
  // The current folder belongs to the process, so it is put back as soon as the relative name has
  // been checked.
  fs::current_path(dir_);
  GSO_DiskFile relative("sub\\base.dbf", false, true);
  EXPECT_EQ(relative.FileName(), Upper("SUB/BASE.DBF"));
  EXPECT_EQ(relative.SpelledName(), dir_ + "/sub/base.dbf");
  fs::current_path(saved);
  // The name has 1 + 300 = 301 characters; the cut to 255 leaves the slash and 254 letters.
  const std::string long_name = "/" + std::string(300, 'a');
  GSO_DiskFile cut(long_name, false, true);
  EXPECT_EQ(cut.FileName(), "/" + std::string(254, 'A'));
  EXPECT_EQ(cut.SpelledName(), long_name);  // the OS gets the whole name
}

TEST_F(DiskFileTest, OpensAnExistingFileIgnoringCase) {
  Make("base.dbf", "abc");
  GSO_DiskFile file(dir_ + "/BASE.DBF", false, true);
  EXPECT_TRUE(file.Exists());
  file.Open();
  EXPECT_FALSE(file.Closed());
  char buffer[3];
  EXPECT_EQ(file.Read(0, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // Index 0 holds because this is the one file open in the process. After the close the registry
  // itself still exists and answers -1.
  EXPECT_EQ(engine::FileRegistry()->IndexOf(&file), 0);
  file.Close();
  EXPECT_EQ(engine::FileRegistry()->IndexOf(&file), -1);
}

TEST_F(DiskFileTest, ReadPastTheEndLeavesShortReadError) {
  Make("t.dat", "0123456789");
  GSO_DiskFile file(dir_ + "/t.dat", true, true);
  file.Open();
  char buffer[8];
  // Ten bytes less the offset 6 leave 4 of the 8 asked for, and the position ends at 6 + 4 = 10.
  EXPECT_EQ(file.Read(6, buffer, 8), 4);
  EXPECT_EQ(file.LastError(), engine::kErrorShortRead);
  EXPECT_EQ(os::LastError(), engine::kErrorShortRead);
  EXPECT_EQ(file.Position(), 10);
  // A read that starts past the end is also a short read: it gives 0 with 221, while -1 stands for
  // a failed read.
  EXPECT_EQ(file.Read(50, buffer, 8), 0);
  EXPECT_EQ(file.LastError(), engine::kErrorShortRead);
  EXPECT_EQ(file.Read(0, buffer, 8), 8);
  EXPECT_EQ(file.LastError(), 0);
  EXPECT_EQ(file.Position(), 8);
}

TEST_F(DiskFileTest, WritesAndFlushes) {
  Make("t.dat", "");
  GSO_DiskFile file(dir_ + "/t.dat", true, false);
  file.Open();
  // Writing 3 bytes at offset 4 of an empty file puts both the position and the size at 4 + 3 = 7.
  // Asking for the size must leave the position where it was.
  file.Write(4, "xyz", 3);
  EXPECT_TRUE(file.Written());
  EXPECT_EQ(file.Position(), 7);
  EXPECT_EQ(file.FileSize(), 7);
  EXPECT_EQ(file.Position(), 7);
  file.Flush();
  EXPECT_FALSE(file.Written());
  file.Truncate(5);  // not shared: exclusive by its share mode
  EXPECT_EQ(file.FileSize(), 5);
}

TEST_F(DiskFileTest, BadRequestsAreEngineErrors) {
  Make("t.dat", "0123");
  GSO_DiskFile file(dir_ + "/t.dat", false, true);
  file.Open();
  char buffer[4];
  const std::string name = Upper("t.dat");
  // Codes 131 and 87 have no row in the error list, so the message shows the number and subcode.
  // Code 5 has a row, and its text replaces both.
  EXPECT_EQ(RaisedBy([&] { file.Read(-1, buffer, 1); }), "Davevad Error 131, SubCode 1101.\r " + name + ">1101");
  EXPECT_EQ(RaisedBy([&] { file.Read(0, buffer, -5); }), "Davevad Error 87, SubCode 1101.\r " + name + ">1101");
  EXPECT_EQ(RaisedBy([&] { file.Write(0, "x", 1); }), name + " - File access denied");
  EXPECT_EQ(RaisedBy([&] { file.Truncate(0); }), name + " - File access denied");
  // 0x7FFFFFFF + 2 does not fit in `int32_t`; the overflow comes as its own exception type and not
  // as an engine error.
  EXPECT_THROW(file.Read(0x7FFFFFFF, buffer, 2), rtl::EIntOverflow);
  file.Close();
  EXPECT_EQ(RaisedBy([&] { file.Read(0, buffer, 1); }), name + " - File access denied");
  EXPECT_EQ(RaisedBy([&] { file.FileSize(); }), name + " - File access denied");
  EXPECT_EQ(fs::file_size(dir_ + "/t.dat"), 4u);
}

TEST_F(DiskFileTest, ReturningErrorProcedureLeavesFailureResults) {
  // A lambda converts to the plain function pointer of the error procedure when it captures
  // nothing, so the list it fills is static. Clearing it matters when the test is repeated in one
  // process.
  static std::vector<std::pair<int32_t, int32_t>> reports;
  reports.clear();
  engine::SetEngineErrorProc([](int32_t code, int32_t subcode, const std::string&) {
    reports.emplace_back(code, subcode);
  });
  GSO_DiskFile missing(dir_ + "/none.dat", true, true);
  missing.Open();
  EXPECT_TRUE(missing.Closed());
  EXPECT_EQ(missing.LastError(), 2);
  char buffer[1];
  EXPECT_EQ(missing.Read(0, buffer, 1), -1);
  EXPECT_EQ(missing.BytesMoved(), -1);
  EXPECT_EQ(missing.FileSize(), -1);
  // The open fails with 2; the read and the size request then meet a closed file and report 5,
  // each with its own subcode.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{2, 1107}, {5, 1101}, {5, 1105}};
  EXPECT_EQ(reports, expected);
}

TEST_F(DiskFileTest, ExclusiveOpenKeepsOthersOut) {
  Make("t.dbf", "x");
  GSO_DiskFile exclusive(dir_ + "/t.dbf", true, false);
  exclusive.Open();
  GSO_DiskFile other(dir_ + "/t.dbf", false, true);
  EXPECT_EQ(RaisedBy([&] { other.Open(); }), Upper("t.dbf") + " - File access denied");
  // Codes 5 and 32 share one text, so `LastError` is what tells a sharing conflict from other
  // denied access.
  EXPECT_EQ(other.LastError(), 32);
  GSO_DiskFile creator(dir_ + "/t.dbf", true, true);
  EXPECT_EQ(RaisedBy([&] { creator.CreateFile(); }), Upper("t.dbf") + " - File access denied");
  // The refused create must fail before it empties the file: the one byte is still there.
  EXPECT_EQ(fs::file_size(dir_ + "/t.dbf"), 1u);
}

TEST_F(DiskFileTest, CreateFileEmptiesAndOpensInItsOwnMode) {
  Make("t.dbf", "old content");
  GSO_DiskFile file(dir_ + "/t.dbf", true, true);
  file.CreateFile();
  EXPECT_FALSE(file.Closed());
  EXPECT_EQ(file.FileSize(), 0);
  GSO_DiskFile second(dir_ + "/t.dbf", false, true);  // shared mode: others may open
  second.Open();
  EXPECT_FALSE(second.Closed());
}

TEST_F(DiskFileTest, NestedLockTakesOneRegionAndCounts) {
  Make("t.dbf", "x");
  GSO_DiskFile a(dir_ + "/t.dbf", true, true), b(dir_ + "/t.dbf", true, true);
  a.Open();
  b.Open();
  ASSERT_TRUE(a.LockRegion(1000, 1));
  ASSERT_TRUE(a.LockRegion(1000, 1));
  EXPECT_EQ(a.LockCount(), 2);
  // Two objects in one process exclude each other, although both belong to the same program.
  EXPECT_FALSE(b.LockRegion(1000, 1));
  EXPECT_EQ(b.LastError(), 33);
  // Another region while one is held: refused without asking the OS.
  EXPECT_FALSE(a.LockRegion(2000, 1));
  EXPECT_EQ(a.LastError(), 33);
  // Asked through `b`, a lock left by the refused request of `a` would show up as held by another.
  EXPECT_FALSE(b.Handle().FindLock(2000, 1).found);
  EXPECT_TRUE(a.Unlock());
  // The first `Unlock` took the count from 2 to 1, so the OS lock still stands; the second one
  // frees it.
  EXPECT_FALSE(b.LockRegion(1000, 1));
  EXPECT_TRUE(a.Unlock());
  EXPECT_EQ(a.LockCount(), 0);
  EXPECT_TRUE(a.Unlock());  // nothing held: nothing happens
  EXPECT_EQ(a.LockCount(), 0);
  EXPECT_TRUE(b.LockRegion(1000, 1));
}

TEST_F(DiskFileTest, CloseReleasesANestedLock) {
  Make("t.dbf", "x");
  GSO_DiskFile a(dir_ + "/t.dbf", true, true), b(dir_ + "/t.dbf", true, true);
  a.Open();
  b.Open();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(a.LockRegion(5, 2));
  EXPECT_TRUE(a.Close());
  EXPECT_TRUE(b.LockRegion(5, 2));
}

TEST_F(DiskFileTest, UnsharedFileLocksOnlyCount) {
  Make("t.dbf", "x");
  GSO_DiskFile file(dir_ + "/t.dbf", true, false);
  file.Open();
  EXPECT_TRUE(file.HasExclusiveAccess());
  EXPECT_TRUE(file.LockRegion(1, 1));
  EXPECT_TRUE(file.LockRegion(9, 9));  // no single-region rule without sharing
  EXPECT_EQ(file.LockCount(), 2);
  EXPECT_TRUE(file.LockWholeFile());
  // `LockWholeFile` answers true for an unshared file without counting, so the two levels from
  // `LockRegion` remain.
  EXPECT_EQ(file.LockCount(), 2);
  EXPECT_FALSE(file.Handle().FindLock(0, 100).found);
}

TEST_F(DiskFileTest, LockValuesAreWidenedWithTheirSign) {
  Make("t.dbf", "x");
  GSO_DiskFile a(dir_ + "/t.dbf", true, true), b(dir_ + "/t.dbf", true, true);
  a.Open();
  b.Open();
  // 0xEFFFFFFF - 2 is 0xEFFFFFFD, negative as `int32_t`, so widening to 64 bits fills the upper
  // half with ones. The OS lock is found at 0xEFFFFFFD, without those upper bits.
  ASSERT_TRUE(a.LockRegion(static_cast<int32_t>(0xEFFFFFFFu - 2), 1));
  EXPECT_EQ(uint64_t(a.LockOffset()), 0xFFFFFFFFEFFFFFFDull);
  const os::File::LockHolder held = b.Handle().FindLock(0, 0x7FFFFFFFFFFFFFFFull);
  EXPECT_TRUE(held.found);
  EXPECT_EQ(held.offset, 0xEFFFFFFDll);
  EXPECT_EQ(held.length, 1);
}

TEST_F(DiskFileTest, LockHeldByAnotherProcessFailsAtOnce) {
  const std::string path = Make("t.dbf", "x");
  // The two sides take turns: the child locks and signals, the parent tries and signals, the child
  // unlocks and signals, the parent tries again. Each `Receive` holds its side until the other has
  // finished its step.
  os::ChildProcess child([&](os::ChildProcess& self) {
    GSO_DiskFile file(path, true, true);
    file.Open();
    if (!file.LockRegion(0x7FFFFFFE, 1)) return 1;
    self.Send();
    self.Receive();
    file.Unlock();
    self.Send();
    // Waiting here keeps the child alive while the parent locks, so it is `Unlock` that freed the
    // region and not the end of the process.
    self.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'y');
  GSO_DiskFile file(path, true, true);
  file.Open();
  EXPECT_FALSE(file.LockRegion(0x7FFFFFFE, 1));
  EXPECT_EQ(file.LastError(), 33);
  EXPECT_EQ(file.LockCount(), 0);
  EXPECT_TRUE(file.LockRegion(0x7FFFFFFD, 1));  // a neighbouring byte is free
  EXPECT_TRUE(file.Unlock());
  child.Send();
  ASSERT_EQ(child.Receive(), 'y');
  EXPECT_TRUE(file.LockRegion(0x7FFFFFFE, 1));
  child.Send();
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(DiskFileTest, RenameOntoAnExistingNameKeepsTheOldName) {
  Make("a.dbf", "aaa");
  Make("b.dbf", "bbb");
  GSO_DiskFile file(dir_ + "/a.dbf", true, true);
  file.Open();
  ASSERT_TRUE(file.LockRegion(3, 1));
  // `Rename` closes the file before it tries the new name, so even a refused rename costs the
  // caller its lock; the reopen does not take it back.
  EXPECT_EQ(RaisedBy([&] { file.Rename(dir_ + "/b.dbf"); }), Upper("a.dbf") + " - File already exists");
  EXPECT_EQ(file.LastError(), 183);
  EXPECT_FALSE(file.Closed());
  EXPECT_EQ(file.FileName(), Upper("a.dbf"));
  EXPECT_EQ(file.LockCount(), 0);  // the close released the lock
  char buffer[3];
  EXPECT_EQ(file.Read(0, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "aaa");

  EXPECT_TRUE(file.Rename(dir_ + "/c.dbf"));
  EXPECT_EQ(file.FileName(), Upper("c.dbf"));
  EXPECT_FALSE(file.Closed());
  EXPECT_TRUE(fs::exists(dir_ + "/c.dbf"));
  EXPECT_FALSE(fs::exists(dir_ + "/a.dbf"));
}

// Another program removed the file: the rename fails on the existing target, the reopen under
// the old name fails too, and the rename's error is the one that reaches the caller.
TEST_F(DiskFileTest, AFailedRenameReportsItsOwnErrorWhenTheReopenFailsToo) {
  // `Make` runs in both passes because each one deletes `a.dbf`. The second pass also counts the
  // reports, which a raised exception cannot show.
  for (bool raising : {true, false}) {
    SCOPED_TRACE(raising);
    static std::vector<std::pair<int32_t, int32_t>> reports;
    reports.clear();
    if (!raising) {
      engine::SetEngineErrorProc([](int32_t code, int32_t subcode, const std::string&) {
        reports.emplace_back(code, subcode);
      });
    }
    Make("a.dbf", "aaa");
    Make("b.dbf", "bbb");
    GSO_DiskFile file(dir_ + "/a.dbf", true, true);
    file.Open();
    fs::remove(dir_ + "/a.dbf");
    if (raising) {
      EXPECT_EQ(RaisedBy([&] { file.Rename(dir_ + "/b.dbf"); }), Upper("a.dbf") + " - File already exists");
    } else {
      EXPECT_FALSE(file.Rename(dir_ + "/b.dbf"));
      // Exactly one report: the failed reopen adds none of its own and does not replace 183 in
      // `LastError`.
      EXPECT_EQ(reports, (std::vector<std::pair<int32_t, int32_t>>{{183, 1106}}));
    }
    EXPECT_EQ(file.LastError(), 183);
    EXPECT_TRUE(file.Closed());
    EXPECT_EQ(file.FileName(), Upper("a.dbf"));
    engine::SetEngineErrorProc(nullptr);
  }
}

TEST_F(DiskFileTest, TruncateNeedsExclusiveAccess) {
  Make("t.dbf", "0123456789");
  GSO_DiskFile file(dir_ + "/t.dbf", true, true);
  file.Open();
  EXPECT_FALSE(file.HasExclusiveAccess());
  EXPECT_EQ(RaisedBy([&] { file.Truncate(4); }), Upper("t.dbf") + " - File access denied");
  EXPECT_EQ(file.LastError(), 5);
  EXPECT_EQ(file.FileSize(), 10);
  ASSERT_TRUE(file.LockRegion(0, 100));  // a lock, but not the whole-file region
  EXPECT_FALSE(file.HasExclusiveAccess());
  // The region must be let go first, since a request for a different one would fail with 33 while
  // it is held.
  file.Unlock();
  ASSERT_TRUE(file.LockWholeFile());
  EXPECT_TRUE(file.HasExclusiveAccess());
  file.Truncate(4);
  EXPECT_EQ(file.FileSize(), 4);
  // The whole-file lock is still held, so access is granted and the negative size itself is what
  // fails, with 131.
  EXPECT_EQ(RaisedBy([&] { file.Truncate(-1); }), "Davevad Error 131, SubCode 1109.\r " + Upper("t.dbf") + ">1109");
  GSO_DiskFile reader(dir_ + "/t.dbf", false, false);
  EXPECT_EQ(RaisedBy([&] { reader.Truncate(0); }), Upper("t.dbf") + " - File access denied");
}

// The subcode names the failed operation; the default text of a code in the table hides it.
TEST_F(DiskFileTest, FailuresAreReportedWithTheirSubcodes) {
  static std::vector<std::pair<int32_t, int32_t>> reports;
  reports.clear();
  engine::SetEngineErrorProc([](int32_t code, int32_t subcode, const std::string&) {
    reports.emplace_back(code, subcode);
  });
  Make("a.dbf", "0123456789");
  Make("b.dbf", "b");
  GSO_DiskFile file(dir_ + "/a.dbf", true, true);
  file.Open();
  EXPECT_FALSE(file.Rename(dir_ + "/b.dbf"));
  EXPECT_FALSE(file.Closed());
  EXPECT_EQ(file.FileName(), Upper("a.dbf"));
  file.Truncate(2);  // shared, without the whole-file lock
  EXPECT_EQ(file.LastError(), 5);
  EXPECT_EQ(file.FileSize(), 10);
  GSO_DiskFile reader(dir_ + "/b.dbf", false, true);
  reader.Open();
  reader.Write(0, "x", 1);
  // The path leads through a file, so the answer is 3 for the path and not 2 for the file.
  GSO_DiskFile creator(dir_ + "/a.dbf/c.dbf", true, true);  // a file where a folder should be
  creator.CreateFile();
  // One pair for each failing step, in the order of the calls: rename, truncate, write, create.
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {183, 1106}, {5, 1109}, {5, 1102}, {3, 1108}};
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(fs::file_size(dir_ + "/b.dbf"), 1u);
}

TEST_F(DiskFileTest, CloseAllFilesReleasesAndClosesEverything) {
  Make("t.dbf", "x");
  GSO_DiskFile a(dir_ + "/t.dbf", true, true), b(dir_ + "/t.dbf", false, true);
  a.Open();
  b.Open();
  ASSERT_TRUE(a.LockRegion(10, 1));
  ASSERT_TRUE(a.LockRegion(10, 1));
  ASSERT_EQ(engine::FileRegistry()->Count(), 2);
  engine::CloseAllFiles();
  EXPECT_EQ(engine::FileRegistry(), nullptr);
  EXPECT_TRUE(a.Closed());
  EXPECT_TRUE(b.Closed());
  // Closing again after `CloseAllFiles` is harmless and still answers true.
  EXPECT_TRUE(a.Close());
  GSO_DiskFile c(dir_ + "/t.dbf", true, true);
  c.Open();
  EXPECT_TRUE(c.LockRegion(10, 1));
  // The registry was gone after `CloseAllFiles`; this open made a new one that holds `c` alone.
  EXPECT_EQ(engine::FileRegistry()->Count(), 1);
}

}  // namespace
