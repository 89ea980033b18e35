/*
 * Connects each control to a Qt widget: an event filter hands mouse and key events to the control,
 * which runs its handlers under Guard and then passes the event to the widget itself. Geometry,
 * font, colour and visibility are kept in the control and pushed to the widget on change. Window
 * controls add a child list, alignment of the children and a simulated window handle, created
 * parent first. Capture, cursor target and last mouse position are shared by all controls, and the
 * destructor clears its own entries. Handlers may free the control, so the event code watches the
 * widget for that.
 */
#include "platform/ui/control.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "platform/ui/event_guard.h"
#include "platform/ui/qt_text.h"

namespace ui {

// Routes the Qt events of a control's widget to the control.
class EventBridge : public QObject {
 public:
  explicit EventBridge(TControl* control) : control_(control) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != control_->widget_) return false;
    // Returning true stops Qt from delivering the event again; WidgetEvent has already done so for
    // the events it takes.
    return control_->WidgetEvent(event);
  }

 private:
  TControl* control_;
};

namespace {

TControl* g_capture = nullptr;
// The control that last got a mouse move or press; ui::SetCursor changes the cursor on its widget.
TControl* g_cursor_target = nullptr;
// Taken from the mouse event being handled, so GetCursorPos agrees with that event even if the
// pointer has moved on since.
QPoint g_last_global;
bool g_have_last_global = false;

TShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (mods & Qt::ShiftModifier) s |= ssShift;
  if (mods & Qt::AltModifier) s |= ssAlt;
  if (mods & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// Returns false and leaves `out` alone for extra buttons, which then fire no button handlers.
bool ButtonOf(Qt::MouseButton b, TMouseButton& out) {
  switch (b) {
    case Qt::LeftButton: out = mbLeft; return true;
    case Qt::RightButton: out = mbRight; return true;
    case Qt::MiddleButton: out = mbMiddle; return true;
    default: return false;
  }
}

// The code page 1251 character a key event types, or -1 for a key that types none.
int CharOf(const QKeyEvent* event) {
  // Matched by key code before the modifier check below, so Enter, Esc and Backspace count even
  // with Ctrl or Alt held.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    // Tab types no character here, so it goes straight to the widget and Qt's focus handling.
    case Qt::Key_Backtab: return -1;
    default: break;
  }
  const QString text = event->text();
  if (text.size() != 1 || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return -1;
  const std::string bytes = FromQt(text);
  // The unsigned cast keeps Cyrillic letters, 0xC0 and up, from turning negative and being taken
  // for "no character".
  return bytes.size() == 1 ? static_cast<unsigned char>(bytes[0]) : -1;
}

}  // namespace

TControl::TControl(TComponent* owner, QWidget* widget)
    : TComponent(owner), widget_(widget), bridge_(std::make_unique<EventBridge>(this)) {
  widget_->installEventFilter(bridge_.get());
  // Without tracking Qt reports moves only while a button is down, and no cursor would be chosen
  // on hovering.
  widget_->setMouseTracking(true);
  native_cursor_ = widget_->cursor();
}

TControl::~TControl() {
  // These are bare pointers, so they must not outlive the control.
  if (g_capture == this) g_capture = nullptr;
  if (g_cursor_target == this) g_cursor_target = nullptr;
  if (parent_) parent_->RemoveControl(this);
  if (widget_) {
    // The filter comes off first, so events sent while the widget is being destroyed do not reach
    // a half-destroyed control.
    widget_->removeEventFilter(bridge_.get());
    delete widget_.data();
  }
}

// The widget is moved before the control joins the new parent's list, and the inherited font is
// taken before Realign, so alignment works on a control already in place.
void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) parent_->RemoveControl(this);
  parent_ = parent;
  if (widget_) {
    widget_->setParent(parent_ ? parent_->Widget() : nullptr);
    PlaceWidget();
    // Qt hides a widget whenever its parent changes, so the stored visibility is applied again.
    if (parent_) widget_->setVisible(visible_);
  }
  if (parent_) {
    parent_->InsertControl(this);
    if (parent_font_) AssignFont(parent_->font_);
    parent_->Realign();
    // Under a parent without a handle nothing happens yet; the parent's own HandleNeeded will
    // reach this control later.
    if (auto* win = dynamic_cast<TWinControl*>(this); win && parent_->HandleAllocated()) win->HandleNeeded();
  }
}

