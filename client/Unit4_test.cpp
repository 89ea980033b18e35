/*
 * Checks the order window: its money and quantity texts, adding and deleting rows, the zakaz.ozv
 * file and the printed report. The first tests call the text helpers directly; the rest drive a
 * real TForm4 through mouse clicks, with scripted dialogs and a folder for the files. Input goes
 * in through AddPart and button presses, and results are read from the grid's cells, the total
 * label, the recorded message boxes and the bytes on disk. The window shares globals such as
 * ClientFields, OrderOpen and Form4, so the fixture resets them around each test. Answers for a
 * dialog must be queued before the click that opens it.
 */
#include "client/Unit4.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableWidget>
#include <optional>
#include <set>

#include "client/Unit1.h"
#include "platform/os/last_error.h"
#include "platform/os/replace_file.h"
#include "platform/report/preview_window.h"
#include "platform/report/report_dialogs.h"
#include "platform/report/report_painter.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/float_format.h"
#include "testing/client_program.h"
#include "testing/report_output.h"

using namespace rtl::literals;
using namespace client_test;

// Texts of the widgets as gtest shows them.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
// A UTF-8 text of a table of cases in code page 1251.
std::string C(const char* utf8) { return ui::FromQt(U(utf8)); }

// Raw units are ten-thousandths of a rouble: 37035000 is 3 703,50.
rtl::Currency Money(int64_t raw) { return rtl::Currency::FromRaw(raw); }

// Each case gives one amount in three forms: bare money, the sum in a grid row and the order's
// total. The forms differ at zero, where the total is a bare "0" but the row sum still has its
// decimals and suffix.
TEST(OrderMoney, TextsOfSumsTotalsAndPrices) {
  const struct {
    int64_t raw;
    const char* money;
    const char* sum;
    const char* total;
  } cases[] = {
      {37035000, " 3 703,50", " 3 703,50р.", " 3 703,50 руб."},
      {5000, "  ,50", "  ,50р.", "  ,50 руб."},
      {0, "  ,00", "  ,00р.", "0"},
      {14573130000, "1 457 313,00", "1 457 313,00р.", "1 457 313,00 руб."},
      {34573129800, "3 457 312,98", "3 457 312,98р.", "3 457 312,98 руб."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.money);
    EXPECT_EQ(MoneyText(Money(c.raw)), C(c.money));
    EXPECT_EQ(RowSumText(Money(c.raw)), C(c.sum));
    EXPECT_EQ(TotalText(Money(c.raw)), C(c.total));
    rtl::Currency back;
    // The row sum is read back from its own text, so the padding blanks and group separators must
    // not stop the parser or change the raw value.
    ASSERT_TRUE(ParseMoney(RowSumText(Money(c.raw)), "р."_w, back));
    EXPECT_EQ(back.raw, c.raw);
  }
  // A price has a blank before "р.", while a row sum has none, so the two texts need different
  // suffixes when they are read.
  EXPECT_EQ(rtl::FloatToStrF(4857.71, rtl::ffCurrency, 15, 2), W("4 857,71 р."));
}

TEST(OrderMoney, ReadingMoneyIsExactAndRefusesWhatIsNoAmount) {
  rtl::Currency v;
  // The largest amount the type can hold: INT64_MAX is 9223372036854775807, which with four
  // decimals is 922 337 203 685 477,5807. The first refused text below is one raw unit larger and
  // must fail instead of wrapping round.
  ASSERT_TRUE(ParseMoney(W("922 337 203 685 477,5807 руб."), " руб."_w, v));
  EXPECT_EQ(v.raw, INT64_MAX);
  // The other refusals: no suffix, letters, two decimal commas, no digits beside the comma, five
  // decimals where the raw value holds four, a suffix alone, and an exponent.
  for (const char* bad : {"922 337 203 685 477,5808р.", "12,50", "abcр.", "1,2,3р.", ",р.", "1,23456р.", "р.", "1e3р."}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseMoney(C(bad), "р."_w, v));
  }
}

