// Walks of a 1,000,000-record catalogue table through the table handler: every record in file
// order, the parts of one category through the filter expression, the same through an
// acceptance hook that reads two fields and through a subclass whose hook takes the parts while
// the filter takes the category, and a lookup by field value that scans to the last
// record; beside a plain sequential read of the file. Each reports records and bytes of the table
// per second.
//
// The table has the client's catalogue scheme (makers, their categories, the parts of each
// category; ID_KATEG 4242 holds 99 parts) and is written once, in the set-up, into a temporary
// folder. The handler walks are run on the table opened shared (argument 1), as the client opens
// it, where every block is read until two reads agree, and opened exclusively (argument 0).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/catalogue_table.h"
#include "engine/handler/db_handler.h"
#include "platform/rtl/variant.h"

namespace {

using engine::GSO_dBHandler;
using bench::kRecords;
using bench::Table;

void Report(benchmark::State& state, int64_t records_per_iteration) {
  state.SetItemsProcessed(state.iterations() * records_per_iteration);
  state.SetBytesProcessed(state.iterations() * Table().bytes);
  state.counters["records"] = benchmark::Counter(static_cast<double>(records_per_iteration));
}

// The file read in 32768-byte pieces: the floor for any walk.
void BM_PlainSequentialRead(benchmark::State& state) {
  const int fd = open(Table().path.c_str(), O_RDONLY);
  std::vector<char> buffer(32768);
  for (auto _ : state) {
    int64_t total = 0;
    for (off_t at = 0;; at += static_cast<off_t>(buffer.size())) {
      const ssize_t got = pread(fd, buffer.data(), buffer.size(), at);
      if (got <= 0) break;
      total += got;
    }
    benchmark::DoNotOptimize(total);
  }
  close(fd);
  Report(state, kRecords);
}
BENCHMARK(BM_PlainSequentialRead)->Unit(benchmark::kMillisecond);

// GetRec(-3), then GetRec(-1) to the end, through the read cache.
void BM_FileOrderWalk(benchmark::State& state) {
  GSO_dBHandler table(Table().path, "", false, state.range(0) != 0);
  table.SetReadCache(true);
  for (auto _ : state) {
    int64_t seen = 0;
    for (table.GetRec(engine::kFirstRecord); !table.AtEOF; table.GetRec(engine::kNextRecord)) ++seen;
    if (seen != kRecords) state.SkipWithError("wrong record count");
  }
  Report(state, kRecords);
}
BENCHMARK(BM_FileOrderWalk)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The filter's bit set built over every record (the expression evaluated a million times),
// then the 99 parts of category 4242 walked through it.
void BM_FilterExpressionWalk(benchmark::State& state) {
  GSO_dBHandler table(Table().path, "", false, state.range(0) != 0);
  table.SetFilterActive(true);
  table.SetFilterExpression("DETALI .AND. ID_KATEG = 4242", false, true);
  for (auto _ : state) {
    table.RefreshFilter();
    int64_t seen = 0;
    for (table.GetRec(engine::kFirstRecord); !table.AtEOF; table.GetRec(engine::kNextRecord)) ++seen;
    if (seen != 99) state.SkipWithError("wrong part count");
  }
  Report(state, kRecords);
}
BENCHMARK(BM_FilterExpressionWalk)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The walk alone once the bit set is built.
void BM_FilterSetWalkOnly(benchmark::State& state) {
  GSO_dBHandler table(Table().path, "", false, state.range(0) != 0);
  table.SetFilterActive(true);
  table.SetFilterExpression("DETALI .AND. ID_KATEG = 4242", false, true);
  for (auto _ : state) {
    int64_t seen = 0;
    for (table.GetRec(engine::kFirstRecord); !table.AtEOF; table.GetRec(engine::kNextRecord)) ++seen;
    if (seen != 99) state.SkipWithError("wrong part count");
  }
  Report(state, kRecords);
}
BENCHMARK(BM_FilterSetWalkOnly)->Arg(1)->Unit(benchmark::kMicrosecond);

class HookHandler : public GSO_dBHandler {
 public:
  using GSO_dBHandler::GSO_dBHandler;
  bool AcceptRecord() override { return GetLogicalN(detali_) && GetNumberN(kateg_) == 4242; }
  bool DecidesAcceptance() const override { return true; }

 private:
  int32_t detali_ = FieldNumber("DETALI");
  int32_t kateg_ = FieldNumber("ID_KATEG");
};

// Every record offered to a hook that reads DETALI and ID_KATEG, as the client's views filter.
void BM_AcceptHookWalk(benchmark::State& state) {
  HookHandler table(Table().path, "", false, state.range(0) != 0);
  table.SetReadCache(true);
  for (auto _ : state) {
    int64_t seen = 0;
    for (table.GetRec(engine::kFirstRecord); !table.AtEOF; table.GetRec(engine::kNextRecord)) ++seen;
    if (seen != 99) state.SkipWithError("wrong part count");
  }
  Report(state, kRecords);
}
BENCHMARK(BM_AcceptHookWalk)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The data set's table object: its hook accepts the parts (DETALI), the filter takes category
// 4242. The build walks the read cache with the hook asked once per record, on the record lent
// from the cache; it is measured against BM_FilterExpressionWalk, which asks the same of the
// expression alone.
class PartsHandler : public GSO_dBHandler {
 public:
  using GSO_dBHandler::GSO_dBHandler;
  bool AcceptRecord() override { return GetLogicalN(detali_); }
  bool DecidesAcceptance() const override { return true; }

 private:
  int32_t detali_ = FieldNumber("DETALI");
};

void BM_FilterBuildThroughAcceptingSubclass(benchmark::State& state) {
  PartsHandler table(Table().path, "", false, state.range(0) != 0);
  table.SetFilterActive(true);
  table.SetFilterExpression("ID_KATEG = 4242", false, true);
  for (auto _ : state) {
    table.RefreshFilter();
    int64_t seen = 0;
    for (table.GetRec(engine::kFirstRecord); !table.AtEOF; table.GetRec(engine::kNextRecord)) ++seen;
    if (seen != 99) state.SkipWithError("wrong part count");
  }
  Report(state, kRecords);
}
BENCHMARK(BM_FilterBuildThroughAcceptingSubclass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A lookup by field value, as lookup fields make: a sequential scan that ends on the last part
// (argument 0: by its number, ID_DETALI; 1: by its name, NAIM).
void BM_LocateLastPart(benchmark::State& state) {
  GSO_dBHandler table(Table().path, "", false, true);
  table.GetRec(engine::kLastRecord);
  const bool by_name = state.range(0) != 0;
  const std::string field = by_name ? "NAIM" : "ID_DETALI";
  const rtl::Variant wanted = by_name ? rtl::Variant(table.GetDisplayText("NAIM"))
                                      : rtl::Variant(table.GetNumber("ID_DETALI"));
  for (auto _ : state) {
    if (!table.LocateFields(field, wanted, false, false)) state.SkipWithError("not found");
  }
  Report(state, kRecords);
}
BENCHMARK(BM_LocateLastPart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