void TControl::PlaceWidget() {
  if (!widget_ || !parent_) return;
  // Far-off places and sizes are cut to what a widget can take, so no coordinate overflows.
  constexpr int64_t kFar = int64_t(1) << 28;
  // Positions are stored relative to the parent's client area: with an offset of 2, a left of 10
  // puts the widget at 12.
  const int64_t off = parent_->ClientOffset();
  const auto place = [&](int v) { return int(std::clamp<int64_t>(v + off, -kFar, kFar)); };
  const auto size = [](int v) { return std::clamp(v, 0, QWIDGETSIZE_MAX); };
  widget_->setGeometry(place(left_), place(top_), size(width_), size(height_));
}

void TControl::SetBounds(int left, int top, int width, int height) {
  const bool resized = width != width_ || height != height_;
  const bool moved = left != left_ || top != top_;
  // Unchanged bounds stop here, so setting them again costs no layout and fires no event.
  if (!resized && !moved) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  PlaceWidget();
  // An aligned control does not decide its own place, so the parent lays out again and may correct
  // the bounds just set. Skipped while the parent is aligning, since that call came from its
  // Realign.
  if (parent_ && (align_ != alNone || parent_->PlacesChildren()) && !parent_->aligning_) parent_->Realign();
  if (resized) SizeChanged();
}

void TControl::SizeChanged() {
  if (!Loading()) Resize();
}

void TControl::Resize() {
  if (OnResize) Guard([&] { OnResize(this); });
}

void TControl::SetAlign(TAlign align) {
  if (align == align_) return;
  align_ = align;
  if (parent_) parent_->Realign();
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  // A QWidget without a parent is a window of its own, so until SetParent the flag is only
  // recorded.
  if (widget_ && parent_) widget_->setVisible(visible);
  // Realign leaves out hidden controls, so the siblings take over or give back the space.
  if (parent_ && (align_ != alNone || parent_->PlacesChildren())) parent_->Realign();
}

bool TControl::Showing() const {
  for (const TControl* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (widget_) widget_->setEnabled(enabled);
}

void TControl::SetCaption(const std::string& caption) {
  caption_ = caption;
  ApplyCaption();
}

void TControl::ApplyCaption() {}

void TControl::SetColor(TColor color) {
  color_ = color;
  ApplyColor();
}

// Window is the role of plain backgrounds and Base that of entry fields, so both are set. A child
// widget paints its Window colour only with auto-fill on.
void TControl::ApplyColor() {
  if (!widget_) return;
  QPalette pal = widget_->palette();
  pal.setColor(QPalette::Window, ToQColor(color_));
  pal.setColor(QPalette::Base, ToQColor(color_));
  widget_->setPalette(pal);
  widget_->setAutoFillBackground(true);
}

void TControl::SetFont(const TFont& font) {
  // An own font ends inheritance. SetFontColor comes through here too, so changing just the colour
  // also detaches the control from its parent's font.
  parent_font_ = false;
  AssignFont(font);
}

void TControl::SetFontColor(TColor color) {
  TFont font = font_;
  font.Color = color;
  SetFont(font);
}

void TControl::SetParentFont(bool parentFont) {
  parent_font_ = parentFont;
  if (parent_font_ && parent_) AssignFont(parent_->font_);
}

// Does not touch the control's own parent_font_. It walks down to children that inherit and stops
// at one with its own font, together with everything below that one.
void TControl::AssignFont(const TFont& font) {
  font_ = font;
  ApplyFont();
  if (auto* win = dynamic_cast<TWinControl*>(this))
    for (TControl* c : win->controls_)
      if (c->parent_font_) c->AssignFont(font);
}

void TControl::ApplyFont() {
  if (!widget_) return;
  widget_->setFont(ToQFont(font_));
  QPalette pal = widget_->palette();
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    pal.setColor(role, ToQColor(font_.Color));
  widget_->setPalette(pal);
}

void TControl::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  if (widget_) {
    if (cursor == crDefault) widget_->setCursor(native_cursor_);
    else widget_->setCursor(ToQCursor(cursor));
  }
}

