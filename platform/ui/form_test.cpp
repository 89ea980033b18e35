/*
 * Checks a form against its real Qt window: showing, closing, placement, look, painting, keys,
 * mouse and alignment. Handlers append to strings or counters, so a test can compare the order and
 * number of calls as well as the final state. Where Qt delivers its work later, the test runs the
 * event loop itself before checking.
 */
#include "platform/ui/form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>

#include "platform/ui/application.h"
#include "platform/ui/bit_btn.h"
#include "platform/ui/edit.h"
#include "platform/ui/label.h"
#include "platform/ui/panel.h"
#include "testing/ui_services.h"
#include "testing/ui_input.h"

namespace ui {
namespace {

// Gives each test a fresh hidden form with a client area of 300 by 200, the numbers from which the
// expected positions below are worked out. `events` records shows and hides in order.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeQt();
    form = std::make_unique<TForm>(nullptr);
    form->SetClientSize(300, 200);
    form->OnShow = [this](TComponent*) { events += "show;"; };
    form->OnHide = [this](TComponent*) { events += "hide;"; };
  }
  std::unique_ptr<TForm> form;
  std::string events;
};

TEST_F(FormTest, ShowAndHideFireTheirEventsOncePerChange) {
  form->Show();
  // The repeated `Show` and `Hide` change nothing and so must add no event.
  form->Show();
  EXPECT_TRUE(form->Visible());
  EXPECT_TRUE(form->Widget()->isVisible());
  EXPECT_TRUE(form->HandleAllocated());
  form->Hide();
  form->Hide();
  EXPECT_FALSE(form->Widget()->isVisible());
  EXPECT_EQ(events, "show;hide;");
}

TEST_F(FormTest, CloseActionDecidesWhatCloseDoes) {
  // caFree hides the form like caHide and does not delete it. The same form serves all three rows:
  // caNone leaves it visible, so the next `Show` is a repeat.
  const struct { TCloseAction action; bool visibleAfter; } cases[] = {{caNone, true}, {caHide, false}, {caFree, false}};
  for (const auto& c : cases) {
    form->OnClose = [&](TComponent*, TCloseAction& a) { a = c.action; };
    form->Show();
    form->Close();
    EXPECT_EQ(form->Visible(), c.visibleAfter) << c.action;
  }
}

TEST_F(FormTest, WindowManagersCloseGoesThroughClose) {
  bool asked = false;
  form->OnClose = [&](TComponent*, TCloseAction& a) { asked = true, a = caNone; };
  form->Show();
  // `QWidget::close` sends the close event that the window manager's button would send, so caNone
  // must keep both the form and its window visible.
  form->Widget()->close();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(form->Visible());
  EXPECT_TRUE(form->Widget()->isVisible());
}

TEST_F(FormTest, WindowLookFollowsBorderAndStyle) {
  form->SetBorderStyle(bsDialog);
  form->SetBorderIcons(0);
  form->SetFormStyle(fsStayOnTop);
  form->SetCaption("About");
  form->Show();
  const Qt::WindowFlags flags = form->Widget()->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
  // Equal minimum and maximum sizes are how a fixed size shows in Qt.
  EXPECT_EQ(form->Widget()->minimumSize(), form->Widget()->maximumSize());   // not sizeable
  EXPECT_EQ(form->Widget()->size(), QSize(300, 200));
  EXPECT_EQ(form->Widget()->windowTitle(), "About");
}

TEST_F(FormTest, ScreenCentreAndMaximisedPlacement) {
  form->Position = poScreenCenter;
  form->Show();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(form->Left(), screen.x() + (screen.width() - 300) / 2);
  auto big = std::make_unique<TForm>(nullptr);
  auto* panel = new TPanel(big.get());
  panel->SetParent(big.get());
  panel->SetAlign(alClient);
  big->SetWindowState(wsMaximized);
  big->Show();
  // The maximised size may reach the form through a later resize event, so the loop must run
  // before the widths are compared.
  QApplication::processEvents();
  EXPECT_TRUE(big->Widget()->isMaximized());
  // Compared loosely, because the exact maximised width depends on the platform.
  EXPECT_GT(big->Width(), screen.width() / 2);
  EXPECT_EQ(panel->Width(), big->Width());   // the form's new size reached its controls
}

TEST_F(FormTest, OnPaintRunsAfterThePaintAndMayHideTheWindow) {
  int paints = 0;
  form->OnPaint = [&](TComponent*) {
    ++paints;
    form->Hide();
  };
  form->Show();
  // The paint and the deferred `OnPaint` are separate events, so one round may not be enough; the
  // limit of 20 keeps a failure from hanging the test.
  for (int i = 0; i < 20 && paints == 0; ++i) QApplication::processEvents();
  // Hiding the form in the handler stops further paints, so the count stays at one.
  EXPECT_EQ(paints, 1);
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(form->Widget()->isVisible());
}

