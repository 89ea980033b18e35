// The data-aware grid: the buffered records of a data set, one row each, read through a data link.
//
// The grid asks its link for as many record buffers as whole rows fit (`BufferCount`) and shows
// the link's rows 0 .. RecordCount-1. A cell is its field's `DisplayText`, read by making the row
// the data set's active record for a moment; the active record is put back before anything else
// runs. The texts are read when the link reports that the data set changed or scrolled, never
// while painting, so a paint reads no field and the grid never copies the data set. The current
// record carries the indicator mark and the highlight. Keys, the wheel, a click on a row and the
// scroll bar move the data set itself (`MoveBy`, `First`, `Last`, `RecNo`), so its AfterScroll
// runs and the views that follow it re-filter; an error of a move becomes the default exception
// report and the grid goes on. The scroll bar follows `RecNo` of `RecordCount` for a sequenced,
// unfiltered data set, and otherwise has three places: top (BOF), middle, bottom (EOF). The grid
// shows and moves; it never edits: no editor, no new record at the end, no delete.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/control.h"

class QScrollBar;
class QTableView;

namespace db {
class TDataSet;
class TDataSource;
}  // namespace db

namespace ui {

using TDBGridOptions = uint32_t;
inline constexpr TDBGridOptions dgEditing = 1, dgAlwaysShowEditor = 2, dgTitles = 4, dgIndicator = 8,
                                dgColumnResize = 16, dgColLines = 32, dgRowLines = 64, dgTabs = 128,
                                dgRowSelect = 256, dgAlwaysShowSelection = 512, dgConfirmDelete = 1024,
                                dgCancelOnExit = 2048, dgMultiSelect = 4096;

struct TColumn {
  std::string FieldName;
  std::string Title;   // empty: the field's display name
  int Width = 64;
};

// Records a wheel notch moves the current record by, as one arrow key does.
inline constexpr int kWheelRecords = 1;

class TDBGrid : public TWinControl {
 public:
  explicit TDBGrid(TComponent* owner);
  ~TDBGrid() override;

  db::TDataSource* DataSource() const;
  void SetDataSource(db::TDataSource* source);

  void AddColumn(const std::string& fieldName, const std::string& title, int width);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  const TColumn& Columns(int index) const { return columns_.at(std::size_t(index)); }
  void SetColumnWidth(int index, int width);

  TDBGridOptions Options() const { return options_; }
  void SetOptions(TDBGridOptions options);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool readOnly) { read_only_ = readOnly; }

  // Whole rows that fit: the link's BufferCount.
  int VisibleRowCount() const { return visible_rows_; }
  int RowHeight() const { return row_height_; }
  // The row that shows the current record; -1 when no record is shown.
  int CurrentRow() const { return current_row_; }
  void SetFocus();

  QTableView* View() const { return view_; }
  QScrollBar* ScrollBar() const { return bar_; }

 protected:
  bool WidgetEvent(QEvent* event) override;
  void SizeChanged() override;
  void ApplyFont() override;

 private:
  class Link;
  class Model;
  class CellPainter;
  class ViewportFilter;
  friend class Link;
  friend class ViewportFilter;

  // Reads the texts of the link's rows and shows them; called on the link's notices. A scroll
  // leaves the record count as it was: only a change of the data set asks for it again.
  void ReadRows(bool recount = true);
  void UpdateScrollBar(bool recount);
  // Places the table and the scroll bar and sets the link's BufferCount to the rows that fit.
  void Layout();
  void ApplyOptions();
  // Runs a move of the data set; an error is reported and the rows are shown as they are now.
  template <class F>
  void Move(F&& move);
  bool KeyDown(int key, Qt::KeyboardModifiers modifiers);
  bool ViewportEvent(QEvent* event);
  void Wheel(int angle);
  void ScrollAction(int action);
  int ScrollPosition();
  bool Sequenced(db::TDataSet& ds) const;

  std::unique_ptr<Link> link_;
  std::unique_ptr<ViewportFilter> filter_;
  Model* model_ = nullptr;   // owned by the view
  QTableView* view_ = nullptr;
  QScrollBar* bar_ = nullptr;
  std::vector<TColumn> columns_;
  TDBGridOptions options_ = dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
                            dgConfirmDelete | dgCancelOnExit;
  bool read_only_ = false;
  int visible_rows_ = 1;
  int row_height_ = 18;
  int current_row_ = -1;
  int selected_col_ = 0;
  int wheel_rest_ = 0;   // part of a notch not yet turned into a move
  int record_count_ = -1;   // of a sequenced data set for the scroll bar; -1 to be asked
};

}  // namespace ui
