// What the data set's tests share: a folder holding a copy of the catalogue or a table made for
// the test, data sets opened on it, and an independent reader's view of a table (python3-dbfread).
#pragma once

#include <stdio.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// Copies fixture `fixture` of testdata/ into `dir` as `name`.
inline void CopyFixture(const TempDir& dir, const std::string& fixture, const std::string& name) {
  std::filesystem::copy_file(std::string(KV_TESTDATA) + "/" + fixture, dir.path() + "/" + name);
}

// The record numbers of an index fixture's key dump (testdata/<file>.keys: "#" lines, then one
// line per key starting with its record number), in index order, without `left_out`.
inline std::vector<int32_t> KeyDumpOrder(const std::string& file, const std::vector<int32_t>& left_out = {}) {
  std::ifstream in(std::string(KV_TESTDATA) + "/" + file);
  std::vector<int32_t> order;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const int32_t recno = std::stoi(line);
    bool keep = true;
    for (int32_t r : left_out) keep = keep && r != recno;
    if (keep) order.push_back(recno);
  }
  return order;
}

// A data set on table `table` of folder `dir`, not yet open.
inline void Point(TDavevadDataSet& ds, const TempDir& dir, const std::string& table) {
  ds.SetDatabaseName(dir.path());
  ds.SetTableName(table);
}

// The record numbers a walk from First to the end shows.
inline std::vector<int32_t> WalkForward(TDavevadDataSet& ds) {
  std::vector<int32_t> records;
  for (ds.First(); !ds.Eof(); ds.Next()) records.push_back(ds.RecNo());
  return records;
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

// One record of the catalogue as the reference dump (testdata/base.expected.json) has it.
struct CatalogueRow {
  int32_t recno = 0;
  bool deleted = false;
  bool part = false;      // DETALI
  bool category = false;  // KATEG
  int32_t category_id = 0;  // ID_KATEG
  std::string price;      // CENA with two decimals and "."
};

inline std::vector<CatalogueRow> CatalogueRows() {
  const std::string script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1],encoding=\"utf-8\"))\n"
      "for r in d[\"records\"]:\n"
      "  print(r[\"recno\"],int(r[\"deleted\"]),int(r[\"DETALI\"]),int(r[\"KATEG\"]),r[\"ID_KATEG\"],\"%.2f\"%r[\"CENA\"])\n";
  std::istringstream lines(Python(script, {std::string(KV_TESTDATA) + "/base.expected.json"}));
  std::vector<CatalogueRow> rows;
  CatalogueRow r;
  int deleted = 0, part = 0, category = 0;
  while (lines >> r.recno >> deleted >> part >> category >> r.category_id >> r.price) {
    r.deleted = deleted != 0;
    r.part = part != 0;
    r.category = category != 0;
    rows.push_back(r);
  }
  return rows;
}

}  // namespace dataset::testing
