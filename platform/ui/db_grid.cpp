/*
 * Copies the display texts of the link's records into a table model, which a Qt table view draws
 * through its own delegate. Input takes the opposite way: keys, wheel, clicks and scroll bar
 * actions end in `Move`, which changes the data set, and the link's notices then lead back to
 * `ReadRows`. Changes that concern only the selected column send no notice, so their handlers call
 * `ReadRows` themselves. `Layout` ties the two sides together by turning the height into the
 * number of record buffers.
 */
#include "platform/ui/db_grid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QWheelEvent>
#include <algorithm>
#include <exception>

#include "platform/db/data_link.h"
#include "platform/db/data_set.h"
#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/ui/event_guard.h"
#include "platform/ui/qt_text.h"

namespace ui {

namespace {

// The indicator column's mark of the current record.
const QChar kIndicator(0x25B6);
// Serves both as the header's fixed width and in the width sum of `Layout`; the two must agree or
// the test for a horizontal scroll bar goes wrong.
constexpr int kIndicatorWidth = 16;

// Decides alignment only: columns of these types are set to the right, others stay on the left.
bool IsNumeric(db::TFieldType type) {
  switch (type) {
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftLargeint:
      return true;
    default:
      return false;
  }
}

// The grid's scroll bar: the style draws the arrows and the thumb, the groove is one plain fill.
// A style's groove runs the height of the grid in blended lines or a pattern, which the raster
// engine spreads over threads and which then costs more than the rest of the grid's paint.
class GridScrollBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    option.subControls = QStyle::SC_ScrollBarAddLine | QStyle::SC_ScrollBarSubLine | QStyle::SC_ScrollBarSlider;
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
  }
};

}  // namespace

// Follows the data source for the grid and hands its notices on.
class TDBGrid::Link : public db::TDataLink {
 public:
  explicit Link(TDBGrid* grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { grid_->ReadRows(); }
  void DataSetChanged() override { grid_->ReadRows(); }
  void DataSetScrolled(int) override { grid_->ReadRows(false); }
  void LayoutChanged() override { grid_->ReadRows(); }
  void RecordChanged(db::TField*) override { grid_->ReadRows(); }

 private:
  TDBGrid* grid_;
};

// The texts the grid read last, as the table view asks for them.
class TDBGrid::Model : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // One complete reading of the link. `titles` and `alignments` have one entry per column, and
  // `cells` has rows times columns entries: with three columns, row 2, column 1 is cell 2 * 3 + 1
  // = 7.
  struct Rows {
    std::vector<QString> titles;
    std::vector<Qt::Alignment> alignments;
    std::vector<QString> cells;   // row by row
    int rows = 0;
    int current = -1;
    int selectedCol = -1;         // -1: the whole current row is highlighted
  };

