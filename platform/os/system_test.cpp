/*
 * Compares the program's folder with the parent of the /proc/self/exe target as std::filesystem
 * reads it.
 */
#include "platform/os/system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/os/code_pages.h"

namespace {

TEST(ProgramDirectory, IsTheFolderOfTheRunningExecutable) {
  const std::string folder = os::ProgramDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '/');
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  // Converting back suits a folder returned in code page 1251, the form used when the name
  // survives both conversions.
  EXPECT_EQ(os::Cp1251ToUtf8(folder), exe.parent_path().string());
  EXPECT_TRUE(std::filesystem::is_directory(os::Cp1251ToUtf8(folder)));
}

}  // namespace
