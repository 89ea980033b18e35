// For tests of the client as a user meets it: a working folder made as the run command makes
// it, the program run with a script of user steps inside its message loop, recorded dialogs,
// help and shell, and the ink of a window's picture.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "client/Project1.h"
#include "client/Unit1.h"
#include "client/Unit7.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"
#include "platform/ui/qt_text.h"
#include "testing/temp_folder.h"
#include "testing/ui_input.h"
#include "testing/ui_services.h"

namespace client_test {

namespace fs = std::filesystem;

// The offscreen screen of the tests is 1280 x 1024, so that a maximised main window asks its
// grids for the rows a real one asks. Set before Qt starts (a static of every client test).
inline const bool kScreenSet = [] {
  const char* platform = getenv("QT_QPA_PLATFORM");
  if (platform && std::string(platform) == "offscreen")
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" KV_TESTDATA "/screen_1280x1024.json", 1);
  return true;
}();

// A fresh folder that is the current one while the test runs.
class WorkingFolder {
 public:
  WorkingFolder() {
    path_ = engine::testing::MakeTempFolder("kv_client");
    if (path_.empty()) ADD_FAILURE() << "no temporary folder";
    old_ = fs::current_path();
    fs::current_path(path_);
  }
  ~WorkingFolder() {
    fs::current_path(old_);
    fs::remove_all(path_);
  }
  const fs::path& Path() const { return path_; }
  void CopyCatalogue(const std::string& as = "base.dbf") const { fs::copy_file(fs::path(KV_TESTDATA) / "base.dbf", path_ / as); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
  fs::path old_;
};

// Lets the windows paint and their deferred paint handlers run.
inline void Settle() {
  for (int i = 0; i < 12; ++i) QApplication::processEvents();
}

// Services that answer and record what the program asks.
struct Services {
  Services() {
    ui::InitializeQt();   // timers of the tests need it before the program starts it
    ui::SetDialogService(&dialogs);
    ui::SetShellService(&shell);
    ui::SetHelpService(&help);
  }
  ~Services() {
    ui::SetDialogService(nullptr);
    ui::SetShellService(nullptr);
    ui::SetHelpService(nullptr);
  }
  ui::test::RecordingDialogs dialogs;
  ui::test::RecordingShell shell;
  ui::test::RecordingHelp help;
};

// A test of the program in a working folder that holds the catalogue and empty customer
// details: any start after the first.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.CopyCatalogue();
    folder.Write("zarnik.ini", std::string(7, '\x01'));
  }
  WorkingFolder folder;
  Services services;
};

// Runs the program; `script` runs inside its message loop once the main window has painted
// (the notice is gone) and must end the program as the user would. A script that leaves it
// running fails the test and the program is ended for it. Returns the program's status.
inline int RunProgram(const std::function<void()>& script) {
  ui::InitializeQt();
  bool ended = false;
  QTimer poll;
  QElapsedTimer waited;
  waited.start();
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const bool painted = Form1 && Form7 && Form1->Widget()->isVisible() == Form1->Visible() && !Form7->Visible();
    if (!painted && waited.elapsed() < 10000) return;
    poll.stop();
    EXPECT_TRUE(painted) << "the main window never painted";
    Settle();
    script();
    Settle();
    ended = ui::Application().Terminated();
    if (!ended) ui::Application().Terminate();
  });
  poll.start(5);
  const int status = ProgramBlock();
  EXPECT_TRUE(ended) << "the script left the program running";
  return status;
}

// Types `text` into `control`, one key event per character.
inline void Type(ui::TControl* control, const QString& text) {
  for (const QChar ch : text) ui::test::Key(control->Widget(), ch.toUpper().unicode(), QString(ch));
}
inline void PressEnter(ui::TControl* control) { ui::test::Key(control->Widget(), Qt::Key_Return, "\r"); }
inline void PressEscape(ui::TControl* control) { ui::test::Key(control->Widget(), Qt::Key_Escape, "\x1b"); }

inline QString Text(const QWidget* widget) { return widget->property("text").toString(); }

// Pixels of `area` that differ clearly from the colour of its top-left corner.
inline int Ink(const QImage& image, QRect area) {
  area &= image.rect();
  if (area.isEmpty()) return 0;
  const QColor ground = image.pixelColor(area.topLeft());
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 150)
        ++ink;
    }
  return ink;
}

// The window's picture, saved as a PNG (also under $KV_KEEP_PICTURES when set) and read back.
inline QImage Picture(QWidget* window, const QString& name) {
  const QImage grabbed = window->grab().toImage();
  const QString png = QDir::temp().filePath(name + "_" + QString::number(getpid()) + ".png");
  EXPECT_TRUE(grabbed.save(png));
  if (const QByteArray keep = qgetenv("KV_KEEP_PICTURES"); !keep.isEmpty()) grabbed.save(QDir(keep).filePath(name + ".png"));
  QImage loaded(png);
  QFile::remove(png);
  return loaded;
}

// The area of `control` inside its window's picture.
inline QRect AreaIn(const ui::TControl* control) {
  const QWidget* w = control->Widget();
  return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// Text pixels in the control's area: a caption drawn in a font without its letters, or not at
// all, leaves too few.
inline void ExpectInk(const QImage& picture, const ui::TControl* control) {
  const QRect area = AreaIn(control);
  SCOPED_TRACE(Text(control->Widget()).toStdString());
  EXPECT_GT(Ink(picture, area), area.width() * area.height() / 40) << "no text in the control's area";
}

}  // namespace client_test
