// The data set's walk over a 1,000,000-record catalogue: First to EOF while a 30-row grid follows
// the data set, reading NAIM as text and CENA as a number of every record, in records per second.
// The table is the handler benchmark's catalogue, opened shared as the client opens it, with the
// handler's read cache off (argument 0, as the data set opens a table) and on (argument 1).
// Beside it: handler_walk_bench (the handler alone) and db_scroll_bench (the framework alone over
// an in-memory cursor).

#include <benchmark/benchmark.h>

#include <string>

#include "bench/catalogue_table.h"
#include "dataset/davevad_data_set.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"

namespace {

using bench::kRecords;
using bench::Table;

// Walks with a 30-row grid; reads NAIM and CENA of every record when `read_fields`.
void Walk(benchmark::State& state, bool read_fields) {
  dataset::TDavevadDataSet ds;
  ds.SetDatabaseName(Table().folder.string());
  ds.SetTableName("base.dbf");
  db::TDataSource source(&ds);
  db::TDataLink grid;
  grid.SetBufferCount(30);
  grid.SetDataSource(&source);
  ds.Open();
  ds.TableObject()->SetReadCache(state.range(0) != 0);
  db::TField& name = ds.FieldByName("NAIM");
  db::TField& price = ds.FieldByName("CENA");
  for (auto _ : state) {
    int64_t seen = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      if (read_fields) {
        benchmark::DoNotOptimize(name.AsString());
        benchmark::DoNotOptimize(price.AsFloat());
      }
      ++seen;
    }
    if (seen != kRecords) state.SkipWithError("wrong record count");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * Table().bytes);
  state.counters["records"] = benchmark::Counter(static_cast<double>(kRecords));
}

void BM_DataSetWalkWithGrid(benchmark::State& state) { Walk(state, true); }
BENCHMARK(BM_DataSetWalkWithGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same walk reading no field: the records' way into the grid's buffers alone.
void BM_DataSetWalkNoFields(benchmark::State& state) { Walk(state, false); }
BENCHMARK(BM_DataSetWalkNoFields)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
