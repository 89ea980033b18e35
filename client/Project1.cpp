#include "client/Project1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include "client/Unit1.h"
#include "client/Unit2.h"
#include "client/Unit3.h"
#include "client/Unit4.h"
#include "client/Unit5.h"
#include "client/Unit6.h"
#include "client/Unit7.h"
#include "platform/help/help_viewer.h"
#include "platform/ui/application.h"

namespace {

bool NoticeExposed() {
  const QWindow* window = Form7->Widget()->windowHandle();
  return window && window->isExposed();
}

}  // namespace

int ProgramBlock() {
  ui::TApplication& application = ui::Application();
  application.Initialize();
  application.SetTitle("KORVANT");
  // Beside the program: a fixed path would work on one machine only.
  application.SetHelpFile(help::ProgramHelpFile());
  help::InstallHelpViewer();
  application.CreateForm(Form1);
  application.CreateForm(Form2);
  application.CreateForm(Form3);
  application.CreateForm(Form4);
  application.CreateForm(Form5);
  application.CreateForm(Form6);
  application.CreateForm(Form7);
  Form7->Show();
  // The main window's showing opens the catalogue at once; the notice must be seen before.
  QElapsedTimer waited;
  waited.start();
  do application.ProcessMessages();
  while (!NoticeExposed() && waited.elapsed() < 250);
  application.ProcessMessages();
  application.Run();
  Form7->Hide();
  application.Reset();
  Form1 = nullptr;
  Form2 = nullptr;
  Form3 = nullptr;
  Form4 = nullptr;
  Form5 = nullptr;
  Form6 = nullptr;
  Form7 = nullptr;
  CallingForm = nullptr;
  OrderOpen = false;
  return 0;
}
