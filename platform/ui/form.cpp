/*
 * Ties a form to its top-level Qt window in both directions. Setters store the form's state and
 * push it to the window as geometry, flags and title; `FormWidget` sends close, resize and paint
 * events back to the form. `syncing_` keeps a size that came from the window from being written
 * back to it, and handlers run inside `Guard`.
 */
#include "platform/ui/form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "platform/ui/application.h"
#include "platform/ui/event_guard.h"
#include "platform/ui/qt_text.h"

namespace ui {

class FormWidget : public QWidget {
 public:
  explicit FormWidget(TForm* form) : form_(form) {}
  // After this the widget's events no longer touch the form, which may already be partly
  // destroyed.
  void Detach() { form_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Refusing the event leaves the decision to `Close`, which hides the window itself if
    // `OnClose` agrees.
    event->ignore();
    if (form_) form_->Close();
  }
  void resizeEvent(QResizeEvent*) override {
    if (form_) form_->WidgetResized(width(), height());
  }
  void paintEvent(QPaintEvent*) override {
    if (!form_) return;
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(form_->Color()));
    form_->WidgetPainted();
  }

 private:
  TForm* form_;
};

namespace {

// Headless platforms (the tests' offscreen one) keep no stacking order and complain when asked
// to raise a window.
bool HasWindowStack() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

TForm::TForm(TComponent* owner) : TWinControl(owner, new FormWidget(this)) {
  // The base call marks the form hidden without running `TForm::SetVisible`, so `OnHide` stays out
  // of it.
  TControl::SetVisible(false);
  SetBounds(0, 0, 320, 240);
}

TForm::~TForm() {
  if (auto* w = static_cast<FormWidget*>(Widget())) w->Detach();
  if (Application().MainForm() == this) Application().FormDestroyed(this);
}

void TForm::PlaceWidget() {
  if (syncing_ || !Widget()) return;
  Widget()->setGeometry(Left(), Top(), std::max(Width(), 0), std::max(Height(), 0));
  ApplyWindowFlags();
}

void TForm::ApplyCaption() {
  if (Widget()) Widget()->setWindowTitle(ToQt(Caption()));
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  border_style_ = style;
  ApplyWindowFlags();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
  border_icons_ = icons;
  ApplyWindowFlags();
}

void TForm::SetFormStyle(TFormStyle style) {
  form_style_ = style;
  ApplyWindowFlags();
}

void TForm::SetWindowState(TWindowState state) {
  window_state_ = state;
  // A hidden form just remembers the state; `SetVisible` applies it on showing.
  if (!Widget() || !Visible()) return;
  if (state == wsMaximized) Widget()->showMaximized();
  else if (state == wsMinimized) Widget()->showMinimized();
  else Widget()->showNormal();
}

void TForm::ApplyWindowFlags() {
  QWidget* w = Widget();
  if (!w) return;
  // `CustomizeWindowHint` turns off Qt's default decorations, so each one wanted must be added
  // below.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
  if (border_style_ == bsNone) flags |= Qt::FramelessWindowHint;
  else flags |= Qt::WindowTitleHint;
  if (border_style_ == bsDialog) flags |= Qt::Dialog;
  if (border_style_ == bsToolWindow || border_style_ == bsSizeToolWin) flags |= Qt::Tool;
  if (border_icons_ & biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if ((border_icons_ & biMinimize) && border_style_ != bsDialog) flags |= Qt::WindowMinimizeButtonHint;
  if ((border_icons_ & biMaximize) && border_style_ != bsDialog) flags |= Qt::WindowMaximizeButtonHint;
  if (form_style_ == fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  // A fixed size would keep a window from filling the screen, hence the exception for maximised
  // forms.
  const bool fixed = border_style_ != bsSizeable && border_style_ != bsSizeToolWin && window_state_ != wsMaximized;
  if (fixed) w->setFixedSize(std::max(Width(), 0), std::max(Height(), 0));
  else {
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  if (w->windowFlags() != flags) {
    // `setWindowFlags` hides the window, so one that was showing must be shown again. Equal flags
    // are skipped to avoid the flicker.
    const bool shown = w->isVisible();
    w->setWindowFlags(flags);
    if (shown) w->show();
  }
}

void TForm::SetVisible(bool visible) {
  QWidget* w = Widget();
  // Showing a visible form brings it to the front without firing `OnShow` again.
  if (visible == Visible()) {
    if (visible && w && HasWindowStack()) {
      w->raise();
      w->activateWindow();
    }
    return;
  }
  if (visible) {
    HandleNeeded();
    TControl::SetVisible(true);
    if (OnShow) Guard([&] { OnShow(this); });
    if (!w || !Visible()) return;   // OnShow may have hidden it again
    // Centring happens on the first completed show, after `OnShow` has had its chance to resize
    // the form. A width of 300 in an area 1920 wide from x = 0 gives Left 810. Later shows keep
    // the place the form has.
    if (!placed_ && (Position == poScreenCenter || Position == poDesktopCenter || Position == poMainFormCenter)) {
      if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        SetBounds(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2, Width(),
                  Height());
      }
    }
    placed_ = true;
    if (window_state_ == wsMaximized) w->showMaximized();
    else if (window_state_ == wsMinimized) w->showMinimized();
    else w->show();
  } else {
    TControl::SetVisible(false);
    if (w) w->hide();
    if (OnHide) Guard([&] { OnHide(this); });
  }
}

void TForm::Show() { SetVisible(true); }

void TForm::Close() {
  TCloseAction action = caHide;
  // If `OnClose` throws, `Guard` reports it and closing goes on with the value `action` holds by
  // then, caHide unless the handler changed it.
  if (OnClose) Guard([&] { OnClose(this, action); });
  if (action == caNone) return;
  // Tested before caMinimize, so the main form ends the program on any action but caNone.
  if (Application().MainForm() == this) {
    Application().Terminate();
  } else if (action == caMinimize) {
    if (Widget()) Widget()->showMinimized();
  } else {
    Hide();   // caFree too: forms live as long as their owner
  }
}

void TForm::DoCreate() {
  if (OnCreate) Guard([&] { OnCreate(this); });
}

void TForm::WidgetResized(int width, int height) {
  if (width == Width() && height == Height()) return;
  // `TControl::SetBounds` may lead to `PlaceWidget`, which returns at once while this flag is set.
  syncing_ = true;
  TControl::SetBounds(Left(), Top(), width, height);
  syncing_ = false;
}

void TForm::WidgetPainted() {
  if (!OnPaint || paint_pending_) return;
  // Paints that arrive before the timer fires share one `OnPaint` call.
  paint_pending_ = true;
  QPointer<QWidget> widget = Widget();
  QTimer::singleShot(0, widget, [this, widget] {
    if (!widget) return;
    // Cleared before the handler runs, so that a repaint it causes can queue another call.
    paint_pending_ = false;
    if (OnPaint) Guard([&] { OnPaint(this); });
  });
}

}  // namespace ui