void TControl::SetHint(const std::string& hint) {
  hint_ = hint;
  if (widget_) widget_->setToolTip(show_hint_ ? ToQt(hint_) : QString());
}

void TControl::SetShowHint(bool show) {
  show_hint_ = show;
  // The tooltip depends on both the text and the flag, so the stored text is applied again.
  SetHint(hint_);
}

// Guarded here because it is also called from outside the event code, as by a button's clicked
// signal or DialogKey. The mouse and key methods below rely on the Guard around them in MouseEvent
// and KeyEvent.
void TControl::Click() {
  if (OnClick) Guard([&] { OnClick(this); });
}

void TControl::DblClick() {
  if (OnDblClick) Guard([&] { OnDblClick(this); });
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

// `key` is passed by reference: a handler may replace it or set it to 0 to swallow it, and
// KeyEvent looks at the result.
void TControl::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

void TControl::Invalidate() { InvalidateArea(ClientRect()); }

void TControl::InvalidateArea(const TRect& rect) {
  if (widget_) {
    const int off = ClientOffset();
    // A control smaller than its borders would have a negative client size, which is taken as
    // empty.
    const QRect client(0, 0, std::max(ClientWidth(), 0), std::max(ClientHeight(), 0));
    widget_->update(ClipToBounds(rect.Left, rect.Top, rect.Right, rect.Bottom, client).translated(off, off));
  }
}

void TControl::Update() {}

void TControl::SetZOrder(bool topmost) {
  if (!widget_) return;
  if (topmost) widget_->raise();
  else widget_->lower();
}

TPoint TControl::ClientToScreen(TPoint p) const {
  const int off = ClientOffset();
  const QPoint g = widget_ ? widget_->mapToGlobal(QPoint(p.X + off, p.Y + off)) : QPoint(p.X, p.Y);
  return {g.x(), g.y()};
}

TPoint TControl::ScreenToClient(TPoint p) const {
  const int off = ClientOffset();
  const QPoint l = widget_ ? widget_->mapFromGlobal(QPoint(p.X, p.Y)) : QPoint(p.X, p.Y);
  return {l.x() - off, l.y() - off};
}

// The question travels up the parents with the original target. In this version a parent does not
// lend its own cursor to a child; it only gives an override on the way the chance to answer.
bool TControl::WMSetCursor(TControl* target, int hitTest) {
  if (target == this && cursor_ != crDefault) {
    ui::SetCursor(cursor_);
    return true;
  }
  return parent_ ? parent_->WMSetCursor(target, hitTest) : false;
}

bool TControl::WidgetEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      return MouseEvent(static_cast<QMouseEvent*>(event));
    case QEvent::KeyPress:
      return KeyEvent(static_cast<QKeyEvent*>(event));
    default:
      return false;
  }
}

