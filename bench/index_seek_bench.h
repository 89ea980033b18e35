// Seeks in one index tag over the big catalogue (bench/big_catalogue.h): the tag is built once,
// then every 100th of its keys is sought, 10,000 keys a pass. Counted in seeks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/big_catalogue.h"
#include "engine/expr/table_link.h"
#include "engine/index/index_tag.h"
#include "engine/table/dbf_field.h"

namespace bench {

// Builds one tag over the table, walks it in key order to collect an even spread of keys, then
// times KeyFind on them alone. The build and the collecting are done before the timed loop starts.
// The keys are held in index order, so every pass seeks them in that order.
template <class IndexFile>
void SeekTagOverBigCatalogue(benchmark::State& state, const std::string& key, const std::string& file_name) {
  constexpr int kSeeks = 10000;
  const std::filesystem::path table_path = KV_BIG_CATALOGUE;
  if (!std::filesystem::exists(table_path)) {
    state.SkipWithError((std::string("no big catalogue at ") + KV_BIG_CATALOGUE).c_str());
    return;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "kv_index_bench_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::filesystem::path folder = pattern;
  {
    engine::GSO_dBaseFld table(table_path.string(), "", false, false, engine::TableLinkMaker());
    table.ExactMatch = true;
    IndexFile file(&table, (folder / file_name).string(), true, false, true, true);
    if (!file.TagAdd("BENCH", key, "", true, false)) {
      state.SkipWithError("the build failed");
      return;
    }
    engine::GSobjIndexTag* tag = file.TagByIndex(0);
    // With 1,002,259 records the step is 100, so positions 0, 100, 200 and so on are taken until
    // 10,000 keys are held. With 500 records the division gives 0, which the max raises to 1: all
    // the keys are taken and the modulo below has no zero divisor.
    const int32_t step = std::max<int32_t>(1, table.RecordCount() / kSeeks);
    std::vector<std::unique_ptr<engine::GSobjIndexKeyData>> keys;
    int32_t at = 0;
    tag->CacheReset(0);
    for (int32_t r = tag->CurrentKey().tag; r != 0 && keys.size() < kSeeks; r = tag->KeyMove(-1), ++at) {
      if (at % step != 0) continue;
      // A copy owned by the vector, as the walk moves the current key on.
      keys.emplace_back(tag->CurrentKey().Clone());
      keys.back()->tag = -1;
    }
    int64_t seeks = 0;
    for (auto _ : state) {
      for (const auto& k : keys) benchmark::DoNotOptimize(tag->KeyFind(*k));
      seeks += static_cast<int64_t>(keys.size());
    }
    state.SetItemsProcessed(seeks);
  }
  // The block above has ended, so the index file object is destroyed before its folder goes.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace bench
