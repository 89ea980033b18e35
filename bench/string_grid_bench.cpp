// The string grid's growth: 10,000 rows added one by one, four cells each, as the order window
// adds parts, on a fresh grid per run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/string_grid.h"

namespace {

constexpr int kRows = 10000;

void BM_AddRowsOneByOne(benchmark::State& state) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ui::InitializeQt();
  for (auto _ : state) {
    state.PauseTiming();
    auto form = std::make_unique<ui::TForm>(nullptr);
    auto* grid = new ui::TStringGrid(form.get());
    grid->SetParent(form.get());
    grid->SetColCount(4);
    grid->SetRowCount(2);
    form->Show();
    state.ResumeTiming();
    for (int r = 1; r <= kRows; ++r) {
      grid->SetRowCount(r + 1);
      for (int c = 0; c < 4; ++c) grid->SetCells(c, r, std::to_string(r * 4 + c));
    }
    state.PauseTiming();
    if (grid->Cells(3, kRows) != std::to_string(kRows * 4 + 3)) state.SkipWithError("a cell was lost");
    form.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_AddRowsOneByOne)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
