// Directory aliases: "davevad.cfg" in the settings folder, "Default Directory", folders given
// directly, and the folder a table is looked up in.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "dataset/alias_list.h"
#include "dataset/davevad_data_set.h"
#include "platform/os/system.h"
#include "testing/data_sets.h"

namespace {

using dataset::AliasList;
using dataset::LoadAliasConfig;
using dataset::TDavevadDataSet;
using namespace dataset::testing;
using engine::testing::WriteFile;

// Sets an environment variable for the length of a test (unset when the value is null).
class EnvironmentVariable {
 public:
  // The name is kept as a pointer, so it must outlive the object; the callers here pass literals.
  // The old value is copied, because `setenv` may invalidate the text `getenv` returned.
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvironmentVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty optional means the variable was not set, which is restored differently from a variable
  // set to an empty text.
  std::optional<std::string> old_;
};

class AliasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = dir_.path() + "/config";
    std::filesystem::create_directory(config_);
    // The catalogue lies in a folder whose name is mixed case.
    parts_ = dir_.path() + "/Parts";
    std::filesystem::create_directory(parts_);
    std::filesystem::copy_file(std::string(KV_TESTDATA) + "/base.dbf", parts_ + "/base.dbf");
  }
  // The list outlives each test, so reading the settings again drops the folder aliases that the
  // test's data sets added. This runs before the members are destroyed, while the variable still
  // has the test's value.
  void TearDown() override { LoadAliasConfig(); }

  void Configure(const std::string& text) {
    WriteFile(config_ + "/davevad.cfg", text);
    LoadAliasConfig();
  }
  // Changes the same letters as the list does, "a" to "z", so expected paths match whatever the
  // temporary folder is called.
  static std::string Upper(const std::string& text) {
    std::string out = text;
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }

  TempDir dir_;
  std::string config_;
  std::string parts_;
  // Declared after `dir_` and `config_`, so it is destroyed before them and the variable is
  // restored while the folder still exists. It remembers the value from before the test, so
  // `UseConfigFolder` may overwrite the variable freely.
  EnvironmentVariable xdg_{"XDG_CONFIG_HOME", nullptr};
  void UseConfigFolder() { setenv("XDG_CONFIG_HOME", config_.c_str(), 1); }
};

TEST_F(AliasesTest, SectionAliasNamesAFolderInAnyCase) {
  UseConfigFolder();
  // "Empty=" gives an empty value, which adds no line, and "[Other]" is not read: the count of 2
  // is the first line plus DATA. The section is found although its capitals differ from "Alias".
  Configure("[ALIAS]\r\nData=" + dir_.path() + "/parts\r\nEmpty=\r\n[Other]\r\nMore=/nowhere\r\n");
  ASSERT_EQ(AliasList().Count(), 2);
  EXPECT_EQ(AliasList().Line(0), "Default Directory");
  EXPECT_EQ(AliasList().Line(1), "DATA=" + Upper(dir_.path() + "/parts"));
  for (const char* name : {"data", "DATA", "dAtA"}) {
    SCOPED_TRACE(name);
    TDavevadDataSet ds;
    ds.SetDatabaseName(name);
    ds.SetTableName("base");
    EXPECT_EQ(ds.GetTableDirectory(), Upper(dir_.path() + "/parts") + "/");
    // The upper-cased folder is found although its real name is "Parts".
    ds.Open();
    EXPECT_EQ(ds.RecNo(), 1);
  }
}