  // Replaces the shown reading as a whole. The model is reset only when the number of rows or
  // columns changes; otherwise the view just hears that the contents changed.
  void Show(Rows rows) {
    const bool reshaped = rows.rows != shown_.rows || rows.titles.size() != shown_.titles.size();
    // A laid-out text is kept for each cell; a scroll shows mostly texts laid out before.
    QHash<QString, QStaticText> known;
    // `shown_.cells` and `statics_` run in parallel, so this must happen before either is
    // replaced. Equal texts share one entry, which is enough because they share the font too.
    for (std::size_t i = 0; i < shown_.cells.size(); ++i) known.insert(shown_.cells[i], statics_[i]);
    statics_.clear();
    statics_.reserve(rows.cells.size());
    for (const QString& text : rows.cells) {
      const auto it = known.constFind(text);
      statics_.push_back(it != known.cend() ? *it : Laid(text));
    }
    // The view takes its counts from `shown_`, so the reset has to open before the assignment and
    // close after it.
    if (reshaped) beginResetModel();
    shown_ = std::move(rows);
    if (reshaped) {
      endResetModel();
    } else if (shown_.rows > 0) {
      emit dataChanged(index(0, 0), index(shown_.rows - 1, int(shown_.titles.size()) - 1));
      emit headerDataChanged(Qt::Vertical, 0, shown_.rows - 1);
    }
    emit headerDataChanged(Qt::Horizontal, 0, std::max(int(shown_.titles.size()) - 1, 0));
  }
  // Plain text is set explicitly, since QStaticText otherwise guesses and would render a value
  // such as "<b>" as markup. `prepare` does the layout now instead of at the first paint.
  QStaticText Laid(const QString& text) const {
    QStaticText laid(text);
    laid.setTextFormat(Qt::PlainText);
    laid.setPerformanceHint(QStaticText::AggressiveCaching);
    laid.prepare(QTransform(), font_);
    return laid;
  }
  // Kept layouts are found again by text alone, so a new font must come through here, where all of
  // them are made anew.
  void SetFont(const QFont& font) {
    font_ = font;
    for (std::size_t i = 0; i < statics_.size(); ++i) statics_[i] = Laid(shown_.cells[i]);
  }
  // Does no range check: the index must lie within the rows and columns now shown.
  const QStaticText& Laid(const QModelIndex& index) const {
    return statics_[std::size_t(index.row()) * shown_.titles.size() + std::size_t(index.column())];
  }
  // Without a current record `current` is -1 and matches no row.
  bool Marked(const QModelIndex& index) const {
    return index.row() == shown_.current && (shown_.selectedCol < 0 || shown_.selectedCol == index.column());
  }
  Qt::Alignment Alignment(int col) const { return shown_.alignments[std::size_t(col)]; }
  QColor Highlight() const { return highlight_; }
  QColor LineColor() const { return line_color_; }
  TDBGridOptions Lines() const { return lines_; }
  void SetLines(TDBGridOptions lines, QColor color) {
    lines_ = lines;
    line_color_ = color;
  }
  QColor HighlightText() const { return highlight_text_; }
  void SetHighlight(QColor back, QColor text) {
    highlight_ = back;
    highlight_text_ = text;
  }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : shown_.rows; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(shown_.titles.size());
  }
  // `CellPainter` draws from `Marked` and `Laid` directly; this answers whoever asks the model
  // through the usual roles.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= shown_.rows || index.column() >= columnCount({})) return {};
    const bool marked = Marked(index);
    switch (role) {
      case Qt::DisplayRole:
        return shown_.cells[std::size_t(index.row()) * shown_.titles.size() + std::size_t(index.column())];
      case Qt::TextAlignmentRole:
        return QVariant::fromValue(shown_.alignments[std::size_t(index.column())] | Qt::AlignVCenter);
      case Qt::BackgroundRole:
        return marked ? QVariant(highlight_) : QVariant();
      case Qt::ForegroundRole:
        return marked ? QVariant(highlight_text_) : QVariant();
      default:
        return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal)
      return section >= 0 && section < columnCount({}) ? QVariant(shown_.titles[std::size_t(section)]) : QVariant();
    return section == shown_.current ? QVariant(QString(kIndicator)) : QVariant(QString());
  }

 private:
  Rows shown_;
  std::vector<QStaticText> statics_;   // by cell, as cells
  QFont font_;
  TDBGridOptions lines_ = 0;
  QColor line_color_;
  QColor highlight_, highlight_text_;
};

