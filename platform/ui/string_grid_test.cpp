/*
 * Checks the string grid from both sides: through its own accessors and through the QTableWidget
 * beneath it. The fixture builds a form with a four-column grid of one header row and one empty
 * data row, and the tests resize, fill, type into and click it. Table indexes in the checks are
 * one less than grid rows, because the header is not a table row.
 */
#include "platform/ui/string_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>

#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/qt_text.h"
#include "testing/ui_input.h"

namespace ui {
namespace {

class StringGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeQt();
    form = std::make_unique<TForm>(nullptr);
    form->SetClientSize(600, 300);
    grid = new TStringGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 600, 250);
    grid->SetColCount(4);
    grid->SetFixedCols(0);
    grid->SetFixedRows(1);
    // Two rows counts the header, so the tests start with a single data row, grid row 1.
    grid->SetRowCount(2);
    grid->SetDefaultRowHeight(18);
    const char* widths[] = {"328", "90", "59", "89"};
    // The column count is set first because a width for a column outside the grid is dropped.
    for (int c = 0; c < 4; ++c) grid->SetColWidths(c, std::stoi(widths[c]));
    grid->SetCells(0, 0, W("Наименование"));
    grid->SetCells(3, 0, W("Сумма"));
  }
  QTableWidget* Table() const { return static_cast<QTableWidget*>(grid->Widget()); }
  std::unique_ptr<TForm> form;
  TStringGrid* grid = nullptr;
};

TEST_F(StringGridTest, HeaderRowAndCellsShowTheirTexts) {
  EXPECT_EQ(Table()->horizontalHeaderItem(0)->text(), QString::fromUtf8("Наименование"));
  EXPECT_EQ(Table()->rowCount(), 1);
  grid->SetCells(1, 1, W("1 234,50р."));
  // Grid cell (column 1, row 1) is table item (row 0, column 1): the argument order differs and
  // the header is left out.
  EXPECT_EQ(Table()->item(0, 1)->text(), QString::fromUtf8("1 234,50р."));
  EXPECT_EQ(grid->Cells(1, 1), W("1 234,50р."));
  EXPECT_EQ(grid->ColWidths(0), 328);
  EXPECT_EQ(Table()->columnWidth(3), 89);
  EXPECT_EQ(grid->Cells(9, 9), "");   // outside: empty
  // The write must neither fail nor enlarge the grid.
  grid->SetCells(9, 9, "dropped");
  EXPECT_EQ(grid->Cells(9, 9), "");
}

// Rows dropped by a smaller RowCount lose their cells: growing again gives empty rows.
TEST_F(StringGridTest, ShrinkingClearsTheDroppedRows) {
  grid->SetRowCount(4);
  grid->SetCells(0, 2, "second");
  grid->SetCells(0, 3, "third");
  // Going down to 2 rows drops grid rows 2 and 3; the next call brings them back without their
  // texts.
  grid->SetRowCount(2);
  grid->SetRowCount(4);
  EXPECT_EQ(grid->Cells(0, 2), "");
  EXPECT_EQ(grid->Cells(0, 3), "");
  // Table row 1 is grid row 2, so this checks that the shown text went along with the stored one.
  EXPECT_EQ(Table()->item(1, 0)->text(), "");
}

// Rows added one at a time, as the order window adds parts, keep every cell they were given.
TEST_F(StringGridTest, TenThousandRowsAddedOneByOneHoldTheirCells) {
  constexpr int kRows = 10000;
  for (int r = 1; r <= kRows; ++r) {
    grid->SetRowCount(r + 1);
    // The number r * 4 + c differs for each cell, so a text that landed in the wrong row or column
    // shows up: row 2, column 0 holds 8.
    for (int c = 0; c < 4; ++c) grid->SetCells(c, r, W("Деталь ") + std::to_string(r * 4 + c));
  }
  ASSERT_EQ(Table()->rowCount(), kRows);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 0; c < 4; ++c) {
      const std::string want = W("Деталь ") + std::to_string(r * 4 + c);
      ASSERT_EQ(grid->Cells(c, r), want) << r << "," << c;
      ASSERT_EQ(Table()->item(r - 1, c)->text(), ToQt(want)) << r << "," << c;
    }
  EXPECT_EQ(Table()->horizontalHeaderItem(0)->text(), QString::fromUtf8("Наименование"));
  // Dropping all but two rows and growing back by one at a time gives empty rows again.
  grid->SetRow(kRows);
  // Three rows leave grid rows 0 to 2, so the current row falls from 10000 to 2.
  grid->SetRowCount(3);
  EXPECT_EQ(grid->Row(), 2);
  for (int r = 4; r <= 6; ++r) grid->SetRowCount(r);
  // Row 2 survived the shrink and must still hold its first text, while rows 3 to 5 are new.
  EXPECT_EQ(grid->Cells(0, 2), W("Деталь 8"));
  for (int r = 3; r <= 5; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(grid->Cells(c, r), "");
      const QTableWidgetItem* item = Table()->item(r - 1, c);
      // A missing item and an item with empty text look the same to the user, so both pass.
      EXPECT_TRUE(!item || item->text().isEmpty());
    }
}

