// The key sorter on the keys of the big catalogue (scripts/make_big_catalogue.sh): every
// record's NAIM C(100) key and every record's ID_KATEG N(7) key as an NTX build hands them over
// (texts; the number as its digits with leading zeros), added and drained in full (as the builds
// drain them, without a copy), beside std::sort of the same keys with their record numbers.
// Counted in keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "bench/big_catalogue.h"
#include "engine/sort/key_sort.h"

namespace {

using engine::TgsSort;
using engine::TgsVariant;

const std::vector<TgsVariant>& Keys(const std::string& field) {
  static std::vector<TgsVariant> naim, kateg;
  std::vector<TgsVariant>& keys = field == "NAIM" ? naim : kateg;
  if (keys.empty() && bench::BigCatalogue::Get().Present()) {
    for (std::string value : bench::BigCatalogue::Get().Field(field)) {
      if (field != "NAIM") std::replace(value.begin(), value.end(), ' ', '0');
      TgsVariant key;
      key.SetString(value);
      keys.push_back(std::move(key));
    }
  }
  return keys;
}

void SortKeys(benchmark::State& state, const std::string& field, int32_t key_length) {
  const std::vector<TgsVariant>& keys = Keys(field);
  if (keys.empty()) {
    state.SkipWithError((std::string("no big catalogue at ") + bench::BigCatalogue::Get().Path()).c_str());
    return;
  }
  for (auto _ : state) {
    TgsSort sort(key_length + 1, false, true, nullptr);
    for (std::size_t i = 0; i < keys.size(); ++i) sort.AddKey(keys[i], static_cast<int32_t>(i + 1));
    engine::TgsVariantType type = engine::TgsVariantType::None;
    std::string_view key;
    int32_t record = 0, count = 0;
    while (sort.GetNextKey(type, key, record)) ++count;
    if (count != static_cast<int32_t>(keys.size())) state.SkipWithError("keys lost");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void StdSortKeys(benchmark::State& state, const std::string& field) {
  const std::vector<TgsVariant>& keys = Keys(field);
  if (keys.empty()) {
    state.SkipWithError("no big catalogue");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::pair<std::string_view, int32_t>> all;
    all.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::string_view v = keys[i].View();
      while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
      all.emplace_back(v, static_cast<int32_t>(i + 1));
    }
    state.ResumeTiming();
    std::sort(all.begin(), all.end());
    benchmark::DoNotOptimize(all.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

BENCHMARK_CAPTURE(SortKeys, naim, std::string("NAIM"), 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StdSortKeys, naim, std::string("NAIM"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortKeys, id_kateg, std::string("ID_KATEG"), 7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StdSortKeys, id_kateg, std::string("ID_KATEG"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