// Draws a cell from its laid-out text: the highlight, then the text cut at the cell's edges.
class TDBGrid::CellPainter : public QStyledItemDelegate {
 public:
  CellPainter(const TDBGrid::Model* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool marked = model_->Marked(index);
    // The highlight goes down first, so the grid lines drawn next stay visible across a marked
    // cell.
    if (marked) painter->fillRect(option.rect, model_->Highlight());
    // The lines are the cell's own right and bottom edges: the view's lines run the height of
    // the whole grid at once, which the raster engine spreads over threads at a high cost.
    const QRect r = option.rect;
    if (model_->Lines() & dgColLines) painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), model_->LineColor());
    if (model_->Lines() & dgRowLines) painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), model_->LineColor());
    const QStaticText& text = model_->Laid(index);
    if (text.text().isEmpty()) return;
    painter->setPen(marked ? model_->HighlightText() : option.palette.color(QPalette::Text));
    painter->setFont(option.font);
    const QRect cell = option.rect.adjusted(2, 0, -2, 0);
    const QSizeF size = text.size();
    // QRect's `right()` is the last pixel inside, hence the plus one: for a cell from 2 to 61, a
    // text 40 wide starts at 22 and ends at the edge. A right-aligned text wider than the cell
    // starts left of it and loses its front.
    const qreal x = (model_->Alignment(index.column()) & Qt::AlignRight) ? cell.right() + 1 - size.width() : cell.left();
    const QPointF at(x, cell.top() + (cell.height() - size.height()) / 2);
    // A text that fits needs no clip, which spares the painter a save and restore for each such
    // cell.
    if (size.width() <= cell.width()) {
      painter->drawStaticText(at, text);
      return;
    }
    painter->save();
    painter->setClipRect(cell, Qt::IntersectClip);
    painter->drawStaticText(at, text);
    painter->restore();
  }

 private:
  const TDBGrid::Model* model_;
};

// Takes the mouse and the wheel over the table's cells, and the wheel over the scroll bar.
class TDBGrid::ViewportFilter : public QObject {
 public:
  explicit ViewportFilter(TDBGrid* grid) : grid_(grid) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Presses and drags on the scroll bar pass through to it, and it turns them into the actions
    // that `ScrollAction` handles.
    if (watched != grid_->bar_ || event->type() == QEvent::Wheel) return grid_->ViewportEvent(event);
    return false;
  }

 private:
  TDBGrid* grid_;
};

TDBGrid::TDBGrid(TComponent* owner)
    : TWinControl(owner, new QWidget), link_(std::make_unique<Link>(this)),
      filter_(std::make_unique<ViewportFilter>(this)) {
  QWidget* w = Widget();
  w->setFocusPolicy(Qt::StrongFocus);
  view_ = new QTableView(w);
  model_ = new Model(view_);
  view_->setModel(model_);
  view_->setItemDelegate(new CellPainter(model_, view_));
  // Neither the view nor the bar takes the focus, so keys arrive at the outer widget, where
  // `WidgetEvent` handles them.
  view_->setFocusPolicy(Qt::NoFocus);
  // The highlight comes from the model's current row and selected column; a selection of the
  // view's own would compete with it.
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setTabKeyNavigation(false);
  view_->setWordWrap(false);
  // The view holds only the buffered records, so its own bar could not show the place in the whole
  // data set; `bar_` does that.
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view_->horizontalHeader()->setSectionsClickable(false);
  view_->horizontalHeader()->setHighlightSections(false);
  view_->verticalHeader()->setSectionsClickable(false);
  view_->verticalHeader()->setHighlightSections(false);
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  view_->verticalHeader()->setFixedWidth(kIndicatorWidth);
  view_->viewport()->installEventFilter(filter_.get());
  // A width dragged by the user is written back, because `ReadRows` sets the view's columns to the
  // widths in `columns_`.
  QObject::connect(view_->horizontalHeader(), &QHeaderView::sectionResized, [this](int section, int, int size) {
    if (section >= 0 && section < ColumnCount()) columns_[std::size_t(section)].Width = size;
  });
  bar_ = new GridScrollBar(Qt::Vertical, w);
  bar_->setFocusPolicy(Qt::NoFocus);
  bar_->setRange(0, 0);
  bar_->installEventFilter(filter_.get());
  // `actionTriggered` comes from scroll actions and not from `setValue`, and it comes before the
  // value changes, so the handler can still correct where the bar lands.
  QObject::connect(bar_, &QScrollBar::actionTriggered, [this](int action) { ScrollAction(action); });
  // These calls stay last: `Layout` tests only `view_` and then uses `bar_` and `link_` as well.
  SetColor(clWindow);
  SetBounds(0, 0, 320, 120);
  ApplyOptions();
  ApplyFont();
}

TDBGrid::~TDBGrid() {
  // The link goes first, quietly, while the widgets it would show into still exist.
  link_.reset();
  // `filter_` is destroyed with the grid's members, ahead of the base class, so the widgets must
  // stop sending it events first.
  if (view_ && view_->viewport()) view_->viewport()->removeEventFilter(filter_.get());
  if (bar_) bar_->removeEventFilter(filter_.get());
}

