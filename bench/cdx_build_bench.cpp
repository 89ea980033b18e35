// CDX bulk builds on the big catalogue (scripts/make_big_catalogue.sh), the table opened
// exclusively: a tag on NAIM C(100) and one on ID_KATEG N(7) over its 1,002,259 records, each
// added to a new compound file in a temporary folder. Counted in records.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/big_catalogue.h"
#include "engine/expr/table_link.h"
#include "engine/index/cdx_index.h"
#include "engine/table/dbf_field.h"

namespace {

void BuildTag(benchmark::State& state, const std::string& key) {
  const std::filesystem::path table_path = KV_BIG_CATALOGUE;
  if (!std::filesystem::exists(table_path)) {
    state.SkipWithError((std::string("no big catalogue at ") + KV_BIG_CATALOGUE).c_str());
    return;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "kv_cdx_bench_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::filesystem::path folder = pattern;
  engine::GSO_dBaseFld table(table_path.string(), "", false, false, engine::TableLinkMaker());
  int64_t records = 0;
  for (auto _ : state) {
    engine::GSobjCDXFile file(&table, (folder / "bench.cdx").string(), true, false, true, true);
    if (!file.TagAdd("BENCH", key, "", true, false)) state.SkipWithError("the build failed");
    records += table.RecordCount();
  }
  state.SetItemsProcessed(records);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

BENCHMARK_CAPTURE(BuildTag, naim, std::string("NAIM"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildTag, id_kateg, std::string("ID_KATEG"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
