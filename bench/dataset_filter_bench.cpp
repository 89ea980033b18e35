// The data set's filter event over a 1,000,000-record catalogue: a full re-filter, as a change of
// maker causes it in the client, and a Lookup that scans the whole table through the event, in
// records per second. The event reads KATEG and ID_STR of the examined record and ID_STR of a
// second data set's current record; no record matches, so every move walks the whole table. The
// Lookup scan asks its event only about the records holding the key: a missing key, and a key
// every part holds that the event hides (the event asked a million times), are both measured. The
// fields are found by name in every call (as the client's handlers do) or resolved once. The
// table is the handler benchmark's catalogue, opened shared, with the read cache on (argument 1)
// and off (argument 0).

#include <benchmark/benchmark.h>

#include "bench/catalogue_table.h"
#include "dataset/davevad_data_set.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"

namespace {

using bench::kRecords;
using bench::Table;

// A maker number no record holds: the current maker's, plus a million.
constexpr int32_t kNoMaker = 1000000;

struct Views {
  dataset::TDavevadDataSet makers, parts;
  db::TDataSource source{&parts};
  db::TDataLink grid;

  explicit Views(bool cache) {
    for (dataset::TDavevadDataSet* ds : {&makers, &parts}) {
      ds->SetDatabaseName(Table().folder.string());
      ds->SetTableName("base.dbf");
      ds->SetReadCache(cache);
    }
    grid.SetBufferCount(30);
    grid.SetDataSource(&source);
    makers.Open();
  }
};

void Report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["records"] = benchmark::Counter(static_cast<double>(kRecords));
}

void BM_RefilterFieldsByName(benchmark::State& state) {
  Views v(state.range(0) != 0);
  v.parts.OnFilterRecord = [&](db::TDataSet& ds, bool& accept) {
    accept = ds.FieldByName("KATEG").AsBoolean() &&
             ds.FieldByName("ID_STR").AsInteger() == v.makers.FieldByName("ID_STR").AsInteger() + kNoMaker;
  };
  v.parts.SetFiltered(true);
  v.parts.Open();
  for (auto _ : state) {
    v.parts.SetFiltered(true);
    if (!v.parts.IsEmpty()) state.SkipWithError("a record matched");
  }
  Report(state);
}
BENCHMARK(BM_RefilterFieldsByName)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_RefilterFieldsResolvedOnce(benchmark::State& state) {
  Views v(state.range(0) != 0);
  v.parts.Open();
  db::TField& kateg = v.parts.FieldByName("KATEG");
  db::TField& maker = v.parts.FieldByName("ID_STR");
  db::TField& current = v.makers.FieldByName("ID_STR");
  v.parts.OnFilterRecord = [&](db::TDataSet&, bool& accept) {
    accept = kateg.AsBoolean() && maker.AsInteger() == current.AsInteger() + kNoMaker;
  };
  for (auto _ : state) {
    v.parts.SetFiltered(true);
    if (!v.parts.IsEmpty()) state.SkipWithError("a record matched");
  }
  Report(state);
}
BENCHMARK(BM_RefilterFieldsResolvedOnce)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Lookup of a part number no record holds, through the filter event (which takes every record).
void BM_LookupMissingKey(benchmark::State& state) {
  Views v(state.range(0) != 0);
  v.parts.Open();
  db::TField& kateg = v.parts.FieldByName("KATEG");
  v.parts.OnFilterRecord = [&](db::TDataSet&, bool& accept) { accept = !kateg.AsBoolean() || true; };
  v.parts.SetFiltered(true);
  for (auto _ : state) {
    if (!v.parts.Lookup("ID_DETALI", rtl::Variant(int32_t{-1}), "NAIM").IsNull()) state.SkipWithError("found");
  }
  Report(state);
}
BENCHMARK(BM_LookupMissingKey)->Arg(1)->Unit(benchmark::kMillisecond);

// The scan's worst case: every part holds the key and the filter event, asked about each of them,
// hides them all.
void BM_LookupKeyTheFilterHides(benchmark::State& state) {
  Views v(state.range(0) != 0);
  v.parts.Open();
  db::TField& detali = v.parts.FieldByName("DETALI");
  int64_t asked = 0;
  v.parts.OnFilterRecord = [&](db::TDataSet&, bool& accept) {
    ++asked;
    accept = !detali.AsBoolean();
  };
  v.parts.SetFiltered(true);
  asked = 0;
  for (auto _ : state) {
    if (!v.parts.Lookup("DETALI", rtl::Variant(true), "NAIM").IsNull()) state.SkipWithError("found");
  }
  Report(state);
  state.counters["event_calls"] = benchmark::Counter(static_cast<double>(asked), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LookupKeyTheFilterHides)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