db::TDataSource* TDBGrid::DataSource() const { return link_->DataSource(); }

void TDBGrid::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  Guard([&] { ReadRows(); });
}

void TDBGrid::AddColumn(const std::string& fieldName, const std::string& title, int width) {
  columns_.push_back({fieldName, title, width});
  Guard([&] { ReadRows(); });
  // The view can size the column only once `ReadRows` has put it into the model. `Layout` follows
  // because the added width may call for a horizontal scroll bar, which takes room from the rows.
  view_->setColumnWidth(ColumnCount() - 1, width);
  Layout();
}

// An index out of range is ignored.
void TDBGrid::SetColumnWidth(int index, int width) {
  if (index < 0 || index >= ColumnCount()) return;
  columns_[std::size_t(index)].Width = width;
  view_->setColumnWidth(index, width);
  Layout();
}

void TDBGrid::SetOptions(TDBGridOptions options) {
  options_ = options;
  ApplyOptions();
  Layout();
  // `Layout` reads the rows only if their number changed; this covers options that alter just the
  // marking, such as `dgRowSelect`.
  Guard([&] { ReadRows(); });
}

void TDBGrid::ApplyOptions() {
  view_->horizontalHeader()->setVisible(options_ & dgTitles);
  view_->verticalHeader()->setVisible(options_ & dgIndicator);
  view_->setShowGrid(false);
  QStyleOptionViewItem option;
  option.initFrom(view_);
  // The style returns the colour as a plain integer in RGBA form. The model keeps it together with
  // the line options for `CellPainter`.
  model_->SetLines(options_ & (dgColLines | dgRowLines),
                   QColor::fromRgba(QRgb(view_->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, view_))));
  view_->horizontalHeader()->setSectionResizeMode((options_ & dgColumnResize) ? QHeaderView::Interactive
                                                                              : QHeaderView::Fixed);
}

void TDBGrid::SetFocus() { Widget()->setFocus(); }

void TDBGrid::ApplyFont() {
  TWinControl::ApplyFont();
  // The font can be applied before the view has been made.
  if (!view_) return;
  // A font 14 pixels high gives rows of 18 and a title row of 20. `Layout` divides by this height,
  // so the vertical header must use the same one.
  row_height_ = QFontMetrics(Widget()->font()).height() + 4;
  // A style's minimum section size could otherwise make the rows taller than `row_height_`.
  view_->verticalHeader()->setMinimumSectionSize(1);
  view_->verticalHeader()->setDefaultSectionSize(row_height_);
  view_->horizontalHeader()->setFixedHeight(row_height_ + 2);
  model_->SetFont(Widget()->font());
  const QPalette pal = Widget()->palette();
  model_->SetHighlight(pal.color(QPalette::Highlight), pal.color(QPalette::HighlightedText));
  Layout();
}

void TDBGrid::SizeChanged() {
  Layout();
  TWinControl::SizeChanged();
}

// Counts whole rows: with height 120, a frame of 1, titles of 20 and rows of 18, 120 - 2 - 20 = 98
// gives 5 rows. If the columns are wider than the room for them and the horizontal bar takes 16,
// 82 is left and gives 4.
void TDBGrid::Layout() {
  if (!view_) return;
  const int width = std::max(ClientWidth(), 0), height = std::max(ClientHeight(), 0);
  // Limited to the client width, so the view's width cannot become negative in a very narrow grid.
  const int barWidth = std::min(Widget()->style()->pixelMetric(QStyle::PM_ScrollBarExtent), width);
  view_->setGeometry(0, 0, width - barWidth, height);
  bar_->setGeometry(width - barWidth, 0, barWidth, height);
  // The rows that fit below the titles and above a horizontal scroll bar, as the view lays out.
  const int frame = view_->frameWidth();
  int inner = width - barWidth - 2 * frame - ((options_ & dgIndicator) ? kIndicatorWidth : 0);
  int columns = 0;
  for (const TColumn& c : columns_) columns += c.Width;
  int rowsHeight = height - 2 * frame - ((options_ & dgTitles) ? view_->horizontalHeader()->height() : 0);
  if (columns > inner) rowsHeight -= view_->horizontalScrollBar()->sizeHint().height();
  // At least one row is counted even when none fits, so the link is never asked for zero buffers;
  // a row height of zero cannot divide.
  const int rows = std::max(rowsHeight / std::max(row_height_, 1), 1);
  // Most steps of a resize change no row count and stop here without reading the data set.
  if (rows == visible_rows_) return;
  // Stored before the read, because `UpdateScrollBar` takes its page step from it.
  visible_rows_ = rows;
  bar_->setPageStep(rows);
  // A taller grid makes the data set read more records, a shorter one lets it keep fewer.
  Guard([&] {
    link_->SetBufferCount(rows);
    ReadRows();
  });
}

