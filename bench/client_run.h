// Running the client inside a benchmark: the program started in the catalogue's folder, its main
// window shown offscreen, a script run once the main window has painted, then the program ended.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QTableView>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/catalogue_table.h"
#include "client/Project1.h"
#include "client/Unit1.h"
#include "client/Unit7.h"
#include "platform/ui/application.h"

namespace bench {

// Makes `table`'s folder the program's working folder, with the settings file it reads.
inline BenchTable& ProgramFolder(BenchTable& table) {
  std::ofstream(table.folder / "zarnik.ini", std::ios::binary) << std::string(7, '\x01');
  std::filesystem::current_path(table.folder);
  return table;
}

inline void Settle() {
  for (int i = 0; i < 6; ++i) QApplication::processEvents();
}

inline int Rows(const ui::TDBGrid* grid) { return grid->View()->model()->rowCount(); }

// Runs the program; `started` runs as soon as the main window exists, `script` once it has
// painted, and the program ends after it.
inline void RunClient(const std::function<void()>& started, const std::function<void()>& script) {
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!Form1 || !Form7 || Form7->Visible()) return;
    poll.stop();
    script();
    ui::Application().Terminate();
  });
  QTimer hook;
  QObject::connect(&hook, &QTimer::timeout, [&] {
    if (!Form1) return;
    hook.stop();
    started();
  });
  poll.start(0);
  hook.start(0);
  ProgramBlock();
}

// The benchmarks' main: offscreen at 1280 x 1024, as the client's tests see a screen.
inline int RunClientBenchmarks(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen:configfile=" KV_TESTDATA "/screen_1280x1024.json", 1);
  ui::InitializeQt();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