TEST_F(AliasesTest, DefaultDirectoryIsTheProgramsFolder) {
  UseConfigFolder();
  LoadAliasConfig();
  const std::string program = os::ProgramDirectory();
  // The process number keeps test programs that run at the same time from using the same file in
  // the shared program folder.
  const std::string name = "kv_default_" + std::to_string(getpid()) + ".dbf";
  std::filesystem::copy_file(std::string(KV_TESTDATA) + "/base.dbf", program + "/" + name);
  for (const char* spelling : {"Default Directory", "DEFAULT DIRECTORY", "default directory"}) {
    SCOPED_TRACE(spelling);
    TDavevadDataSet ds;
    ds.SetDatabaseName(spelling);
    // This name is stored as spelled, unlike a folder, which is stored upper-cased.
    EXPECT_EQ(ds.DatabaseName(), spelling);
    EXPECT_EQ(ds.GetTableDirectory(), program + "/");
    ds.SetTableName(name);
    ds.Open();
    EXPECT_EQ(ds.FieldCount(), 8);
  }
  std::filesystem::remove(program + "/" + name);
  // None of the three spellings added an alias.
  EXPECT_EQ(AliasList().Count(), 1);
}

TEST_F(AliasesTest, AFolderGivenDirectlyBecomesItsOwnAlias) {
  UseConfigFolder();
  LoadAliasConfig();
  TDavevadDataSet ds;
  // The trailing separator is dropped before storing, so the alias name and its directory are the
  // same text without it.
  ds.SetDatabaseName(parts_ + "/");
  const std::string stored = Upper(parts_);
  EXPECT_EQ(ds.DatabaseName(), stored);
  ASSERT_EQ(AliasList().Count(), 2);
  EXPECT_EQ(AliasList().Line(1), stored + "=" + stored);
  EXPECT_EQ(ds.GetTableDirectory(), stored + "/");
  ds.SetTableName("BASE.DBF");
  ds.Open();
  // The name already has an extension, so opening leaves it as given.
  EXPECT_EQ(ds.TableName(), "BASE.DBF");
  ds.Close();
  // Naming it again adds nothing.
  TDavevadDataSet other;
  // Without the separator the folder gives the same stored name, and the existing line is found.
  other.SetDatabaseName(parts_);
  EXPECT_EQ(AliasList().Count(), 2);
}

TEST_F(AliasesTest, NoFileOrNoSettingsFolderMeansNoAliases) {
  UseConfigFolder();
  LoadAliasConfig();
  EXPECT_EQ(AliasList().Count(), 1);
  // These locals are destroyed in reverse order at the end of the body, so `TearDown` again sees
  // the test's settings folder.
  EnvironmentVariable noXdg("XDG_CONFIG_HOME", nullptr);
  EnvironmentVariable noHome("HOME", nullptr);
  LoadAliasConfig();
  EXPECT_EQ(AliasList().Count(), 1);
}

TEST_F(AliasesTest, ARefusedChangeLeavesTheAliasesAlone) {
  UseConfigFolder();
  LoadAliasConfig();
  TDavevadDataSet ds;
  ds.SetDatabaseName(parts_);
  ds.SetTableName("base");
  ds.Open();
  const int before = AliasList().Count();
  // The data set is open, so the active check raises before the folder reaches the alias list.
  EXPECT_THROW(ds.SetDatabaseName(dir_.path() + "/elsewhere"), db::EDatabaseError);
  EXPECT_EQ(AliasList().Count(), before);
  EXPECT_EQ(AliasList().IndexOfName(Upper(dir_.path() + "/elsewhere")), -1);
  EXPECT_EQ(ds.DatabaseName(), Upper(parts_));
}

TEST(AliasList, NamesCompareWithoutCaseAndAnEmptyValueDeletes) {
  dataset::TAliasList list;
  list.SetValue("data", "c:\\parts");
  list.SetValue("Stock", "/srv/stock");
  EXPECT_EQ(list.Line(1), "DATA=C:\\PARTS");
  EXPECT_EQ(list.Value("Data"), "C:\\PARTS");
  EXPECT_EQ(list.IndexOfName("STOCK"), 2);
  list.SetValue("DATA", "/srv/parts");
  // The DATA line was replaced in its place: still the first line, DATA and STOCK.
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Value("data"), "/SRV/PARTS");
  list.SetValue("data", "");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Value("data"), "");
  EXPECT_EQ(list.IndexOfName("Default Directory"), -1);
}

}  // namespace