TEST_F(FormTest, EnterAndEscClickTheDefaultAndCancelButtons) {
  auto* edit = new TEdit(form.get());
  edit->SetParent(form.get());
  auto* ok = new TBitBtn(form.get());
  ok->SetParent(form.get());
  ok->SetKind(bkOK);
  auto* cancel = new TBitBtn(form.get());
  cancel->SetParent(form.get());
  cancel->SetKind(bkCancel);
  std::string clicks;
  ok->OnClick = [&](TComponent*) { clicks += "ok;"; };
  cancel->OnClick = [&](TComponent*) { clicks += "cancel;"; };
  form->Show();
  // Both keys go to the edit, not to the buttons, so the clicks prove that the form passes them
  // on.
  test::PressEnter(edit->Widget());
  test::PressEscape(edit->Widget());
  EXPECT_EQ(clicks, "ok;cancel;");
  // Caption and modal result were not set here: they come from `SetKind(bkOK)`.
  EXPECT_EQ(ok->Caption(), "OK");
  EXPECT_EQ(ok->ModalResult, mrOk);
}

// A window whose default button is "Cancel": Enter in an edit cancels, but Enter on the focused
// OK button is OK's; Esc cancels wherever the focus is.
TEST_F(FormTest, EnterOnAFocusedButtonClicksThatButton) {
  auto* edit = new TEdit(form.get());
  edit->SetParent(form.get());
  auto* ok = new TBitBtn(form.get());
  ok->SetParent(form.get());
  ok->SetCaption("OK");
  auto* cancel = new TBitBtn(form.get());
  cancel->SetParent(form.get());
  cancel->Default = true;
  cancel->Cancel = true;
  std::string clicks;
  ok->OnClick = [&](TComponent*) { clicks += "ok;"; };
  cancel->OnClick = [&](TComponent*) { clicks += "cancel;"; };
  form->Show();
  edit->SetFocus();
  // `cancel` is the default button here, so this Enter gives the first "cancel;". The next one, on
  // the focused OK button, gives "ok;".
  test::PressEnter(edit->Widget());
  ok->Widget()->setFocus();
  test::PressEnter(ok->Widget());
  test::PressEscape(ok->Widget());
  EXPECT_EQ(clicks, "cancel;ok;cancel;");
}

TEST_F(FormTest, KeyPressReachesAFormWithoutFocusableControls) {
  std::string keys;
  form->OnKeyPress = [&](TComponent*, char& key) { keys += std::to_string(int(key)) + ";"; };
  form->Show();
  test::PressEnter(form->Widget());
  test::PressEscape(form->Widget());
  test::Key(form->Widget(), Qt::Key_A, "a");
  test::Key(form->Widget(), Qt::Key_Left);   // types no character
  // Enter arrives as 13, Esc as 27 and the letter as 97; the arrow key adds nothing.
  EXPECT_EQ(keys, "13;27;97;");
}

// A move over a label is the label's alone: the form under it does not see it.
TEST_F(FormTest, MouseMoveGoesToTheControlUnderThePointerOnly) {
  auto* label = new TLabel(form.get());
  label->SetParent(form.get());
  label->SetBounds(10, 10, 80, 20);
  std::string moves;
  label->OnMouseMove = [&](TComponent*, TShiftState, int x, int y) { moves += "label " + std::to_string(x) + "," + std::to_string(y) + ";"; };
  form->OnMouseMove = [&](TComponent*, TShiftState, int, int) { moves += "form;"; };
  form->Show();
  test::MouseMove(label, 3, 4);
  test::MouseMove(form.get(), 150, 150);
  // The label reports 3,4, counted from its own corner, although it stands at 10,10 in the form.
  EXPECT_EQ(moves, "label 3,4;form;");
}

TEST_F(FormTest, DisabledFormTakesNoInput) {
  auto* edit = new TEdit(form.get());
  edit->SetParent(form.get());
  form->Show();
  form->SetEnabled(false);
  // The edit itself was never disabled: Qt's `isEnabled` also takes the parents into account.
  EXPECT_FALSE(edit->Widget()->isEnabled());
  form->SetEnabled(true);
  EXPECT_TRUE(edit->Widget()->isEnabled());
}

TEST_F(FormTest, AlignedControlsShareTheClientArea) {
  auto* top = new TPanel(form.get());
  top->SetHeight(30);
  top->SetAlign(alTop);
  top->SetParent(form.get());
  auto* bottom = new TPanel(form.get());
  bottom->SetHeight(21);
  bottom->SetAlign(alBottom);
  bottom->SetParent(form.get());
  auto* rest = new TPanel(form.get());
  rest->SetAlign(alClient);
  rest->SetParent(form.get());
  EXPECT_EQ(top->Top(), 0);
  EXPECT_EQ(top->Width(), 300);
  // The bottom panel starts at 200 - 21 = 179, and the rest gets 200 - 30 - 21 = 149. After the
  // form grows to 300 high, the bottom panel moves to 300 - 21 = 279.
  EXPECT_EQ(bottom->Top(), 179);
  EXPECT_EQ(rest->Top(), 30);
  EXPECT_EQ(rest->Height(), 149);
  form->SetClientSize(400, 300);
  EXPECT_EQ(bottom->Top(), 279);
  EXPECT_EQ(rest->Width(), 400);
}

}  // namespace
}  // namespace ui
