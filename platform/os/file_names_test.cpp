/*
 * Tests name lookup on real files whose names are UTF-8 or raw 1251 bytes, asked for in the
 * engine's text. Each test builds its own temporary folder, and a file holds its own name as
 * content, so reading it back tells which of several similar names was opened. The tests cover
 * finding files, the names given to new and renamed ones, and the turning of the current folder
 * into engine text.
 */
#include "platform/os/file_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/last_error.h"
#include "platform/rtl/cp1251_literal.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder of its own; names given to it are the system's bytes, "/" ending a folder.
class Folder {
 public:
  Folder() {
    path_ = engine::testing::MakeTempFolder("kv_os_names");
  }
  ~Folder() {
    // With an error code remove_all reports a failure without throwing, which in a destructor
    // would end the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, while the first object may still use it.
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Each file holds its own name, so that a test sees which one opened.
  void Make(const std::string& name) const {
    // create_directory makes one level only, so a test must name a folder before the files in it.
    if (name.back() == '/')
      fs::create_directory(path_ + "/" + name);
    else
      std::ofstream(path_ + "/" + name, std::ios::binary) << name;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads at most 256 bytes, enough for the names used here; a failed read gives an empty text.
std::string Content(os::File& file) {
  std::string text(256, '\0');
  const int64_t size = file.ReadAt(0, text.data(), int64_t(text.size()));
  text.resize(size < 0 ? 0 : std::size_t(size));
  return text;
}

TEST(FileNames, ExistingFilesAreFoundByCharactersNotBytes) {
  // In UTF-8 Х is D0 A5 and д is D0 B4, and read as 1251 the second bytes are the two cases of one
  // letter, so folding raw bytes would open the wrong file. Decoding first gives 5 characters for
  // Х.dbf against 6 asked bytes. Likewise ä is U+00E4 while д is byte E4 in 1251: a character's
  // number must not be taken for a byte.
  const struct {
    const char* what;
    std::vector<std::string> on_disk;  // system bytes
    std::string asked;                 // the engine's 1251 text
    std::string opens;                 // system bytes, "" when nothing may open
  } cases[] = {
      {"another letter never opens", {"Х.dbf"}, W("д.dbf"), ""},
      {"UTF-8 bytes are not folded as 1251", {"Х.dbf"}, "д.dbf", ""},
      {"a character 1251 lacks matches none", {"ä.dbf"}, W("д.dbf"), ""},
      {"nor a question mark", {"日.dbf"}, "?.dbf", ""},
      {"upper case opens UTF-8 lower case", {"д.dbf"}, W("Д.DBF"), "д.dbf"},
      {"Latin case as before", {"base.dbf"}, "BASE.DBF", "base.dbf"},
      {"Cyrillic folder", {"Данные/", "Данные/Заказ.dbf"}, W("ДАННЫЕ/заказ.DBF"),
       "Данные/Заказ.dbf"},
      {"raw 1251 name, exact", {W("Клиент.dbf")}, W("Клиент.dbf"), W("Клиент.dbf")},
      {"raw 1251 name, other case", {W("Клиент.dbf")}, W("КЛИЕНТ.DBF"), W("Клиент.dbf")},
      {"raw 1251 folder", {W("Архив/"), W("Архив/") + "Счёт.dbf"}, W("архив/СЧЁТ.dbf"),
       W("Архив/") + "Счёт.dbf"},
      {"UTF-8 spelling before raw bytes", {W("Заказ.dbf"), "Заказ.dbf"}, W("Заказ.dbf"),
       "Заказ.dbf"},
      {"exact raw bytes before case", {"заказ.dbf", W("ЗАКАЗ.dbf")}, W("ЗАКАЗ.dbf"), W("ЗАКАЗ.dbf")},
      {"two that match open none", {"заказ.dbf", "ЗАКАЗ.dbf"}, W("Заказ.dbf"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    ASSERT_FALSE(folder.path().empty());
    for (const std::string& name : c.on_disk) folder.Make(name);
    const std::string asked = folder.path() + "/" + c.asked;
    os::File file;
    if (c.opens.empty()) {
      EXPECT_FALSE(file.Open(asked, false, true));
      // Where two entries match, the lookup falls back to the asked spelling, which no entry has,
      // so this too ends as a file not found.
      EXPECT_EQ(os::LastError(), os::kErrorFileNotFound);
      EXPECT_FALSE(os::FileExists(asked));
      continue;
    }
    EXPECT_EQ(os::ResolveExistingName(asked), folder.path() + "/" + c.opens);
    ASSERT_TRUE(file.Open(asked, false, true));
    EXPECT_EQ(Content(file), c.opens);
    EXPECT_TRUE(os::FileExists(asked));
  }
}

TEST(FileNames, NewFilesAndRenamesGetUtf8Names) {
  Folder folder;
  folder.Make("Данные/");
  const std::string base = folder.path() + W("/ДАННЫЕ/");
  ASSERT_TRUE(os::File::CreateEmpty(base + W("Заказ.ozv")));
  EXPECT_TRUE(fs::exists(folder.path() + "/Данные/Заказ.ozv"));
  EXPECT_FALSE(fs::exists(folder.path() + "/Данные/" + W("Заказ.ozv")));
  EXPECT_TRUE(os::FileExists(base + W("заказ.OZV")));

  // The source is found through another case, while the target keeps exactly the spelling given.
  ASSERT_TRUE(os::RenameFile(base + W("ЗАКАЗ.ozv"), base + W("Архив.ozv")));
  EXPECT_TRUE(fs::exists(folder.path() + "/Данные/Архив.ozv"));
  EXPECT_FALSE(fs::exists(folder.path() + "/Данные/Заказ.ozv"));
  // The first rename used up the source, so a new one is needed to meet the name now taken.
  ASSERT_TRUE(os::File::CreateEmpty(base + W("Заказ.ozv")));
  EXPECT_FALSE(os::RenameFile(base + W("Заказ.ozv"), base + W("Архив.ozv")));
  EXPECT_EQ(os::LastError(), os::kErrorAlreadyExists);
}

TEST(FileNames, CurrentFolderBecomesEngineText) {
  Folder folder;
  folder.Make("Данные/");
  folder.Make("Данные/日本/");
  folder.Make("Данные/日本/t.dbf");
  const fs::path saved = fs::current_path();
  ASSERT_EQ(chdir((folder.path() + "/Данные").c_str()), 0);
  const std::string cyrillic = os::FullFileName("t.dbf");
  ASSERT_EQ(chdir("日本"), 0);
  // The folder is converted part by part: Данные becomes 1251 text even though the part after it
  // cannot.
  const std::string foreign = os::FullFileName("T.DBF");
  // The kept bytes, taken as 1251 and turned into UTF-8, name no entry, so the lookup goes on to
  // the raw bytes; T.DBF then matches t.dbf ignoring case.
  const bool exists = os::FileExists("T.DBF");
  // Restored before the temporary folder, which holds the current one, is removed.
  fs::current_path(saved);
  EXPECT_EQ(cyrillic, folder.path() + W("/Данные/t.dbf"));
  // A folder name 1251 cannot hold keeps its bytes and is still found by them.
  EXPECT_EQ(foreign, folder.path() + W("/Данные/") + "日本/T.DBF");
  EXPECT_TRUE(exists);
}

}  // namespace