// Builds the new reading completely before the model sees it. With an inactive link the titles
// still show, above no rows.
void TDBGrid::ReadRows(bool recount) {
  Model::Rows shown;
  for (const TColumn& c : columns_) {
    shown.titles.push_back(ToQt(c.Title));
    shown.alignments.push_back(Qt::AlignLeft);
  }
  shown.selectedCol = (options_ & dgRowSelect) ? -1 : selected_col_;
  if (link_->Active()) {
    db::TDataSet& ds = *link_->DataSet();
    // Looked up once per read, not per cell. A field that is not found stays in the list as null,
    // so positions still match the columns, and its cells show empty.
    std::vector<db::TField*> fields;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      db::TField* field = ds.FindField(columns_[c].FieldName);
      fields.push_back(field);
      if (field && columns_[c].Title.empty()) shown.titles[c] = ToQt(field->DisplayName());
      if (field && IsNumeric(field->DataType())) shown.alignments[c] = Qt::AlignRight;
    }
    shown.rows = link_->RecordCount();
    const int active = link_->ActiveRecord();
    shown.cells.reserve(std::size_t(shown.rows) * columns_.size());
    // A text that cannot be read shows empty and is reported once, after the active record is
    // back: the notice comes in the middle of the data set's move, which must run to its end
    // (AfterScroll and the views that follow it).
    std::exception_ptr failure;
    try {
      for (int row = 0; row < shown.rows; ++row) {
        link_->SetActiveRecord(row);
        for (db::TField* field : fields) {
          QString text;
          try {
            if (field) text = ToQt(field->DisplayText());
          } catch (const std::exception&) {
            if (!failure) failure = std::current_exception();
          }
          // Pushed even after a failure: a skipped cell would shift all those behind it into wrong
          // columns.
          shown.cells.push_back(text);
        }
      }
    } catch (...) {
      // Reached when changing the active record fails, or for an exception not derived from
      // `std::exception`. The record is put back and the model keeps its previous reading.
      link_->SetActiveRecord(active);
      throw;
    }
    link_->SetActiveRecord(active);
    // With no rows `current` stays -1, whatever the link gives as its active record.
    if (shown.rows > 0) shown.current = active;
    if (failure) Guard([&] { std::rethrow_exception(failure); });
  }
  current_row_ = shown.current;
  model_->Show(std::move(shown));
  // Columns that are new to the view start at its default width. The comparison avoids needless
  // resize signals for the others.
  for (int c = 0; c < ColumnCount(); ++c)
    if (view_->columnWidth(c) != columns_[std::size_t(c)].Width) view_->setColumnWidth(c, columns_[std::size_t(c)].Width);
  UpdateScrollBar(recount);
}

bool TDBGrid::Sequenced(db::TDataSet& ds) const {
  // A filtered data set counts the records it hides as well: never ask it for the count.
  return ds.IsSequenced() && !ds.Filtered();
}

