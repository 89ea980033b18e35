/*
 * Runs a control whose two panes are separated by a draggable bar. Everything turns on position_:
 * ClampPosition keeps it within the panes' limits, and ArrangePanes turns it into the panes'
 * bounds and refreshes ratio_, from which a proportional resize starts. ArrangePanes does nothing
 * while loading or without a window, so it is called again once the window is created and on each
 * paint. A drag is armed by WMSetCursor and then runs through MouseDown, MouseMove and MouseUp,
 * which share TrackSplitter. A pane points back at the splitter it serves, so that its destructor
 * can empty the slot there.
 */
#include "client/AdvSplitter.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/exceptions.h"

using namespace ui;

namespace {

struct Bevels {
  TBevelCut inner, outer;
};

Bevels BevelsOf(TAdvFrameStyle style) {
  switch (style) {
    case ftRaised: return {bvRaised, bvRaised};
    case ftLowered: return {bvLowered, bvLowered};
    case ftCarved: return {bvRaised, bvLowered};
    case ftBump: return {bvLowered, bvRaised};
    case ftNone: break;
  }
  return {bvNone, bvNone};
}

// Subsystem arithmetic wraps: sums are taken in 64 bits and cut to 32.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// A freed pane counts as hidden, so callers need no null test of their own.
bool IsShown(const TAdvPane* pane) { return pane && pane->Visible(); }

// What a pane keeps free along the split beyond its minimum size: four times its frame width.
int64_t FrameReserve(const TAdvPane* pane) {
  return pane && pane->FrameStyle() != ftNone ? 4 * int64_t(pane->BevelWidth()) : 0;
}

int64_t MinSizeOf(const TAdvPane* pane) { return pane ? pane->MinSize : 0; }

}  // namespace

// ---- TAdvPane ----

TAdvPane::TAdvPane(TAdvSplitter* splitter) : TCustomPanel(splitter) {
  SetColor(clBtnFace);
  MinSize = 10;
  SetBorderStyle(bsNone);
  // frame_style_ starts as ftNone, so this call passes the equality test and really sets the
  // bevels.
  SetFrameStyle(ftLowered);
  FullRepaint = true;
}

TAdvPane::~TAdvPane() {
  // host_ is null for a pane never placed or already displaced by TakePane; otherwise the splitter
  // must drop its pointer now.
  if (host_) host_->ForgetPane(this);
}

void TAdvPane::SetFrameStyle(TAdvFrameStyle style) {
  if (style == frame_style_) return;
  frame_style_ = style;
  const Bevels b = BevelsOf(style);
  SetBevelInner(b.inner);
  SetBevelOuter(b.outer);
}

void TAdvPane::Paint() {
  TCustomPanel::Paint();
  if (!Designing() || !selected_) return;
  const TPenStyle old = Canvas().Pen.Style;
  Canvas().Pen.Style = psDot;
  Canvas().Pen.Color = clBtnShadow;
  // Right and Bottom are exclusive, hence the -1 below: with a client width of 50 and BevelWidth
  // 1, d is 2, r.Right is 48 and the line runs from x = 2 to x = 47.
  const int32_t d = BevelWidth() + 1;
  const TRect r{d, d, ClientWidth() - d, ClientHeight() - d};
  Canvas().Polyline({{r.Left, r.Top}, {r.Right - 1, r.Top}, {r.Right - 1, r.Bottom - 1}, {r.Left, r.Bottom - 1},
                     {r.Left, r.Top}});
  Canvas().Pen.Style = old;
}

void TAdvPane::ReadState(TWinControl* parent) {
  auto* splitter = dynamic_cast<TAdvSplitter*>(parent);
  if (!splitter) return;
  // Checked before TakePane, which treats a Tag other than 1 as pane 2.
  if (Tag != 1 && Tag != 2) throw rtl::Exception(W("Панель разделителя должна иметь номер 1 или 2"));
  splitter->TakePane(this);
}

// ---- TAdvPaneSetting ----

TAdvPane* TAdvPaneSetting::Pane() const { return splitter_->Pane(index_); }

