// The run command's working folder and its refusal to start without a display.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "testing/client_program.h"

using namespace client_test;

namespace {

struct Result {
  int status;
  std::string out;
};

// Standard error is folded into the pipe, so `out` holds what the command printed on both streams.
// The status stays -1 when the pipe cannot be opened or a signal ended the command, which no exit
// code from 0 to 255 can be mistaken for.
Result Shell(const std::string& command) {
  Result r{-1, {}};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) r.out.append(buffer, n);
  // The output is read to its end first: closing the pipe earlier could stop the child in the
  // middle of a write.
  const int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

const std::string kScripts = std::string(KV_TESTDATA) + "/../scripts/";

TEST(RunCommand, TheWorkingFolderIsMadeAndGetsTheCatalogueOnlyWhenItHasNone) {
  WorkingFolder place;
  const std::string home = (place.Path() / "work folder").string();
  // The single quotes keep the space in "work folder" inside one shell word.
  const std::string command = "KORVANT_HOME='" + home + "' bash " + kScripts + "working_folder.sh";
  Result r = Shell(command);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, home + "\n");
  EXPECT_EQ(std::filesystem::file_size(home + "/base.dbf"), std::filesystem::file_size(std::string(KV_TESTDATA) + "/base.dbf"));
  EXPECT_EQ(std::filesystem::file_size(home + "/zayavka.frf"), std::filesystem::file_size(KV_ORDER_TEMPLATE));
  // The temporary stream closes at the end of the statement, so the six bytes are in the file
  // before the script runs again.
  std::ofstream(home + "/zayavka.frf") << "edited";
  // A catalogue and details already there stay as they are, whatever the catalogue's spelling.
  std::filesystem::remove(home + "/base.dbf");
  std::ofstream(home + "/BASE.DBF") << "own";
  std::ofstream(home + "/zarnik.ini") << "details";
  r = Shell(command);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(std::filesystem::exists(home + "/base.dbf"));
  EXPECT_EQ(std::filesystem::file_size(home + "/BASE.DBF"), 3u);
  EXPECT_EQ(std::filesystem::file_size(home + "/zarnik.ini"), 7u);
  EXPECT_EQ(std::filesystem::file_size(home + "/zayavka.frf"), 6u);
}

TEST(RunCommand, WithoutADisplayItSaysSoAndFails) {
  // `env -u` takes the variables away from the child only; this process keeps its own.
  const Result r = Shell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM bash " + kScripts + "run.sh");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("no display"), std::string::npos) << r.out;
}

}  // namespace
