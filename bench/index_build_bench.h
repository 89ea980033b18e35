// One bulk build of an index tag over the big catalogue (bench/big_catalogue.h), the table opened
// exclusively, the file written into a new temporary folder: the frame every format's build
// benchmark shares. Counted in records. Each build makes a new file: the previous one is removed
// outside the timing, since freeing its blocks is the file system's work (a build over an old
// file of the NAIM tag adds 5-18 ms of truncation here).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/big_catalogue.h"
#include "engine/expr/table_link.h"
#include "engine/table/dbf_field.h"

namespace bench {

// IndexFile is a format's file class; file_name is the name the file gets in the folder.
template <class IndexFile>
void BuildTagOverBigCatalogue(benchmark::State& state, const std::string& key, const std::string& file_name) {
  const std::filesystem::path table_path = KV_BIG_CATALOGUE;
  if (!std::filesystem::exists(table_path)) {
    state.SkipWithError((std::string("no big catalogue at ") + KV_BIG_CATALOGUE).c_str());
    return;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "kv_index_bench_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::filesystem::path folder = pattern;
  engine::GSO_dBaseFld table(table_path.string(), "", false, false, engine::TableLinkMaker());
  int64_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code gone;
    std::filesystem::remove(folder / file_name, gone);
    state.ResumeTiming();
    IndexFile file(&table, (folder / file_name).string(), true, false, true, true);
    if (!file.TagAdd("BENCH", key, "", true, false)) state.SkipWithError("the build failed");
    records += table.RecordCount();
  }
  state.SetItemsProcessed(records);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace bench
