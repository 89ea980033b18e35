// MDX bulk builds on the big catalogue (scripts/make_big_catalogue.sh), the table opened
// exclusively: a tag on NAIM C(100) and one on ID_KATEG N(7) over its 1,002,259 records, each
// written into a new file in a temporary folder, counted in records; and 10,000 seeks in each
// tag once built, counted in seeks.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/index_build_bench.h"
#include "bench/index_seek_bench.h"
#include "engine/index/mdx_index.h"

namespace {

void BuildTag(benchmark::State& state, const std::string& key) {
  bench::BuildTagOverBigCatalogue<engine::GSobjMDXFile>(state, key, "bench.mdx");
}

void SeekTag(benchmark::State& state, const std::string& key) {
  bench::SeekTagOverBigCatalogue<engine::GSobjMDXFile>(state, key, "bench.mdx");
}

BENCHMARK_CAPTURE(BuildTag, naim, std::string("NAIM"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildTag, id_kateg, std::string("ID_KATEG"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SeekTag, naim, std::string("NAIM"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SeekTag, id_kateg, std::string("ID_KATEG"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
