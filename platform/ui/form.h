// The form: a top-level window of the program.
//
// `Show` allocates the window handles of the form and its controls, fires `OnShow` and shows
// the window (maximised, centred, stay-on-top and border as set); `Hide` hides it and fires
// `OnHide`. `Close` asks `OnClose` for the close action: caNone refuses, caHide (the default)
// hides, and closing the main form ends the message loop. The window manager's close button
// goes through `Close`. `OnPaint` runs after every paint of the window, outside Qt's paint
// event, so that it may hide the window or show another. Enter and Esc pressed anywhere in the
// form click its default and cancel button.
#pragma once

#include <functional>

#include "platform/ui/control.h"

namespace ui {

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter };
enum TFormStyle { fsNormal, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
using TBorderIcons = uint8_t;
inline constexpr TBorderIcons biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8;

using TCloseEvent = std::function<void(TComponent* sender, TCloseAction& action)>;

class FormWidget;

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  void SetClientSize(int width, int height) { SetBounds(Left(), Top(), width, height); }
  void SetClientWidth(int width) { SetWidth(width); }
  void SetClientHeight(int height) { SetHeight(height); }

  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle style);
  TBorderIcons BorderIcons() const { return border_icons_; }
  void SetBorderIcons(TBorderIcons icons);
  TPosition Position = poDesigned;
  TFormStyle FormStyle() const { return form_style_; }
  void SetFormStyle(TFormStyle style);
  TWindowState WindowState() const { return window_state_; }
  void SetWindowState(TWindowState state);

  void SetVisible(bool visible) override;
  // Shows the form and brings it to the front.
  void Show();
  void Hide() { SetVisible(false); }
  void Close();
  // Fires OnCreate; the application calls it once the form is built.
  void DoCreate();

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnPaint;
  TCloseEvent OnClose;

 protected:
  void PlaceWidget() override;
  void ApplyCaption() override;

 private:
  friend class FormWidget;
  void ApplyWindowFlags();
  void WidgetResized(int width, int height);
  void WidgetPainted();

  TFormBorderStyle border_style_ = bsSizeable;
  TBorderIcons border_icons_ = biSystemMenu | biMinimize | biMaximize;
  TFormStyle form_style_ = fsNormal;
  TWindowState window_state_ = wsNormal;
  bool syncing_ = false;
  bool paint_pending_ = false;
  bool placed_ = false;
};

}  // namespace ui
