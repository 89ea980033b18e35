/*
 * Drives the application object through its public calls and checks what comes out the other end.
 * The fixture registers recording services in place of real dialogs, help and shell, so a test
 * acts on forms or free functions and then reads what the recorders were handed. Application() and
 * the registered services are shared by the tests, so each one starts from a fresh registration
 * and ends with a reset. Forms and buttons are created with an owner and are not deleted by the
 * tests.
 */
#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <stdexcept>

#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/button.h"
#include "testing/ui_services.h"
#include "platform/ui/shell_service.h"
#include "platform/ui/qt_leak_suppressions.h"
#include "testing/ui_input.h"

namespace ui {
namespace {

using namespace rtl::literals;

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because Qt needs its application object before any widget is constructed.
    InitializeQt();
    SetDialogService(&dialogs);
    SetHelpService(&help);
    SetShellService(&shell);
  }
  void TearDown() override {
    // Reset runs while the recorders are still registered, so anything reported during it still
    // reaches a live object.
    Application().Reset();
    // The recorders are members of the fixture and die with it, so the global pointers to them are
    // cleared here.
    SetDialogService(nullptr);
    SetHelpService(nullptr);
    SetShellService(nullptr);
  }

  test::RecordingDialogs dialogs;
  test::RecordingHelp help;
  test::RecordingShell shell;
};

struct FirstForm : TForm {
  explicit FirstForm(TComponent* owner) : TForm(owner) {}
};
// The handler is assigned inside the constructor, so `created` turns true only if CreateForm fires
// OnCreate after construction is done.
struct SecondForm : TForm {
  explicit SecondForm(TComponent* owner) : TForm(owner) {
    OnCreate = [this](TComponent*) { created = true; };
  }
  bool created = false;
};

TEST_F(ApplicationTest, FirstFormCreatedIsTheMainForm) {
  FirstForm* form1 = nullptr;
  SecondForm* form2 = nullptr;
  Application().CreateForm(form1);
  Application().CreateForm(form2);
  EXPECT_EQ(Application().MainForm(), form1);
  EXPECT_TRUE(form2->created);
  // Creating the main form does not show it; that is left to a later step.
  EXPECT_FALSE(form1->Visible());
  EXPECT_EQ(form1->Owner(), &Application());
}

