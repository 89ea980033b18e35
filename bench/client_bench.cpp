// The client with the 1,000,000-record catalogue (100 makers): the program started in a
// working folder and its main window maximised offscreen at 1280 x 1024, so that the grids ask
// the buffers a real window asks (the makers pane is 76 pixels high). Measured: from
// `ProgramBlock` to the three grids painted with their rows, and from a click on maker 50 or
// on the last maker to both dependent grids painted. The counters give the records the filter
// handlers examined.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/client_run.h"
#include "testing/ui_input.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::Rows;
using bench::Settle;

bench::BenchTable& Table() {
  static bench::BenchTable* table = &bench::ProgramFolder(*new bench::BenchTable);
  return *table;
}

// Counts the records the three filter handlers are asked about.
struct Examined {
  int64_t makers = 0, categories = 0, parts = 0;
  void Hook() {
    for (auto [ds, count] : {std::pair{Form1->dbf1.get(), &makers}, std::pair{Form1->dbf2.get(), &categories},
                             std::pair{Form1->dbf3.get(), &parts}}) {
      auto handler = ds->OnFilterRecord;
      ds->OnFilterRecord = [handler, count](db::TDataSet& d, bool& accept) {
        ++*count;
        handler(d, accept);
      };
    }
  }
};

constexpr auto& Run = bench::RunClient;

void BM_StartToGridsPainted(benchmark::State& state) {
  Table();
  Examined examined;
  for (auto _ : state) {
    const auto start = Clock::now();
    Run([&] { examined.Hook(); },
        [&] {
          Settle();
          const auto end = Clock::now();
          state.SetIterationTime(std::chrono::duration<double>(end - start).count());
          if (Rows(Form1->DBGrid1) == 0 || Rows(Form1->DBGrid2) == 0 || Rows(Form1->DBGrid3) == 0)
            state.SkipWithError("a grid shows no rows");
        });
  }
  state.counters["maker_records"] = benchmark::Counter(double(examined.makers), benchmark::Counter::kAvgIterations);
  state.counters["category_records"] =
      benchmark::Counter(double(examined.categories), benchmark::Counter::kAvgIterations);
  state.counters["part_records"] = benchmark::Counter(double(examined.parts), benchmark::Counter::kAvgIterations);
}

// Clicks the makers' row of maker 50 or of the last maker (the maker before it put into view
// unmeasured) and times the click to both dependent grids painted.
void ClickMaker(benchmark::State& state, bool last) {
  Table();
  Run([] {},
      [&] {
        Examined examined;
        examined.Hook();
        for (auto _ : state) {
          ui::TDBGrid* grid = Form1->DBGrid1;
          // The maker before, put into view unmeasured: each maker is followed by its 100
          // categories and their 9,900 parts.
          const int before_maker = last ? 99 : 49;
          Form1->dbf1->SetRecNo((before_maker - 1) * 10001 + 1);
          Settle();
          const QString wanted = last ? QStringLiteral("Maker 100") : QStringLiteral("Maker 50");
          const QAbstractItemModel* model = grid->View()->model();
          int row = -1;
          for (int r = 0; r < model->rowCount(); ++r)
            if (model->data(model->index(r, 0)).toString() == wanted) row = r;
          if (row < 0) {
            state.SkipWithError("the maker is not in view");
            break;
          }
          const QPoint at = grid->View()->visualRect(model->index(row, 0)).center();
          const int64_t before = examined.categories + examined.parts;
          const auto start = Clock::now();
          ui::test::SendMouse(grid->View()->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
          ui::test::SendMouse(grid->View()->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
          Form1->DBGrid2->View()->viewport()->repaint();
          Form1->DBGrid3->View()->viewport()->repaint();
          state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
          if (Rows(Form1->DBGrid2) == 0 || Rows(Form1->DBGrid3) == 0) state.SkipWithError("no categories or parts");
          state.counters["records_examined"] =
              benchmark::Counter(double(examined.categories + examined.parts - before));
        }
      });
}

void BM_ClickMaker50(benchmark::State& state) { ClickMaker(state, false); }
void BM_ClickLastMaker(benchmark::State& state) { ClickMaker(state, true); }

}  // namespace

BENCHMARK(BM_StartToGridsPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ClickMaker50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ClickLastMaker)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) { return bench::RunClientBenchmarks(argc, argv); }
