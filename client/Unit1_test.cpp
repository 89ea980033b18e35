// The main window met as a user meets it: the catalogue opened at its showing under the
// loading notice; the three linked grids read from their Qt views in a maximised window on a
// 1280 x 1024 screen, moved by the mouse and keys; the open error of a missing catalogue.
#include "client/Unit1.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QScreen>
#include <QTableView>
#include <QWindow>

#include "client/Unit6.h"
#include "client/Unit7.h"
#include "platform/rtl/cp1251_literal.h"
#include "testing/client_program.h"

using namespace rtl::literals;
using namespace client_test;

namespace {

// The cells come from the view's model and not from painted pixels, so a row the model holds
// counts even when it is scrolled out of sight. A grid without records gives an empty list, which
// the tests use to check that a linked grid was emptied.
QStringList Column(const ui::TDBGrid* grid, int column = 0) {
  QStringList cells;
  const QAbstractItemModel* model = grid->View()->model();
  for (int r = 0; r < model->rowCount(); ++r) cells << model->data(model->index(r, column)).toString();
  return cells;
}

QString Title(const ui::TDBGrid* grid, int column) {
  return grid->View()->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

// No current record (a negative row) gives a null string, as an emptied grid does.
// QStringList::value also returns an empty string for a row past the end, where operator[] would
// assert.
QString Current(const ui::TDBGrid* grid, int column = 0) {
  const int row = grid->CurrentRow();
  return row < 0 ? QString() : Column(grid, column).value(row);
}

// A press and release of the left button over row `row` of the grid.
void ClickRow(ui::TDBGrid* grid, int row, bool twice = false) {
  QTableView* view = grid->View();
  // visualRect answers in the viewport's coordinates, so the mouse events below must go to the
  // viewport and not to the view itself.
  const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
  ui::test::SendMouse(view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  ui::test::SendMouse(view->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  // Qt reports a double click as an event of its own that follows an ordinary press and release,
  // hence the full click before it.
  if (twice)
    ui::test::SendMouse(view->viewport(), QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
  Settle();
}

// A key pressed in the grid, which has the keyboard after a click on its current row.
void PressKey(ui::TDBGrid* grid, int key) {
  // Clicking the row that is already current brings the keyboard focus without moving the cursor,
  // so the key then acts from a known place. The grid must have a current row: with -1 the click
  // would have no cell to aim at.
  ClickRow(grid, grid->CurrentRow());
  ui::test::Key(ui::test::FocusOf(grid->Widget()), key);
  Settle();
}

using MainWindowTest = ProgramTest;

TEST_F(MainWindowTest, TheCatalogueOpensUnderTheNoticeAtTheWindowsShowing) {
  // The flags are filled in by the callback and checked after the program ends, so a callback that
  // was never reached fails the test instead of passing unseen.
  bool hooked = false, notice_up = false, main_hidden = false;
  // The forms exist once the program lets the notice paint; the catalogue is not open yet.
  QTimer hook;
  // The timer fires again and again while the event loop turns. It waits until Form1 exists, then
  // installs the handler once; `hooked` turns later ticks away.
  QObject::connect(&hook, &QTimer::timeout, [&] {
    if (hooked || !Form1) return;
    hooked = true;
    Form1->dbf1->BeforeOpen = [&](db::TDataSet&) {
      const QWindow* window = Form7->Widget()->windowHandle();
      // Visible() alone tells only that the form was asked to show; isExposed() tells that its
      // native window is really on the screen. The handle is tested first because a widget has
      // none until its native window is made.
      notice_up = Form7->Visible() && window && window->isExposed();
      main_hidden = !Form1->Widget()->isVisible();
    };
  });
  // Started before the program runs, since the forms are made inside RunProgram and the timer can
  // tick only once an event loop is running there.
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

TEST_F(MainWindowTest, TheFirstMakerItsCategoriesAndTheFirstCategorysPartsAreShown) {
  RunProgram([&] {
    // The sizes checked below hold for this screen alone, so another screen size stops the test
    // here.
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1280, 1024));
    EXPECT_TRUE(Form1->Widget()->isMaximized());
    EXPECT_EQ(Form1->Widget()->frameGeometry().size(), QSize(1280, 1024));
    EXPECT_EQ(Form1->Widget()->windowTitle(), QString::fromUtf8("Клиент"));
    // Made at the screen's size, the window loses only its frame when it is maximised.
    EXPECT_NEAR(Form1->AdvSplitter1->Pane1()->Width(), 224, 1);
    EXPECT_EQ(Form1->AdvSplitter2->Pane1()->Height(), 76);
    EXPECT_EQ(Title(Form1->DBGrid1, 0), QString::fromUtf8("Производитель"));
    EXPECT_EQ(Title(Form1->DBGrid2, 0), QString::fromUtf8("Категория"));
    EXPECT_EQ(Title(Form1->DBGrid3, 0), QString::fromUtf8("Наименование"));
    EXPECT_EQ(Title(Form1->DBGrid3, 1), QString::fromUtf8("Цена"));
    const QStringList makers = Column(Form1->DBGrid1);
    ASSERT_FALSE(makers.isEmpty());
    EXPECT_EQ(makers[0], QString::fromUtf8("Автомаш"));
    EXPECT_EQ(Current(Form1->DBGrid1), QString::fromUtf8("Автомаш"));
    const QStringList categories = Column(Form1->DBGrid2);
    // Asserted, not merely expected: entries 0 and 4 are read next and a shorter list would be
    // read past its end.
    ASSERT_EQ(categories.size(), 8);
    EXPECT_EQ(categories[0], QString::fromUtf8("Тормозная система"));
    EXPECT_EQ(categories[4], QString::fromUtf8("Охлаждение"));
    const QStringList parts = Column(Form1->DBGrid3);
    EXPECT_EQ(parts.size(), 25);
    EXPECT_FALSE(parts.contains(QString::fromUtf8("Колодки тормозные задние АМ-7855"))) << "a deleted part is shown";
    // indexOf gives -1 for a name that is not shown; the assertion below keeps that from being
    // used as a row.
    const int eight = int(parts.indexOf(QString::fromUtf8("Шланг тормозной ПМ-4543")));
    ASSERT_GE(eight, 0);
    EXPECT_EQ(Column(Form1->DBGrid3, 1)[eight], QString::fromUtf8("999 999,99 р."));
    // The price line shows the current part's price as the grid shows it.
    EXPECT_EQ(Text(Form1->DBText1->Widget()), Current(Form1->DBGrid3, 1));
    // The check before this click saw the price line on the first part. Moving to row `eight`
    // shows that the line follows the cursor.
    ClickRow(Form1->DBGrid3, eight);
    EXPECT_EQ(Text(Form1->DBText1->Widget()), QString::fromUtf8("999 999,99 р."));
    EXPECT_TRUE(services.dialogs.exceptions.empty());
    Form1->Close();
  });
}

TEST_F(MainWindowTest, AnotherMakerByClickOrByKeyShowsItsCategoriesAndTheirFirstsParts) {
  // Each way gets a program run of its own, so both start on the first maker: Down from row 0 and
  // a click on row 1 must end on the same maker.
  for (bool by_key : {false, true}) {
    SCOPED_TRACE(by_key ? "Down" : "click");
    RunProgram([&] {
      if (by_key) PressKey(Form1->DBGrid1, Qt::Key_Down);
      else ClickRow(Form1->DBGrid1, 1);
      EXPECT_EQ(Current(Form1->DBGrid1), QString::fromUtf8("Мотозапчасть"));
      // One move in the first grid has to pass through both links: 12 categories for the new
      // maker, the first of them current, and that category's 45 parts.
      EXPECT_EQ(Column(Form1->DBGrid2).size(), 12);
      EXPECT_EQ(Current(Form1->DBGrid2), QString::fromUtf8("Подвеска"));
      EXPECT_EQ(Column(Form1->DBGrid3).size(), 45);
      Form1->Close();
    });
  }
}

TEST_F(MainWindowTest, AMakerWithoutCategoriesEmptiesBothAndACategoryWithoutPartsEmptiesTheParts) {
  RunProgram([&] {
    // Row 4 is a category without parts, so the parts grid and the price line must go blank while
    // the categories stay.
    ClickRow(Form1->DBGrid2, 4);
    EXPECT_EQ(Current(Form1->DBGrid2), QString::fromUtf8("Охлаждение"));
    EXPECT_TRUE(Column(Form1->DBGrid3).isEmpty());
    EXPECT_TRUE(Text(Form1->DBText1->Widget()).isEmpty());
    // End goes to the last maker, which has no categories. With no current category there is
    // nothing to choose parts by, so both lower grids must be empty.
    PressKey(Form1->DBGrid1, Qt::Key_End);
    EXPECT_EQ(Current(Form1->DBGrid1), QString::fromUtf8("Байкалдеталь"));
    EXPECT_TRUE(Column(Form1->DBGrid2).isEmpty());
    EXPECT_TRUE(Column(Form1->DBGrid3).isEmpty());
    EXPECT_TRUE(services.dialogs.exceptions.empty());
    Form1->Close();
  });
}

TEST_F(MainWindowTest, ALongNameIsShownWholeAndADoubleClickWithoutAnOrderDoesNothing) {
  RunProgram([&] {
    ClickRow(Form1->DBGrid2, 1);
    const QString name = QString::fromUtf8(
        "Комплект ремонтный двигателя полный, с прокладками, сальниками и болтами ГБЦ, артикул 0042-Ё-ЯЯЯЯЯЯЯ");
    // Checks the literal itself: QString counts UTF-16 units, one for each character here, where
    // the UTF-8 bytes would be nearly twice as many.
    ASSERT_EQ(name.size(), 100);
    const int row = int(Column(Form1->DBGrid3).indexOf(name));
    ASSERT_GE(row, 0) << "part 42's name is not shown whole";
    // Both ways of picking a part are tried on the same row, the double click here and Enter next.
    // With no order open neither may ask for a quantity or move the cursor.
    ClickRow(Form1->DBGrid3, row, true);
    PressKey(Form1->DBGrid3, Qt::Key_Return);
    EXPECT_FALSE(OrderOpen);
    EXPECT_EQ(CallingForm, nullptr);
    EXPECT_EQ(Current(Form1->DBGrid3), name);
    EXPECT_TRUE(services.dialogs.boxes.empty());
    EXPECT_TRUE(services.dialogs.queries.empty());
    Form1->Close();
  });
}

TEST(MissingCatalogue, TheOpenErrorIsReportedUnderTheProgramsTitle) {
  // The folder and the services are set up by hand in place of the fixture, and an ini file is all
  // that is written, so the program finds no catalogue.
  WorkingFolder folder;
  folder.Write("zarnik.ini", std::string(7, '\x01'));
  Services services;
  RunProgram([&] {
    EXPECT_TRUE(Form6->Visible());
    Form6->Close();
  });
  // Exactly one report is wanted, and the assertion also guards the reads of element 0 below.
  ASSERT_EQ(services.dialogs.exceptions.size(), 1u);
  EXPECT_EQ(services.dialogs.exceptions[0].text, "Cannot find file base.DBF.");
  EXPECT_EQ(services.dialogs.exceptions[0].caption, "KORVANT");
}

}  // namespace
