// The order as the user makes it from the main window: "Составление заявки" opens it, a
// double-click or Enter on a part adds it, the indicator shows while the order is open; and once
// with the real Qt input and question boxes.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>
#include <QElapsedTimer>
#include <QTimer>

#include "client/Unit1.h"
#include "client/Unit4.h"
#include "platform/rtl/cp1251_literal.h"
#include "testing/client_program.h"

using namespace rtl::literals;
using namespace client_test;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The row of the part view that shows `name`; -1 when none does.
int PartRow(const QString& name) {
  const QAbstractItemModel* model = Form1->DBGrid3->View()->model();
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->data(model->index(r, 0)).toString() == name) return r;
  return -1;
}

void ClickPart(int row, bool twice) {
  QTableView* view = Form1->DBGrid3->View();
  const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
  ui::test::SendMouse(view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  ui::test::SendMouse(view->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  if (twice) {
    ui::test::SendMouse(view->viewport(), QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    ui::test::SendMouse(view->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  }
  Settle();
}

QString OrderCell(int col, int row) {
  const auto* table = qobject_cast<QTableWidget*>(Form4->StringGrid1->Widget());
  const QTableWidgetItem* item = table->item(row - 1, col);
  return item ? item->text() : QString();
}

int OrderRows() { return qobject_cast<QTableWidget*>(Form4->StringGrid1->Widget())->rowCount() + 1; }

QString Indicator() { return Text(Form1->Label2->Widget()); }

const char* const kHose = "Шланг тормозной ПМ-4543";   // 999 999,99

using OrderFromMainWindow = ProgramTest;

TEST_F(OrderFromMainWindow, TheToolBarButtonOpensTheOrderAndTheGridAddsParts) {
  RunProgram([&] {
    EXPECT_EQ(Form1->SpeedButton3->Widget()->toolTip(), U("Составление заявки"));
    EXPECT_EQ(Indicator(), "");
    const int hose = PartRow(U(kHose));
    ASSERT_GE(hose, 1);
    // With no order open a double-click adds nothing and asks nothing.
    ClickPart(hose, true);
    EXPECT_TRUE(services.dialogs.queries.empty());
    EXPECT_FALSE(Form4->Visible());

    ui::test::Click(Form1->SpeedButton3, 5, 5);
    Settle();
    EXPECT_TRUE(Form4->Visible());
    EXPECT_EQ(CallingForm, Form1);
    EXPECT_EQ(Indicator(), U("  Заполнение заявки"));

    services.dialogs.typed = {std::string("3")};
    ClickPart(hose, true);
    ASSERT_EQ(services.dialogs.queries.size(), 1u);
    EXPECT_EQ(services.dialogs.queries[0].caption, W("Шланг тормозной ПМ-4543"));
    EXPECT_EQ(OrderCell(0, 1), U(kHose));
    EXPECT_EQ(OrderCell(1, 1), U("999 999,99 р."));
    EXPECT_EQ(OrderCell(3, 1), U("2 999 999,97р."));

    // Enter on another part adds it below.
    ClickPart(0, false);
    const QString first = Form1->DBGrid3->View()->model()->data(Form1->DBGrid3->View()->model()->index(0, 0)).toString();
    services.dialogs.typed = {std::string("2")};
    ui::test::Key(Form1->DBGrid3->View(), Qt::Key_Return, "\r");
    Settle();
    ASSERT_EQ(services.dialogs.queries.size(), 2u);
    EXPECT_EQ(OrderRows(), 3);
    EXPECT_EQ(OrderCell(0, 2), first);
    EXPECT_EQ(OrderCell(2, 2), "2");

    // "Добавить" goes back to the main window; "Закончить" asks, as the order is not saved.
    ui::test::Click(Form4->BitBtn1, 5, 5);
    Settle();
    EXPECT_TRUE(Form1->Visible());
    ui::test::Click(Form4->BitBtn4, 5, 5);
    Settle();
    ASSERT_EQ(services.dialogs.boxes.size(), 1u);
    EXPECT_FALSE(Form4->Visible());
    EXPECT_FALSE(OrderOpen);
    EXPECT_EQ(Indicator(), "");
    EXPECT_TRUE(services.dialogs.exceptions.empty());
    Form1->Close();
  });
}

// Runs `act` on the modal dialog once it is open; a dialog that never opens fails the test,
// and one left open is closed after 10 seconds, so the test cannot hang.
void WhenModal(std::function<void(QWidget*)> act) {
  auto* poll = new QTimer;
  auto* waited = new QElapsedTimer;
  waited->start();
  QObject::connect(poll, &QTimer::timeout, [poll, waited, act] {
    // Acted on once it is shown and has the keyboard, which a loaded machine may take a while to give.
    QWidget* modal = QApplication::activeModalWidget();
    const bool ready = modal && modal->isVisible() && QApplication::activeWindow() == modal;
    if (!ready && waited->elapsed() < 10000) return;
    poll->stop();
    poll->deleteLater();
    delete waited;
    if (!modal) return ADD_FAILURE() << "no modal dialog opened";
    act(modal);
    QTimer::singleShot(10000, [] {
      if (QWidget* still = QApplication::activeModalWidget()) still->close();
    });
  });
  poll->start(5);
}

TEST_F(OrderFromMainWindow, TheRealInputAndQuestionBoxesAddAndDeleteARow) {
  RunProgram([&] {
    ui::SetDialogService(nullptr);
    ui::test::Click(Form1->SpeedButton3, 5, 5);
    Settle();
    QString caption, prompt;
    WhenModal([&](QWidget* box) {
      caption = box->windowTitle();
      auto* edit = box->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      edit->setFocus();
      ui::test::Key(edit, Qt::Key_Backspace, "\b");   // the default "0" is selected: this clears it
      ui::test::Key(edit, Qt::Key_3, "3");
      ui::test::Key(edit, Qt::Key_Return, "\r");
    });
    ClickPart(PartRow(U(kHose)), true);
    EXPECT_EQ(caption, U(kHose));
    EXPECT_EQ(OrderCell(2, 1), "3");
    EXPECT_EQ(Text(Form4->Label2->Widget()), U("2 999 999,97 руб."));

    QString question;
    WhenModal([&](QWidget* box) {
      question = box->windowTitle();
      ui::test::Key(box, Qt::Key_Return, "\r");
    });
    ui::test::Click(Form4->BitBtn2, 5, 5);
    Settle();
    EXPECT_EQ(question, U("Подтверждение"));
    EXPECT_EQ(OrderRows(), 2);
    EXPECT_EQ(OrderCell(0, 1), "");
    EXPECT_EQ(Text(Form4->Label2->Widget()), "0");
    // Nothing is left to lose: closing asks nothing.
    ui::test::Click(Form4->BitBtn4, 5, 5);
    Settle();
    EXPECT_FALSE(Form4->Visible());
    ui::SetDialogService(&services.dialogs);
    Form1->Close();
  });
}

}  // namespace
