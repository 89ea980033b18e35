// The about box and the missing-catalogue dialog, met as a user meets them in the running program.
#include "client/Unit3.h"

#include <gtest/gtest.h>

#include "client/Unit1.h"
#include "client/Unit6.h"
#include "testing/client_program.h"
#include "platform/rtl/cp1251_literal.h"

using namespace rtl::literals;
using namespace client_test;

namespace {

// Reads the palette of the live widget, so the hover tests check the colour set on the label as it
// stands in the window.
QColor TextColour(const ui::TLabel* label) { return label->Widget()->palette().color(QPalette::WindowText); }

using AboutBoxTest = ProgramTest;

// Every step is recorded while the program runs and judged after it has ended, so the seven looks
// can be compared with one table. In each of them the main window must be enabled exactly when the
// box is hidden.
TEST_F(AboutBoxTest, EnterAndEscHideItAndOnlyThenIsTheMainWindowEnabled) {
  struct Seen { bool shown, main_enabled; };
  std::vector<Seen> seen;
  // Asks both the form and its widget, so a box that only one of them reports as visible does not
  // count as shown.
  auto look = [&] { seen.push_back({Form3->Visible() && Form3->Widget()->isVisible(), Form1->Enabled()}); };
  RunProgram([&] {
    ui::test::Click(Form1->SpeedButton2, 5, 5);
    look();   // shown, main disabled
    ui::test::Key(Form3->Widget(), Qt::Key_A, "a");
    look();   // another key changes nothing
    ui::test::Key(Form3->Widget(), Qt::Key_Return, "\r");
    look();   // Enter hides it
    // Enter has just hidden the box, so it is shown again: the two refusals that follow need a
    // visible one. The first request goes through the widget, the second through the form's own
    // Close, and both have to be refused.
    Form3->Show();
    Form3->Widget()->close();
    look();   // a close request is refused
    Form3->Close();
    look();
    ui::test::Key(Form3->Widget(), Qt::Key_Escape, "\x1b");
    look();   // Esc hides it
    Form3->Show();
    ui::test::Click(Form3->Label3, 5, 5);
    look();   // so does the "Ok" label
    Form1->Close();
  });
  // Stops the test on another count, because the loop below uses the position in seen as an index
  // into a table of seven.
  ASSERT_EQ(seen.size(), 7u);
  const bool shown[] = {true, true, false, true, true, false, false};
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].shown, shown[i]);
    EXPECT_EQ(seen[i].main_enabled, !shown[i]);
  }
}

TEST_F(AboutBoxTest, StaysOnTopAndNamesTheProgram) {
  RunProgram([&] {
    ui::test::Click(Form1->SpeedButton2, 5, 5);
    EXPECT_TRUE(Form3->Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Form3->Widget()->windowTitle(), QString::fromUtf8("О программе"));
    EXPECT_EQ(Text(Form3->Label4->Widget()), QString::fromUtf8("Программа : Korvant"));
    EXPECT_EQ(Form3->Image1->Picture().size(), QSize(193, 161));
    Form1->Close();
  });
}

TEST_F(AboutBoxTest, HoverColoursFollowTheMouse) {
  const QColor red = ui::ToQColor(ui::clRed), yellow = ui::ToQColor(ui::clYellow);
  const QColor blue = ui::ToQColor(ui::clBlue), fuchsia = ui::ToQColor(ui::clFuchsia);
  RunProgram([&] {
    ui::test::Click(Form1->SpeedButton2, 5, 5);
    TForm3& f = *Form3;
    // Goes from link to link without touching the panel, so nothing turns the earlier ones back
    // and all three are yellow when the loop ends. The checks after the logo rely on that.
    for (ui::TLabel* link : {f.Label1, f.Label9, f.Label11}) {
      EXPECT_EQ(TextColour(link), red);
      ui::test::MouseMove(link, 3, 3);
      EXPECT_EQ(TextColour(link), yellow);
    }
    ui::test::MouseMove(f.Label3, 3, 3);
    EXPECT_EQ(TextColour(f.Label3), fuchsia);
    // Straight onto the logo: only the author's address and "Ok" turn back.
    ui::test::MouseMove(f.Image1, 3, 3);
    EXPECT_EQ(TextColour(f.Label1), red);
    EXPECT_EQ(TextColour(f.Label9), yellow);
    EXPECT_EQ(TextColour(f.Label11), yellow);
    EXPECT_EQ(TextColour(f.Label3), blue);
    // Colours the author's address and "Ok" again so that the move over the form has something to
    // undo. Label9 has stayed yellow since the loop, which shows that the form does not reset it.
    ui::test::MouseMove(f.Label1, 3, 3);
    ui::test::MouseMove(f.Label3, 3, 3);
    ui::test::MouseMove(&f, 2, 2);
    EXPECT_EQ(TextColour(f.Label1), red);
    EXPECT_EQ(TextColour(f.Label3), blue);
    EXPECT_EQ(TextColour(f.Label9), yellow);
    ui::test::MouseMove(f.Panel1, 2, 2);
    for (ui::TLabel* link : {f.Label1, f.Label9, f.Label11}) EXPECT_EQ(TextColour(link), red);
    Form1->Close();
  });
}