void TDBGrid::UpdateScrollBar(bool recount) {
  // The bar is only being told where the data set stands, so its signals are held back.
  const QSignalBlocker block(bar_);
  if (!link_->Active() || link_->DataSet()->IsEmpty()) {
    bar_->setRange(0, 0);
    bar_->setEnabled(false);
    // Forgets the count, so that it is asked again once there are records.
    record_count_ = -1;
    return;
  }
  bar_->setEnabled(true);
  db::TDataSet& ds = *link_->DataSet();
  if (Sequenced(ds)) {
    // A counting data set may walk its records: the count is asked again only on a change.
    if (recount || record_count_ < 0) record_count_ = ds.RecordCount();
    // The bar counts from 0 and records from 1: 50 records give the range 0 to 49, and record 10
    // stands at 9.
    bar_->setRange(0, std::max(record_count_ - 1, 0));
    bar_->setPageStep(visible_rows_);
  } else {
    record_count_ = -1;
    bar_->setRange(0, 2);
    bar_->setPageStep(1);
  }
  bar_->setValue(ScrollPosition());
}

// Needs an active link. `Bof` is tested before `Eof`, so a data set that reports both stands at
// the top.
int TDBGrid::ScrollPosition() {
  db::TDataSet& ds = *link_->DataSet();
  if (Sequenced(ds)) return std::max(ds.RecNo() - 1, 0);
  return ds.Bof() ? 0 : ds.Eof() ? 2 : 1;
}

// The common gate for navigation: with an inactive link or a disabled grid nothing happens. On
// success nothing is redrawn here, since the data set's notices reach `ReadRows` through the link.
template <class F>
void TDBGrid::Move(F&& move) {
  if (!link_->Active() || !Widget()->isEnabled()) return;
  try {
    move(*link_->DataSet());
  } catch (const std::exception& error) {
    ReportException(error);
    // The buffers may have changed without a notice: show what they hold now.
    Guard([&] { ReadRows(); });
  }
}

// Maps each scroll action to a move of the data set, then sets the slider to where the data set
// really is. In an unsequenced data set one step down from the middle would put the bar at 2;
// unless the end was reached, it goes back to 1.
void TDBGrid::ScrollAction(int action) {
  const int page = visible_rows_;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: Move([](db::TDataSet& ds) { ds.MoveBy(1); }); break;
    case QAbstractSlider::SliderSingleStepSub: Move([](db::TDataSet& ds) { ds.MoveBy(-1); }); break;
    case QAbstractSlider::SliderPageStepAdd: Move([&](db::TDataSet& ds) { ds.MoveBy(page); }); break;
    case QAbstractSlider::SliderPageStepSub: Move([&](db::TDataSet& ds) { ds.MoveBy(-page); }); break;
    case QAbstractSlider::SliderToMinimum: Move([](db::TDataSet& ds) { ds.First(); }); break;
    case QAbstractSlider::SliderToMaximum: Move([](db::TDataSet& ds) { ds.Last(); }); break;
    case QAbstractSlider::SliderMove: {
      // During a drag `sliderPosition` already holds the target while `value` is still the old
      // one.
      const int at = bar_->sliderPosition();
      Move([&](db::TDataSet& ds) {
        if (Sequenced(ds)) {
          // Position 30 means record 31; a drag that stays on the current record causes no move.
          if (at != ds.RecNo() - 1) ds.SetRecNo(at + 1);
        } else if (at <= bar_->minimum()) {
          ds.First();
        } else if (at >= bar_->maximum()) {
          ds.Last();
        }
      });
      break;
    }
    default:
      return;
  }
  // The bar applies the action after this returns: it lands where the data set now stands.
  if (link_->Active() && !link_->DataSet()->IsEmpty()) Guard([&] { bar_->setSliderPosition(ScrollPosition()); });
}