// A quantity has three outcomes. Blank text and any spelling of zero mean nothing was ordered, and
// digits up to 2147483647 are good. Signs, decimals, exponents, hex, inner blanks and larger
// numbers are bad. Outer blanks, tabs and line ends are ignored, so " 12 " is 12 but "1 000" is
// refused.
TEST(OrderMoney, QuantitiesArePlainWholeNumbers) {
  const struct {
    const char* typed;
    TQuantity kind;
    int32_t quantity;
  } cases[] = {
      {"3", TQuantity::kGood, 3},          {" 12 ", TQuantity::kGood, 12},     {"\t7\r\n", TQuantity::kGood, 7},
      {"007", TQuantity::kGood, 7},        {"2147483647", TQuantity::kGood, 2147483647},
      {"", TQuantity::kNone, 0},           {"   ", TQuantity::kNone, 0},      {"0", TQuantity::kNone, 0},
      {"00", TQuantity::kNone, 0},         {"abc", TQuantity::kBad, 0},       {"3,5", TQuantity::kBad, 0},
      {"1e3", TQuantity::kBad, 0},         {"-2", TQuantity::kBad, 0},        {"+2", TQuantity::kBad, 0},
      {"0x10", TQuantity::kBad, 0},        {"$10", TQuantity::kBad, 0},       {"99999999999", TQuantity::kBad, 0},
      {"2147483648", TQuantity::kBad, 0},  {"1 000", TQuantity::kBad, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    int32_t q = 0;
    EXPECT_EQ(ParseQuantity(c.typed, q), c.kind);
    // The number is compared for good input alone; for the other kinds the table's 0 is a filler
    // and sets no rule for q.
    if (c.kind == TQuantity::kGood) {
      EXPECT_EQ(q, c.quantity);
    }
  }
}

// What a report test shows: the prepared reports asked for.
struct RecordingPreviews : report::TReportDialogService {
  // Copies, so a test can inspect a report after the call that showed it has returned.
  std::vector<report::TPreparedReport> shown;
  void ShowPreview(const report::TPreparedReport& r) override { shown.push_back(r); }
};

// Gives each test a freshly opened order window with recorded dialogs and previews. Grid rows are
// numbered as the window numbers them: row 0 is the header and row 1 the first part.
class OrderWindowTest : public ::testing::Test {
 protected:
  // The preview service is in place before the form exists, and ClientFields is cleared because it
  // is a global that an earlier test may have filled.
  void SetUp() override {
    report::SetReportDialogService(&previews);
    ClientFields = {};
    form = new TForm4(nullptr);
    form->DoCreate();
    Form4 = form;
    form->Show();
    Settle();
  }
  // The form goes first, while its services still exist. The preview service must then be unset,
  // because it points at a member of this fixture that is about to be destroyed. The replace fault
  // is cleared here too, so a test that stops early cannot make later saves fail.
  void TearDown() override {
    delete form;
    Form4 = nullptr;
    OrderOpen = false;
    CallingForm = nullptr;
    ClientFields = {};
    os::SetReplaceFault(nullptr);
    report::SetReportDialogService(nullptr);
  }

  // Adds `price` of `name`, the input box answered with `typed` (nullopt cancels it).
  void Add(const std::string& name, double price, std::optional<std::string> typed) {
    // Queued before the call, because AddPart asks for the quantity while it runs.
    services.dialogs.typed.push_back(std::move(typed));
    form->AddPart(nullptr, name, price);
  }
  // Clicks the middle of the button and lets pending events finish, so the effects can be checked
  // on the next line.
  void Press(ui::TControl* button) {
    ui::test::Click(button, button->Width() / 2, button->Height() / 2);
    Settle();
  }
  QTableWidget* Table() const { return qobject_cast<QTableWidget*>(form->StringGrid1->Widget()); }
  // The texts the grid shows: its rows below the header, and the header.
  QString Cell(int col, int row) const {
    // The header is not a row of the Qt table, so grid row r is table row r - 1: Cell(0, 2) reads
    // item (1, 0). A cell without an item reads as empty text.
    const QTableWidgetItem* item = row == 0 ? Table()->horizontalHeaderItem(col) : Table()->item(row - 1, col);
    return item ? item->text() : QString();
  }
  // The header is counted, so one part gives 2, and so does an empty order with its single blank
  // row.
  int RowsShown() const { return Table()->rowCount() + 1; }
  QString Total() const { return Text(form->Label2->Widget()); }
  // Clicks a row of the grid, as the user picks the row to delete.
  void PickRow(int row) {
    QWidget* viewport = Table()->viewport();
    // Aims at the first column's cell, which must already have an item; rows are counted from 1,
    // as in Cell.
    const QPoint at = Table()->visualItemRect(Table()->item(row - 1, 0)).center();
    ui::test::SendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // A release event carries the buttons still held down, hence NoButton where the press has
    // LeftButton.
    ui::test::SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    Settle();
  }
  // An empty order is not a grid without rows: one blank row stays below the header. The label and
  // the stored total are checked separately, since either could go stale alone.
  void ExpectEmptyOrder() {
    EXPECT_EQ(RowsShown(), 2);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Cell(c, 1), "") << c;
    EXPECT_EQ(Total(), "0");
    EXPECT_EQ(form->Total().raw, 0);
  }
  // Two rows: 300 of the part priced 4 857,71 and 2 of the part priced 999 999,99.
  void AddTwoRows() {
    // The sums are 300 × 4 857,71 = 1 457 313,00 and 2 × 999 999,99 = 1 999 999,98, together 3 457
    // 312,98. Later tests rely on these figures.
    Add(W("Колодки тормозные"), 4857.71, "300");
    Add(W("Двигатель в сборе"), 999999.99, "2");
  }

  // Holds zakaz.ozv and zayavka.frf, which the window opens by bare name.
  WorkingFolder folder;
  Services services;
  RecordingPreviews previews;
  // Owned by the fixture: made in SetUp and deleted in TearDown.
  TForm4* form = nullptr;
};

