// Controls of the class library over Qt widgets.
//
// `TControl` wraps one Qt widget: bounds relative to its parent's client area, alignment,
// visibility, enabled state, caption, colour, font, cursor, hint and the mouse, key and click
// events. `TWinControl` adds child controls, the aligning of children and the window handle of
// the class library: a control's handle is "allocated" once its form has been shown (or it was
// put into a parent that has one), `CreateParams`/`CreateWnd` run at that moment and
// `RecreateWnd` runs them again. Every event reaches its handler through `Guard`, so an
// exception in a handler becomes the default exception report. Mouse coordinates are client
// coordinates; key presses carry the code page 1251 character (13 Enter, 27 Esc, 8 Backspace).
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/component.h"
#include "platform/ui/graphics.h"

class QEvent;
class QMouseEvent;
class QKeyEvent;

namespace ui {

class TWinControl;
class EventBridge;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle;   // bsNone or bsSingle for controls
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

using TShiftState = uint8_t;
inline constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32,
                             ssDouble = 64;

using TNotifyEvent = std::function<void(TComponent* sender)>;
using TKeyPressEvent = std::function<void(TComponent* sender, char& key)>;
using TMouseMoveEvent = std::function<void(TComponent* sender, TShiftState shift, int x, int y)>;
using TMouseEvent = std::function<void(TComponent* sender, TMouseButton button, TShiftState shift, int x, int y)>;

// Hit-test code of a pointer over a control's client area.
inline constexpr int HTCLIENT = 1;

class TControl : public TComponent {
 public:
  // Takes ownership of `widget`.
  TControl(TComponent* owner, QWidget* widget);
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  virtual int ClientWidth() const { return width_; }
  virtual int ClientHeight() const { return height_; }
  TRect ClientRect() const { return {0, 0, ClientWidth(), ClientHeight()}; }

  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  // True when this control and all its parents are visible.
  bool Showing() const;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  const TFont& Font() const { return font_; }
  // Gives the control a font of its own (it no longer follows its parent's).
  void SetFont(const TFont& font);
  void SetFontColor(TColor color);
  // True (the default): the control takes its parent's font, now and when the parent's changes.
  bool ParentFont() const { return parent_font_; }
  void SetParentFont(bool parentFont);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint);
  bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool show);

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TKeyPressEvent OnKeyPress;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;

  // Fires the click as the user's click does.
  virtual void Click();
  void Invalidate();
  // Paints what is invalid now.
  virtual void Update();
  void Refresh() { Invalidate(); Update(); }
  // Raises the control above its siblings (true) or sends it below them (false).
  void SetZOrder(bool topmost);
  void BringToFront() { SetZOrder(true); }
  void SendToBack() { SetZOrder(false); }

  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;
  // Offset of the client area inside the widget (a border drawn by the control itself).
  virtual int ClientOffset() const { return 0; }

  // Chooses the pointer's cursor over `target`; true when a cursor was set. The default sets
  // this control's own cursor when it is the target and not crDefault, else asks the parent.
  virtual bool WMSetCursor(TControl* target, int hitTest);
  // Enter or Esc offered to the controls of a form before the focused control sees it.
  virtual bool DialogKey(char /*key*/) { return false; }

  QWidget* Widget() const { return widget_; }
  // The cursor the widget shows by itself (an edit's text cursor, else the arrow).
  const QCursor& NativeCursor() const { return native_cursor_; }

 protected:
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void DblClick();
  virtual void KeyPress(char& key);
  // A key press handler changed the key to `key`; true when the control typed it instead.
  virtual bool KeyReplaced(char /*key*/) { return false; }
  // Fires OnResize.
  virtual void Resize();
  // Runs when the size changed: `TWinControl` realigns and resizes.
  virtual void SizeChanged();
  // Applies the caption to the widget.
  virtual void ApplyCaption();
  virtual void ApplyColor();
  virtual void ApplyFont();
  // Whether a press and release of the left button over the control is its click.
  virtual bool ClicksOnRelease() const { return true; }
  // Inside-widget invalidation; `TCustomControl` keeps the region it must paint.
  virtual void InvalidateArea(const TRect& rect);
  // A Qt event of the widget; true eats it.
  virtual bool WidgetEvent(QEvent* event);
  // Puts the widget at the bounds (inside the parent's client area).
  virtual void PlaceWidget();

 private:
  friend class EventBridge;
  friend class TWinControl;
  bool MouseEvent(QMouseEvent* event);
  bool KeyEvent(QKeyEvent* event);
  // Sets the font and hands it on to the children that follow their parent's.
  void AssignFont(const TFont& font);

  QPointer<QWidget> widget_;
  std::unique_ptr<EventBridge> bridge_;
  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = alNone;
  bool visible_ = true;
  bool enabled_ = true;
  bool clicked_ = false;   // left button went down over the control
  std::string caption_;
  TColor color_ = clBtnFace;
  TFont font_;
  bool parent_font_ = true;
  TCursor cursor_ = crDefault;
  std::string hint_;
  bool show_hint_ = false;
  QCursor native_cursor_;
};

// Window styles that change what a control's window looks like.
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;

struct TCreateParams {
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  uint32_t WindowClassStyle = CS_HREDRAW | CS_VREDRAW;
};

class TWinControl : public TControl {
 public:
  TWinControl(TComponent* owner, QWidget* widget);
  ~TWinControl() override;

  const std::vector<TControl*>& Controls() const { return controls_; }
  bool HandleAllocated() const { return handle_; }
  // Allocates the handle of this control (parents first) and of every child.
  void HandleNeeded();
  // Runs `CreateParams` and `CreateWnd` again.
  void RecreateWnd();
  int ClientWidth() const override { return Width() - 2 * ClientOffset(); }
  int ClientHeight() const override { return Height() - 2 * ClientOffset(); }
  int ClientOffset() const override { return border_; }
  bool Ctl3D() const { return ctl3d_; }
  void SetCtl3D(bool ctl3d);
  // Places the aligned children in the client area.
  virtual void Realign();
  // True when the control places every child itself (a tool bar), not only aligned ones.
  virtual bool PlacesChildren() const { return false; }
  bool DialogKey(char key) override;

 protected:
  virtual void CreateParams(TCreateParams& params);
  // After the handle exists.
  virtual void CreateWnd() {}
  // The size message: realigns and, outside loading, fires OnResize.
  virtual void WMSize();
  virtual void CMCtl3DChanged();
  const TCreateParams& Params() const { return params_; }
  void SizeChanged() override;

 private:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  void CreateHandle();

  std::vector<TControl*> controls_;
  bool handle_ = false;
  bool ctl3d_ = true;
  bool aligning_ = false;
  int border_ = 0;   // non-client border from the window styles
  TCreateParams params_;
};

// The Win32 mouse calls over the layer's controls.
void SetCapture(TControl* control);
void ReleaseCapture();
TControl* GetCapture();
// Position of the pointer in screen coordinates, as the last mouse event gave it.
TPoint GetCursorPos();
// Sets the cursor shown over the control the pointer is over now.
void SetCursor(TCursor cursor);

}  // namespace ui