// True means the key is used up, even if it had no effect, such as Left and Right under
// `dgRowSelect`. False leaves it to the base class.
bool TDBGrid::KeyDown(int key, Qt::KeyboardModifiers modifiers) {
  const bool ctrl = modifiers & Qt::ControlModifier;
  const bool rowSelect = options_ & dgRowSelect;
  switch (key) {
    case Qt::Key_Up: Move([](db::TDataSet& ds) { ds.MoveBy(-1); }); return true;
    case Qt::Key_Down: Move([](db::TDataSet& ds) { ds.MoveBy(1); }); return true;
    case Qt::Key_PageUp: Move([&](db::TDataSet& ds) { ds.MoveBy(-visible_rows_); }); return true;
    case Qt::Key_PageDown: Move([&](db::TDataSet& ds) { ds.MoveBy(visible_rows_); }); return true;
    case Qt::Key_Home:
    case Qt::Key_End:
      if (ctrl || rowSelect) {
        if (key == Qt::Key_Home) Move([](db::TDataSet& ds) { ds.First(); });
        else Move([](db::TDataSet& ds) { ds.Last(); });
      } else {
        // Only the selected column changes and the data set stays put, so no notice comes and the
        // rows are read here to move the highlight.
        selected_col_ = key == Qt::Key_Home ? 0 : std::max(ColumnCount() - 1, 0);
        Guard([&] { ReadRows(); });
      }
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (!rowSelect && ColumnCount() > 0) {
        // Stops at the first and last column instead of wrapping.
        selected_col_ = std::clamp(selected_col_ + (key == Qt::Key_Left ? -1 : 1), 0, ColumnCount() - 1);
        Guard([&] { ReadRows(); });
      }
      return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      // With tabs the key goes from column to column; past the last one it leaves the grid.
      const int next = selected_col_ + (key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier) ? 1 : -1);
      if (!(options_ & dgTabs) || rowSelect || next < 0 || next >= ColumnCount()) return false;
      selected_col_ = next;
      Guard([&] { ReadRows(); });
      return true;
    }
    // The grid edits nothing: Insert adds no record and Delete (with Ctrl or not) deletes none.
    case Qt::Key_Insert:
    case Qt::Key_Delete:
      return true;
    default:
      return false;
  }
}

bool TDBGrid::WidgetEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // A disabled grid uses up its keys without acting on them.
      if (!Widget()->isEnabled()) return true;
      if (KeyDown(key->key(), key->modifiers())) {
        event->accept();
        return true;
      }
      break;
    }
    case QEvent::Wheel:
      if (Widget()->isEnabled()) Wheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
      // Accepted even when disabled, so the wheel does not go on to scroll a parent.
      event->accept();
      return true;
    default:
      break;
  }
  return TWinControl::WidgetEvent(event);
}

// Qt reports 120 per notch, and fine devices send less at a time. Three turns of 50 make one move
// and leave 30 in `wheel_rest_`; division and remainder both keep the sign, so -150 gives -1 and
// -30. A positive angle means up, hence the minus.
void TDBGrid::Wheel(int angle) {
  wheel_rest_ += angle;
  const int notches = wheel_rest_ / 120;
  wheel_rest_ %= 120;
  if (notches != 0) Move([&](db::TDataSet& ds) { ds.MoveBy(-notches * kWheelRecords); });
}

// True keeps the event from the table view, so its own mouse handling never runs; paint, resize
// and other events return false and reach it.
bool TDBGrid::ViewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!Widget()->isEnabled() || mouse->button() != Qt::LeftButton) return true;
      // The view refuses the focus, so a click has to give it to the grid explicitly.
      SetFocus();
      const QPoint at = mouse->position().toPoint();
      const int row = view_->rowAt(at.y());
      // Set before the move, so that the read it brings about already marks the clicked column.
      if (const int col = view_->columnAt(at.x()); col >= 0 && !(options_ & dgRowSelect)) selected_col_ = col;
      if (row >= 0 && row < link_->RecordCount()) {
        // A click on row 4 while row 1 is active moves by 3. On the active row there is no move
        // and therefore no notice, so a new column must be shown by reading directly.
        const int distance = row - link_->ActiveRecord();
        if (distance != 0) Move([&](db::TDataSet& ds) { ds.MoveBy(distance); });
        else if (!(options_ & dgRowSelect)) Guard([&] { ReadRows(); });
      }
      return true;
    }
    case QEvent::MouseButtonDblClick:
      if (Widget()->isEnabled() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) DblClick();
      return true;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
      return true;
    case QEvent::Wheel:
      if (Widget()->isEnabled()) Wheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
      event->accept();
      return true;
    default:
      return false;
  }
}

}  // namespace ui