TEST_F(OrderWindowTest, TheWindowAsItOpens) {
  EXPECT_EQ(form->Widget()->windowTitle(), U("Заявка"));
  for (int c = 0; c < 4; ++c) EXPECT_EQ(Cell(c, 0), (QStringList{U("Наименование"), U("Цена"), U("Кол-во"), U("Сумма")}[c]));
  ExpectEmptyOrder();
  EXPECT_EQ(Text(form->Label1->Widget()), U("Общая сумма : "));
  EXPECT_EQ(Text(form->BitBtn5->Widget()), U("  Считать из файла     "));
  // Showing the window is what sets this flag; closing it clears it again.
  EXPECT_TRUE(OrderOpen);
  Press(form->BitBtn7);
  EXPECT_EQ(services.help.contexts, std::vector<int>{37});
}

// The first part is 3 × 1 234,50 = 3 703,50, raw 37035000. The second is 12 × 0,50 = 6,00, which
// brings the total to 3 709,50.
TEST_F(OrderWindowTest, AddingAPartShowsItsSumAndTheRunningTotal) {
  Add(W("Фильтр масляный"), 1234.50, "3");
  ASSERT_EQ(services.dialogs.queries.size(), 1u);
  EXPECT_EQ(services.dialogs.queries[0].caption, W("Фильтр масляный"));
  EXPECT_EQ(services.dialogs.queries[0].prompt, W("Введите количество :"));
  EXPECT_EQ(services.dialogs.queries[0].value, "0");
  // The first part fills the blank row, so the count stays 2; the second part is the one that adds
  // a row.
  EXPECT_EQ(RowsShown(), 2);
  EXPECT_EQ(Cell(0, 1), U("Фильтр масляный"));
  EXPECT_EQ(Cell(1, 1), U("1 234,50 р."));
  EXPECT_EQ(Cell(2, 1), "3");
  EXPECT_EQ(Cell(3, 1), U(" 3 703,50р."));
  EXPECT_EQ(Total(), U(" 3 703,50 руб."));
  EXPECT_EQ(form->Total().raw, 37035000);
  Add(W("Свеча"), 0.5, " 12 ");
  EXPECT_EQ(RowsShown(), 3);
  EXPECT_EQ(Cell(2, 2), "12");
  EXPECT_EQ(Cell(3, 2), U("  6,00р."));
  EXPECT_EQ(Total(), U(" 3 709,50 руб."));
  EXPECT_TRUE(services.dialogs.boxes.empty());
}

TEST_F(OrderWindowTest, NothingIsAddedForACancelZeroOrBlanks) {
  // The empty optional stands for Cancel. Each of the four answers opens one input box, which
  // gives the count of 4 checked after the window is closed.
  for (std::optional<std::string> typed : {std::optional<std::string>(), std::optional<std::string>("0"),
                                           std::optional<std::string>("00"), std::optional<std::string>("   ")}) {
    SCOPED_TRACE(typed.value_or("cancel"));
    Add(W("Фильтр"), 100, typed);
    ExpectEmptyOrder();
  }
  EXPECT_TRUE(services.dialogs.boxes.empty());
  // Closed, the window adds nothing and asks nothing.
  Press(form->BitBtn4);
  EXPECT_FALSE(OrderOpen);
  Add(W("Фильтр"), 100, "3");
  // Still 4: a closed window returns before it asks, so the queued "3" is never used.
  EXPECT_EQ(services.dialogs.queries.size(), 4u);
  ExpectEmptyOrder();
}

TEST_F(OrderWindowTest, RefusedQuantitiesWriteNoCellAndKeepTheTotal) {
  Add(W("Фильтр"), 10, "1");
  for (const char* typed : {"abc", "3,5", "1e3", "-2", "+2", "0x10", "$10", "99999999999"}) {
    SCOPED_TRACE(typed);
    // Cleared on each pass, so the single box found below belongs to this input.
    services.dialogs.boxes.clear();
    Add(W("Двигатель"), 999999.99, typed);
    ASSERT_EQ(services.dialogs.boxes.size(), 1u);
    EXPECT_NE(services.dialogs.boxes[0].text.find(W("не принято")), std::string::npos) << ui::ToQt(services.dialogs.boxes[0].text).toStdString();
    // The refusal must come before the grid changes; a row added first and then abandoned would
    // show here as a count of 3.
    EXPECT_EQ(RowsShown(), 2);
    EXPECT_EQ(Cell(0, 1), U("Фильтр"));
    EXPECT_EQ(Total(), U("  10,00 руб."));
  }
  // 2 000 000 000 at 999 999,99 is beyond the currency's range.
  services.dialogs.boxes.clear();
  // The quantity itself fits in 32 bits, so it passes ParseQuantity. The product, 1 999 999 980
  // 000 000, is above the limit of about 922 337 203 685 477, so it is the multiplication that
  // must be checked.
  Add(W("Двигатель"), 999999.99, "2000000000");
  ASSERT_EQ(services.dialogs.boxes.size(), 1u);
  EXPECT_NE(services.dialogs.boxes[0].text.find(W("за пределы")), std::string::npos);
  EXPECT_EQ(RowsShown(), 2);
  // 10,00 as raw units: the refused sum has not leaked into the stored total.
  EXPECT_EQ(form->Total().raw, 100000);
  EXPECT_EQ(Total(), U("  10,00 руб."));
}

