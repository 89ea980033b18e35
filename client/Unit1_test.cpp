// The main window met as a user meets it: the catalogue opened at its showing under the
// loading notice, the open error of a missing catalogue.
#include "client/Unit1.h"

#include <gtest/gtest.h>

#include <QWindow>

#include "client/Unit6.h"
#include "client/Unit7.h"
#include "platform/rtl/cp1251_literal.h"
#include "testing/client_program.h"

using namespace rtl::literals;
using namespace client_test;

namespace {

using MainWindowTest = ProgramTest;

TEST_F(MainWindowTest, TheCatalogueOpensUnderTheNoticeAtTheWindowsShowing) {
  bool hooked = false, notice_up = false, main_hidden = false;
  // The forms exist once the program lets the notice paint; the catalogue is not open yet.
  QTimer hook;
  QObject::connect(&hook, &QTimer::timeout, [&] {
    if (hooked || !Form1) return;
    hooked = true;
    Form1->dbf1->BeforeOpen = [&](db::TDataSet&) {
      const QWindow* window = Form7->Widget()->windowHandle();
      notice_up = Form7->Visible() && window && window->isExposed();
      main_hidden = !Form1->Widget()->isVisible();
    };
  });
  hook.start(0);
  RunProgram([&] {
    hook.stop();
    EXPECT_TRUE(Form1->dbf1->Active());
    EXPECT_TRUE(Form1->dbf2->Active());
    EXPECT_TRUE(Form1->dbf3->Active());
    EXPECT_EQ(Form1->dbf1->FieldByName("naim").AsString(), std::string("Автомаш"_w));
    EXPECT_TRUE(Form1->Visible());
    EXPECT_FALSE(Form7->Visible());
    Form1->Close();
  });
  EXPECT_TRUE(hooked);
  EXPECT_TRUE(notice_up) << "the notice was not on the screen while the catalogue opened";
  EXPECT_TRUE(main_hidden);
  EXPECT_TRUE(services.dialogs.exceptions.empty());
}

TEST(MissingCatalogue, TheOpenErrorIsReportedUnderTheProgramsTitle) {
  WorkingFolder folder;
  folder.Write("zarnik.ini", std::string(7, '\x01'));
  Services services;
  RunProgram([&] {
    EXPECT_TRUE(Form6->Visible());
    Form6->Close();
  });
  ASSERT_EQ(services.dialogs.exceptions.size(), 1u);
  EXPECT_EQ(services.dialogs.exceptions[0].text, "Cannot find file base.DBF.");
  EXPECT_EQ(services.dialogs.exceptions[0].caption, "KORVANT");
}

}  // namespace
