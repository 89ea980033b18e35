// The speed button: a tool button, usually flat, with a glyph and a hint.
#pragma once

#include "platform/ui/control.h"

class QImage;
class QPixmap;
class QToolButton;

namespace ui {

class TSpeedButton : public TControl {
 public:
  explicit TSpeedButton(TComponent* owner);

  void SetFlat(bool flat);
  // Loads the glyph from a picture file; false when it cannot be read.
  bool LoadGlyph(const std::string& path);
  // Takes the glyph from a picture the program drew.
  void SetGlyph(const QImage& picture);

 protected:
  void ApplyCaption() override;
  bool ClicksOnRelease() const override { return false; }

 private:
  QToolButton* Button() const;
  void ShowGlyph(const QPixmap& picture);
};

}  // namespace ui