bool TControl::MouseEvent(QMouseEvent* event) {
  // Turns null when a handler frees the control; from then on no member may be used.
  QPointer<QWidget> widget = widget_;
  g_last_global = event->globalPosition().toPoint();
  g_have_last_global = true;
  const int off = ClientOffset();
  const int x = int(event->position().x()) - off;
  const int y = int(event->position().y()) - off;
  // Qt's buttons() is the state after the event, so on a release the button let go is no longer in
  // `shift`.
  TShiftState shift = ShiftOf(event->modifiers(), event->buttons());
  TMouseButton button = mbLeft;
  const bool known = ButtonOf(event->button(), button);
  switch (event->type()) {
    case QEvent::MouseMove:
      // While a control holds the capture no cursor is chosen, as on the original platform.
      g_cursor_target = this;
      if (!g_capture) Guard([&] {
        if (!WMSetCursor(this, HTCLIENT)) ui::SetCursor(crDefault);
      });
      Guard([&] { MouseMove(shift, x, y); });
      break;
    case QEvent::MouseButtonPress:
      g_cursor_target = this;
      if (!g_capture) Guard([&] { WMSetCursor(this, HTCLIENT); });
      // Remembers that the press began here, so a release without one is no click.
      if (known && button == mbLeft) clicked_ = true;
      if (known) Guard([&] { MouseDown(button, shift, x, y); });
      break;
    // clicked_ is not set here, so the release that ends a double click does not fire a second
    // Click.
    case QEvent::MouseButtonDblClick:
      if (known && button == mbLeft) Guard([&] { DblClick(); });
      if (known) Guard([&] { MouseDown(button, shift | ssDouble, x, y); });
      break;
    case QEvent::MouseButtonRelease: {
      // The release must fall inside the client area: at a width of 75, x = 74 clicks and x = 75
      // does not. ClicksOnRelease is false for TButton, where Qt's own signal already calls Click.
      const bool click = known && button == mbLeft && clicked_ && ClicksOnRelease() && x >= 0 && y >= 0 &&
                         x < ClientWidth() && y < ClientHeight();
      // Cleared before Click, as the handler may free the control.
      if (known && button == mbLeft) clicked_ = false;
      if (click) Click();
      if (known && widget) Guard([&] { MouseUp(button, shift, x, y); });
      break;
    }
    default:
      break;
  }
  // The widget still sees the event, but it never travels on to the parent's controls.
  if (widget) static_cast<QObject*>(widget.data())->event(event);
  event->accept();
  return true;
}

bool TControl::KeyEvent(QKeyEvent* event) {
  QPointer<QWidget> widget = widget_;
  const int ch = CharOf(event);
  if (ch >= 0) {
    char key = static_cast<char>(ch);
    bool eaten = false;
    // Enter and Esc are first offered to the whole form from its topmost parent, so a default or
    // cancel button answers wherever the focus is.
    if (key == 13 || key == 27) {
      TControl* top = this;
      while (top->parent_) top = top->parent_;
      Guard([&] { eaten = top->DialogKey(key); });
    }
    if (!eaten) {
      Guard([&] { KeyPress(key); });
      if (!widget) return true;   // the handler freed the control
      // A key of 0 was swallowed by the handler. The Qt event still holds the original character,
      // so a changed key goes to KeyReplaced, and the original is delivered only if that returns
      // false.
      if (key == 0) eaten = true;
      else if (key != static_cast<char>(ch)) eaten = KeyReplaced(key);
    }
    if (eaten) {
      event->accept();
      return true;
    }
  }
  // Called through QObject because QWidget::event is protected; being virtual, it still runs the
  // widget's own version.
  if (widget) static_cast<QObject*>(widget.data())->event(event);
  event->accept();
  return true;
}

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {}

TWinControl::~TWinControl() {
  // Children go with their parent, as in the class library; each takes itself off the list.
  while (!controls_.empty()) delete controls_.back();
}

void TWinControl::InsertControl(TControl* control) { controls_.push_back(control); }

void TWinControl::RemoveControl(TControl* control) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void TWinControl::CreateParams(TCreateParams& params) { params = TCreateParams{}; }

void TWinControl::CreateHandle() {
  TCreateParams params;
  CreateParams(params);
  params_ = params;
  // A client edge is 2 pixels and wins over a plain border of 1.
  const int border = (params.ExStyle & WS_EX_CLIENTEDGE) ? 2 : (params.Style & WS_BORDER) ? 1 : 0;
  if (border != border_) {
    border_ = border;
    // A new border width moves the client area, so children are placed again even though their own
    // bounds are the same.
    for (TControl* c : controls_) c->PlaceWidget();
    Realign();
    Widget()->update();
  }
  // Set before CreateWnd, so code run from there sees an allocated handle and HandleNeeded does
  // not start over.
  handle_ = true;
  CreateWnd();
}

void TWinControl::HandleNeeded() {
  if (!handle_) {
    if (Parent() && !Parent()->HandleAllocated()) Parent()->HandleNeeded();
    // Checked again because the parent's HandleNeeded walks its children and may have created this
    // handle already.
    if (!handle_) CreateHandle();
  }
  // A copy, since creating a handle may add children; SetParent gives those their handles itself.
  const std::vector<TControl*> children = controls_;
  for (TControl* c : children)
    if (auto* win = dynamic_cast<TWinControl*>(c); win && !win->handle_) win->HandleNeeded();
}

