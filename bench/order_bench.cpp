// The order window's work, offscreen with real widgets: loading an order file of 10,000 rows
// ("Считать из файла"), adding a part to an order of 1,000 rows, and the preview and the PDF
// of an 80-row order ("Печать").
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/Unit1.h"
#include "client/Unit4.h"
#include "platform/report/preview_window.h"
#include "platform/report/report_dialogs.h"
#include "platform/report/report_painter.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/ui/application.h"
#include "testing/ui_services.h"

namespace {

namespace fs = std::filesystem;

// The bytes of an order file of `rows` rows of 1 part at 1,00.
std::string OrderFile(int rows) {
  std::string bytes(7, '\x01');
  for (int r = 0; r < rows; ++r)
    bytes += W("Колодки тормозные №") + std::to_string(r + 1) + "\x01" + W("1,00 р.") + "\x01" + "1\x01" +
             W("  1,00р.") + "\x01";
  return bytes + TotalText(rtl::Currency::FromRaw(int64_t(rows) * 10000)) + "\x03";
}

// The order window in a fresh working folder, with the questions answered.
struct Window {
  QTemporaryDir dir;
  fs::path old = fs::current_path();
  ui::test::RecordingDialogs dialogs;
  TForm4* form = nullptr;
  Window() {
    ui::InitializeQt();
    fs::current_path(dir.path().toStdString());
    ui::SetDialogService(&dialogs);
    form = new TForm4(nullptr);
    form->DoCreate();
    Form4 = form;
    form->Show();
    QApplication::processEvents();
  }
  ~Window() {
    delete form;
    Form4 = nullptr;
    OrderOpen = false;
    ui::SetDialogService(nullptr);
    fs::current_path(old);
  }
  void Write(int rows) const { std::ofstream(kOrderFileName, std::ios::binary) << OrderFile(rows); }
  void Load() const { form->BitBtn5->OnClick(form->BitBtn5); }
};

void BM_LoadOrderFile(benchmark::State& state) {
  Window w;
  w.Write(int(state.range(0)));
  for (auto _ : state) w.Load();
  if (w.form->StringGrid1->RowCount() != state.range(0) + 1 || !w.dialogs.boxes.empty())
    state.SkipWithError("the order did not load");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadOrderFile)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_AddPart(benchmark::State& state) {
  Window w;
  w.Write(int(state.range(0)));
  w.Load();
  int added = 0;
  for (auto _ : state) {
    if (added == 100) {   // back to the order's size, untimed
      state.PauseTiming();
      w.Load();
      w.dialogs.boxes.clear();
      added = 0;
      state.ResumeTiming();
    }
    w.dialogs.typed.push_back("3");
    w.form->AddPart(nullptr, W("Фильтр масляный"), 1234.5);
    ++added;
  }
  if (w.form->StringGrid1->RowCount() != state.range(0) + added + 1) state.SkipWithError("the part was not added");
}
BENCHMARK(BM_AddPart)->Arg(1000)->Unit(benchmark::kMillisecond);

// Shows the preview window of what is printed and writes its PDF, as the user saving it does.
struct PreviewAndPdf : report::TReportDialogService {
  QString pdf;
  bool written = false;
  void ShowPreview(const report::TPreparedReport& r) override {
    report::TPreviewWindow window(r);
    window.show();
    QApplication::processEvents();
    written = report::WritePdf(r, pdf);
  }
};

void BM_PreviewAndPdf(benchmark::State& state) {
  Window w;
  fs::copy_file(KV_ORDER_TEMPLATE, kOrderTemplateName);
  w.Write(80);
  w.Load();
  PreviewAndPdf preview;
  preview.pdf = w.dir.filePath("order.pdf");
  report::SetReportDialogService(&preview);
  for (auto _ : state) {
    preview.written = false;
    w.form->BitBtn6->OnClick(w.form->BitBtn6);
    if (!preview.written) state.SkipWithError("no PDF");
  }
  report::SetReportDialogService(nullptr);
  state.SetLabel("80 rows");
}
BENCHMARK(BM_PreviewAndPdf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ui::InitializeQt();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
