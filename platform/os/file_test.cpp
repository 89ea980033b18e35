/*
 * Tests files, share modes, range locks, renames and name lookup on a real file system, checking
 * both results and the Win32 numbers that failures leave. The fixture gives each of its tests a
 * fresh folder and removes it afterwards. Conflicts are produced by several File objects in this
 * process or by a child process that takes turns with the parent through Send and Receive.
 * Children also run the checks that must give up root or might block; they answer by exit code,
 * with a different nonzero value for each kind of failure.
 */
#include "platform/os/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/os/child_process.h"
#include "platform/os/file_names.h"
#include "platform/os/last_error.h"
#include "platform/os/system.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = engine::testing::MakeTempFolder("kv_os_file");
    // A fatal failure here keeps the test body from running; with an empty dir_ its files would
    // land in the root folder.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Make(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the content is
    // written before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string dir_;
};

TEST_F(FileTest, ReadsAndWritesAtOffsets) {
  const std::string path = Make("data.bin", "0123456789");
  os::File file;
  ASSERT_TRUE(file.Open(path, true, true));
  char buffer[16] = {};
  EXPECT_EQ(file.ReadAt(3, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  // The file ends at 10, so this leaves bytes 10 and 11 as a gap that reads as zeros, and the size
  // becomes 12 + 2 = 14.
  EXPECT_TRUE(file.WriteAt(12, "AB", 2));
  EXPECT_EQ(file.Size(), 14);
  EXPECT_EQ(file.ReadAt(8, buffer, 16), 6);  // short only at the end
  EXPECT_EQ(std::string(buffer, 6), std::string("89\0\0AB", 6));
  // Starting past the end is no failure; it reads 0 bytes.
  EXPECT_EQ(file.ReadAt(100, buffer, 4), 0);
  EXPECT_TRUE(file.Truncate(5));
  EXPECT_EQ(file.Size(), 5);
  EXPECT_TRUE(file.Flush());
}

TEST_F(FileTest, BadArgumentsFailWithTheirNumbers) {
  const std::string path = Make("data.bin", "0123");
  os::File file;
  ASSERT_TRUE(file.Open(path, false, true));
  char buffer[4];
  EXPECT_EQ(file.ReadAt(-1, buffer, 1), -1);
  EXPECT_EQ(os::LastError(), os::kErrorNegativeSeek);
  EXPECT_EQ(file.ReadAt(0, buffer, -1), -1);
  EXPECT_EQ(os::LastError(), os::kErrorInvalidParameter);
  // The open descriptor itself refuses the write, whatever the file's permissions allow, and that
  // must appear as error 5.
  EXPECT_FALSE(file.WriteAt(0, "x", 1));  // opened for reading
  EXPECT_EQ(os::LastError(), os::kErrorAccessDenied);
  os::File closed;
  // An object that was never opened fails in the system call, since its descriptor is -1.
  EXPECT_EQ(closed.Size(), -1);
  EXPECT_FALSE(closed.Open(dir_ + "/missing.bin", true, true));
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
  EXPECT_FALSE(closed.Open(dir_ + "/nofolder/x.bin", true, true));
  // A missing folder gives the same number as a missing file, because Linux reports ENOENT for
  // both.
  EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
  // Linux does open a folder for reading; the check for a regular file in Open turns it away.
  EXPECT_FALSE(closed.Open(dir_, false, true));  // a folder is no file
  EXPECT_EQ(os::LastError(), os::kErrorAccessDenied);
}

TEST(LastError, ErrnoMapsToWin32Numbers) {
  const struct {
    int error;
    int32_t code;
  } cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {EPERM, 5}, {EEXIST, 183},
               {EROFS, 19}, {EIO, 30},    {ENOSPC, 112}, {EXDEV, 5},  {0, 0}};
  // The mapping cannot be turned round: EACCES, EPERM and EXDEV all give 5.
  for (const auto& c : cases) EXPECT_EQ(os::ErrnoToWin32(c.error), c.code) << c.error;
}

TEST_F(FileTest, ShareModesKeepExclusiveOpensApart) {
  const std::string path = Make("t.dbf", "x");
  os::File exclusive, other;
  ASSERT_TRUE(exclusive.Open(path, true, false));
  // The flock belongs to each open of the file and not to the process, so two objects conflict
  // even here.
  EXPECT_FALSE(other.Open(path, false, true));
  EXPECT_EQ(os::LastError(), os::kErrorSharingViolation);
  EXPECT_FALSE(os::File::CreateEmpty(path));  // never empties a file held open
  EXPECT_EQ(os::LastError(), os::kErrorSharingViolation);
  exclusive.Close();
  os::File shared1, shared2;
  EXPECT_TRUE(shared1.Open(path, true, true));
  EXPECT_TRUE(shared2.Open(path, false, true));
  EXPECT_FALSE(exclusive.Open(path, true, false));
  EXPECT_EQ(os::LastError(), os::kErrorSharingViolation);
  // The single byte is still there, so the refused CreateEmpty did not cut the file before it
  // found the conflict.
  EXPECT_EQ(fs::file_size(path), 1u);
}

TEST_F(FileTest, CreateEmptiesAnExistingFile) {
  const std::string path = Make("t.dbf", "content");
  ASSERT_TRUE(os::File::CreateEmpty(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  ASSERT_TRUE(os::File::CreateEmpty(dir_ + "/New.Dbf"));
  EXPECT_TRUE(fs::exists(dir_ + "/New.Dbf"));  // a new file keeps the caller's spelling
}

TEST_F(FileTest, LocksOfTwoObjectsInOneProcessConflict) {
  // One byte of content is enough: a lock may cover bytes far beyond the end of the file.
  const std::string path = Make("t.dbf", "x");
  os::File a, b;
  ASSERT_TRUE(a.Open(path, true, true));
  ASSERT_TRUE(b.Open(path, true, true));
  ASSERT_TRUE(a.LockRegion(100, 10));
  // The lock at 100 of length 10 covers bytes 100 to 109, so 109 is its last byte and 110 the
  // first free one.
  EXPECT_FALSE(b.LockRegion(109, 1));
  EXPECT_EQ(os::LastError(), os::kErrorLockViolation);
  EXPECT_TRUE(b.LockRegion(110, 1));
  // b's own lock at 110 also lies in this region, but only locks of other objects are reported.
  const os::File::LockHolder held = b.FindLock(0, 1000);
  EXPECT_TRUE(held.found);
  EXPECT_EQ(held.offset, 100);
  EXPECT_EQ(held.length, 10);
  EXPECT_TRUE(a.UnlockRegion(100, 10));
  EXPECT_TRUE(b.LockRegion(100, 1));
  // Classic POSIX locks would all be dropped when the process closes any descriptor of the file.
  // Here b must still hold 110, which c then runs into.
  a.Close();  // closing an object releases only its own locks
  os::File c;
  ASSERT_TRUE(c.Open(path, true, true));
  EXPECT_FALSE(c.LockRegion(110, 1));
}

TEST_F(FileTest, LockHeldByAnotherProcessFailsAtOnce) {
  const std::string path = Make("t.dbf", "x");
  os::ChildProcess child([&](os::ChildProcess& self) {
    os::File file;
    if (!file.Open(path, true, true) || !file.LockRegion(0x40000000, 1)) return 1;
    // The signal goes out only once the lock is held, and the wait after it keeps the file open
    // until the parent has tried.
    self.Send();
    self.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'y');
  os::File file;
  ASSERT_TRUE(file.Open(path, true, true));
  EXPECT_FALSE(file.LockRegion(0x40000000, 1));
  EXPECT_EQ(os::LastError(), os::kErrorLockViolation);
  child.Send();
  // Waiting for the child to end makes sure that its lock is gone before the next attempt.
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(file.LockRegion(0x40000000, 1));
}

TEST_F(FileTest, LockValuesMapToLinuxRanges) {
  const std::string path = Make("t.dbf", "x");
  os::File a, b;
  ASSERT_TRUE(a.Open(path, true, true));
  ASSERT_TRUE(b.Open(path, true, true));
  // In the first two cases the upper 32 bits are all ones, so only the lower 32 remain: offset
  // 0xEFFFFFFF, then length 0xB0000000. In the third, 0x100 bytes would pass the largest offset,
  // which is 15 away, so the length becomes 0. The last pair needs no change.
  const struct {
    uint64_t offset, length;
    int64_t linux_offset, linux_length;  // 0: to the largest offset
  } cases[] = {
      {0xFFFFFFFFEFFFFFFFull, 1, 0xEFFFFFFF, 1},
      {0x40000000, 0xFFFFFFFFB0000000ull, 0x40000000, 0xB0000000},
      {0x7FFFFFFFFFFFFFF0ull, 0x100, 0x7FFFFFFFFFFFFFF0ll, 0},
      {0, 0x7FFFFFFF, 0, 0x7FFFFFFF},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(a.LockRegion(c.offset, c.length));
    // Looks from another object, as a does not see its own lock, over a range wide enough to meet
    // each of the cases.
    const os::File::LockHolder held = b.FindLock(0, 0x7FFFFFFFFFFFFFFFull);
    EXPECT_TRUE(held.found && held.write);
    EXPECT_EQ(held.offset, c.linux_offset);
    EXPECT_EQ(held.length, c.linux_length);
    // Unlocking maps the same values in the same way, so it frees exactly the range that was
    // locked.
    ASSERT_TRUE(a.UnlockRegion(c.offset, c.length));
    EXPECT_FALSE(b.FindLock(0, 0x7FFFFFFFFFFFFFFFull).found);
  }
  EXPECT_TRUE(a.LockRegion(5, 0));  // nothing to lock
  EXPECT_FALSE(b.FindLock(0, 100).found);
  // The upper half is 0x80000000, not all ones, so the value is not shortened and lies just past
  // the largest signed offset.
  EXPECT_FALSE(a.LockRegion(0x8000000000000000ull, 1));
  EXPECT_EQ(os::LastError(), os::kErrorInvalidParameter);
}

TEST_F(FileTest, ReadOnlyObjectTakesWriteLocksThroughASecondDescriptor) {
  const std::string path = Make("t.dbf", "x");
  os::File reader, writer;
  ASSERT_TRUE(reader.Open(path, false, true));
  ASSERT_TRUE(writer.Open(path, true, true));
  // The data descriptor is read-only and could not take a write lock, so the write lock seen below
  // proves that the second one is used.
  ASSERT_TRUE(reader.LockRegion(7, 1));
  const os::File::LockHolder held = writer.FindLock(0, 100);
  EXPECT_TRUE(held.found && held.write);
  EXPECT_FALSE(writer.LockRegion(7, 1));
  ASSERT_TRUE(reader.UnlockRegion(7, 1));
}

TEST_F(FileTest, ReadOnlyFileWithoutWriteAccessTakesReadLocks) {
  const std::string path = Make("t.dbf", "x");
  // Without write permission the second descriptor cannot be opened, unless the process is root.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Returns a number instead of using test macros, so the same check can run here or give a
  // child's exit code.
  auto check = [&path]() -> int {
    os::File first, second;
    if (!first.Open(path, false, true) || !second.Open(path, false, true)) return 10;
    if (!first.LockRegion(7, 1)) return 11;
    if (!second.LockRegion(7, 1)) return 12;  // read locks share
    // FindLock asks as a writer would, so it finds first's read lock even though second was able
    // to lock the same byte.
    const os::File::LockHolder held = second.FindLock(0, 100);
    if (!held.found) return 13;
    if (held.write) return 14;
    return 0;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(check(), 0);
    return;
  }
  // Root may write every file: the check runs in a child that has given up root.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  os::ChildProcess child([&](os::ChildProcess&) {
    // The group must change first: once the user is no longer root, setgid would be refused. The
    // folder was opened to others above because this user does not own it.
    if (setgid(65534) != 0 || setuid(65534) != 0) return 20;
    return check();
  });
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(FileTest, OnlyRegularFilesOpenAndNoneWaits) {
  const std::string pipe = dir_ + "/pipe.dbf";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  fs::create_directory(dir_ + "/folder.dbf");
  os::ChildProcess child([&](os::ChildProcess&) {
    alarm(20);  // a wait for a writer ends the child instead of the test run
    for (const std::string& path : {pipe, dir_ + "/folder.dbf"})
      for (bool read_write : {false, true}) {
        os::File file;
        // A pipe opens and is then refused as no regular file, while a folder asked for writing
        // already fails in open; both must end as error 5.
        if (file.Open(path, read_write, true)) return 10;
        if (os::LastError() != os::kErrorAccessDenied) return 11;
      }
    return 0;
  });
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(FileTest, RenameNeverReplacesAFile) {
  const std::string from = Make("a.dbf", "a");
  const std::string to = Make("b.dbf", "b");
  EXPECT_FALSE(os::RenameFile(from, to));
  EXPECT_EQ(os::LastError(), os::kErrorAlreadyExists);
  EXPECT_TRUE(os::RenameFile(dir_ + "/A.DBF", dir_ + "/c.dbf"));  // the source is found case-blind
  EXPECT_TRUE(fs::exists(dir_ + "/c.dbf"));
  EXPECT_FALSE(fs::exists(from));
  // A target that another spelling names is taken too; a file may take another spelling of its
  // own name.
  EXPECT_FALSE(os::RenameFile(dir_ + "/c.dbf", dir_ + "/B.DBF"));
  // B.DBF is found to mean b.dbf, a different file from c.dbf. The system alone would have allowed
  // this rename, since no entry has exactly that spelling.
  EXPECT_EQ(os::LastError(), os::kErrorAlreadyExists);
  EXPECT_TRUE(fs::exists(dir_ + "/c.dbf"));
  EXPECT_FALSE(fs::exists(dir_ + "/B.DBF"));
  // C.DBF resolves to c.dbf itself, with the same device and inode, so the name does not count as
  // taken.
  EXPECT_TRUE(os::RenameFile(dir_ + "/c.dbf", dir_ + "/C.DBF"));
  EXPECT_TRUE(fs::exists(dir_ + "/C.DBF"));
  EXPECT_FALSE(fs::exists(dir_ + "/c.dbf"));
}

TEST_F(FileTest, NamesAreFoundIgnoringCase) {
  Make("base.dbf", "x");
  fs::create_directory(dir_ + "/Data");
  Make("Data/Items.DBF", "y");
  EXPECT_EQ(os::ResolveExistingName(dir_ + "/BASE.DBF"), dir_ + "/base.dbf");
  EXPECT_EQ(os::ResolveExistingName(dir_ + "/DATA/ITEMS.dbf"), dir_ + "/Data/Items.DBF");
  // With no match in any case, the asked spelling comes back, ready for a file that is still to be
  // made.
  EXPECT_EQ(os::ResolveExistingName(dir_ + "/NEW.DBF"), dir_ + "/NEW.DBF");
  Make("BASE.DBF", "z");  // exact spelling first
  EXPECT_EQ(os::ResolveExistingName(dir_ + "/BASE.DBF"), dir_ + "/BASE.DBF");
  // base.dbf and BASE.DBF both match and neither is preferred, so the result is the asked
  // spelling, which names no file.
  EXPECT_EQ(os::ResolveExistingName(dir_ + "/Base.Dbf"), dir_ + "/Base.Dbf");  // two match
  os::File file;
  EXPECT_TRUE(file.Open(dir_ + "/data/items.dbf", false, true));
  EXPECT_TRUE(os::FileExists(dir_ + "/DATA/items.DBF"));
  EXPECT_FALSE(os::FileExists(dir_ + "/DATA/none.DBF"));
}

TEST(FileNames, FullNamesExpandAgainstTheCurrentFolder) {
  const std::string cwd = fs::current_path().string();
  EXPECT_EQ(os::FullFileName("base.dbf"), cwd + "/base.dbf");
  EXPECT_EQ(os::FullFileName("data\\base.dbf"), cwd + "/data/base.dbf");
  // The "." and the empty part are dropped and ".." takes c away, leaving a, b and d.dbf.
  EXPECT_EQ(os::FullFileName("/a/./b//c/../d.dbf"), "/a/b/d.dbf");
  // Backslashes are turned before the test for a leading "/", so this name is already full and the
  // current folder is not added.
  EXPECT_EQ(os::FullFileName("\\srv\\x.dbf"), "/srv/x.dbf");
  // At the root ".." has no part left to remove.
  EXPECT_EQ(os::FullFileName("/.."), "/");
  EXPECT_EQ(os::FullFileName(""), "");
}

TEST(System, WindowsDirectoryIsTheConfigFolder) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = old_xdg ? old_xdg : "";
  setenv("XDG_CONFIG_HOME", "/x/conf", 1);
  EXPECT_EQ(os::WindowsDirectory(), "/x/conf");
  // Without this variable the folder is .config under HOME.
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(os::WindowsDirectory(), "/home/u/.config");
  if (old_xdg) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

}  // namespace
