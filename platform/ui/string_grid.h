// The string grid: a table of texts with fixed header rows.
//
// Cells hold code page 1251 texts; a cell outside the grid reads as empty and a write to one is
// dropped. With `FixedRows` 1 row 0 is the header that stays in place while the rows scroll;
// `FixedCols` 0 is the only form the grid shows. Lowering `RowCount` or `ColCount` clears the
// cells it drops, so rows that grow back are empty. With goEditing the user edits a cell by
// typing into it: Enter keeps the text, Esc drops it. `Row` and `Col` are the current cell.
#pragma once

#include <vector>

#include "platform/ui/control.h"

class QTableWidget;

namespace ui {

using TGridOptions = uint32_t;
inline constexpr TGridOptions goFixedVertLine = 1, goFixedHorzLine = 2, goVertLine = 4, goHorzLine = 8,
                              goRangeSelect = 16, goDrawFocusSelected = 32, goRowSizing = 64, goColSizing = 128,
                              goEditing = 512, goTabs = 1024, goRowSelect = 2048, goAlwaysShowEditor = 4096;

class TStringGrid : public TWinControl {
 public:
  explicit TStringGrid(TComponent* owner);

  int ColCount() const { return col_count_; }
  void SetColCount(int count);
  int RowCount() const { return row_count_; }
  void SetRowCount(int count);
  int FixedRows() const { return fixed_rows_; }
  void SetFixedRows(int count);
  int FixedCols() const { return 0; }
  void SetFixedCols(int count);

  const std::string& Cells(int col, int row) const;
  void SetCells(int col, int row, const std::string& text);
  int ColWidths(int col) const;
  void SetColWidths(int col, int width);
  void SetDefaultColWidth(int width);
  void SetDefaultRowHeight(int height);
  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions options);

  int Row() const { return row_; }
  // Makes `row` current; raises ERangeError outside the rows below the fixed ones.
  void SetRow(int row);
  int Col() const { return col_; }
  void SetCol(int col);
  void SetFocus();

 private:
  QTableWidget* Table() const;
  void Rebuild();
  void ShowCell(int col, int row);
  void CellEdited(int tableRow, int col);

  int col_count_ = 5;
  int row_count_ = 5;
  int fixed_rows_ = 1;
  int default_col_width_ = 64;
  int default_row_height_ = 24;
  TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
  int row_ = 1;
  int col_ = 0;
  std::vector<std::vector<std::string>> cells_;   // [row][col]
  std::vector<int> col_widths_;
  bool updating_ = false;
};

}  // namespace ui