// The pane is looked up by index on each call, never cached, so a setting keeps working after
// TakePane replaces its pane.
TColor TAdvPaneSetting::GetColor() const { return Pane() ? Pane()->Color() : clBtnFace; }
void TAdvPaneSetting::SetColor(TColor color) {
  if (Pane()) Pane()->SetColor(color);
}
TAdvFrameStyle TAdvPaneSetting::GetFrameStyle() const { return Pane() ? Pane()->FrameStyle() : ftNone; }
uint16_t TAdvPaneSetting::GetFrameWidth() const { return Pane() ? static_cast<uint16_t>(Pane()->BevelWidth()) : 0; }
uint16_t TAdvPaneSetting::GetMinSize() const { return Pane() ? Pane()->MinSize : 0; }

void TAdvPaneSetting::SetFrameStyle(TAdvFrameStyle style) {
  if (!Pane()) return;
  Pane()->SetFrameStyle(style);
  // The frame changes the limits. The clamp is called on its own because ArrangePanes returns
  // early while loading or without a window.
  splitter_->ClampPosition(splitter_->Position());
  splitter_->ArrangePanes();
}

void TAdvPaneSetting::SetFrameWidth(uint16_t width) {
  if (!Pane()) return;
  Pane()->SetBevelWidth(width);
  splitter_->ClampPosition(splitter_->Position());
  splitter_->ArrangePanes();
}

void TAdvPaneSetting::SetMinSize(uint16_t size) {
  if (!Pane()) return;
  Pane()->MinSize = size;
  splitter_->ClampPosition(splitter_->Position());
  splitter_->ArrangePanes();
}

// ---- TAdvSplitter ----

TAdvSplitter::TAdvSplitter(TComponent* owner) : TCustomControl(owner) {
  SetCtl3D(true);
  SetBounds(Left(), Top(), 100, 100);
  // Panes are built here; there is no class registry to enter them in.
  pane1_ = MakePane(1);
  pane1_setting_ = std::make_unique<TAdvPaneSetting>(this, 0);
  pane2_ = MakePane(2);
  pane2_setting_ = std::make_unique<TAdvPaneSetting>(this, 1);
  SetColor(clWindow);
  // The checker: rows alternate 0x5555 and 0xAAAA, so pixels alternate and shift by one each row.
  const uint16_t rows[8] = {0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA};
  HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, rows);
  checker_brush_ = CreatePatternBrush(bitmap);
  DeleteObject(bitmap);
  ActivatePane(0);
}

TAdvSplitter::~TAdvSplitter() {
  // Freed while the slots still exist, because the pane's destructor calls ForgetPane on this
  // object.
  delete pane1_;   // each pane empties its place as it goes
  delete pane2_;
  DeleteObject(checker_brush_);
}

TAdvPane* TAdvSplitter::MakePane(int32_t tag) {
  auto* pane = new TAdvPane(this);
  pane->Tag = tag;
  pane->SetColor(clBtnFace);
  pane->SetFrameStyle(ftLowered);
  pane->SetParent(this);
  pane->OnResize = [this](TComponent*) { DoPaneResize(); };
  pane->host_ = this;
  return pane;
}

void TAdvSplitter::TakePane(TAdvPane* pane) {
  // A reference, so it sees what ForgetPane does below. Pane 1 renumbered to 2 first empties
  // pane1_, then replaces and frees the old pane 2.
  TAdvPane*& slot = pane->Tag == 1 ? pane1_ : pane2_;
  if (slot == pane) return;
  // A pane that served elsewhere (or in the other place here) leaves that place empty.
  if (pane->host_) pane->host_->ForgetPane(pane);
  TAdvPane* old = slot;
  const bool wasSelected = old && old->selected_;
  slot = pane;
  pane->host_ = this;
  if (old) {
    old->host_ = nullptr;
    delete old;
  }
  if (pane->Parent() != this) pane->SetParent(this);
  // The newcomer inherits the selection, which would otherwise vanish with the freed pane.
  if (wasSelected) pane->selected_ = true;
}

