/*
 * Drives the Qt dialogs through their own event loop and checks what the caller gets back. Each
 * test first queues an action, then makes the call that blocks while the dialog is open; the
 * action runs inside that call, reads or types into the dialog and closes it. What it saw goes
 * into locals captured by reference, checked after the call returns.
 */
#include "platform/ui/dialog_service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/event_guard.h"
#include "testing/ui_input.h"

namespace ui {
namespace {

// Runs `act` on the modal dialog once it is open.
void WhenModal(std::function<void(QWidget*)> act) {
  // The zero timer fires when an event loop next runs, here the dialog's nested one, so
  // `WhenModal` must come before the blocking call. `act` is copied into the lambda because the
  // timer outlives this function.
  QTimer::singleShot(0, [act] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    act(modal);
  });
}

class DialogServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeQt();
    // Drops a service that an earlier test may have installed.
    SetDialogService(nullptr);
  }
};

TEST_F(DialogServiceTest, InputBoxReturnsTheTypedCyrillicOnEnter) {
  QString prompt;
  WhenModal([&](QWidget* dialog) {
    prompt = dialog->findChild<QLabel*>()->text();
    auto* edit = dialog->findChild<QLineEdit*>();
    edit->setFocus();
    test::Key(edit, Qt::Key_Backspace, "\b");   // the default is selected: this clears it
    test::Type(edit, QString::fromUtf8("12 штук"));
    test::PressEnter(edit);
  });
  EXPECT_EQ(InputBox(W("Фильтр масляный"), W("Введите количество :"), "0"), W("12 штук"));
  EXPECT_EQ(prompt, QString::fromUtf8("Введите количество :"));
}

TEST_F(DialogServiceTest, InputBoxGivesTheDefaultOnEsc) {
  // The typed 5 must be thrown away: Esc yields the default 0.
  WhenModal([](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>();
    test::Type(edit, QString::fromUtf8("5"));
    test::PressEscape(edit);
  });
  EXPECT_EQ(InputBox("caption", "prompt", "0"), "0");
  std::string value = "7";
  // On cancel `InputQuery` must also leave the caller's variable as it was, so 7 survives.
  WhenModal([](QWidget* dialog) { test::PressEscape(dialog->findChild<QLineEdit*>()); });
  EXPECT_FALSE(InputQuery("caption", "prompt", value));
  EXPECT_EQ(value, "7");
}

TEST_F(DialogServiceTest, InputBoxButtonsAreRussian) {
  QStringList captions;
  WhenModal([&](QWidget* dialog) {
    for (auto* b : dialog->findChildren<QPushButton*>()) captions << b->text();
    test::PressEnter(dialog->findChild<QLineEdit*>());
  });
  EXPECT_EQ(InputBox("c", "p", "0"), "0");
  EXPECT_EQ(captions, (QStringList{"OK", QString::fromUtf8("Отмена")}));
}

TEST_F(DialogServiceTest, MessageBoxAnswersWithTheButtonPressed) {
  // Esc on a box with OK alone still answers IDOK, as the single button serves as the escape
  // button; with OK and Cancel it answers IDCANCEL.
  const struct { uint32_t flags; bool enter; int answer; } cases[] = {
      {MB_OKCANCEL, true, IDOK}, {MB_OKCANCEL, false, IDCANCEL}, {MB_OK, false, IDOK}, {MB_YESNO, true, IDYES}};
  for (const auto& c : cases) {
    QStringList captions;
    QString title;
    WhenModal([&](QWidget* box) {
      title = box->windowTitle();
      for (auto* b : box->findChildren<QPushButton*>()) captions << b->text();
      if (c.enter) test::PressEnter(box);
      else test::PressEscape(box);
    });
    EXPECT_EQ(MessageBox(W("Вы действительно хотите удалить текущую запись ?"), W("Подтверждение"), c.flags), c.answer)
        << c.flags;
    EXPECT_EQ(title, QString::fromUtf8("Подтверждение"));
    if (c.flags == MB_OKCANCEL) {
      EXPECT_TRUE(captions.contains(QString::fromUtf8("Отмена")));
    }
    if (c.flags == MB_YESNO) {
      // The ampersand is part of the button text: it marks the shortcut letter.
      EXPECT_TRUE(captions.contains(QString::fromUtf8("&Да")));
    }
  }
}

TEST_F(DialogServiceTest, DefaultExceptionReportIsAStopBoxWithTheTitle) {
  QString text, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  WhenModal([&](QWidget* w) {
    auto* box = static_cast<QMessageBox*>(w);
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    test::PressEnter(box);
  });
  Application().SetTitle("KORVANT");
  ReportException(rtl::Exception(W("Не найден файл base.DBF")));
  // The report adds a full stop to the message, which was thrown without one.
  EXPECT_EQ(text, QString::fromUtf8("Не найден файл base.DBF."));
  EXPECT_EQ(title, "KORVANT");
  EXPECT_EQ(icon, QMessageBox::Critical);
}

}  // namespace
}  // namespace ui
