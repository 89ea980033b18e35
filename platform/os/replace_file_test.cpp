/*
 * Tests the replacing save on real files in a temporary folder made for each test. The fixture
 * reads files back as raw bytes and counts the folder's entries, so a leftover temporary file
 * shows up as a second entry. Failures come from the fault hook, or from a folder that does not
 * exist.
 */
#include "platform/os/replace_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/os/last_error.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = engine::testing::MakeTempFolder("kv_os_replace");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // The hook is static and outlives the fixture; left in place, it would make saves in later
    // tests fail.
    os::SetReplaceFault(nullptr);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  size_t Entries() const { return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }

  std::string dir_;
};

TEST_F(ReplaceFileTest, CreatesANewFileAndReplacesAnOldOneWhole) {
  const std::string path = Path("zarnik.ini");
  // The literal is split because "\x01b" would be read as one longer hex escape.
  ASSERT_TRUE(os::ReplaceFile(path, std::string("a\x01" "b\x01", 4)));
  EXPECT_EQ(Read(path), std::string("a\x01" "b\x01", 4));
  // 5000 old bytes against 5 new ones: an overwrite without truncation would leave a tail of x.
  std::ofstream(path, std::ios::binary) << std::string(5000, 'x');
  ASSERT_TRUE(os::ReplaceFile(path, "short"));
  EXPECT_EQ(Read(path), "short");
  ASSERT_TRUE(os::ReplaceFile(path, ""));
  EXPECT_EQ(Read(path), "");
  EXPECT_EQ(Entries(), 1u) << "a temporary file was left";
}

TEST_F(ReplaceFileTest, AnotherSpellingOfTheNameIsTheFileReplaced) {
  std::ofstream(Path("ZARNIK.INI"), std::ios::binary) << "old";
  ASSERT_TRUE(os::ReplaceFile(Path("zarnik.ini"), "new"));
  EXPECT_EQ(Read(Path("ZARNIK.INI")), "new");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(ReplaceFileTest, AFailedStepKeepsTheOldFileAndLeavesNoTemporary) {
  const std::string path = Path("zakaz.ozv");
  for (os::ReplaceStep step :
       {os::ReplaceStep::kCreate, os::ReplaceStep::kWrite, os::ReplaceStep::kSync, os::ReplaceStep::kRename}) {
    SCOPED_TRACE(int(step));
    // Each round starts from the same old content, written directly and so not subject to the
    // hook.
    std::ofstream(path, std::ios::binary) << "old content";
    os::SetReplaceFault([step](os::ReplaceStep at) { return at == step ? os::kErrorDiskFull : 0; });
    EXPECT_FALSE(os::ReplaceFile(path, "new content that must not arrive"));
    EXPECT_EQ(os::LastError(), os::kErrorDiskFull);
    EXPECT_EQ(Read(path), "old content");
    EXPECT_EQ(Entries(), 1u);
  }
}

TEST_F(ReplaceFileTest, AMissingFolderFailsWithItsNumber) {
  EXPECT_FALSE(os::ReplaceFile(Path("no/such/zarnik.ini"), "x"));
  // A missing folder gives 3, not the 2 that `ErrnoToWin32` makes of ENOENT.
  EXPECT_EQ(os::LastError(), os::kErrorPathNotFound);
}

}  // namespace