// An exception leaving a handler is reported once, with the application title as caption, and
// the program goes on.
TEST_F(ApplicationTest, ExceptionInAHandlerBecomesTheDefaultReport) {
  Application().SetTitle("KORVANT");
  FirstForm* form = nullptr;
  Application().CreateForm(form);
  auto* button = new TButton(form);
  button->SetParent(form);
  // A text ending in a letter gains a full stop; one ending in a full stop, or in a carriage
  // return after it, is shown unchanged.
  const struct { std::string thrown, shown; } cases[] = {
      {W("Не найден файл"), W("Не найден файл.")},
      {"Already ends.", "Already ends."},
      {"Davevad Error 4.\r", "Davevad Error 4.\r"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The handler holds `c` by reference, so it is valid only for its own round and is replaced in
    // the next one.
    button->OnClick = [&](TComponent*) { throw rtl::EConvertError(c.thrown); };
    // The recorder accumulates, so it is emptied to make a size of 1 mean one report for this
    // click.
    dialogs.exceptions.clear();
    button->Click();
    ASSERT_EQ(dialogs.exceptions.size(), 1u);
    EXPECT_EQ(dialogs.exceptions[0].text, c.shown);
    EXPECT_EQ(dialogs.exceptions[0].caption, "KORVANT");
  }
  // An exception from outside the rtl hierarchy is reported by the same rule: "plain" becomes
  // "plain.".
  button->OnClick = [](TComponent*) { throw std::runtime_error("plain"); };
  dialogs.exceptions.clear();
  form->Show();
  // Clicks at a position inside the 75 by 25 button instead of calling Click() directly, so the
  // input path is covered too.
  test::Click(button, 5, 5);
  ASSERT_EQ(dialogs.exceptions.size(), 1u);
  EXPECT_EQ(dialogs.exceptions[0].text, "plain.");
}

TEST_F(ApplicationTest, OnExceptionReplacesTheReport) {
  std::string seen;
  Application().OnException = [&](TComponent*, const std::exception& e) { seen = e.what(); };
  auto* form = new TForm(&Application());
  form->OnShow = [](TComponent*) { throw rtl::Exception("in show"); };
  form->Show();
  EXPECT_EQ(seen, "in show");
  EXPECT_TRUE(form->Visible());   // the window is shown all the same
  EXPECT_TRUE(dialogs.exceptions.empty());
  // The handler refers to the local `seen`, while Application() outlives the test, so it must be
  // taken off before returning.
  Application().OnException = nullptr;
}

TEST_F(ApplicationTest, ClosingTheMainFormEndsTheLoopAndHidingDoesNot) {
  FirstForm* main = nullptr;
  SecondForm* other = nullptr;
  Application().CreateForm(main);
  Application().CreateForm(other);
  int loops = 0;
  // Run() blocks, so the steps are queued beforehand and fire once the loop is running. The nested
  // timer lets the loop turn once more between hiding the main form and checking that the program
  // still runs.
  QTimer::singleShot(0, [&] {
    ++loops;
    main->Hide();
    other->Show();
    QTimer::singleShot(0, [&] {
      EXPECT_FALSE(Application().Terminated());
      other->Close();   // a secondary form only hides
      EXPECT_FALSE(Application().Terminated());
      // This is what lets Run() return; without it the test would hang.
      main->Close();
    });
  });
  Application().Run();
  EXPECT_EQ(loops, 1);
  EXPECT_TRUE(Application().Terminated());
  EXPECT_FALSE(other->Visible());
}

TEST_F(ApplicationTest, HelpAndShellGoThroughTheirServices) {
  Application().SetHelpFile("zarnik.hlp");
  EXPECT_EQ(help.file, "zarnik.hlp");
  EXPECT_TRUE(Application().HelpContext(37));
  EXPECT_EQ(help.contexts, std::vector<int>{37});
  EXPECT_EQ(ShellExecute(nullptr, "open", "mailto:someone@example.com", "\r", "\r", SW_SHOW), 42);
  // By the Win32 convention a result above 32 means success, so 42 is a pass and 31 a refusal;
  // `opened` below therefore holds one entry.
  EXPECT_EQ(ShellExecute(nullptr, "print", "x", "", "", SW_SHOW), 31);
  EXPECT_EQ(shell.opened, std::vector<std::string>{"mailto:someone@example.com"});
  // What the desktop is handed: the site address without a scheme is a web address.
  EXPECT_EQ(DesktopAddress("www.example.ru"), "http://www.example.ru");
  EXPECT_EQ(DesktopAddress("mailto:someone@example.com"), "mailto:someone@example.com");
  EXPECT_EQ(DesktopAddress(""), "");
}

TEST_F(ApplicationTest, InputBoxAnswersThroughTheDialogService) {
  // Scripted answers are used up in order, and nullopt stands for a cancelled box, which makes
  // InputBox return its default.
  dialogs.typed = {W("12"), std::nullopt};
  EXPECT_EQ(InputBox(W("Фильтр масляный"), W("Введите количество :"), "0"), W("12"));
  EXPECT_EQ(InputBox(W("Свеча"), W("Введите количество :"), "0"), "0");   // cancelled
  EXPECT_EQ(InputBox("c", "p", "0"), "0");                                  // none left: cancelled
  // Cancelled boxes are recorded as well, hence three queries for two scripted answers.
  ASSERT_EQ(dialogs.queries.size(), 3u);
  EXPECT_EQ(dialogs.queries[0].caption, W("Фильтр масляный"));
  EXPECT_EQ(dialogs.queries[0].prompt, W("Введите количество :"));
  EXPECT_EQ(dialogs.queries[0].value, "0");
}

TEST_F(ApplicationTest, MessageBoxAnswersThroughTheDialogService) {
  dialogs.answers = {IDCANCEL};
  EXPECT_EQ(Application().MessageBox(W("Удалить?"), W("Подтверждение"), MB_OKCANCEL), IDCANCEL);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  // MessageBox takes the text first and the caption second, so this catches a swap of the two.
  EXPECT_EQ(dialogs.boxes[0].caption, W("Подтверждение"));
  EXPECT_EQ(dialogs.boxes[0].flags, MB_OKCANCEL);
}

}  // namespace
}  // namespace ui
