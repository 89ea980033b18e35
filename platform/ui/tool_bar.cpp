/*
 * Lays visible children out in one row and paints two-pixel edge lines. The edge flags feed the
 * bar's height, the children's offsets and the painting, so all three must agree on that
 * thickness.
 */
#include "platform/ui/tool_bar.h"

#include "platform/ui/speed_button.h"

namespace ui {

TToolBar::TToolBar(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 150, 29);
  SetAlign(alTop);
}

void TToolBar::SetButtonHeight(int height) {
  button_height_ = height;
  // The 4 is two pixels above and two below the buttons: height 22 with only the top edge gives 22
  // + 2 + 0 + 4 = 28.
  SetHeight(height + ((edges_ & ebTop) ? 2 : 0) + ((edges_ & ebBottom) ? 2 : 0) + 4);
  Realign();
}

void TToolBar::SetEdgeBorders(TEdgeBorders edges) {
  edges_ = edges;
  // Runs after `edges_` is set, because the height and child offsets are computed from it.
  SetButtonHeight(button_height_);
  Invalidate();
}

void TToolBar::Realign() {
  // Stops recursion should moving a child lead back here.
  if (arranging_) return;
  arranging_ = true;
  int x = (edges_ & ebLeft) ? 2 : 0;
  const int y = ((edges_ & ebTop) ? 2 : 0) + 2;
  for (TControl* c : Controls()) {
    // Hidden controls don't advance `x`, so they leave no gap.
    if (!c->Visible()) continue;
    const int h = dynamic_cast<TSpeedButton*>(c) ? button_height_ : c->Height();
    c->SetBounds(x, y, c->Width(), h);
    x += c->Width();
  }
  arranging_ = false;
}

void TToolBar::Paint() {
  Canvas().Brush.Color = Color();
  Canvas().Brush.Style = bsSolid;
  Canvas().FillRect(ClientRect());
  const int w = ClientWidth(), h = ClientHeight();
  auto edge = [&](TRect dark, TRect light) {
    Canvas().Brush.Color = clBtnShadow;
    Canvas().FillRect(dark);
    Canvas().Brush.Color = clBtnHighlight;
    Canvas().FillRect(light);
  };
  if (edges_ & ebTop) edge({0, 0, w, 1}, {0, 1, w, 2});
  if (edges_ & ebBottom) edge({0, h - 2, w, h - 1}, {0, h - 1, w, h});
  if (edges_ & ebLeft) edge({0, 0, 1, h}, {1, 0, 2, h});
  if (edges_ & ebRight) edge({w - 2, 0, w - 1, h}, {w - 1, 0, w, h});
}

}  // namespace ui
