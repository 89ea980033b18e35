/*
 * Keeps a grid of texts in cells_ and mirrors it into a QTableWidget. Grid rows count the header,
 * table rows do not, so a table row is the grid row minus fixed_rows_ and the header texts go to
 * the horizontal header. Program changes flow from cells_ to the table through ShowCell; user
 * edits come back through CellEdited. The updating_ flag marks changes made by the program, so
 * that the table's signals do not write them back or move the current cell.
 */
#include "platform/ui/string_grid.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/event_guard.h"
#include "platform/ui/qt_text.h"

namespace ui {

namespace {

// Cells returns a reference, so the empty answer for an outside cell needs an object that outlives
// the call.
const std::string kEmpty;

// Cell editors with the class library's Russian context menu.
class CellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The cast gives null for an editor that is not a line edit, which then keeps its own menu.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) UseRussianEditMenu(line);
    return editor;
  }
};

}  // namespace

TStringGrid::TStringGrid(TComponent* owner) : TWinControl(owner, new QTableWidget) {
  QTableWidget* t = Table();
  t->verticalHeader()->hide();
  t->horizontalHeader()->setSectionsClickable(false);
  t->horizontalHeader()->setHighlightSections(false);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setWordWrap(false);
  t->setItemDelegate(new CellDelegate(t));
  SetColor(clWindow);
  SetBounds(0, 0, 320, 120);
  ApplyFont();
  Rebuild();
  // Qt emits this for program changes as well as for typing; CellEdited tells them apart by
  // updating_.
  QObject::connect(t, &QTableWidget::itemChanged, [this](QTableWidgetItem* item) {
    CellEdited(item->row(), item->column());
  });
  QObject::connect(t, &QTableWidget::currentCellChanged, [this](int row, int col, int, int) {
    // Qt reports row -1 when no cell is current; row_ and col_ then keep their last values.
    if (updating_ || row < 0) return;
    row_ = row + fixed_rows_;
    col_ = col;
  });
  QObject::connect(t, &QTableWidget::cellDoubleClicked, [this](int, int) { DblClick(); });
  QObject::connect(t, &QTableWidget::cellClicked, [this](int, int) { Click(); });
}

QTableWidget* TStringGrid::Table() const { return static_cast<QTableWidget*>(Widget()); }

