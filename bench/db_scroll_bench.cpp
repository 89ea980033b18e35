// The data-access framework's cost of scrolling: Next over 1,000,000 in-memory records while a
// 30-row grid follows the data set, reading two fields of each record, in records per second.
// The records come from the framework's in-memory test data set, so the figure is the
// framework's ring, cursor cache, links and field access with a trivial cursor under them.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/db/testing/mem_data_set.h"

namespace {

using namespace db;

constexpr int kRecords = 1000000;

void BM_ScrollWithGrid(benchmark::State& state) {
  testing::MemDataSet ds({{"ID", ftInteger}, {"NAIM", ftString, 40}, {"CENA", ftFloat}});
  for (int i = 0; i < kRecords; ++i) ds.AddRow({i, "part " + std::to_string(i), i * 0.5});
  ds.logging = false;
  TDataSource source(&ds);
  TDataLink grid;
  grid.SetBufferCount(30);
  grid.SetDataSource(&source);
  ds.Open();
  TField& id = ds.FieldByName("ID");
  TField& name = ds.FieldByName("NAIM");
  int64_t records = 0;
  for (auto _ : state) {
    ds.First();
    while (!ds.Eof()) {
      benchmark::DoNotOptimize(id.AsInteger());
      benchmark::DoNotOptimize(name.AsString());
      ds.Next();
      ++records;
    }
  }
  state.SetItemsProcessed(records);
  state.counters["records"] = kRecords;
}
BENCHMARK(BM_ScrollWithGrid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