TEST_F(OrderWindowTest, DeletingAsksAndTheTotalIsTheSumOfTheRowsLeft) {
  // 9,32 + 1,25 = 10,57: amounts with odd kopecks, so an inexact total would show after the
  // deletion.
  Add(W("Первая"), 9.32, "1");
  Add(W("Вторая"), 1.25, "1");
  EXPECT_EQ(Total(), U("  10,57 руб."));
  PickRow(2);
  EXPECT_EQ(form->StringGrid1->Row(), 2);
  // Cancel keeps the row.
  services.dialogs.answers = {ui::IDCANCEL};
  // The queued Cancel is used up by this press. With no answer left, the next box is answered OK,
  // which the second press depends on.
  Press(form->BitBtn2);
  ASSERT_EQ(services.dialogs.boxes.size(), 1u);
  EXPECT_EQ(services.dialogs.boxes[0].text, W("Вы действительно хотите удалить текущую запись ?"));
  EXPECT_EQ(services.dialogs.boxes[0].caption, W("Подтверждение"));
  // The low four bits of the flags hold the button set; the mask leaves out the icon and other
  // bits.
  EXPECT_EQ(services.dialogs.boxes[0].flags & 0xF, ui::MB_OKCANCEL);
  EXPECT_EQ(RowsShown(), 3);
  // OK deletes it: 10,57 less 1,25.
  Press(form->BitBtn2);
  EXPECT_EQ(RowsShown(), 2);
  EXPECT_EQ(Cell(0, 1), U("Первая"));
  EXPECT_EQ(Total(), U("  9,32 руб."));
  EXPECT_EQ(form->Total().raw, 93200);
  // The deleted row was the last, so the selection moves up to row 1. The next press deletes that
  // row without another click.
  EXPECT_EQ(form->StringGrid1->Row(), 1);
  // Deleting the only row empties row 1, and the total is "0" again.
  Press(form->BitBtn2);
  ExpectEmptyOrder();
  // The empty row asks nothing.
  services.dialogs.boxes.clear();
  Press(form->BitBtn2);
  EXPECT_TRUE(services.dialogs.boxes.empty());
}

TEST_F(OrderWindowTest, ARowDeletedFromTheMiddleMovesTheRowsBelowUp) {
  Add("A", 1, "1");
  Add("B", 2, "1");
  Add("C", 3, "1");
  // Picks B out of sums 1, 2 and 3, so the total left is 1 + 3 = 4,00.
  PickRow(2);
  Press(form->BitBtn2);
  EXPECT_EQ(RowsShown(), 3);
  EXPECT_EQ(Cell(0, 1), "A");
  EXPECT_EQ(Cell(0, 2), "C");
  // The row's stored sum must move up with its text: row 2 now holds C with 3,00, raw 30000. A sum
  // left behind would make later totals wrong.
  EXPECT_EQ(form->RowSum(2).raw, 30000);
  EXPECT_EQ(Total(), U("  4,00 руб."));
  // The last row deleted: the row above becomes current.
  PickRow(2);
  Press(form->BitBtn2);
  EXPECT_EQ(form->StringGrid1->Row(), 1);
  EXPECT_EQ(RowsShown(), 2);
}

