// The tool bar: a strip along the top of a form that places its controls left to right.
//
// Controls are placed in the order they were put on the bar; speed buttons take the bar's
// `ButtonHeight`, other controls keep their own size. `EdgeBorders` draws edge lines.
#pragma once

#include "platform/ui/custom_control.h"

namespace ui {

using TEdgeBorders = uint8_t;
inline constexpr TEdgeBorders ebLeft = 1, ebTop = 2, ebRight = 4, ebBottom = 8;

class TToolBar : public TCustomControl {
 public:
  explicit TToolBar(TComponent* owner);

  int ButtonHeight() const { return button_height_; }
  void SetButtonHeight(int height);
  TEdgeBorders EdgeBorders() const { return edges_; }
  void SetEdgeBorders(TEdgeBorders edges);
  void Realign() override;
  bool PlacesChildren() const override { return true; }

 protected:
  void Paint() override;

 private:
  int button_height_ = 22;
  TEdgeBorders edges_ = ebTop;
  bool arranging_ = false;
};

}  // namespace ui
