/*
 * Paints a bevelled container from the outside inwards. Paint passes one rectangle through up to
 * three Frame3D calls, then fills what is left and draws the caption over it. Bevel and border
 * width changes ask for a repaint, while a border style change goes through RecreateWnd because
 * CreateParams turns it into window style bits.
 */
#include "platform/ui/panel.h"

#include <QFontMetrics>

#include "platform/ui/qt_text.h"

namespace ui {

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 185, 41);
}

void TCustomPanel::SetBevelInner(TBevelCut cut) {
  bevel_inner_ = cut;
  Invalidate();
}

void TCustomPanel::SetBevelOuter(TBevelCut cut) {
  bevel_outer_ = cut;
  Invalidate();
}

void TCustomPanel::SetBevelWidth(int width) {
  bevel_width_ = width;
  Realign();
  Invalidate();
}

void TCustomPanel::SetBorderWidth(int width) {
  border_width_ = width;
  Invalidate();
}

void TCustomPanel::SetBorderStyle(TBorderStyle style) {
  if (style == border_style_) return;
  border_style_ = style;
  RecreateWnd();
}

void TCustomPanel::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  if (border_style_ == bsSingle) {
    if (Ctl3D()) params.ExStyle |= WS_EX_CLIENTEDGE;
    else params.Style |= WS_BORDER;
  }
}

// Draws one-pixel rings and shrinks `r` after each, so the next frame starts inside this one:
// width 1 turns {0, 0, 185, 41} into {1, 1, 184, 40}. The bottom and right strips own the
// top-right and bottom-left corner pixels. Drawing stops early once either side is down to one
// pixel, and a width of 0 leaves `r` alone.
void TCustomPanel::Frame3D(TRect& r, TColor topLeft, TColor bottomRight, int width) {
  for (int i = 0; i < width && r.Right - r.Left > 1 && r.Bottom - r.Top > 1; ++i) {
    Canvas().Pen.Style = psSolid;
    Canvas().Brush.Style = bsSolid;
    Canvas().Brush.Color = topLeft;
    Canvas().FillRect({r.Left, r.Top, r.Right - 1, r.Top + 1});
    Canvas().FillRect({r.Left, r.Top, r.Left + 1, r.Bottom - 1});
    Canvas().Brush.Color = bottomRight;
    Canvas().FillRect({r.Right - 1, r.Top, r.Right, r.Bottom});
    Canvas().FillRect({r.Left, r.Bottom - 1, r.Right, r.Bottom});
    r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  }
}

void TCustomPanel::Paint() {
  TRect r = ClientRect();
  auto colors = [](TBevelCut cut, TColor& tl, TColor& br) {
    tl = cut == bvLowered ? clBtnShadow : clBtnHighlight;
    br = cut == bvLowered ? clBtnHighlight : clBtnShadow;
  };
  TColor tl, br;
  if (bevel_outer_ != bvNone) {
    colors(bevel_outer_, tl, br);
    Frame3D(r, tl, br, bevel_width_);
  }
  Frame3D(r, Color(), Color(), border_width_);
  if (bevel_inner_ != bvNone) {
    colors(bevel_inner_, tl, br);
    Frame3D(r, tl, br, bevel_width_);
  }
  Canvas().Brush.Style = bsSolid;
  Canvas().Brush.Color = Color();
  Canvas().FillRect(r);
  if (!Caption().empty()) {
    Canvas().Font = Font();
    const QFontMetrics metrics(ToQFont(Font()));
    const int w = metrics.horizontalAdvance(ToQt(Caption()));
    // Side alignment keeps 2 pixels from the inner edge of the frames, but centring uses the whole
    // client width: at 185 wide, a 45-pixel caption starts at 70.
    const int x = Alignment == taLeftJustify ? r.Left + 2 : Alignment == taRightJustify ? r.Right - w - 2
                                                                                       : (ClientWidth() - w) / 2;
    Canvas().TextOut(x, (ClientHeight() - metrics.height()) / 2, Caption());
  }
}

}  // namespace ui