// The file is seven customer fields, then four cells for each row, each ended by byte 1, then the
// total ended by byte 3. Texts are in code page 1251 and are stored just as the grid shows them.
TEST_F(OrderWindowTest, TheOrderFileHoldsTheOrderToTheByteAndLoadsBack) {
  ClientFields = {W("Петров"), "", "", "", "", "", "p@x.ru"};
  AddTwoRows();
  EXPECT_EQ(Cell(1, 1), U("4 857,71 р."));
  EXPECT_EQ(Total(), U("3 457 312,98 руб."));
  Press(form->BitBtn3);
  // Six end bytes follow the surname: its own and those of five empty fields. The literals are
  // split after "\x01" because a hex escape takes in as many hex digits as follow it, so "\x01300"
  // would not be byte 1 and then 300.
  const std::string expected = W("Петров") + std::string(6, '\x01') + "p@x.ru\x01" + W("Колодки тормозные") + "\x01" +
                               W("4 857,71 р.") + "\x01" + "300\x01" + W("1 457 313,00р.") + "\x01" +
                               W("Двигатель в сборе") + "\x01" + W("999 999,99 р.") + "\x01" + "2\x01" +
                               W("1 999 999,98р.") + "\x01" + W("3 457 312,98 руб.") + "\x03";
  EXPECT_EQ(folder.Read("zakaz.ozv"), expected);
  ASSERT_EQ(services.dialogs.boxes.size(), 1u);
  EXPECT_EQ(services.dialogs.boxes[0].text, W("Файл заявки zakaz.ozv успешно создан"));
  EXPECT_EQ(services.dialogs.boxes[0].caption, W("Формирование файла"));
  EXPECT_FALSE(form->Unsaved());

  // Saved, the order closes without a question and comes back from the file.
  Press(form->BitBtn4);
  // Still the one box from the save, so closing a saved order asked nothing.
  EXPECT_EQ(services.dialogs.boxes.size(), 1u);
  form->Show();
  // Showing the window again starts a blank order; the rows come back only through the load
  // button.
  ExpectEmptyOrder();
  Press(form->BitBtn5);
  EXPECT_EQ(services.dialogs.boxes.size(), 1u);
  EXPECT_EQ(RowsShown(), 3);
  EXPECT_EQ(Cell(0, 1), U("Колодки тормозные"));
  EXPECT_EQ(Cell(2, 1), "300");
  EXPECT_EQ(Cell(3, 2), U("1 999 999,98р."));
  EXPECT_EQ(Total(), U("3 457 312,98 руб."));
  // The total is restored as an amount as well as a text, so later additions can build on it.
  EXPECT_EQ(form->Total().raw, 34573129800);
  // A part added after the load adds to the loaded total.
  Add("X", 0.02, "1");
  // 3 457 312,98 + 0,02 = 3 457 313,00, a carry through the kopecks.
  EXPECT_EQ(Total(), U("3 457 313,00 руб."));
}

TEST_F(OrderWindowTest, AnOrderWithoutPartsIsSavedAsOneEmptyRowAndLoadsEmpty) {
  Press(form->BitBtn3);
  // Seven ends for the empty customer fields, four for the blank row's cells, then the total "0".
  // Loading this must give the blank row again and not an order with a nameless part.
  EXPECT_EQ(folder.Read("zakaz.ozv"), std::string(7, '\x01') + std::string(4, '\x01') + "0\x03");
  Add("A", 1, "1");
  Press(form->BitBtn5);   // loading over the unsaved row asks first: OK
  // The first box is the message of the successful save, the second the question before loading.
  ASSERT_EQ(services.dialogs.boxes.size(), 2u);
  EXPECT_EQ(services.dialogs.boxes[1].flags & 0xF, ui::MB_OKCANCEL);
  ExpectEmptyOrder();
}

TEST_F(OrderWindowTest, ControlBytesInsideACellAreWrittenAsBlanks) {
  ClientFields = {W("Пет\x01ров"), "", "", "", "", "", ""};
  Add(W("Болт\x01М8\x03"), 1, "2");
  Press(form->BitBtn3);
  const std::string bytes = folder.Read("zakaz.ozv");
  // Seven customer fields and one row of four cells make 11 ends. A separator byte left inside a
  // name would raise the count and shift the fields after it when the file is read.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\x01'), 11);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\x03'), 1);
  Press(form->BitBtn5);
  // Each control byte became one blank, and the blank at the end of the name is kept.
  EXPECT_EQ(Cell(0, 1), U("Болт М8 "));
  EXPECT_EQ(Cell(3, 1), U("  2,00р."));
}

TEST_F(OrderWindowTest, AFailedSaveSaysWhyAndLeavesTheOldFileWhole) {
  folder.Write("zakaz.ozv", "old order");
  AddTwoRows();
  // Fails the write step alone with a full disk; returning 0 lets the other steps go on.
  os::SetReplaceFault([](os::ReplaceStep step) { return step == os::ReplaceStep::kWrite ? os::kErrorDiskFull : 0; });
  Press(form->BitBtn3);
  ASSERT_EQ(services.dialogs.boxes.size(), 1u);
  const std::string& text = services.dialogs.boxes[0].text;
  EXPECT_NE(text.find(W("не создан")), std::string::npos);
  EXPECT_NE(text.find(W("нет места на диске")), std::string::npos);
  EXPECT_EQ(text.find(W("успешно")), std::string::npos);
  EXPECT_EQ(folder.Read("zakaz.ozv"), "old order");
  // The failed save must leave no temporary file beside the old order.
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"zakaz.ozv"});
  // The rows still count as unsaved, so closing or loading will ask before dropping them.
  EXPECT_TRUE(form->Unsaved());
}

