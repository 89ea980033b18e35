// The push button.
//
// A click (mouse, space key) fires `OnClick`. Enter clicks the button that has the focus, or,
// while no button has it, the visible enabled button with `Default`; Esc clicks the one with
// `Cancel`.
#pragma once

#include "platform/ui/control.h"

class QPushButton;

namespace ui {

using TModalResult = int;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                              mrNo = 7, mrAll = 8;

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* owner);

  bool Default = false;
  bool Cancel = false;
  TModalResult ModalResult = mrNone;
  bool DialogKey(char key) override;

 protected:
  QPushButton* Button() const;
  void ApplyCaption() override;
  bool ClicksOnRelease() const override { return false; }

 private:
  bool EnterIsMine() const;
};

}  // namespace ui
