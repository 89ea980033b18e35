/*
 * Runs the reader against real files: each test gets a temporary folder, writes text into a
 * settings file there, reads it back and compares lookups. The folder is removed after the test.
 */
#include "platform/rtl/ini_file.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = engine::testing::MakeTempFolder("kv_ini");
    // A fatal failure in `SetUp` keeps the test body from running with an empty folder path.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  rtl::TIniFile Make(const std::string& text) {
    const std::string path = dir_ + "/settings.ini";
    // The stream is a temporary, closed at the end of this statement, so the text is written out
    // before the reader opens the file; binary mode keeps "\r\n" unchanged.
    std::ofstream(path, std::ios::binary) << text;
    return rtl::TIniFile(path);
  }
  std::string dir_;
};

TEST_F(IniFileTest, ReadsSectionsAndKeysWithoutRegardToCase) {
  const rtl::TIniFile ini = Make("[Other]\r\nData=elsewhere\r\n[ALIAS]\r\nData=/srv/parts\r\nStock = /srv/stock \r\n");
  EXPECT_EQ(ini.ReadSection("alias"), (std::vector<std::string>{"Data", "Stock"}));
  EXPECT_EQ(ini.ReadString("Alias", "DATA", "none"), "/srv/parts");
  EXPECT_EQ(ini.ReadString("alias", "stock", "none"), "/srv/stock");
  EXPECT_EQ(ini.ReadString("Other", "Data", "none"), "elsewhere");
  EXPECT_EQ(ini.ReadString("Alias", "Missing", "none"), "none");
  EXPECT_EQ(ini.ReadString("Missing", "Data", "none"), "none");
  EXPECT_TRUE(ini.ReadSection("Missing").empty());
}

TEST_F(IniFileTest, FollowsThePrivateProfileRules) {
  // Longer than the 1023-byte limit, so the read must return a cut value.
  const std::string longValue(1500, 'x');
  const rtl::TIniFile ini = Make(
      "[Alias]\n"
      "; Comment=not a key\n"
      "  ;Indented=also a comment\n"
      "Quoted=\"  C:\\Parts\\  \"\n"
      "Single='a b'\n"
      "Half=\"open\n"
      "First=one\n"
      "FIRST=two\n"
      "Empty=\n"
      "Long=" + longValue + "\n"
      "Back=C:\\WORK\\\n"
      "Bytes=\xC4\xE5\xF2\xE0\xEB\xE8\n"
      "[alias]\n"
      "Later=ignored\n");
  // Absent here are the two comments, the repeated "FIRST" and "Later" from the second "[alias]".
  EXPECT_EQ(ini.ReadSection("Alias"),
            (std::vector<std::string>{"Quoted", "Single", "Half", "First", "Empty", "Long", "Back", "Bytes"}));
  EXPECT_EQ(ini.ReadString("Alias", "Quoted", ""), "  C:\\Parts\\  ");
  EXPECT_EQ(ini.ReadString("Alias", "Single", ""), "a b");
  // The closing quote is missing, so the opening one stays part of the value.
  EXPECT_EQ(ini.ReadString("Alias", "Half", ""), "\"open");
  EXPECT_EQ(ini.ReadString("Alias", "first", ""), "one");
  EXPECT_EQ(ini.ReadString("Alias", "Empty", "default"), "");
  EXPECT_EQ(ini.ReadString("Alias", "Long", ""), longValue.substr(0, rtl::TIniFile::kValueLimit));
  EXPECT_EQ(ini.ReadString("Alias", "Back", ""), "C:\\WORK\\");
  EXPECT_EQ(ini.ReadString("Alias", "Bytes", ""), "\xC4\xE5\xF2\xE0\xEB\xE8");
  EXPECT_EQ(ini.ReadString("Alias", "Later", "none"), "none");
}

TEST_F(IniFileTest, AMissingOrEmptyFileHoldsNothing) {
  const rtl::TIniFile missing(dir_ + "/none.ini");
  EXPECT_TRUE(missing.ReadSection("Alias").empty());
  EXPECT_FALSE(missing.SectionExists("Alias"));
  EXPECT_TRUE(Make("").ReadSection("Alias").empty());
  // The path exists but names a folder, which must act like an unreadable file.
  const rtl::TIniFile folder(dir_);
  EXPECT_TRUE(folder.ReadSection("Alias").empty());
}

}  // namespace
