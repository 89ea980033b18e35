// The reference dumps of the fixture tables: testdata/<name>.expected.json, written from what
// independent readers saw, printed by testdata/compare_fields.py in lines a test reads without
// a JSON library (the form is described in that script).
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

namespace engine::testing {

// The lines of the dump of fixture `name` ("h03_sample"); empty when it cannot be read.
inline std::vector<std::string> ExpectedTableLines(const std::string& name) {
  const std::string data = KV_TESTDATA;
  const std::string command =
      "/usr/bin/python3 '" + data + "/compare_fields.py' records '" + data + "/" + name + ".expected.json'";
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string line;
  for (int c = fgetc(pipe); c != EOF; c = fgetc(pipe)) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  if (pclose(pipe) != 0) lines.clear();
  return lines;
}

}  // namespace engine::testing