TEST_F(OrderWindowTest, UnsavedRowsAreDroppedOnlyAfterAQuestion) {
  AddTwoRows();
  // Closing, answered Cancel: the order stays open.
  services.dialogs.answers = {ui::IDCANCEL};
  Press(form->BitBtn4);
  ASSERT_EQ(services.dialogs.boxes.size(), 1u);
  EXPECT_NE(services.dialogs.boxes[0].text.find(W("не сохранена")), std::string::npos);
  EXPECT_TRUE(form->Visible());
  EXPECT_TRUE(OrderOpen);
  EXPECT_EQ(RowsShown(), 3);
  // Loading, answered Cancel: the order stays and the file is not read.
  folder.Write("zakaz.ozv", std::string(11, '\x01') + "0\x03");
  services.dialogs.answers = {ui::IDCANCEL};
  Press(form->BitBtn5);
  EXPECT_EQ(services.dialogs.boxes.size(), 2u);
  // The file holds a valid empty order, so reading it would have brought the count down to 2.
  EXPECT_EQ(RowsShown(), 3);
  // The window manager's close goes the same way; OK drops the order.
  form->Close();
  // Both Cancel answers are used up, so this third question is answered OK.
  EXPECT_EQ(services.dialogs.boxes.size(), 3u);
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(OrderOpen);
  form->Show();
  ExpectEmptyOrder();
}

TEST_F(OrderWindowTest, ADamagedOrderFileNeverMixesWithTheOrderOnScreen) {
  // The surname's end and six empty fields make a complete customer part, so the faults in the
  // cases below lie after it, except where a case leaves the head out.
  const std::string head = W("Петров") + std::string(7, '\x01');
  const std::string row = W("Болт") + "\x01" + W("1,00 р.") + "\x01" + "2\x01" + W("    2,00р.") + "\x01";
  // Each case breaks one rule of the format and names the words its message must contain. In the
  // three-cell case the first row is whole, so the message must point to row 2; in the case with
  // "xx" after byte 3 it must count 2 extra bytes.
  const struct {
    const char* what;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"cut before its end", head + row + W("    2,00 руб."), "обрывается"},
      {"bytes after its end", head + row + W("    2,00 руб.") + "\x03" + "xx", "ещё 2 байт"},
      {"a row of three cells", head + row + "A\x01" "B\x01" "3\x01" + "0\x03", "строка 2 состоит из 3 полей"},
      {"a sum that is no number", head + W("Болт\x01 1,00 р.\x01" "2\x01" "два\x01") + "0\x03", "сумма \"два\" не число"},
      {"a quantity that is no number", head + W("Болт\x01 1,00 р.\x01" "-2\x01 2,00р.\x01") + "0\x03", "количество \"-2\""},
      {"no customer details", "a\x01" "b\x03", "сведений о клиенте"},
      {"0 bytes", "", "пуст"},
  };
  Add(W("Фильтр"), 10, "1");
  // Saved first so that loading does not ask about unsaved rows; otherwise the question would be a
  // second box. The file written here is overwritten by each case.
  Press(form->BitBtn3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    folder.Write("zakaz.ozv", c.bytes);
    services.dialogs.boxes.clear();
    Press(form->BitBtn5);
    ASSERT_EQ(services.dialogs.boxes.size(), 1u);
    const std::string& text = services.dialogs.boxes[0].text;
    EXPECT_NE(text.find(W("повреждён")), std::string::npos) << ui::ToQt(text).toStdString();
    EXPECT_NE(text.find(C(c.says)), std::string::npos) << ui::ToQt(text).toStdString();
    // The whole file has to be checked before the grid is touched, because some faults come after
    // a good first row.
    EXPECT_EQ(RowsShown(), 2);
    EXPECT_EQ(Cell(0, 1), U("Фильтр"));
    EXPECT_EQ(Total(), U("  10,00 руб."));
  }
  // A missing file is said too.
  std::filesystem::remove(folder.Path() / "zakaz.ozv");
  services.dialogs.boxes.clear();
  Press(form->BitBtn5);
  ASSERT_EQ(services.dialogs.boxes.size(), 1u);
  // A missing file has its own message, apart from those for damaged ones, and the order on screen
  // stays as well.
  EXPECT_NE(services.dialogs.boxes[0].text.find(W("нет в рабочей папке")), std::string::npos);
  EXPECT_EQ(Cell(0, 1), U("Фильтр"));
}

// The rows decide the total. A stored total that disagrees is reported, then replaced by the rows'
// sum, and the load still succeeds.
TEST_F(OrderWindowTest, ATotalUnlikeItsRowsGivesWayToTheirSum) {
  const std::string head(7, '\x01');
  folder.Write("zakaz.ozv", head + W("Болт\x01 1,00 р.\x01" "2\x01    2,00р.\x01Гайка\x01 0,50 р.\x01" "1\x01  ,50р.\x01") +
                                W("  999,00 руб.") + "\x03");
  Press(form->BitBtn5);
  ASSERT_EQ(services.dialogs.boxes.size(), 1u);
  EXPECT_NE(services.dialogs.boxes[0].text.find(W("не равен сумме")), std::string::npos);
  EXPECT_EQ(RowsShown(), 3);
  // 2,00 + 0,50 = 2,50, not the 999,00 written in the file.
  EXPECT_EQ(Total(), U("  2,50 руб."));
  EXPECT_EQ(form->Total().raw, 25000);
  // A total written with a foreign separator is no total either; the rows still load.
  folder.Write("zakaz.ozv", head + W("Болт\x01 1,00 р.\x01" "2\x01    2,00р.\x01") + "2.00\x03");
  services.dialogs.boxes.clear();
  Press(form->BitBtn5);
  // One message here too, although "2.00" looks like the right amount: the decimal sign must be a
  // comma.
  EXPECT_EQ(services.dialogs.boxes.size(), 1u);
  EXPECT_EQ(Total(), U("  2,00 руб."));
}

