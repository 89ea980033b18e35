// The label: a caption drawn in the label's font, by default on its parent's background.
//
// With `AutoSize` (the default) the label takes the size of its text. Setting a colour gives
// the label its own background; `Transparent` drops it again.
#pragma once

#include "platform/ui/control.h"

class QLabel;

namespace ui {

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* owner);

  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool autoSize);
  void SetAlignment(TAlignment alignment);
  void SetTransparent(bool transparent);
  void SetWordWrap(bool wrap);

 protected:
  void ApplyCaption() override;
  void ApplyColor() override;
  void ApplyFont() override;

 private:
  QLabel* Label() const;
  void FitText();

  bool auto_size_ = true;
  bool transparent_ = true;
};

}  // namespace ui
