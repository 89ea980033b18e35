// The image: a picture shown in the control, at its top left, centred or stretched.
#pragma once

#include <QImage>

#include "platform/ui/control.h"

class QLabel;

namespace ui {

class TImage : public TControl {
 public:
  explicit TImage(TComponent* owner);

  // Loads the picture from a file; false (and the old picture kept) when it cannot be read.
  bool LoadFromFile(const std::string& path);
  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return picture_; }
  void SetStretch(bool stretch);
  void SetCenter(bool center);

 private:
  QLabel* Label() const;
  void ShowPicture();

  QImage picture_;
  bool stretch_ = false;
  bool center_ = false;
};

}  // namespace ui