void TWinControl::RecreateWnd() {
  // Without a handle there is nothing to redo: the first creation will ask CreateParams for the
  // current settings.
  if (!handle_) return;
  handle_ = false;
  CreateHandle();
}

void TWinControl::SetCtl3D(bool ctl3d) {
  if (ctl3d == ctl3d_) return;
  ctl3d_ = ctl3d;
  CMCtl3DChanged();
}

void TWinControl::CMCtl3DChanged() {}

void TWinControl::SizeChanged() {
  // Before the handle exists the children are aligned but no resize event fires. Afterwards WMSize
  // aligns first, so an OnResize handler sees the children in place.
  if (handle_) WMSize();
  else Realign();
}

void TWinControl::WMSize() {
  Realign();
  if (!Loading()) Resize();
}

// Hands out the client area from the outside in, each placed control cutting its strip off `r`. In
// 200 by 100, a top control 20 high and a left one 50 wide leave 150 by 80 at (50, 20) for
// alClient.
void TWinControl::Realign() {
  // SetBounds on a child can ask for alignment again; the flag ends that recursion.
  if (aligning_) return;
  aligning_ = true;
  TRect r = ClientRect();
  auto place = [&](TAlign which) {
    std::vector<TControl*> list;
    for (TControl* c : controls_)
      if (c->align_ == which && c->visible_) list.push_back(c);
    // The current position decides who is nearest the edge, so moving a control past its neighbour
    // swaps them. Equal positions keep the order of insertion.
    std::stable_sort(list.begin(), list.end(), [which](TControl* a, TControl* b) {
      switch (which) {
        case alTop: return a->top_ < b->top_;
        case alBottom: return a->top_ + a->height_ > b->top_ + b->height_;
        case alLeft: return a->left_ < b->left_;
        case alRight: return a->left_ + a->width_ > b->left_ + b->width_;
        default: return false;
      }
    });
    for (TControl* c : list) {
      const int w = std::max(r.Right - r.Left, 0), h = std::max(r.Bottom - r.Top, 0);
      switch (which) {
        case alTop: c->SetBounds(r.Left, r.Top, w, c->height_); r.Top += c->height_; break;
        case alBottom: c->SetBounds(r.Left, r.Bottom - c->height_, w, c->height_); r.Bottom -= c->height_; break;
        case alLeft: c->SetBounds(r.Left, r.Top, c->width_, h); r.Left += c->width_; break;
        case alRight: c->SetBounds(r.Right - c->width_, r.Top, c->width_, h); r.Right -= c->width_; break;
        // `r` is not reduced, so several alClient controls share the same rectangle.
        case alClient: c->SetBounds(r.Left, r.Top, w, h); break;
        default: break;
      }
    }
  };
  // Top and bottom go first and get the full width; left and right share the height that remains.
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) place(a);
  aligning_ = false;
}

bool TWinControl::DialogKey(char key) {
  // A copy, because the key may run a handler that changes the child list. A hidden or disabled
  // child is passed over with all its children, and the first one to take the key ends the search.
  const std::vector<TControl*> children = controls_;
  for (TControl* c : children)
    if (c->Visible() && c->Enabled() && c->DialogKey(key)) return true;
  return false;
}

// Qt already sends every mouse event to the widget the button went down on until it is
// released, which is what a capture taken on a press gives; the capture is only recorded.
void SetCapture(TControl* control) { g_capture = control; }

void ReleaseCapture() { g_capture = nullptr; }

TControl* GetCapture() { return g_capture; }

TPoint GetCursorPos() {
  // Until the first mouse event arrives, Qt is asked for the position.
  const QPoint p = g_have_last_global ? g_last_global : QCursor::pos();
  return {p.x(), p.y()};
}

void SetCursor(TCursor cursor) {
  if (!g_cursor_target || !g_cursor_target->Widget()) return;
  QWidget* w = g_cursor_target->Widget();
  // Goes back to the cursor the widget was created with, which need not be an arrow.
  if (cursor == crDefault) w->setCursor(g_cursor_target->NativeCursor());
  else w->setCursor(ToQCursor(cursor));
}

}  // namespace ui
