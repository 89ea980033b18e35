// The data-aware grid and text as a user meets them: real widgets offscreen over an in-memory
// data set of Cyrillic rows (held as code page 866), driven by key, mouse and wheel events.
#include "platform/ui/db_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <functional>

#include "platform/db/data_source.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/string_field.h"
#include "platform/db/testing/mem_data_set.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/ui/application.h"
#include "platform/ui/db_text.h"
#include "platform/ui/form.h"
#include "platform/ui/qt_text.h"
#include "testing/ui_services.h"
#include "testing/ui_input.h"

namespace ui {
namespace {

using db::testing::MemDataSet;

// Parts "Деталь №n" priced n + 0.5, with a log of every field value and count the grid asks for.
class Parts : public MemDataSet {
 public:
  // Rows go in with ID 1 to n in order, so in an unfiltered set a record's RecNo, its ID and the
  // number in its name are the same; the tests lean on this. `nameSize` must hold the longest
  // name: record 1000000 takes 15 characters, within the 16 that the large test passes.
  explicit Parts(int n, int nameSize = 30)
      : MemDataSet({{"ID", db::ftInteger}, {"NAIM", db::ftString, nameSize}, {"CENA", db::ftFloat}}) {
    AddField<db::TIntegerField>("ID");
    AddField<db::TStringField>("NAIM", nameSize);
    AddField<db::TFloatField>("CENA").Currency = true;
    for (int i = 1; i <= n; ++i) AddRow({i, Name(i), i + 0.5});
  }
  static std::string Name(int i) { return W("Деталь №") + std::to_string(i); }
  // Counts the log entries that begin with `prefix`. Since "GetRecord" also begins
  // "GetRecordCount", callers that mean record reads pass it with a trailing space.
  int Count(const std::string& prefix) const {
    return int(std::count_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
  }
  // A filtered set reports itself unsequenced, which turns the grid's scroll bar from record
  // numbers to three places.
  bool IsSequenced() override { return !Filtered(); }
  bool failNextRead = false;   // the next read of a record raises, as a broken file does
  int brokenPrice = 0;          // the price of this record cannot be read

 protected:
  // The read is logged before the price check, so a read that raises is counted too. Only CENA of
  // the one chosen record fails; its other fields still read.
  bool GetFieldData(db::TField& field, void* out) override {
    Log("GetFieldData " + field.FieldName());
    if (brokenPrice != 0 && field.FieldName() == "CENA" && RecNo() == brokenPrice)
      db::DatabaseError(W("Испорченное число"));
    return MemDataSet::GetFieldData(field, out);
  }
  int GetRecordCount() override {
    Log("GetRecordCount");
    return MemDataSet::GetRecordCount();
  }
  // Reads with gmCurrent pass untouched, so an armed failure waits for a read that goes to another
  // record. The flag is cleared before raising, which makes exactly one read fail and lets the
  // next move succeed.
  db::TGetResult GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool doCheck) override {
    if (failNextRead && mode != db::gmCurrent) {
      failNextRead = false;
      db::DatabaseError(W("Ошибка чтения файла"));
    }
    return MemDataSet::GetRecord(buffer, mode, doCheck);
  }
};

// Tests take single options away from this set with `& ~`, so what they check differs from the
// usual grid in that one option.
constexpr TDBGridOptions kClientOptions = dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
                                          dgRowSelect | dgConfirmDelete | dgCancelOnExit;

// The form is the grid's owner. A test whose data source is a local variable must delete the grid
// or detach it before that source goes, because the fixture's form lives on until TearDown.
TDBGrid* MakeGrid(TForm* form, db::TDataSource* source, QRect at) {
  auto* grid = new TDBGrid(form);
  grid->SetParent(form);
  grid->SetBounds(at.x(), at.y(), at.width(), at.height());
  grid->SetOptions(kClientOptions);
  grid->SetReadOnly(true);
  grid->AddColumn("NAIM", W("Наименование"), 220);
  grid->AddColumn("CENA", W("Цена"), 90);
  grid->SetDataSource(source);
  return grid;
}

// What the grid shows, read from its Qt model: the texts of a column, and the marked row.
QStringList Column(TDBGrid* grid, int col) {
  QStringList texts;
  const QAbstractItemModel* m = grid->View()->model();
  for (int r = 0; r < m->rowCount(); ++r) texts << m->index(r, col).data().toString();
  return texts;
}
// The marked row is the one whose vertical header has any text. Returns -1 when no row is marked,
// as with an empty set; a second mark fails the test.
int MarkedRow(TDBGrid* grid) {
  const QAbstractItemModel* m = grid->View()->model();
  int marked = -1;
  for (int r = 0; r < m->rowCount(); ++r)
    if (!m->headerData(r, Qt::Vertical).toString().isEmpty()) {
      EXPECT_EQ(marked, -1) << "two rows marked";
      marked = r;
    }
  return marked;
}
// Both ends are included: Names(1, 3) gives three names.
QStringList Names(int from, int to) {
  QStringList names;
  for (int i = from; i <= to; ++i) names << ToQt(Parts::Name(i));
  return names;
}

// The centre of the row's first cell in viewport coordinates. Rows count from 0 at the top of the
// window, not from the first record.
QPoint RowPoint(TDBGrid* grid, int row) {
  return grid->View()->visualRect(grid->View()->model()->index(row, 0)).center();
}
// Qt's convention for mouse events holds here: the first button argument is the one that caused
// the event, the second the buttons still held after it, hence NoButton on release.
void ClickRow(TDBGrid* grid, int row) {
  QWidget* viewport = grid->View()->viewport();
  test::SendMouse(viewport, QEvent::MouseButtonPress, RowPoint(grid, row), Qt::LeftButton, Qt::LeftButton);
  test::SendMouse(viewport, QEvent::MouseButtonRelease, RowPoint(grid, row), Qt::LeftButton, Qt::NoButton);
}
// Sends the four events of a real double click, in which the second press arrives as
// MouseButtonDblClick. The first press already moves the data set to the row.
void DoubleClickRow(TDBGrid* grid, int row) {
  QWidget* viewport = grid->View()->viewport();
  const QPoint at = RowPoint(grid, row);
  test::SendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  test::SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  test::SendMouse(viewport, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
  test::SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}
void Press(TDBGrid* grid, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  test::Key(test::FocusOf(grid->Widget()), key, QString(), modifiers);
}
// 120 units are one notch of a usual wheel, and a negative delta turns it down. With no rows the
// index is invalid and its rectangle empty, but the event is still sent.
void WheelDown(TDBGrid* grid) { test::Wheel(grid->View()->viewport(), RowPoint(grid, 0), -120); }

// A part of the scroll bar as the style draws it, in the bar's coordinates.
QPoint BarPoint(QScrollBar* bar, QStyle::SubControl part) {
  // QScrollBar's own initStyleOption is protected, so the option is filled in here. The part's
  // place depends on the range, page step and slider position, so a point must be asked for again
  // after the bar has moved.
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  option.upsideDown = bar->invertedAppearance();
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
}

// One form with one grid over 100 records, opened and standing on record 1 before each test. `ds`
// and `source` are declared before `form`, so they outlive the widgets that refer to them.
class DBGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeQt();
    SetDialogService(&dialogs);
    // Counts AfterScroll events, so a test can tell one move over many records from many moves of
    // one.
    ds.AfterScroll = [this](db::TDataSet&) { ++scrolls; };
    form = std::make_unique<TForm>(nullptr);
    form->SetClientSize(600, 400);
    grid = MakeGrid(form.get(), &source, QRect(0, 0, 400, 300));
    form->Show();
    grid->SetFocus();
    // Lets the shown form take its final layout before the set opens, so that the number of
    // visible rows is settled when records are first read.
    QApplication::processEvents();
    ds.Open();
    // Opening scrolls and reads by itself; clearing both the counter and the log leaves only what
    // the test causes.
    scrolls = 0;
    ds.log.clear();
  }
  void TearDown() override {
    // The form goes first, while the data set, its source and the recording dialogs still exist.
    // Only then does a null service bring back the built-in one.
    form.reset();
    SetDialogService(nullptr);
  }
  // The grid shows consecutive records with the mark on the current one, as the buffers hold them.
  void ExpectShowsCurrent(int step = 1) {
    const QStringList names = Column(grid, 0);
    ASSERT_FALSE(names.isEmpty());
    // A set smaller than the window shows all its records; a larger one fills every visible row.
    EXPECT_EQ(names.size(), std::min(grid->VisibleRowCount(), ds.RowCount()));
    // Takes the number of the top record from its text: "Деталь №51" gives 51. The rows below must
    // then follow by `step`, which is 2 when a filter accepts every second record.
    const int first = names.front().mid(QString::fromUtf8("Деталь №").size()).toInt();
    for (int r = 0; r < names.size(); ++r) EXPECT_EQ(names[r], ToQt(Parts::Name(first + r * step)));
    ASSERT_GE(MarkedRow(grid), 0);
    // Compares the marked row with the data set's own position, so a window that scrolled without
    // its mark, or the reverse, fails here.
    EXPECT_EQ(names[MarkedRow(grid)], ToQt(Parts::Name(ds.RecNo())));
    EXPECT_EQ(Column(grid, 1)[MarkedRow(grid)], ToQt(ds.FieldByName("CENA").DisplayText()));
  }

