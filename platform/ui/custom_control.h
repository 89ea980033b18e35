// A window control that paints itself through its canvas.
//
// `TCustomControl` keeps the area that was invalidated; `Update` (and the widget's paint) runs
// `Paint` once for it, with the canvas clipped to it, after erasing it in `Color` unless
// `WMEraseBkgnd` says the control erases nothing. Without CS_HREDRAW and CS_VREDRAW in its
// window class style a resize invalidates only the newly uncovered strips. The border of the
// window styles (WS_BORDER one pixel, WS_EX_CLIENTEDGE a two-pixel sunken edge) lies outside
// the client area.
#pragma once

#include <memory>

#include "platform/ui/canvas.h"
#include "platform/ui/control.h"

namespace ui {

class CanvasWidget;

class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* owner);
  ~TCustomControl() override;

  TCanvas& Canvas() { return canvas_; }
  void Update() override;
  // Invalidates `rect` of the client area; `erase` as InvalidateRect's.
  void InvalidateRect(const TRect& rect, bool erase);
  // The area still to paint (for tests: empty after `Update`).
  const QRegion& InvalidRegion() const { return invalid_; }

 protected:
  virtual void Paint() {}
  // True: the background is not erased before `Paint`.
  virtual bool WMEraseBkgnd() { return false; }
  void InvalidateArea(const TRect& rect) override;
  void SizeChanged() override;

 private:
  friend class CanvasWidget;
  void PaintWidget(QWidget* widget);
  void PaintOverlay(QWidget* overlay);
  void SyncOverlay();

  TCanvas canvas_;
  QRegion invalid_;
  QRegion erase_;
  QWidget* overlay_ = nullptr;   // child widget showing the inverted areas above the children
  bool painting_ = false;
};

}  // namespace ui