void TAdvSplitter::ForgetPane(const TAdvPane* pane) {
  if (pane1_ == pane) pane1_ = nullptr;
  if (pane2_ == pane) pane2_ = nullptr;
}

void TAdvSplitter::GetChildren(const std::function<void(TComponent*)>& proc) const {
  if (pane1_) proc(pane1_);
  if (pane2_) proc(pane2_);
}

// soHorizontal means a horizontal bar, so the position then runs down the height.
int32_t TAdvSplitter::Extent() const { return orientation_ == soHorizontal ? ClientHeight() : ClientWidth(); }

bool TAdvSplitter::BothVisible() const { return IsShown(pane1_) && IsShown(pane2_); }

void TAdvSplitter::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  if (border_style_ == bsSingle) params.Style |= WS_BORDER;
  // New-style controls: a 3D single border is the sunken client edge.
  if (Ctl3D() && border_style_ == bsSingle) {
    params.Style &= ~WS_BORDER;
    params.ExStyle |= WS_EX_CLIENTEDGE;
  }
  params.WindowClassStyle &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TAdvSplitter::CreateWnd() {
  TCustomControl::CreateWnd();
  // Layout asked for before the window existed was skipped, so it is made up here.
  ArrangePanes();
}

void TAdvSplitter::CMCtl3DChanged() {
  if (Loading()) return;
  // The edge is chosen in CreateParams, so only a new window shows the change.
  if (border_style_ == bsSingle) RecreateWnd();
  TCustomControl::CMCtl3DChanged();
  ArrangePanes();
}

// With creation values on an extent of 100, low is 10 + 4 = 14 and high is 100 - 2 - 10 - 4 = 84.
// A frameless or missing pane 2 still reserves one pixel. High is applied last and wins when the
// limits cross: on an extent of 20, low is 14 and high is 4, so the result is 4.
void TAdvSplitter::ClampPosition(int32_t value) {
  const int64_t low = MinSizeOf(pane1_) + FrameReserve(pane1_);
  const int64_t reserve = pane2_ && pane2_->FrameStyle() != ftNone ? FrameReserve(pane2_) : 1;
  const int64_t high = int64_t(Extent()) - thickness_ - MinSizeOf(pane2_) - reserve;
  int64_t p = value;
  if (p < Wrap(low)) p = Wrap(low);
  if (p > Wrap(high)) p = Wrap(high);
  position_ = Wrap(p);
}

void TAdvSplitter::ArrangePanes() {
  if (Loading() || !HandleAllocated()) return;
  // The extent may have changed since the last clamp. For width 200, position 60 and thickness 2,
  // pane 1 spans 0 to 60 and pane 2 starts at 62 with width 138.
  ClampPosition(position_);
  const int32_t w = ClientWidth(), h = ClientHeight(), p = position_, t = thickness_;
  if (BothVisible()) {
    if (orientation_ == soHorizontal) {
      pane1_->SetBounds(0, 0, w, p);
      pane2_->SetBounds(0, Wrap(int64_t(p) + t), w, Wrap(int64_t(h) - p - t));
    } else {
      pane1_->SetBounds(0, 0, p, h);
      pane2_->SetBounds(Wrap(int64_t(p) + t), 0, Wrap(int64_t(w) - p - t), h);
    }
  } else if (IsShown(pane1_)) {
    pane1_->SetBounds(0, 0, w, h);
  } else if (IsShown(pane2_)) {
    pane2_->SetBounds(0, 0, w, h);
  }
  if (pane1_) pane1_->Invalidate();
  if (pane2_) pane2_->Invalidate();
  DoPaneResize();
  // A splitter sized to nothing has no proportion: it keeps the one it had.
  const int32_t extent = orientation_ == soHorizontal ? h : w;
  if (extent > 0) ratio_ = double(p) / double(extent);
}

void TAdvSplitter::SetBorderStyle(TBorderStyle style) {
  if (style == border_style_) return;
  border_style_ = style;
  RecreateWnd();
}