  test::RecordingDialogs dialogs;
  // Far more records than the window has rows, so paging has somewhere to go.
  Parts ds{100};
  db::TDataSource source{&ds};
  std::unique_ptr<TForm> form;
  TDBGrid* grid = nullptr;
  int scrolls = 0;
};

TEST_F(DBGridTest, ShowsTheBufferedRecordsWithTitlesAndTheCurrencyForm) {
  const int rows = grid->VisibleRowCount();
  EXPECT_GT(rows, 5);
  // The data set keeps as many record buffers as the grid has visible rows.
  EXPECT_EQ(ds.BufferCount(), rows);
  EXPECT_EQ(Column(grid, 0), Names(1, rows));
  // Row 2 is record 3, priced 3 + 0.5, shown with a decimal comma, two places and the currency
  // sign.
  EXPECT_EQ(Column(grid, 1)[2], QString::fromUtf8("3,50 р."));
  EXPECT_EQ(MarkedRow(grid), 0);
  const QAbstractItemModel* m = grid->View()->model();
  EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("Наименование"));
  EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("Цена"));
  EXPECT_TRUE(m->index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
  // The whole current row is highlighted, no other.
  EXPECT_TRUE(m->index(0, 1).data(Qt::BackgroundRole).isValid());
  EXPECT_FALSE(m->index(1, 0).data(Qt::BackgroundRole).isValid());
  // Every row the widget shows is whole.
  EXPECT_LE(grid->View()->visualRect(m->index(rows - 1, 0)).bottom(), grid->View()->viewport()->height());
}

