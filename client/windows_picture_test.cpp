// Pictures of the client's windows as the running program shows them, saved as PNG and checked
// for drawn Cyrillic text (KV_KEEP_PICTURES=<folder> keeps them for a person to look at).
#include <gtest/gtest.h>

#include "client/Unit1.h"
#include "client/Unit3.h"
#include "client/Unit5.h"
#include "client/Unit6.h"
#include "testing/client_program.h"

using namespace client_test;

namespace {

// The grid's area inside its window: the title row and the first rows of cells.
QRect CellsIn(const ui::TDBGrid* grid, int rows) {
  const QRect view = AreaIn(grid);
  return QRect(view.topLeft() + QPoint(14, 2), QSize(std::min(view.width() - 20, 200), 18 * (rows + 1)));
}

TEST(WindowPictures, TheMainWindowShowsItsGridsAndPriceLine) {
  Services services;
  WorkingFolder folder;
  folder.CopyCatalogue();
  folder.Write("zarnik.ini", std::string(7, '\x01'));
  RunProgram([&] {
    const QImage picture = Picture(Form1->Widget(), "main_window");
    EXPECT_EQ(picture.size(), Form1->Widget()->size());
    for (const ui::TDBGrid* grid : {Form1->DBGrid1, Form1->DBGrid2, Form1->DBGrid3}) {
      const QRect cells = CellsIn(grid, 2);
      EXPECT_GT(Ink(picture, cells), cells.width() * cells.height() / 40) << "no text in the grid's first rows";
    }
    ExpectInk(picture, Form1->Label1);
    ExpectInk(picture, Form1->DBText1);
    Form1->Close();
  });
}

TEST(WindowPictures, CustomerDetailsAboutBoxAndMissingCatalogueShowTheirTexts) {
  Services services;
  {
    WorkingFolder folder;   // first start: the customer details window
    folder.CopyCatalogue();
    RunProgram([&] {
      const QImage picture = Picture(Form5->Widget(), "customer_details");
      EXPECT_EQ(picture.size(), QSize(377, 352));
      for (ui::TLabel* label : Form5->Labels) ExpectInk(picture, label);
      for (ui::TLabel* line : Form5->Notice) ExpectInk(picture, line);
      ExpectInk(picture, Form5->BitBtn2);
      Form5->Close();
    });
  }
  {
    WorkingFolder folder;
    folder.CopyCatalogue();
    folder.Write("zarnik.ini", std::string(7, '\x01'));
    RunProgram([&] {
      ui::test::Click(Form1->SpeedButton2, 5, 5);
      Settle();
      const QImage picture = Picture(Form3->Widget(), "about_box");
      EXPECT_EQ(picture.size(), QSize(408, 421));
      for (ui::TLabel* label : {Form3->Label4, Form3->Label5, Form3->Label6, Form3->Label7, Form3->Label1,
                                Form3->Label11, Form3->Label3})
        ExpectInk(picture, label);
      EXPECT_GT(Ink(picture, AreaIn(Form3->Image1)), 2000) << "no logo";
      Form3->Hide();
      Form1->Close();
    });
  }
  {
    WorkingFolder folder;   // no catalogue
    folder.Write("zarnik.ini", std::string(7, '\x01'));
    RunProgram([&] {
      const QImage picture = Picture(Form6->Widget(), "missing_catalogue");
      EXPECT_EQ(picture.size(), QSize(400, 140));
      for (ui::TLabel* label : {Form6->Label1, Form6->Label2, Form6->Label3, Form6->Label4}) ExpectInk(picture, label);
      Form6->Close();
    });
  }
}

}  // namespace
