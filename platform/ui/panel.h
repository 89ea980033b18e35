// The panel: a container control with an outer and an inner bevel.
//
// Painting follows the class library's panel: the outer bevel (`BevelWidth` pixels), a border
// of `BorderWidth` in the panel's colour, the inner bevel, the rest filled with `Color` and the
// caption centred. A raised bevel is light at the top and left, a lowered one dark there.
#pragma once

#include "platform/ui/custom_control.h"

namespace ui {

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TCustomPanel : public TCustomControl {
 public:
  explicit TCustomPanel(TComponent* owner);

  TBevelCut BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TBevelCut cut);
  TBevelCut BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TBevelCut cut);
  int BevelWidth() const { return bevel_width_; }
  void SetBevelWidth(int width);
  int BorderWidth() const { return border_width_; }
  void SetBorderWidth(int width);
  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle style);
  bool FullRepaint = true;
  TAlignment Alignment = taCenter;

 protected:
  void Paint() override;
  void CreateParams(TCreateParams& params) override;
  void ApplyCaption() override { Invalidate(); }
  void ApplyColor() override { Invalidate(); }
  void ApplyFont() override { Invalidate(); }

 private:
  void Frame3D(TRect& rect, TColor topLeft, TColor bottomRight, int width);

  TBevelCut bevel_inner_ = bvNone;
  TBevelCut bevel_outer_ = bvRaised;
  int bevel_width_ = 1;
  int border_width_ = 0;
  TBorderStyle border_style_ = bsNone;
};

class TPanel : public TCustomPanel {
 public:
  using TCustomPanel::TCustomPanel;
};

}  // namespace ui