TEST_F(DBGridTest, KeysWheelAndClicksMoveTheDataSet) {
  const int page = grid->VisibleRowCount();
  struct Case {
    const char* what;
    std::function<void()> before, act;
    int recNo;
  };
  // Returns a step that puts the set on a given record: at(50) runs First and then MoveBy(49).
  // `recNo` is captured by value because the parameter is gone by the time the step runs.
  const auto at = [&](int recNo) { return [&, recNo] { ds.First(); ds.MoveBy(recNo - 1); }; };
  // Each case holds the record number expected after its action. Page keys move by the number of
  // visible rows, and a click on row 5 from record 1, which stands in row 0, lands on 1 + 5 = 6.
  const Case cases[] = {
      {"Down", at(1), [&] { Press(grid, Qt::Key_Down); }, 2},
      {"Up", at(2), [&] { Press(grid, Qt::Key_Up); }, 1},
      {"Page Down", at(1), [&] { Press(grid, Qt::Key_PageDown); }, 1 + page},
      {"Page Up", at(50), [&] { Press(grid, Qt::Key_PageUp); }, 50 - page},
      {"Ctrl+End", at(1), [&] { Press(grid, Qt::Key_End, Qt::ControlModifier); }, 100},
      {"Ctrl+Home", at(50), [&] { Press(grid, Qt::Key_Home, Qt::ControlModifier); }, 1},
      {"wheel", at(1), [&] { WheelDown(grid); }, 1 + kWheelRecords},
      {"click on row 5", at(1), [&] { ClickRow(grid, 5); }, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    // Positioning fires AfterScroll as well, so the count starts after it.
    scrolls = 0;
    c.act();
    EXPECT_EQ(ds.RecNo(), c.recNo);
    // However many records the action crosses, AfterScroll fires once.
    EXPECT_EQ(scrolls, 1);
    ExpectShowsCurrent();
  }
  // A click on row 5 of a scrolled window moves by the distance from the active row.
  ds.Last();
  // The text is taken before the click, which must select the record already shown in row 5
  // without scrolling the window. After Last the active row is below row 5, so this move goes
  // backwards.
  const QStringList before = Column(grid, 0);
  ClickRow(grid, 5);
  EXPECT_EQ(ToQt(Parts::Name(ds.RecNo())), before[5]);
  EXPECT_EQ(MarkedRow(grid), 5);
  // Up at the first record and Down at the last move nothing; no record is added at the end.
  ds.Last();
  scrolls = 0;
  Press(grid, Qt::Key_Down);
  EXPECT_EQ(ds.RecNo(), 100);
  // Down at the last record must leave the set browsing; a state other than dsBrowse or a changed
  // row count would mean a record was begun there.
  EXPECT_EQ(ds.State(), db::dsBrowse);
  EXPECT_EQ(ds.RowCount(), 100);
}

// Row k of a grid following a maker's categories: a click in grid 1 re-filters the second data
// set through the first one's AfterScroll, and grid 2 shows that maker's categories.
TEST_F(DBGridTest, AClickInOneGridRefiltersTheViewOfAnother) {
  MemDataSet makers({{"ID", db::ftInteger}, {"NAIM", db::ftString, 20}});
  MemDataSet kinds({{"ID_STR", db::ftInteger}, {"NAIM", db::ftString, 20}});
  const char* names[] = {"Бош", "Валео", "Мааль"};
  for (int m = 1; m <= 3; ++m) {
    makers.AddRow({m, FromQt(QString::fromUtf8(names[m - 1]))});
    // Maker m gets m + 1 categories, so the three makers have 2, 3 and 4 and the row count alone
    // tells them apart.
    for (int k = 1; k <= m + 1; ++k) kinds.AddRow({m, FromQt(QString::fromUtf8(names[m - 1])) + W(" группа ") + std::to_string(k)});
  }
  kinds.OnFilterRecord = [&](db::TDataSet& self, bool& accept) {
    // The result depends on the current record of another data set, so it goes stale when `makers`
    // moves and the filter must be run again.
    accept = self.FieldByName("ID_STR").AsInteger() == makers.FieldByName("ID").AsInteger();
  };
  // Filtered is already true after the first call. The test relies on setting it again to run the
  // filter anew.
  makers.AfterScroll = [&](db::TDataSet&) { kinds.SetFiltered(true); };
  db::TDataSource s1(&makers), s2(&kinds);
  // MakeGrid also adds a CENA column, a field neither of these sets has; only the names in column
  // 0 are checked.
  auto* g1 = MakeGrid(form.get(), &s1, QRect(400, 0, 200, 120));
  auto* g2 = MakeGrid(form.get(), &s2, QRect(400, 120, 200, 280));
  // The categories open first, so the scroll caused by opening `makers` finds them open and
  // filters them to its first maker.
  kinds.Open();
  makers.Open();
  EXPECT_EQ(Column(g2, 0), (QStringList{QString::fromUtf8("Бош группа 1"), QString::fromUtf8("Бош группа 2")}));
  // Row 2 is the third maker, with ID 3 and therefore four categories.
  ClickRow(g1, 2);
  EXPECT_EQ(makers.RecNo(), 3);
  EXPECT_EQ(Column(g2, 0).size(), 4);
  EXPECT_EQ(Column(g2, 0).back(), QString::fromUtf8("Мааль группа 4"));
  EXPECT_EQ(MarkedRow(g2), 0);
  ClickRow(g1, 1);
  EXPECT_EQ(Column(g2, 0).front(), QString::fromUtf8("Валео группа 1"));
  // Both grids must go before the local sources and data sets they show, which end with this
  // function while the form does not.
  delete g1;
  delete g2;
}

TEST_F(DBGridTest, ResizingChangesTheBufferCountAndTheRowsRead) {
  const int before = grid->VisibleRowCount();
  // Adding whole row heights gives exactly five more rows, whatever part of a row was left over at
  // the bottom.
  grid->SetHeight(300 + 5 * grid->RowHeight());
  const int taller = grid->VisibleRowCount();
  EXPECT_EQ(taller, before + 5);
  EXPECT_EQ(ds.BufferCount(), taller);
  EXPECT_EQ(ds.Count("GetRecord "), 5);   // only the rows that came into view
  EXPECT_EQ(Column(grid, 0), Names(1, taller));
  ds.log.clear();
  grid->SetHeight(150);
  EXPECT_LT(grid->VisibleRowCount(), before);
  EXPECT_EQ(ds.BufferCount(), grid->VisibleRowCount());
  // A smaller window keeps records it already holds, so shrinking reads nothing.
  EXPECT_EQ(ds.Count("GetRecord "), 0);
  EXPECT_EQ(Column(grid, 0), Names(1, grid->VisibleRowCount()));
}

TEST_F(DBGridTest, APaintReadsNoMoreThanItsCellsAndAFilteredSetIsNeverCounted) {
  // The upper bound for one full paint: each visible cell asks for its value at most once.
  const int cells = grid->VisibleRowCount() * grid->ColumnCount();
  grid->Widget()->repaint();
  EXPECT_LE(ds.Count("GetFieldData"), cells);
  ds.log.clear();
  Press(grid, Qt::Key_Down);
  EXPECT_LE(ds.Count("GetFieldData"), cells);
  ds.log.clear();
  grid->Widget()->repaint();
  EXPECT_LE(ds.Count("GetFieldData"), cells);
  // Sequenced: the thumb stands at RecNo of RecordCount; scrolling does not count again.
  EXPECT_EQ(grid->ScrollBar()->maximum(), 99);
  EXPECT_EQ(grid->ScrollBar()->value(), 1);
  EXPECT_EQ(ds.Count("GetRecordCount"), 0);
  // The wheel over the scroll bar moves as over the cells.
  test::Wheel(grid->ScrollBar(), QPoint(2, grid->ScrollBar()->height() / 2), -120);
  EXPECT_EQ(ds.RecNo(), 2 + kWheelRecords);
  EXPECT_EQ(grid->ScrollBar()->value(), 1 + kWheelRecords);

  // Keeps the 50 even records, which also makes the set unsequenced.
  ds.OnFilterRecord = [](db::TDataSet& self, bool& accept) { accept = self.FieldByName("ID").AsInteger() % 2 == 0; };
  ds.SetFiltered(true);
  ds.log.clear();
  QScrollBar* bar = grid->ScrollBar();
  // An unsequenced set has only three places: 0 at the start, 1 between, 2 at the end. The steps
  // below pass through all of them.
  EXPECT_EQ(bar->maximum(), 2);
  EXPECT_EQ(bar->value(), 0);
  Press(grid, Qt::Key_Down);
  EXPECT_EQ(bar->value(), 1);
  Press(grid, Qt::Key_End, Qt::ControlModifier);
  // RecNo still numbers the records of the whole set, so the last even one is 100 and not 50.
  EXPECT_EQ(ds.RecNo(), 100);
  EXPECT_EQ(bar->value(), 2);
  WheelDown(grid);
  ClickRow(grid, 1);
  Press(grid, Qt::Key_PageUp);
  grid->Widget()->repaint();
  // Covers every move since the filter was set. Counting a filtered set would mean testing each of
  // its records.
  EXPECT_EQ(ds.Count("GetRecordCount"), 0);
  // Neighbouring rows now differ by 2 in their numbers.
  ExpectShowsCurrent(2);
}

// The three-place bar of a filtered set: its page areas move a page, the thumb dragged to an
// end runs First or Last.
TEST_F(DBGridTest, TheScrollBarOfAFilteredSetPagesAndJumpsToTheEnds) {
  // Records 11 to 100 remain, so First lands on 11 and a page down from there on 11 + page.
  ds.OnFilterRecord = [](db::TDataSet& self, bool& accept) { accept = self.FieldByName("ID").AsInteger() > 10; };
  ds.SetFiltered(true);
  QScrollBar* bar = grid->ScrollBar();
  const int page = grid->VisibleRowCount();
  const auto press = [&](QPoint at) {
    test::SendMouse(bar, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  };
  const auto release = [&](QPoint at) {
    test::SendMouse(bar, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  };
  // Setting the filter may scroll, and only the page press is to be counted.
  scrolls = 0;
  const QPoint below = BarPoint(bar, QStyle::SC_ScrollBarAddPage);
  press(below);
  release(below);
  EXPECT_EQ(ds.RecNo(), 11 + page);
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(bar->value(), 1);
  // The thumb now stands in the middle place, so its point is asked for afresh.
  const QPoint thumb = BarPoint(bar, QStyle::SC_ScrollBarSlider);
  press(thumb);
  // A move carries no causing button but has the left one held. Dragging to the bar's last pixel
  // takes the thumb to its maximum, which runs Last.
  test::SendMouse(bar, QEvent::MouseMove, QPoint(thumb.x(), bar->height() - 1), Qt::NoButton, Qt::LeftButton);
  release(QPoint(thumb.x(), bar->height() - 1));
  EXPECT_EQ(ds.RecNo(), 100);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(Column(grid, 0).back(), ToQt(Parts::Name(100)));
  const QPoint bottom = BarPoint(bar, QStyle::SC_ScrollBarSlider);
  press(bottom);
  test::SendMouse(bar, QEvent::MouseMove, QPoint(bottom.x(), 0), Qt::NoButton, Qt::LeftButton);
  release(QPoint(bottom.x(), 0));
  EXPECT_EQ(ds.RecNo(), 11);
  EXPECT_EQ(bar->value(), 0);
  // This is the add-page area again, below a thumb that now stands at the top, so the press pages
  // down from record 11.
  const QPoint above = BarPoint(bar, QStyle::SC_ScrollBarAddPage);
  press(above);
  release(above);
  ExpectShowsCurrent();
}

TEST_F(DBGridTest, DraggingATitleBorderResizesItsColumnOnlyWithColumnResizing) {
  QHeaderView* header = grid->View()->horizontalHeader();
  const auto drag = [&](int by) {
    // The last pixel of the first title, where Qt's header takes a press as a grip on the border.
    // It is worked out on each call because the first drag moves it.
    const int edge = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    const int y = header->height() / 2;
    test::SendMouse(header->viewport(), QEvent::MouseButtonPress, QPoint(edge, y), Qt::LeftButton, Qt::LeftButton);
    test::SendMouse(header->viewport(), QEvent::MouseMove, QPoint(edge + by, y), Qt::NoButton, Qt::LeftButton);
    test::SendMouse(header->viewport(), QEvent::MouseButtonRelease, QPoint(edge + by, y), Qt::LeftButton, Qt::NoButton);
  };
  drag(40);
  // The column was made 220 wide and dragged by 40. The grid's own column record must follow the
  // header, not just the view.
  EXPECT_EQ(grid->Columns(0).Width, 260);
  EXPECT_EQ(grid->View()->columnWidth(0), 260);
  grid->SetOptions(kClientOptions & ~dgColumnResize);
  // Were the drag still obeyed, the width would drop to 160.
  drag(-100);
  EXPECT_EQ(grid->Columns(0).Width, 260);
  // Pressing in the titles must not move the data set.
  EXPECT_EQ(ds.RecNo(), 1);
}

// Without whole-row selection the highlight is one cell; Left, Right and Tab move it along the
// current row, and Tab past the last column leaves the grid's columns alone.
TEST_F(DBGridTest, WithoutWholeRowSelectionKeysMoveTheCurrentCell) {
  grid->SetOptions(kClientOptions & ~dgRowSelect);
  const QAbstractItemModel* m = grid->View()->model();
  // A cell is lit when the model gives it a background; the marked row is looked up each time
  // because Down changes it.
  const auto lit = [&](int col) { return m->index(MarkedRow(grid), col).data(Qt::BackgroundRole).isValid(); };
  EXPECT_TRUE(lit(0));
  EXPECT_FALSE(lit(1));
  Press(grid, Qt::Key_Tab);
  EXPECT_TRUE(lit(1));
  EXPECT_FALSE(lit(0));
  // Tab in the last column does not wrap to the first.
  Press(grid, Qt::Key_Tab);
  EXPECT_TRUE(lit(1));
  // The second Tab may have taken the focus elsewhere, and Press sends keys to the focused widget.
  grid->SetFocus();
  Press(grid, Qt::Key_Left);
  EXPECT_TRUE(lit(0));
  // Without Ctrl, End and Home go to the last and first column; the record stays, as the RecNo
  // check below shows.
  Press(grid, Qt::Key_End);
  EXPECT_TRUE(lit(1));
  Press(grid, Qt::Key_Home);
  EXPECT_TRUE(lit(0));
  EXPECT_EQ(ds.RecNo(), 1);
  Press(grid, Qt::Key_Down);
  // Moving to another record keeps the current column.
  EXPECT_TRUE(lit(0));
  EXPECT_EQ(MarkedRow(grid), 1);
}

TEST_F(DBGridTest, EnterAndDoubleClickReachTheirEventsAndTheReadOnlyGridEditsNothing) {
  std::string keys;
  int doubles = 0;
  // Gathers each character the grid passes on, so the exact sequence can be compared at the end.
  grid->OnKeyPress = [&](TComponent*, char& key) { keys += key; };
  grid->OnDblClick = [&](TComponent*) { ++doubles; };
  test::PressEnter(grid->Widget());
  EXPECT_EQ(keys, "\r");
  DoubleClickRow(grid, 3);
  // Two clicks make one OnDblClick, and the first of them has already moved the set to row 3,
  // record 4.
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(ds.RecNo(), 4);
  test::Type(grid->Widget(), QString::fromUtf8("я1"));
  // Insert and the Delete keys must neither change data nor arrive as characters: `keys` ends with
  // just Enter and the two typed ones.
  Press(grid, Qt::Key_Insert);
  Press(grid, Qt::Key_Delete, Qt::ControlModifier);
  Press(grid, Qt::Key_Delete);
  EXPECT_EQ(keys, "\r" + W("я") + "1");
  EXPECT_EQ(ds.State(), db::dsBrowse);
  EXPECT_FALSE(ds.RowDeleted(4));
  EXPECT_EQ(ds.RowCount(), 100);
  // The log would show an edit, insert or delete that was begun and then undone, which the row
  // count alone would miss.
  EXPECT_EQ(ds.Count("InternalInsert") + ds.Count("InternalDelete") + ds.Count("InternalEdit"), 0);
  EXPECT_EQ(ds.FieldByName("NAIM").AsString(), Parts::Name(4));
}

TEST_F(DBGridTest, EmptyAndClosedDataSetsShowNoRowsAndAnEmptyText) {
  TFont bold;
  bold.Style = fsBold;
  auto* price = new TDBText(form.get());
  price->SetParent(form.get());
  price->SetBounds(0, 310, 200, 20);
  price->SetFont(bold);
  price->SetDataSource(&source);
  price->SetDataField("CENA");
  auto* label = static_cast<QLabel*>(price->Widget());
  EXPECT_EQ(label->text(), QString::fromUtf8("1,50 р."));
  EXPECT_TRUE(label->font().bold());
  // The text does not size itself to its caption, so the width stays as set.
  EXPECT_EQ(price->Width(), 200);
  Press(grid, Qt::Key_Down);
  EXPECT_EQ(label->text(), QString::fromUtf8("2,50 р."));

  ds.Close();
  EXPECT_EQ(grid->View()->model()->rowCount(), 0);
  EXPECT_EQ(label->text(), "");
  EXPECT_FALSE(grid->ScrollBar()->isEnabled());
  // With the set closed the key must be ignored quietly; a raised error would appear among the
  // recorded dialogs.
  Press(grid, Qt::Key_Down);   // nothing to move
  EXPECT_EQ(dialogs.exceptions.size(), 0u);
  ds.Open();
  // Reopening starts at the first record again, so the price is 1,50 and not the 2,50 shown before
  // closing.
  EXPECT_EQ(label->text(), QString::fromUtf8("1,50 р."));

  // An open set without records is a different case from a closed one, and both must show nothing.
  Parts empty(0);
  db::TDataSource emptySource(&empty);
  empty.Open();
  grid->SetDataSource(&emptySource);
  price->SetDataSource(&emptySource);
  EXPECT_EQ(grid->View()->model()->rowCount(), 0);
  EXPECT_EQ(MarkedRow(grid), -1);
  EXPECT_EQ(label->text(), "");
  Press(grid, Qt::Key_Down);
  WheelDown(grid);
  EXPECT_EQ(dialogs.exceptions.size(), 0u);
  // A field the data set does not have shows nothing.
  price->SetDataSource(&source);
  price->SetDataField("NOSUCH");
  EXPECT_EQ(label->text(), "");
  // The grid still points at the local `emptySource`, which ends with this function, before the
  // form does.
  grid->SetDataSource(nullptr);
  price->SetDataSource(nullptr);
}

TEST_F(DBGridTest, AMoveWhoseReadFailsIsReportedOnceAndTheNextMoveWorks) {
  ds.failNextRead = true;
  Press(grid, Qt::Key_End, Qt::ControlModifier);
  ASSERT_EQ(dialogs.exceptions.size(), 1u);
  // The reported text is the raised one with a full stop added.
  EXPECT_EQ(dialogs.exceptions[0].text, W("Ошибка чтения файла."));
  // Puts the set on a known record after the broken move, so the next Down has a definite result.
  ds.First();
  scrolls = 0;
  Press(grid, Qt::Key_Down);
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_EQ(scrolls, 1);
  ExpectShowsCurrent();
  EXPECT_EQ(dialogs.exceptions.size(), 1u);
}

// A value that cannot be read leaves its cell empty and is reported; the move it came in runs
// to its end, so AfterScroll still fires, and the other cells show.
TEST_F(DBGridTest, ACellThatCannotBeReadIsReportedAndTheMoveGoesOn) {
  auto* price = new TDBText(form.get());
  price->SetParent(form.get());
  price->SetDataSource(&source);
  price->SetDataField("CENA");
  // The first record below the window: nothing shown so far touches it, and Page Down lands
  // exactly on it.
  ds.brokenPrice = grid->VisibleRowCount() + 1;
  scrolls = 0;
  Press(grid, Qt::Key_PageDown);
  EXPECT_EQ(ds.RecNo(), grid->VisibleRowCount() + 1);
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(static_cast<QLabel*>(price->Widget())->text(), "");
  // The grid and the text read the field separately, and each reports its own failure.
  ASSERT_EQ(dialogs.exceptions.size(), 2u);   // the grid's cell and the text
  EXPECT_EQ(dialogs.exceptions[1].text, W("Испорченное число."));
  EXPECT_EQ(dialogs.exceptions[0].text, W("Испорченное число."));
  const int row = MarkedRow(grid);
  EXPECT_EQ(Column(grid, 1)[row], "");
  EXPECT_EQ(Column(grid, 0)[row], ToQt(Parts::Name(ds.brokenPrice)));
  // The row above holds the record before, whose price reads normally: for a broken record 16 it
  // shows "15,50 р.".
  EXPECT_EQ(Column(grid, 1)[row - 1], QString::fromUtf8("%1,50 р.").arg(ds.brokenPrice - 1));
  ds.brokenPrice = 0;
  Press(grid, Qt::Key_Up);
  // With the price readable again, no further report may appear, and the cell left empty is filled
  // in below.
  EXPECT_EQ(dialogs.exceptions.size(), 2u);
  EXPECT_EQ(static_cast<QLabel*>(price->Widget())->text(), ToQt(ds.FieldByName("CENA").DisplayText()));
  EXPECT_EQ(Column(grid, 1)[MarkedRow(grid) + 1], QString::fromUtf8("%1,50 р.").arg(grid->VisibleRowCount() + 1));
}

TEST_F(DBGridTest, AGridOnADisabledFormTakesNoClickKeyOrWheel) {
  form->SetEnabled(false);
  ClickRow(grid, 3);
  Press(grid, Qt::Key_Down);
  Press(grid, Qt::Key_End, Qt::ControlModifier);
  WheelDown(grid);
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(scrolls, 0);
  // The same click now works, which proves the earlier ones were ignored because of the form and
  // not badly aimed.
  form->SetEnabled(true);
  ClickRow(grid, 3);
  EXPECT_EQ(ds.RecNo(), 4);
}

// Dark pixels of `area`: the strokes of text on a light cell.
int DarkPixels(const QImage& image, QRect area) {
  // Clipping keeps pixel() within the image. An area wholly outside it counts 0, so a check that
  // expects 0 needs an area inside the picture.
  area &= image.rect();
  int dark = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(image.pixel(x, y)) < 110) ++dark;
  return dark;
}

TEST_F(DBGridTest, APictureOfTwoGridsAndAPriceLineHoldsTheirTexts) {
  MemDataSet makers({{"NAIM", db::ftString, 20}});
  for (const char* name : {"Бош", "Валео", "Мааль", "Хенгст"}) makers.AddRow({FromQt(QString::fromUtf8(name))});
  db::TDataSource s1(&makers);
  auto* g1 = new TDBGrid(form.get());
  g1->SetParent(form.get());
  g1->SetBounds(400, 0, 200, 300);
  g1->SetOptions(kClientOptions);
  g1->AddColumn("NAIM", W("Производитель"), 150);
  g1->SetDataSource(&s1);
  makers.Open();
  TFont bold;
  bold.Style = fsBold;
  bold.Height = -12;
  auto* price = new TDBText(form.get());
  price->SetParent(form.get());
  price->SetBounds(60, 320, 200, 20);
  price->SetFont(bold);
  price->SetDataSource(&source);
  price->SetDataField("CENA");
  // Moves the highlight to row 1, so that row 0 is drawn plain.
  Press(grid, Qt::Key_Down);
  // Several rounds, since handling one event can post others, such as layout and repaint requests.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const QImage picture = form->Widget()->grab().toImage();

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(picture.save(dir.filePath("db_grids.png")));
  // When the variable names a folder, a copy is left there for a person to look at; the temporary
  // folder is removed at the end of the test.
  if (const QByteArray keep = qgetenv("KV_KEEP_PICTURES"); !keep.isEmpty())
    picture.save(QDir(keep).filePath("db_grids.png"));
  // The checks run on the picture read back from the file, so they cover saving as well.
  const QImage loaded(dir.filePath("db_grids.png"));
  ASSERT_EQ(loaded.size(), QSize(600, 400));

  // visualRect is in the viewport's coordinates; mapping the viewport's origin to the form gives
  // the cell's place in the picture.
  const auto cell = [&](TDBGrid* g, int row, int col) {
    QRect r = g->View()->visualRect(g->View()->model()->index(row, col));
    return r.translated(g->View()->viewport()->mapTo(form->Widget(), QPoint(0, 0)));
  };
  // Row 0 is a plain row of grid 1; row 1 of it is the highlighted current row.
  for (int col = 0; col < 2; ++col) EXPECT_GT(DarkPixels(loaded, cell(grid, 0, col)), 20) << "column " << col;
  EXPECT_GT(DarkPixels(loaded, cell(grid, 5, 0)), 20);
  EXPECT_GT(DarkPixels(loaded, cell(g1, 2, 0)), 20);
  const QRect text(price->Widget()->mapTo(form->Widget(), QPoint(0, 0)), price->Widget()->size());
  EXPECT_GT(DarkPixels(loaded, text), 20);
  // An empty row of the second grid holds no text.
  const QRect below = cell(g1, 3, 0).translated(0, 2 * g1->RowHeight());
  // Two pixels are cut from each side to keep grid lines out of the count.
  EXPECT_EQ(DarkPixels(loaded, below.adjusted(2, 2, -2, -2)), 0);
  delete g1;
}

// A million records: the ends are reached by the moves' own reads, never by reading them all.
TEST(DBGridLargeTest, CtrlEndThenPageUpShowsTheLastRecordsReadingOnlyThoseShown) {
  InitializeQt();
  constexpr int kRecords = 1000000;
  Parts ds(0, 16);
  // Logging stays off while the rows are added and the set opens, so the log holds just the two
  // moves under test.
  ds.logging = false;
  for (int i = 1; i <= kRecords; ++i) ds.AddRow({i, Parts::Name(i), 1.0});
  db::TDataSource source(&ds);
  TForm form(nullptr);
  form.SetClientSize(500, 400);
  TDBGrid* grid = MakeGrid(&form, &source, QRect(0, 0, 500, 400));
  form.Show();
  ds.Open();
  const int rows = grid->VisibleRowCount();
  ds.logging = true;
  Press(grid, Qt::Key_End, Qt::ControlModifier);
  // Ctrl+End leaves the last record in the bottom row: with 15 visible rows the window is 999986
  // to 1000000.
  EXPECT_EQ(Column(grid, 0), Names(kRecords - rows + 1, kRecords));
  Press(grid, Qt::Key_PageUp);
  // Page Up goes `rows` records back from the last, one above the window's top, so the window
  // shifts by a single record and the mark lands in row 0. With 15 rows that is record 999985.
  EXPECT_EQ(Column(grid, 0), Names(kRecords - rows, kRecords - 1));
  EXPECT_EQ(MarkedRow(grid), 0);
  EXPECT_EQ(ds.RecNo(), kRecords - rows);
  EXPECT_EQ(grid->ScrollBar()->value(), kRecords - rows - 1);
  // Last fills the buffers from the end; Page Up reads the one record above them.
  EXPECT_LE(ds.Count("GetRecord "), rows + 1);
  // Two moves allow two full paints, each asking at most once per visible cell.
  EXPECT_LE(ds.Count("GetFieldData"), 2 * rows * grid->ColumnCount());
}

}  // namespace
}  // namespace ui