TEST_F(StringGridTest, CurrentRowStaysInsideTheGrid) {
  grid->SetRowCount(4);
  grid->SetRow(3);
  EXPECT_EQ(grid->Row(), 3);
  // Grid row 3 is table row 2 below the header.
  EXPECT_EQ(Table()->currentRow(), 2);
  EXPECT_THROW(grid->SetRow(0), rtl::ERangeError);   // the header row
  // With 4 rows the last valid index is 3.
  EXPECT_THROW(grid->SetRow(4), rtl::ERangeError);
  grid->SetRowCount(2);
  // Row 3 no longer exists, so the current row moves to the last one left.
  EXPECT_EQ(grid->Row(), 1);
}

// Typed as a user would: one key event per character, then Enter keeps it and Esc drops it.
TEST_F(StringGridTest, TypingCyrillicIntoACellEnterKeepsEscDrops) {
  // The options are replaced as a whole; goEditing is what lets a key press open the cell editor.
  grid->SetOptions(goVertLine | goHorzLine | goEditing);
  grid->SetRowCount(3);
  form->Show();
  grid->SetFocus();
  grid->SetRow(1);
  grid->SetCol(2);
  test::Type(grid->Widget(), QString::fromUtf8("Жёлтый"));
  test::PressEnter(grid->Widget());
  QApplication::processEvents();   // the editor hands its text over after the key
  EXPECT_EQ(grid->Cells(2, 1), W("Жёлтый"));

  grid->SetFocus();
  // Only the row moves; the column is still 2, so the cancelled text would have gone to cell (2,
  // 2).
  grid->SetRow(2);
  test::Type(grid->Widget(), QString::fromUtf8("Отмена"));
  test::PressEscape(grid->Widget());
  QApplication::processEvents();
  EXPECT_EQ(grid->Cells(2, 2), "");
  // Cancelling the second edit must not disturb the first one.
  EXPECT_EQ(grid->Cells(2, 1), W("Жёлтый"));
}

TEST_F(StringGridTest, WithoutEditingTypingChangesNothing) {
  grid->SetOptions(goVertLine | goHorzLine | goRowSelect);
  std::string keys;
  grid->OnKeyPress = [&](TComponent*, char& key) { keys += key; };
  form->Show();
  grid->SetFocus();
  test::Type(grid->Widget(), QString::fromUtf8("я"));
  test::PressEnter(grid->Widget());
  EXPECT_EQ(grid->Cells(0, 1), "");
  // The keys still reach OnKeyPress with editing off: the letter as one code page 1251 byte, and
  // Enter as a carriage return.
  EXPECT_EQ(keys, W("я") + "\r");
}

TEST_F(StringGridTest, DoubleClickOnARow) {
  int clicks = 0;
  grid->OnDblClick = [&](TComponent*) { ++clicks; };
  form->Show();
  QWidget* viewport = Table()->viewport();
  // The item exists although its cell is empty, because the grid creates items for empty cells
  // too.
  const QPoint at = Table()->visualItemRect(Table()->item(0, 0)).center();
  // This is the order in which Qt delivers a double click: the second press arrives as
  // MouseButtonDblClick. The events go to the viewport, where item views take their mouse input,
  // and the whole sequence must raise OnDblClick once.
  test::SendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  test::SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  test::SendMouse(viewport, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
  test::SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace ui
