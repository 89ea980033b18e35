/*
 * Shows a QImage in a QLabel. The control keeps the unscaled picture itself, so ShowPicture can
 * rebuild the pixmap whenever the picture or the stretch setting changes, while centring touches
 * only the label's alignment.
 */
#include "platform/ui/image.h"

#include <QLabel>
#include <QPixmap>

#include "platform/ui/qt_text.h"

namespace ui {

TImage::TImage(TComponent* owner) : TControl(owner, new QLabel) {
  Label()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetBounds(0, 0, 105, 105);
}

QLabel* TImage::Label() const { return static_cast<QLabel*>(Widget()); }

bool TImage::LoadFromFile(const std::string& path) {
  QImage picture;
  // Loading into a local image keeps picture_ untouched when the file cannot be read.
  if (!picture.load(ToQt(path))) return false;
  SetPicture(picture);
  return true;
}

void TImage::SetPicture(const QImage& picture) {
  picture_ = picture;
  ShowPicture();
}

void TImage::SetStretch(bool stretch) {
  stretch_ = stretch;
  ShowPicture();
}

void TImage::SetCenter(bool center) {
  center_ = center;
  Label()->setAlignment(center ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
}

void TImage::ShowPicture() {
  Label()->setScaledContents(stretch_);
  Label()->setPixmap(QPixmap::fromImage(picture_));
}

}  // namespace ui