TEST_F(OrderWindowTest, AnOrderOfTenThousandRowsLoadsWhole) {
  std::string bytes(7, '\x01');
  for (int r = 0; r < 10000; ++r)
    bytes += W("Деталь ") + std::to_string(r) + "\x01" + W("1,00 р.") + "\x01" + "1\x01" + W("    1,00р.") + "\x01";
  // Written without the leading blank that the window puts before this amount. No message may
  // follow, so the totals are compared as amounts and not as texts.
  bytes += W("10 000,00 руб.") + "\x03";
  folder.Write("zakaz.ozv", bytes);
  Press(form->BitBtn5);
  EXPECT_TRUE(services.dialogs.boxes.empty());
  // 10 000 parts and the header.
  EXPECT_EQ(RowsShown(), 10001);
  EXPECT_EQ(Cell(0, 10000), U("Деталь 9999"));
  EXPECT_EQ(Total(), U(" 10 000,00 руб."));
}

TEST_F(OrderWindowTest, TheReportIsAskedEveryVariableByItsExactName) {
  ClientFields = {W("Петров"), W("Иван"), W("Сергеевич"), W("Иркутск"), "123", "456", "p@x.ru"};
  AddTwoRows();
  // The names are in Russian or Latin letters as the template spells them; C turns them into code
  // page 1251 before the call. c1 to c4 are the four grid columns of the current record.
  const struct {
    const char* name;
    std::string value;
  } cases[] = {
      {"фамилия", W("Петров")}, {"имя", W("Иван")},       {"отчество", W("Сергеевич")},
      {"адрес", W("Иркутск")},  {"телефон", "123"},       {"факс", "456"},
      {"email", "p@x.ru"},      {"итог", W("3 457 312,98 руб.")},
      {"c1", W("Колодки тормозные")}, {"c2", W("4 857,71 р.")}, {"c3", "300"}, {"c4", W("1 457 313,00р.")},
  };
  // Outside the preparation the record is the first, grid row 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rtl::Variant value;
    form->frReport1GetValue(C(c.name), value);
    EXPECT_EQ(value.AsString(), c.value);
  }
  // Names are matched by case and in full: capitals, or a column outside 1 to 4, leave the value
  // empty.
  for (const char* other : {"Итог", "ФАМИЛИЯ", "c5", "c0", "C1", "x"}) {
    SCOPED_TRACE(other);
    rtl::Variant value;
    form->frReport1GetValue(C(other), value);
    EXPECT_TRUE(value.IsEmpty());
  }
}

// The texts of a prepared report in the order they were placed, page by page.
std::vector<std::string> Texts(const report::TPreparedReport& r) {
  std::vector<std::string> all;
  for (const auto& page : r.pages)
    for (const auto& t : page.texts) all.push_back(t.text);
  return all;
}

TEST_F(OrderWindowTest, PrintingShowsThePreviewOfTheOrderAndItsPdfReadsBack) {
  // The window looks for the template in the working folder under this name.
  std::filesystem::copy_file(KV_ORDER_TEMPLATE, folder.Path() / "zayavka.frf");
  ClientFields = {W("Петров"), W("Иван"), "", "", "", "", "p@x.ru"};
  AddTwoRows();
  std::set<std::string> asked;
  // Wraps the form's own handler to record each name and then pass the request on, so the report
  // still gets real values. It holds references to locals of this test, so nothing may prepare a
  // report through it after the test ends.
  form->frReport1->OnGetValue = [&](const std::string& name, rtl::Variant& value) {
    asked.insert(name);
    form->frReport1GetValue(name, value);
  };
  Press(form->BitBtn6);
  EXPECT_TRUE(services.dialogs.boxes.empty());
  // The order form asks for every variable the window supplies.
  EXPECT_EQ(asked, (std::set<std::string>{W("фамилия"), W("имя"), W("отчество"), W("адрес"), W("телефон"), W("факс"),
                                          "email", "c1", "c2", "c3", "c4", W("итог")}));
  // The report runs over one record for each part in the order.
  EXPECT_EQ(form->frUserDataset1->RangeEndCount, 2);
  ASSERT_EQ(previews.shown.size(), 1u);
  const report::TPreparedReport& shown = previews.shown[0];
  EXPECT_EQ(shown.pages.size(), 1u);
  const std::vector<std::string> texts = Texts(shown);
  auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  // The name line joins three variables with blanks; the empty third one leaves the blank at its
  // end.
  EXPECT_TRUE(has(W("Петров Иван ")));
  EXPECT_TRUE(has(W("Двигатель в сборе")));
  EXPECT_TRUE(has(W("Общая сумма: 3 457 312,98 руб.")));

  const QString pdf = ui::ToQt((folder.Path() / "order.pdf").string());
  ASSERT_TRUE(report::WritePdf(shown, pdf));
  const QString text = report::test::PdfText(pdf);
  int last = -1;
  for (const char* piece : {"Петров", "Колодки тормозные", "300", "1 457 313,00р.", "Двигатель в сборе", "1 999 999,98р.",
                            "3 457 312,98 руб."}) {
    // The search starts after the previous match, so a text that is present but earlier on the
    // page counts as missing. This checks the reading order as well as the contents.
    const int at = text.indexOf(U(piece), last + 1);
    EXPECT_GT(at, last) << piece << " missing or out of order in:\n" << text.toStdString();
    // A miss returns -1; keeping the last good position lets the remaining pieces still be
    // checked.
    if (at > last) last = at;
  }

  // The preview window of that report, grabbed: its page has ink where the order's texts are.
  report::TPreviewWindow window(shown);
  window.show();
  Settle();
  const QImage page = window.PageWidget()->grab().toImage();
  // The limit is a 400th of the page's area, so it follows the size of the grabbed picture.
  EXPECT_GT(Ink(page, page.rect()), page.width() * page.height() / 400) << "the preview's page is blank";
  const QImage picture = Picture(&window, "order_preview");
  EXPECT_GT(Ink(picture, picture.rect()), 1000);
}

