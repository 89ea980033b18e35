/*
 * Paints a bevel as one-pixel strips in two colours, chosen by the style and laid out by the
 * shape. The setters only store the value and invalidate; the erase step then fills the area with
 * the parent's colour before Paint adds the strips, so the bevel blends into its parent. Mouse
 * events pass through to whatever lies beneath.
 */
#include "platform/ui/bevel.h"

namespace ui {

TBevel::TBevel(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 50, 50);
  Widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBevel::SetShape(TBevelShape shape) {
  shape_ = shape;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle style) {
  style_ = style;
  Invalidate();
}

bool TBevel::WMEraseBkgnd() {
  Canvas().Brush.Color = Parent() ? Parent()->Color() : Color();
  Canvas().Brush.Style = bsSolid;
  Canvas().FillRect(ClientRect());
  return true;
}

void TBevel::Paint() {
  // Raised swaps the pair, so `dark` then holds the highlight colour.
  const TColor dark = style_ == bsLowered ? clBtnShadow : clBtnHighlight;
  const TColor light = style_ == bsLowered ? clBtnHighlight : clBtnShadow;
  const int w = ClientWidth(), h = ClientHeight();
  auto fill = [&](TColor c, TRect r) {
    Canvas().Brush.Color = c;
    Canvas().FillRect(r);
  };
  switch (shape_) {
    case bsBox:
      fill(dark, {0, 0, w, 1});
      fill(dark, {0, 0, 1, h});
      fill(light, {0, h - 1, w, h});
      fill(light, {w - 1, 0, w, h});
      break;
    // Two outlines one pixel apart make a groove: at 50 by 50 the dark one has its sides in
    // columns 0 and 48, the light one in 1 and 49.
    case bsFrame:
      fill(dark, {0, 0, w - 1, 1});
      fill(dark, {0, 0, 1, h - 1});
      fill(dark, {w - 2, 0, w - 1, h - 1});
      fill(dark, {0, h - 2, w - 1, h - 1});
      fill(light, {1, 1, w - 2, 2});
      fill(light, {1, 1, 2, h - 2});
      fill(light, {w - 1, 0, w, h});
      fill(light, {0, h - 1, w, h});
      break;
    case bsTopLine: fill(dark, {0, 0, w, 1}); fill(light, {0, 1, w, 2}); break;
    case bsBottomLine: fill(dark, {0, h - 2, w, h - 1}); fill(light, {0, h - 1, w, h}); break;
    case bsLeftLine: fill(dark, {0, 0, 1, h}); fill(light, {1, 0, 2, h}); break;
    case bsRightLine: fill(dark, {w - 2, 0, w - 1, h}); fill(light, {w - 1, 0, w, h}); break;
    case bsSpacer: break;
  }
}

}  // namespace ui