void TAdvSplitter::SetOrientation(TSplitterOrientation orientation) {
  if (orientation == orientation_) return;
  orientation_ = orientation;
  if (!Loading() && HandleAllocated()) ArrangePanes();
}

void TAdvSplitter::SetThickness(int32_t thickness) {
  if (thickness == thickness_) return;
  thickness_ = thickness;
  if (!Loading() && HandleAllocated()) ArrangePanes();
}

// While loading, the value is not clamped and the ratio comes from the outer size. Later only the
// number changes here; the repaint asked for moves the panes and updates ratio_.
void TAdvSplitter::SetPosition(int32_t value) {
  if (Loading()) {
    position_ = value;
    const int32_t extent = orientation_ == soHorizontal ? Height() : Width();
    if (extent != 0) ratio_ = double(value) / double(extent);
  } else if (HandleAllocated()) {
    ClampPosition(value);
    Invalidate();
  }
}

void TAdvSplitter::SetSplitterColor(TColor color) {
  if (color == splitter_color_) return;
  splitter_color_ = color;
  Refresh();
}

bool TAdvSplitter::WMSetCursor(TControl* target, int hitTest) {
  TCursor cursor = crDefault;
  if (hitTest == HTCLIENT && BothVisible()) {
    // The mouse may be over a pane, so its screen position is converted to this control's
    // coordinates. With position 80 and thickness 2, 78 to 82 arm the drag; MouseDown starts
    // nothing unless the last cursor query did so.
    const TPoint p = ScreenToClient(GetCursorPos());
    const int64_t along = orientation_ == soHorizontal ? p.Y : p.X;
    if (std::llabs(int64_t(position_) - along) <= thickness_) cursor = orientation_ == soHorizontal ? crVSplit : crHSplit;
  }
  drag_armed_ = cursor != crDefault && (AllowResize || Designing());
  if (drag_armed_) {
    ui::SetCursor(cursor);
    return true;
  }
  return TCustomControl::WMSetCursor(target, hitTest);
}

void TAdvSplitter::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (drag_armed_ && button == mbLeft) {
    ui::SetCapture(this);
    TrackSplitter(x, y);
  }
}

void TAdvSplitter::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  const int64_t along = orientation_ == soHorizontal ? y : x;
  const int64_t extent = orientation_ == soHorizontal ? ClientHeight() : ClientWidth();
  // Tests the minimum sizes only and leaves the frames to ClampPosition. On an extent of 200, 185
  // passes the limit of 190 and is clamped to 184, while 500 is ignored.
  if (along < MinSizeOf(pane1_) || along > extent - MinSizeOf(pane2_) || along == position_) return;
  if (GetCapture() == this && drag_armed_) {
    TrackSplitter(x, y);
    if (auto_update_) Refresh();
  }
}

void TAdvSplitter::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (drag_armed_) {
    ui::ReleaseCapture();
    // Disarmed before the call, so TrackSplitter(-1, -1) erases the last line without drawing
    // another. Refresh then paints, which lays the panes out at the new position.
    drag_armed_ = false;
    TrackSplitter(-1, -1);
    Refresh();
  }
  TCustomControl::MouseUp(button, shift, x, y);
}

void TAdvSplitter::TrackSplitter(int32_t x, int32_t y) {
  if (!BothVisible()) return;
  // Both the old and the new place of the bar are marked for repaint. The last track stays at -1,
  // so the release finds no line to erase.
  if (auto_update_ && x >= 0 && y >= 0) {
    InvalidateBar();
    ClampPosition(orientation_ == soHorizontal ? y : x);
    InvalidateBar();
    return;
  }
  // Drawing inverts pixels, so drawing the same rectangle again erases it. Both coordinates at -1
  // mean that no line is on screen.
  if (last_track_x_ >= 0 || last_track_y_ >= 0) {
    if (orientation_ == soHorizontal) DrawTrackLine(0, last_track_y_, ClientWidth(), thickness_);
    else DrawTrackLine(last_track_x_, 0, thickness_, ClientHeight());
  }
  last_track_x_ = x;
  last_track_y_ = y;
  if (drag_armed_) {
    ClampPosition(orientation_ == soHorizontal ? y : x);
    if (orientation_ == soHorizontal) {
      // Keeps the clamped coordinate, not the mouse's, so that the erase hits the very pixels
      // drawn.
      last_track_y_ = position_;
      DrawTrackLine(0, position_, ClientWidth(), thickness_);
    } else {
      last_track_x_ = position_;
      DrawTrackLine(position_, 0, thickness_, ClientHeight());
    }
  }
}

