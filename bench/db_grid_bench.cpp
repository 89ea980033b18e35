// The data-aware grid's cost of a key: a 50-row grid over 1,000,000 in-memory records, a Down key
// sent to it and the grid repainted at once, per key, over 10,000 keys. The data set counts its
// records in constant time, as a table reads its count from the file header; the in-memory test
// data set's own count walks every record, which would measure the walk instead of the grid.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>
#include <string>

#include "platform/db/data_source.h"
#include "platform/db/testing/mem_data_set.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"

namespace {

constexpr int kRecords = 1000000;
constexpr int kRows = 50;
constexpr int kKeys = 10000;

class Catalogue : public db::testing::MemDataSet {
 public:
  Catalogue() : MemDataSet({{"ID", db::ftInteger}, {"NAIM", db::ftString, 40}, {"CENA", db::ftFloat}}) {
    for (int i = 1; i <= kRecords; ++i) AddRow({i, "part " + std::to_string(i), i * 0.5});
    logging = false;
  }

 protected:
  int GetRecordCount() override { return RowCount(); }
};

void BM_DownKeyAndRepaint(benchmark::State& state) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ui::InitializeQt();
  Catalogue ds;
  db::TDataSource source(&ds);
  ui::TForm form(nullptr);
  form.SetClientSize(700, 1200);
  auto* grid = new ui::TDBGrid(&form);
  grid->SetParent(&form);
  grid->SetOptions(ui::dgTitles | ui::dgIndicator | ui::dgColLines | ui::dgRowLines | ui::dgRowSelect);
  grid->AddColumn("NAIM", "NAIM", 400);
  grid->AddColumn("CENA", "CENA", 120);
  grid->SetDataSource(&source);
  int height = 100;
  while (grid->VisibleRowCount() < kRows) grid->SetBounds(0, 0, 600, ++height);
  form.Show();
  ds.Open();
  grid->SetFocus();
  QApplication::processEvents();
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(grid->Widget(), &press);
    grid->Widget()->repaint();
  }
  if (ds.RecNo() != 1 + kKeys || grid->VisibleRowCount() != kRows) state.SkipWithError("the grid did not follow the keys");
  state.SetItemsProcessed(state.iterations());
  state.counters["rows"] = kRows;
  state.counters["records"] = kRecords;
}
BENCHMARK(BM_DownKeyAndRepaint)->Iterations(kKeys)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
