// The print button's work on an order of 80 rows (testdata/order80.frf): preparing the pages
// with a value asked for every placeholder (2 + 4 per row + 1 names, 2 pages), and writing the
// prepared pages to a PDF file with its fonts embedded.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "platform/report/report.h"
#include "platform/report/report_painter.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/ui/application.h"

namespace {

// Measures an 80-row report whose values come from a callback instead of a table. Order ties the
// template, the row counter and the callback together; one benchmark prepares the pages, the other
// also writes them as PDF. Each builds its Order before the loop, so loading the template is not
// timed.
constexpr int kRows = 80;

// The report keeps a pointer to rows and the callback captures this, so an Order must stay where
// it was constructed.
struct Order {
  report::TReport report{nullptr};
  report::TUserDataset rows{nullptr};
  Order() {
    rows.RangeEndCount = kRows;
    report.Dataset = &rows;
    // Only c1 changes from row to row. The fixed texts agree with each other: 2 at 1 234,50 make 2
    // 469,00, and 80 such rows make 197 520,00.
    report.OnGetValue = [this](const std::string& name, rtl::Variant& value) {
      if (name == W("фамилия")) value = W("Иванов");
      else if (name == W("имя")) value = W("Пётр");
      else if (name == "c1") value = W("Колодки тормозные №") + std::to_string(rows.RecNo() + 1);
      else if (name == "c2") value = W("1 234,50р.");
      else if (name == "c3") value = "2";
      else if (name == "c4") value = W("2 469,00р.");
      else if (name == W("итог")) value = W("197 520,00 руб.");
    };
    if (!report.LoadFromFile(std::string(KV_TESTDATA) + "/order80.frf")) std::abort();
  }
};

void BM_PrepareOrder(benchmark::State& state) {
  Order order;
  for (auto _ : state) benchmark::DoNotOptimize(order.report.Prepare());
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel("80 rows, 2 pages");
}
BENCHMARK(BM_PrepareOrder)->Unit(benchmark::kMillisecond);

void BM_PrepareAndWritePdf(benchmark::State& state) {
  Order order;
  QTemporaryDir dir;
  const QString file = dir.filePath("order.pdf");
  for (auto _ : state) {
    if (!report::WritePdf(order.report.Prepare(), file)) state.SkipWithError("the PDF was not written");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  // Read after the loop: each pass writes to the same path, so this is the size of the last PDF.
  state.counters["pdf_bytes"] = static_cast<double>(QFileInfo(file).size());
  state.SetLabel("80 rows, 2 pages");
}
BENCHMARK(BM_PrepareAndWritePdf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Set before Qt starts, which is when the platform is chosen; a value already in the environment
  // is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ui::InitializeQt();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