TEST_F(OrderWindowTest, EightyRowsSpanPagesEachRowOnce) {
  std::filesystem::copy_file(KV_ORDER_TEMPLATE, folder.Path() / "zayavka.frf");
  // 80 parts at 10,00 are too many for one page and add up to 800,00.
  for (int r = 0; r < 80; ++r) Add(report::test::RowName(r), 10, "1");
  Press(form->BitBtn6);
  ASSERT_EQ(previews.shown.size(), 1u);
  EXPECT_GE(previews.shown[0].pages.size(), 2u);
  const std::vector<std::string> texts = Texts(previews.shown[0]);
  // Starting from 0 with a strict comparison means that some other text must come before the first
  // row's name.
  size_t last = 0;
  for (int r = 0; r < 80; ++r) {
    const std::string name = report::test::RowName(r);
    // Exactly once: a row at a page break must be neither lost nor printed on both pages.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), name), 1) << r;
    const size_t at = size_t(std::find(texts.begin(), texts.end(), name) - texts.begin());
    EXPECT_GT(at, last) << r;
    last = at;
  }
  // The total belongs to the end of the report and is not repeated on each page.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), W("Общая сумма:   800,00 руб.")), 1);
}

TEST_F(OrderWindowTest, AMissingOrBrokenTemplateIsSaidAndNothingIsPreviewed) {
  AddTwoRows();
  // No template has been copied into the folder yet, so this press meets a missing file; the next
  // one meets a file that cannot be understood. Both messages must name it.
  Press(form->BitBtn6);
  ASSERT_EQ(services.dialogs.boxes.size(), 1u);
  EXPECT_NE(services.dialogs.boxes[0].text.find("zayavka.frf"), std::string::npos);
  folder.Write("zayavka.frf", "band nonsense\n");
  Press(form->BitBtn6);
  ASSERT_EQ(services.dialogs.boxes.size(), 2u);
  EXPECT_NE(services.dialogs.boxes[1].text.find("zayavka.frf"), std::string::npos)
      << ui::ToQt(services.dialogs.boxes[1].text).toStdString();
  EXPECT_TRUE(previews.shown.empty());
}

TEST_F(OrderWindowTest, ThePictureOfTwoRowsHoldsTheHeadersCellsAndTotal) {
  AddTwoRows();
  Settle();
  const QImage picture = Picture(form->Widget(), "order_window");
  QTableWidget* table = Table();
  // Turns an area inside a child widget into the coordinates of the whole window's picture.
  auto areaOf = [&](QRect r, QWidget* w) { return QRect(w->mapTo(form->Widget(), r.topLeft()), r.size()); };
  QHeaderView* header = table->horizontalHeader();
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    const QRect head(header->sectionViewportPosition(c), 0, header->sectionSize(c), header->height());
    // Two pixels are cut from each side so that borders and grid lines do not pass for text.
    EXPECT_GT(Ink(picture, areaOf(head.adjusted(2, 2, -2, -2), header)), 20) << "header text missing";
    for (int r = 0; r < 2; ++r) {
      const QRect cell = table->visualItemRect(table->item(r, c)).adjusted(2, 2, -2, -2);
      // The limit is lower than for headers because a cell may hold a single digit, such as the
      // quantity 2. The message adds 1 to turn the table's row into the grid's.
      EXPECT_GT(Ink(picture, areaOf(cell, table->viewport())), 10) << "cell " << r + 1 << " text missing";
    }
  }
  ExpectInk(picture, form->Label2);
  ExpectInk(picture, form->BitBtn3);
}

}  // namespace
