// The splitter control: two panes separated by a bar that the user drags.
//
// `TAdvSplitter` keeps the bar's offset `Position` between the panes' minimum sizes (a pane
// with a frame adds four times its frame width), lays the panes out around the bar whenever it
// paints, shows the split cursor within `Thickness` pixels of the bar, and tracks a drag either
// with an inverted line drawn on its canvas (the panes move when the button is released) or,
// with `AutoUpdate`, by moving the bar at once. With `ProportionalResize` the bar keeps its
// proportion of the splitter's extent when the splitter is resized. A splitter sized to nothing
// keeps the proportion it had, so it comes back where it was. Each pane is a `TAdvPane`
// (a panel whose frame style sets its bevels); `TAdvPaneSetting` exposes a pane's colour,
// frame and minimum size as properties of the splitter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/panel.h"

enum TAdvFrameStyle { ftNone, ftRaised, ftLowered, ftCarved, ftBump };
enum TSplitterOrientation { soHorizontal, soVertical };
enum TSplitterStyle { ssCheckered, ssSolid };

class TAdvSplitter;

class TAdvPane : public ui::TCustomPanel {
 public:
  explicit TAdvPane(TAdvSplitter* splitter);
  // A pane freed while it serves a splitter leaves its place empty there.
  ~TAdvPane() override;

  TAdvFrameStyle FrameStyle() const { return frame_style_; }
  void SetFrameStyle(TAdvFrameStyle style);
  uint16_t MinSize = 10;
  bool Selected() const { return selected_; }
  // A pane read for `parent`: when that is a splitter, this pane takes the place of the
  // splitter's pane numbered by `Tag`; a `Tag` other than 1 or 2 raises rtl::Exception.
  void ReadState(ui::TWinControl* parent);

 protected:
  void Paint() override;

 private:
  friend class TAdvSplitter;
  TAdvFrameStyle frame_style_ = ftNone;
  bool selected_ = false;
  TAdvSplitter* host_ = nullptr;   // the splitter whose pane 1 or 2 this is
};

class TAdvPaneSetting {
 public:
  TAdvPaneSetting(TAdvSplitter* splitter, int32_t index) : splitter_(splitter), index_(index) {}

  ui::TColor GetColor() const;
  void SetColor(ui::TColor color);
  TAdvFrameStyle GetFrameStyle() const;
  void SetFrameStyle(TAdvFrameStyle style);
  uint16_t GetFrameWidth() const;
  void SetFrameWidth(uint16_t width);
  uint16_t GetMinSize() const;
  void SetMinSize(uint16_t size);

 private:
  TAdvPane* Pane() const;
  TAdvSplitter* splitter_;
  int32_t index_;   // 0 for pane 1, 1 for pane 2
};

class TAdvSplitter : public ui::TCustomControl {
 public:
  explicit TAdvSplitter(ui::TComponent* owner);
  ~TAdvSplitter() override;

  bool AllowResize = true;
  bool AutoUpdate() const { return auto_update_; }
  void SetAutoUpdate(bool value) { auto_update_ = value; }
  ui::TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(ui::TBorderStyle style);
  TSplitterOrientation Orientation() const { return orientation_; }
  void SetOrientation(TSplitterOrientation orientation);
  int32_t Position() const { return position_; }
  // Clamped when the window exists; stored as given while loading; dropped otherwise.
  void SetPosition(int32_t value);
  bool ProportionalResize = false;
  ui::TColor SplitterColor() const { return splitter_color_; }
  void SetSplitterColor(ui::TColor color);
  TSplitterStyle SplitterStyle = ssCheckered;
  int32_t Thickness() const { return thickness_; }
  void SetThickness(int32_t thickness);
  TAdvPaneSetting& Pane1Setting() { return *pane1_setting_; }
  TAdvPaneSetting& Pane2Setting() { return *pane2_setting_; }
  ui::TNotifyEvent OnPaneResize;

  // The panes; nullptr once a pane was freed. A missing pane counts as hidden, without frame or
  // minimum size, and the settings of a missing pane read defaults and change nothing.
  TAdvPane* Pane1() const { return pane1_; }
  TAdvPane* Pane2() const { return pane2_; }
  // Pane 1 (index 0) or pane 2 (index 1).
  TAdvPane* Pane(int index) const { return index == 0 ? pane1_ : index == 1 ? pane2_ : nullptr; }
  bool DragArmed() const { return drag_armed_; }
  ui::TPoint LastTrack() const { return {last_track_x_, last_track_y_}; }
  double Ratio() const { return ratio_; }
  // Hands pane 1, then pane 2, to a form writer.
  void GetChildren(const std::function<void(ui::TComponent*)>& proc) const;
  bool WMSetCursor(ui::TControl* target, int hitTest) override;

 protected:
  void CreateParams(ui::TCreateParams& params) override;
  void CreateWnd() override;
  void Paint() override;
  bool WMEraseBkgnd() override { return true; }
  void WMSize() override;
  void CMCtl3DChanged() override;
  void MouseDown(ui::TMouseButton button, ui::TShiftState shift, int x, int y) override;
  void MouseMove(ui::TShiftState shift, int x, int y) override;
  void MouseUp(ui::TMouseButton button, ui::TShiftState shift, int x, int y) override;

 private:
  friend class TAdvPane;
  friend class TAdvPaneSetting;
  void ClampPosition(int32_t value);
  void ArrangePanes();
  void TrackSplitter(int32_t x, int32_t y);
  void DrawTrackLine(int32_t x, int32_t y, int32_t width, int32_t height);
  void InvalidateBar();
  void ActivatePane(int index);
  void DoPaneResize();
  void DoResize();
  int32_t Extent() const;
  bool BothVisible() const;
  TAdvPane* MakePane(int32_t tag);
  void TakePane(TAdvPane* pane);
  void ForgetPane(const TAdvPane* pane);

  bool auto_update_ = false;
  ui::TBorderStyle border_style_ = ui::bsNone;
  bool drag_armed_ = false;
  ui::HBRUSH checker_brush_ = nullptr;
  TSplitterOrientation orientation_ = soVertical;
  int32_t position_ = 50;
  TAdvPane* pane1_ = nullptr;
  TAdvPane* pane2_ = nullptr;
  int32_t last_track_x_ = -1;
  int32_t last_track_y_ = -1;
  double ratio_ = 0.5;
  std::unique_ptr<TAdvPaneSetting> pane1_setting_;
  std::unique_ptr<TAdvPaneSetting> pane2_setting_;
  ui::TColor splitter_color_ = ui::clBtnFace;
  int32_t thickness_ = 2;
};
