// What the data set's tests share: a folder holding a copy of the catalogue or a table made for
// the test, data sets opened on it, and an independent reader's view of a table (python3-dbfread).
#pragma once

#include <stdio.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "dataset/davevad_data_set.h"
#include "testing/records.h"

namespace dataset::testing {

using engine::testing::FieldSpec;
using engine::testing::TempDir;
using engine::testing::TestRecord;

// Copies the catalogue fixture into `dir` as `name`; gives the copy's path.
inline std::string CopyCatalogue(const TempDir& dir, const std::string& name = "base.dbf") {
  const std::string path = dir.path() + "/" + name;
  std::filesystem::copy_file(std::string(KV_TESTDATA) + "/base.dbf", path);
  return path;
}

// A data set on table `table` of folder `dir`, not yet open.
inline void Point(TDavevadDataSet& ds, const TempDir& dir, const std::string& table) {
  ds.SetDatabaseName(dir.path());
  ds.SetTableName(table);
}

// The handler lends no framework buffer once an operation has returned.
inline bool HandlerHasItsOwnBuffer(TDavevadDataSet& ds) {
  DBFObject* table = ds.TableObject();
  return table == nullptr || table->CurrentRecord() == table->OwnRecord();
}

// What python3 prints for `script` run with `args`; the script reads them from sys.argv[1:].
inline std::string Python(const std::string& script, const std::vector<std::string>& args) {
  std::string command = "/usr/bin/python3 -c '" + script + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> chunk;
    std::size_t n = 0;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), n);
    pclose(pipe);
  }
  return out;
}

// Every record of a table as python3-dbfread reads it, one line each: the deletion mark (0 or
// 1), then the fields separated by "|" (texts in UTF-8, None for no value); the live records in
// file order, then the deleted ones in file order.
inline std::vector<std::string> ReadByDbfread(const std::string& path) {
  const std::string script =
      "import dbfread,sys\n"
      "t=dbfread.DBF(sys.argv[1],encoding=\"cp866\",load=True,char_decode_errors=\"replace\")\n"
      "rows=[(0,r) for r in t.records]+[(1,r) for r in t.deleted]\n"
      "for d,r in rows: print(str(d)+\"|\"+\"|\".join(str(v) for v in r.values()))\n";
  std::vector<std::string> lines;
  std::string out = Python(script, {path});
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    lines.push_back(out.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace dataset::testing
