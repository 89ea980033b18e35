// The search window over the 1,000,000-record catalogue (100 makers): the program started in a
// working folder, offscreen at 1280 x 1024, the search window maximised. The parts' names carry
// the fragments searched for, spread through the table at the rates of the supplier's catalogue
// (of its 6,638 parts 1,377 hold "Г", 110 "ГБ", 72 "ГБЦ"): "ГБЦ" on every 90th part, "ГБ" alone on
// every 180th more, "Г" alone on every fifth more; "ШРУС" on every fifth part of two categories of
// the last maker (40 parts); "ЗАМЫКАЮЩАЯ" only on the last part. Measured:
// - the start, `ProgramBlock` to the main window's grids painted, the search window's data set
//   opened and filtered on an empty text with the others;
// - the search window's first show, from the tool bar's button to the window painted, empty;
// - a search as Enter runs it, from the key to the grid and the texts below it painted with the
//   lookups of the rows shown, while the main window has maker 1 selected.
// A search is reported whole and apart: the walk of the parts' filter, and the lookups of the
// maker's and category's names (the time from a part accepted to its calculated fields done),
// each with the records examined (for the lookups: scanned) and per second.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/client_run.h"
#include "client/Unit2.h"
#include "platform/os/code_pages.h"
#include "testing/ui_input.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Rows;
using bench::Settle;

constexpr int32_t kLastMaker = 100;
constexpr int32_t kLastPart = 989900;  // the table's last record

std::string Stored(const char* utf8) { return os::AnsiToOem(os::Utf8ToCp1251(utf8)); }

std::string SearchPartName(int32_t maker, int32_t category, int32_t part) {
  static const std::string nut = Stored("Гайка "), bolt = Stored("Болт ГБ "), gasket = Stored("Прокладка ГБЦ "),
                           joint = Stored("ШРУС наружный "), last = Stored("ЗАМЫКАЮЩАЯ деталь"),
                           plain = Stored("деталь "), group = Stored(" группы ");
  if (part == kLastPart) return last;
  if (maker == kLastMaker && (category == 9905 || category == 9950) && part % 5 == 0) return joint + std::to_string(part);
  if (part % 90 == 0) return gasket + std::to_string(part);
  if (part % 180 == 45) return bolt + std::to_string(part);
  if (part % 5 == 1) return nut + std::to_string(part);
  return plain + std::to_string(part) + group + std::to_string(category);
}

bench::BenchTable& Table() {
  static bench::BenchTable* table = &bench::ProgramFolder(*new bench::BenchTable(SearchPartName));
  return *table;
}

// Counts what the filter handlers examine and times the lookups: a part the search accepts goes
// into a buffer, and its calculated fields (the two lookups) follow at once. A lookup scans from
// the first record and asks its filter event only about the records holding its key, the last
// of them the record found: the records it scanned are that record's number.
struct Probes {
  int64_t parts = 0, lookedUp = 0, lookupEvents = 0;
  int32_t lastSeen[2] = {0, 0};  // the last record the makers' and the categories' events saw
  Clock::duration lookups{};
  Clock::time_point accepted{};
  bool pending = false;

  void Hook() {
    auto search = Form1->dbf4->OnFilterRecord;
    Form1->dbf4->OnFilterRecord = [this, search](db::TDataSet& d, bool& accept) {
      ++parts;
      search(d, accept);
      if (accept) {
        pending = true;
        accepted = Clock::now();
      }
    };
    Form1->dbf4->OnCalcFields = [this](db::TDataSet&) {
      lookedUp += lastSeen[0] + lastSeen[1];
      lastSeen[0] = lastSeen[1] = 0;
      if (!pending) return;
      pending = false;
      lookups += Clock::now() - accepted;
    };
    int i = 0;
    for (dataset::TDavevadDataSet* ds : {Form1->dbf1.get(), Form1->dbf5.get()}) {
      auto handler = ds->OnFilterRecord;
      ds->OnFilterRecord = [this, handler, ds, i](db::TDataSet& d, bool& accept) {
        ++lookupEvents;
        lastSeen[i] = ds->TableObject()->RecordNumber();
        handler(d, accept);
      };
      ++i;
    }
  }
  void Reset() {
    parts = lookedUp = lookupEvents = 0;
    lastSeen[0] = lastSeen[1] = 0;
    lookups = {};
    pending = false;
  }
};