// Brings the whole table in line with the fields, visiting each cell, so its cost grows with the
// grid. SetRowCount avoids it for that reason. Cells that stay inside the new size keep their
// texts, and new columns start at the default width.
void TStringGrid::Rebuild() {
  updating_ = true;
  cells_.resize(std::size_t(row_count_));
  for (auto& row : cells_) row.resize(std::size_t(col_count_));
  col_widths_.resize(std::size_t(col_count_), default_col_width_);
  QTableWidget* t = Table();
  t->setColumnCount(col_count_);
  t->setRowCount(std::max(row_count_ - fixed_rows_, 0));
  t->horizontalHeader()->setVisible(fixed_rows_ > 0);
  t->verticalHeader()->setMinimumSectionSize(1);
  t->verticalHeader()->setDefaultSectionSize(default_row_height_);
  t->horizontalHeader()->setFixedHeight(default_row_height_);
  for (int c = 0; c < col_count_; ++c) t->setColumnWidth(c, col_widths_[std::size_t(c)]);
  for (int r = 0; r < row_count_; ++r)
    for (int c = 0; c < col_count_; ++c) ShowCell(c, r);
  // The table has a single switch for its lines, so either line option turns on both directions.
  t->setShowGrid(options_ & (goVertLine | goHorzLine));
  t->setSelectionBehavior((options_ & goRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  t->setEditTriggers((options_ & goEditing) ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                                  QAbstractItemView::EditKeyPressed
                                            : QAbstractItemView::NoEditTriggers);
  // The current cell is pulled back inside the grid before it is handed to the table.
  if (row_ >= row_count_) row_ = std::max(row_count_ - 1, fixed_rows_);
  if (col_ >= col_count_) col_ = std::max(col_count_ - 1, 0);
  if (row_ - fixed_rows_ < t->rowCount()) t->setCurrentCell(row_ - fixed_rows_, col_);
  updating_ = false;
}

void TStringGrid::ShowCell(int col, int row) {
  const QString text = ToQt(cells_[std::size_t(row)][std::size_t(col)]);
  QTableWidget* t = Table();
  // Restoring the previous value matters inside Rebuild and SetRowCount: plain false would end
  // their protection after the first cell.
  const bool was = updating_;
  updating_ = true;
  if (row < fixed_rows_) {
    auto* item = t->horizontalHeaderItem(col);
    // The table starts without items; one is made the first time a cell is shown and reused
    // afterwards.
    if (!item) t->setHorizontalHeaderItem(col, item = new QTableWidgetItem);
    item->setText(text);
  } else {
    auto* item = t->item(row - fixed_rows_, col);
    if (!item) t->setItem(row - fixed_rows_, col, item = new QTableWidgetItem);
    item->setText(text);
  }
  updating_ = was;
}

void TStringGrid::CellEdited(int tableRow, int col) {
  if (updating_) return;
  // Table row 0 is grid row 1 when there is a header, and grid row 0 otherwise.
  const int row = tableRow + fixed_rows_;
  if (row < 0 || row >= row_count_ || col < 0 || col >= col_count_) return;
  if (auto* item = Table()->item(tableRow, col)) cells_[std::size_t(row)][std::size_t(col)] = FromQt(item->text());
}

void TStringGrid::SetColCount(int count) {
  col_count_ = std::max(count, 1);
  for (auto& row : cells_) row.resize(std::size_t(col_count_));
  col_widths_.resize(std::size_t(col_count_), default_col_width_);
  Rebuild();
}

// Only the rows that come or go are touched, so a grid grown one row at a time costs linear time.
void TStringGrid::SetRowCount(int count) {
  // At least one row stays below the header: with one fixed row, a count of 0 becomes 2.
  count = std::max(count, fixed_rows_ + 1);
  if (count == row_count_) return;
  updating_ = true;
  // Dropped rows do not come back: their cells go, and rows that grow again are empty.
  cells_.resize(std::size_t(count));
  for (int r = row_count_; r < count; ++r) cells_[std::size_t(r)].resize(std::size_t(col_count_));
  QTableWidget* t = Table();
  // Growing from 2 to 4 rows under one header draws only grid rows 2 and 3, which are table rows 1
  // and 2. When shrinking, the loop below does not run.
  const int from = std::max(row_count_, fixed_rows_);
  t->setRowCount(count - fixed_rows_);
  for (int r = from; r < count; ++r)
    for (int c = 0; c < col_count_; ++c) ShowCell(c, r);
  row_count_ = count;
  // The signal that Qt sends when the current row is removed is ignored under updating_, so row_
  // is corrected here.
  if (row_ >= row_count_) {
    row_ = std::max(row_count_ - 1, fixed_rows_);
    t->setCurrentCell(row_ - fixed_rows_, col_);
  }
  updating_ = false;
}

void TStringGrid::SetFixedRows(int count) {
  // The only fixed row available is the table's horizontal header, hence 0 or 1. The counts and
  // current row are adjusted before Rebuild, which redraws because each grid row now maps to a
  // different table row.
  fixed_rows_ = std::clamp(count, 0, 1);
  if (row_count_ <= fixed_rows_) row_count_ = fixed_rows_ + 1;
  if (row_ < fixed_rows_) row_ = fixed_rows_;
  Rebuild();
}

void TStringGrid::SetFixedCols(int) {}

const std::string& TStringGrid::Cells(int col, int row) const {
  if (row < 0 || row >= row_count_ || col < 0 || col >= col_count_) return kEmpty;
  return cells_[std::size_t(row)][std::size_t(col)];
}

void TStringGrid::SetCells(int col, int row, const std::string& text) {
  if (row < 0 || row >= row_count_ || col < 0 || col >= col_count_) return;
  cells_[std::size_t(row)][std::size_t(col)] = text;
  ShowCell(col, row);
}

int TStringGrid::ColWidths(int col) const {
  return col >= 0 && col < col_count_ ? col_widths_[std::size_t(col)] : default_col_width_;
}

void TStringGrid::SetColWidths(int col, int width) {
  if (col < 0 || col >= col_count_) return;
  col_widths_[std::size_t(col)] = width;
  Table()->setColumnWidth(col, width);
}

void TStringGrid::SetDefaultColWidth(int width) {
  default_col_width_ = width;
  // Widths set earlier for single columns are overwritten too.
  std::fill(col_widths_.begin(), col_widths_.end(), width);
  Rebuild();
}

void TStringGrid::SetDefaultRowHeight(int height) {
  default_row_height_ = height;
  Rebuild();
}

void TStringGrid::SetOptions(TGridOptions options) {
  options_ = options;
  Rebuild();
}

void TStringGrid::SetRow(int row) {
  using namespace rtl::literals;
  // Unlike the cell accessors, which ignore a bad index, this throws before any state changes. The
  // header row is refused as well.
  if (row < fixed_rows_ || row >= row_count_) throw rtl::ERangeError(W("Индекс сетки вне диапазона"));
  row_ = row;
  // With the flag set, the currentCellChanged handler returns early and row_ stays as written
  // above.
  updating_ = true;
  Table()->setCurrentCell(row - fixed_rows_, col_);
  updating_ = false;
}

void TStringGrid::SetCol(int col) {
  using namespace rtl::literals;
  if (col < 0 || col >= col_count_) throw rtl::ERangeError(W("Индекс сетки вне диапазона"));
  col_ = col;
  updating_ = true;
  Table()->setCurrentCell(row_ - fixed_rows_, col);
  updating_ = false;
}

void TStringGrid::SetFocus() { Table()->setFocus(); }

}  // namespace ui