void TAdvSplitter::DrawTrackLine(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (SplitterStyle == ssSolid || splitter_color_ == 0) {
    Canvas().PatBlt(x, y, width, height, DSTINVERT);
  } else {
    Canvas().SelectObject(checker_brush_);
    Canvas().PatBlt(x, y, width, height, PATINVERT);
  }
}

// Leaves two pixels to spare on each side: position 60 and thickness 2 give 58 to 64.
void TAdvSplitter::InvalidateBar() {
  const int64_t p = position_, t = thickness_;
  if (orientation_ == soHorizontal)
    InvalidateRect({0, Wrap(p - 2), ClientWidth(), Wrap(p + t + 2)}, true);
  else
    InvalidateRect({Wrap(p - 2), 0, Wrap(p + t + 2), ClientHeight()}, true);
}

// Selecting one pane clears the other. An index other than 0 or 1 finds no pane and changes
// nothing.
void TAdvSplitter::ActivatePane(int index) {
  TAdvPane* pane = Pane(index);
  if (!pane || pane->selected_) return;
  pane->selected_ = true;
  pane->Invalidate();
  pane->SetZOrder(false);
  if (TAdvPane* other = Pane(1 - index)) {
    other->selected_ = false;
    other->Invalidate();
  }
}

void TAdvSplitter::DoPaneResize() {
  if (OnPaneResize) OnPaneResize(this);
}

void TAdvSplitter::DoResize() {
  if (OnResize) OnResize(this);
}

void TAdvSplitter::Paint() {
  TCustomControl::Paint();
  // Turns a position stored by SetPosition or a drag into bounds; it may clamp position_, so it
  // must come before the bar's rectangle is computed.
  ArrangePanes();
  const int64_t p = position_, t = thickness_;
  const TRect bar = orientation_ == soHorizontal ? TRect{0, position_, ClientWidth(), Wrap(p + t)}
                                                 : TRect{position_, 0, Wrap(p + t), ClientHeight()};
  auto fill = [&](TColor color, const TRect& r) {
    Canvas().Pen.Color = color;
    Canvas().Pen.Style = psSolid;
    Canvas().Brush.Color = color;
    Canvas().Brush.Style = bsSolid;
    Canvas().Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  };
  if (!Ctl3D()) fill(splitter_color_, bar);
  const bool v1 = IsShown(pane1_), v2 = IsShown(pane2_);
  // A lone visible pane covers the client area itself. With none visible the whole area is filled
  // here, since WMEraseBkgnd draws nothing.
  if (v1 && v2) fill(splitter_color_, bar);
  else if (!v1 && !v2) fill(Color(), ClientRect());
}

void TAdvSplitter::WMSize() {
  if (ProportionalResize) {
    // Banker's rounding of the current rounding mode; the range is cut to 32 bits without overflow.
    double wanted = std::nearbyint(double(Extent()) * ratio_);
    // The negated test also catches NaN, which fails every ordered comparison.
    if (!(wanted >= double(std::numeric_limits<int32_t>::min()))) wanted = std::numeric_limits<int32_t>::min();
    if (wanted > double(std::numeric_limits<int32_t>::max())) wanted = std::numeric_limits<int32_t>::max();
    SetPosition(static_cast<int32_t>(wanted));
  }
  // Must follow SetPosition, because it overwrites ratio_ with the share of the rounded position.
  ArrangePanes();
  Realign();
  if (!Loading()) DoResize();
}