TEST_F(AboutBoxTest, LinksHandTheirAddressesToTheDesktop) {
  RunProgram([&] {
    ui::test::Click(Form1->SpeedButton2, 5, 5);
    // The order of these clicks is the order of the expected list below, and a link opened twice
    // would fail the comparison too.
    for (ui::TLabel* link : {Form3->Label1, Form3->Label9, Form3->Label11}) ui::test::Click(link, 3, 3);
    Form3->Hide();
    Form1->Close();
  });
  EXPECT_EQ(services.shell.opened, (std::vector<std::string>{"mailto:ik@example.ru",
                                                             "mailto:zakaz@example.ru",
                                                             "www.kvt.example.ru"}));
}

class MissingCatalogueTest : public ::testing::Test {
 protected:
  // Writes no catalogue, so the tests below start with the dialog unless they copy one in
  // themselves.
  void SetUp() override { folder.Write("zarnik.ini", std::string(7, '\x01')); }
  WorkingFolder folder;
  Services services;
};

TEST_F(MissingCatalogueTest, TheDialogTakesTheMainWindowsPlaceAndEveryWayOutEndsTheProgram) {
  // Each way out gets a program run of its own, because taking it ends the program. None of them
  // closes Form1: the dialog alone has to bring the run to its end with status 0.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    // Starts as false, so a run that never reaches the steps fails the check below.
    bool in_place = false;
    QString named, site;
    const int status = RunProgram([&] {
      in_place = Form6->Visible() && !Form1->Visible();
      named = Text(Form6->Label2->Widget());
      site = Text(Form6->Label4->Widget());
      if (way == 0) ui::test::Click(Form6->BitBtn1, 5, 5);
      else if (way == 1) PressEnter(Form6->BitBtn1);
      else Form6->Widget()->close();
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(in_place);
    EXPECT_EQ(named, "base.dbf");
    EXPECT_EQ(site, "WWW.KVT.EXAMPLE.RU");
  }
}

TEST_F(MissingCatalogueTest, ACatalogueNamedInCapitalsIsFound) {
  folder.CopyCatalogue("BASE.DBF");
  // Starts as true for the same reason: only a look at the hidden dialog can make the test pass.
  bool shown = true;
  RunProgram([&] {
    shown = Form6->Visible();
    EXPECT_TRUE(Form1->Visible());
    Form1->Close();
  });
  EXPECT_FALSE(shown);
}

TEST_F(MissingCatalogueTest, TheSiteLinkTurnsBlueUnderTheMouseAndOpensTheSite) {
  RunProgram([&] {
    ui::test::MouseMove(Form6->Label4, 3, 3);
    EXPECT_EQ(TextColour(Form6->Label4), ui::ToQColor(ui::clBlue));
    // Moving over the form itself is what gives the link its navy colour back.
    ui::test::MouseMove(Form6, 2, 2);
    EXPECT_EQ(TextColour(Form6->Label4), ui::ToQColor(ui::clNavy));
    ui::test::Click(Form6->Label4, 3, 3);
    ui::test::Click(Form6->BitBtn1, 5, 5);
  });
  EXPECT_EQ(services.shell.opened, (std::vector<std::string>{"www.kvt.example.ru"}));
}

}  // namespace