void BM_StartWithTheSearchData(benchmark::State& state) {
  Table();
  Probes probes;
  for (auto _ : state) {
    const auto start = Clock::now();
    bench::RunClient([&] { probes.Hook(); },
                     [&] {
                       Settle();
                       state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
                       if (Rows(Form1->DBGrid1) == 0 || Rows(Form1->DBGrid3) == 0)
                         state.SkipWithError("a grid shows no rows");
                       if (!Form1->dbf4->Active() || !Form1->dbf4->Filtered()) state.SkipWithError("no search data");
                     });
  }
  state.counters["search_records"] = benchmark::Counter(double(probes.parts), benchmark::Counter::kAvgIterations);
}

// The search window's first show, as the tool bar's button brings it up: nothing searched yet,
// so the grid, laid out at the window's size, asks its empty data set for rows both ways.
void BM_ShowTheSearchWindow(benchmark::State& state) {
  Table();
  for (auto _ : state) {
    bench::RunClient([] {}, [&] {
      Settle();
      const auto start = Clock::now();
      Form1->SpeedButton1->Click();
      Settle();
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
      if (!Form2->Visible() || Rows(Form2->DBGrid1) != 0) state.SkipWithError("not shown empty");
    });
  }
}

void Search(benchmark::State& state, const char* utf8) {
  Table();
  bench::RunClient([] {}, [&] {
    Form1->SpeedButton1->Click();
    Settle();
    Probes probes;
    probes.Hook();
    double walkSeconds = 0, lookupSeconds = 0;
    int64_t walked = 0, lookedUp = 0, lookupEvents = 0;
    for (auto _ : state) {
      Form2->Edit1->SetText(os::Utf8ToCp1251(utf8));
      probes.Reset();
      const auto start = Clock::now();
      ui::test::Key(Form2->Edit1->Widget(), Qt::Key_Return, QStringLiteral("\r"));
      Form2->DBGrid1->View()->viewport()->repaint();
      for (ui::TDBText* text : {Form2->DBText1, Form2->DBText2, Form2->DBText3}) text->Widget()->repaint();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      state.SetIterationTime(seconds);
      const double lookups = std::chrono::duration<double>(probes.lookups).count();
      walkSeconds += seconds - lookups;
      lookupSeconds += lookups;
      walked += probes.parts;
      lookedUp += probes.lookedUp;
      lookupEvents += probes.lookupEvents;
      if (Rows(Form2->DBGrid1) == 0) state.SkipWithError("nothing found");
      state.counters["rows"] = Rows(Form2->DBGrid1);
    }
    const double n = double(state.iterations());
    state.counters["walk_ms"] = walkSeconds * 1000 / n;
    state.counters["walk_records"] = double(walked) / n;
    state.counters["walk_records_per_s"] = walkSeconds > 0 ? double(walked) / walkSeconds : 0;
    state.counters["lookup_ms"] = lookupSeconds * 1000 / n;
    state.counters["lookup_records"] = double(lookedUp) / n;
    state.counters["lookup_records_per_s"] = lookupSeconds > 0 ? double(lookedUp) / lookupSeconds : 0;
    state.counters["lookup_events"] = double(lookupEvents) / n;
  });
}

void BM_SearchG(benchmark::State& state) { Search(state, "Г"); }
void BM_SearchGB(benchmark::State& state) { Search(state, "ГБ"); }
void BM_SearchGBC(benchmark::State& state) { Search(state, "ГБЦ"); }
void BM_SearchLastPart(benchmark::State& state) { Search(state, "ЗАМЫКАЮЩАЯ"); }
void BM_SearchLastMakersJoints(benchmark::State& state) { Search(state, "ШРУС"); }

}  // namespace

BENCHMARK(BM_StartWithTheSearchData)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShowTheSearchWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SearchG)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchGB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchGBC)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchLastPart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchLastMakersJoints)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) { return bench::RunClientBenchmarks(argc, argv); }
