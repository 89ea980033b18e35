// Seeks and walks through an index tag of the big catalogue (bench/big_catalogue.h) in the table
// handler: 10,000 `Find` of existing NAIM keys in random order, and `GetRec(-1)` over every
// record in NAIM order, each with the tag in an NTX, a CDX, an NDX and an MDX file. The index
// files are built once, in the set-up, into a temporary folder. The table is opened exclusively
// (second argument 0), or shared (1) as another program may be writing it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/big_catalogue.h"
#include "engine/expr/table_link.h"
#include "engine/handler/db_handler.h"
#include "engine/index/cdx_index.h"
#include "engine/index/mdx_index.h"
#include "engine/index/ndx_index.h"
#include "engine/index/ntx_index.h"
#include "engine/table/dbf_field.h"

namespace {

constexpr int kSeeks = 10000;
const char* const kFiles[] = {"naim.ntx", "naim.cdx", "naim.ndx", "naim.mdx"};
const char* const kTags[] = {"NAIM", "NAIM", "NAIM", "NAIM"};
const char* const kFormats[] = {"NTX", "CDX", "NDX", "MDX"};

struct Built {
  std::filesystem::path folder;
  std::vector<std::string> keys;  // existing NAIM keys, trimmed, in random order
  bool ok = false;
};

template <class IndexFile>
bool Build(engine::GSO_dBaseFld& table, const std::filesystem::path& path, const char* tag) {
  IndexFile file(&table, path.string(), true, false, true, true);
  return file.TagAdd(tag, "NAIM", "", true, false);
}

const Built& Indexes() {
  static const Built built = [] {
    Built b;
    if (!std::filesystem::exists(KV_BIG_CATALOGUE)) return b;
    std::string pattern = (std::filesystem::temp_directory_path() / "kv_seek_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    b.folder = pattern;
    engine::GSO_dBaseFld table(KV_BIG_CATALOGUE, "", false, false, engine::TableLinkMaker());
    b.ok = Build<engine::GSobjNTXFile>(table, b.folder / kFiles[0], kTags[0]) &&
           Build<engine::GSobjCDXFile>(table, b.folder / kFiles[1], kTags[1]) &&
           Build<engine::GSobjNDXFile>(table, b.folder / kFiles[2], kTags[2]) &&
           Build<engine::GSobjMDXFile>(table, b.folder / kFiles[3], kTags[3]);
    std::vector<std::string> names = bench::BigCatalogue::Get().Field("NAIM");
    std::mt19937 random(20261227);
    std::uniform_int_distribution<std::size_t> pick(0, names.size() - 1);
    for (int i = 0; i < kSeeks; ++i) {
      std::string key = names[pick(random)];
      while (!key.empty() && key.back() == ' ') key.pop_back();
      if (!key.empty()) b.keys.push_back(key);
    }
    return b;
  }();
  // Registered once the files are built, so that it runs before their names are destroyed.
  static const bool cleanup_registered = [] {
    return std::atexit([] {
      std::error_code ignored;
      if (!Indexes().folder.empty()) std::filesystem::remove_all(Indexes().folder, ignored);
    }) == 0;
  }();
  (void)cleanup_registered;
  return built;
}

// The handler on the big catalogue with the format's index file open and its tag the master.
std::unique_ptr<engine::GSO_dBHandler> Open(benchmark::State& state) {
  const Built& built = Indexes();
  if (!built.ok) {
    state.SkipWithError((std::string("no big catalogue at ") + KV_BIG_CATALOGUE).c_str());
    return nullptr;
  }
  const auto format = static_cast<std::size_t>(state.range(0));
  auto table = std::make_unique<engine::GSO_dBHandler>(KV_BIG_CATALOGUE, "", false, state.range(1) != 0);
  if (table->OpenIndexFile((built.folder / kFiles[format]).string()) != 0) std::abort();
  table->SetMasterTag(kTags[format], false);
  table->ExactMatch = true;
  state.SetLabel(std::string(kFormats[format]) + (state.range(1) != 0 ? " shared" : " exclusive"));
  return table;
}

void BM_FindExistingKeys(benchmark::State& state) {
  auto table = Open(state);
  if (table == nullptr) return;
  const std::vector<std::string>& keys = Indexes().keys;
  for (auto _ : state) {
    int32_t found = 0;
    for (const std::string& key : keys) found += table->Find(key) ? 1 : 0;
    if (found != static_cast<int32_t>(keys.size())) state.SkipWithError("a key was not found");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_FindExistingKeys)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_WalkInKeyOrder(benchmark::State& state) {
  auto table = Open(state);
  if (table == nullptr) return;
  for (auto _ : state) {
    int32_t seen = 0;
    for (table->GetRec(engine::kFirstRecord); !table->AtEOF; table->GetRec(engine::kNextRecord)) ++seen;
    if (seen != table->RecordCount()) state.SkipWithError("wrong record count");
  }
  state.SetItemsProcessed(state.iterations() * table->RecordCount());
}
BENCHMARK(BM_WalkInKeyOrder)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
