/*
 * Wraps a QToolButton and forwards its clicked signal to Click(). Both ways of setting a glyph,
 * from a file or from a drawn image, meet in ShowGlyph, which sets the icon, its size and the
 * button style together.
 */
#include <QPixmap>

#include "platform/ui/speed_button.h"

#include <QIcon>
#include <QImage>
#include <QToolButton>

#include "platform/ui/qt_text.h"

namespace ui {

TSpeedButton::TSpeedButton(TComponent* owner) : TControl(owner, new QToolButton) {
  // Without a focus policy a click leaves the keyboard focus on the control that had it.
  Button()->setFocusPolicy(Qt::NoFocus);
  Button()->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SetBounds(0, 0, 23, 22);
  ApplyFont();
  QObject::connect(Button(), &QToolButton::clicked, [this] { Click(); });
}

QToolButton* TSpeedButton::Button() const { return static_cast<QToolButton*>(Widget()); }

void TSpeedButton::SetFlat(bool flat) { Button()->setAutoRaise(flat); }

bool TSpeedButton::LoadGlyph(const std::string& path) {
  const QPixmap picture(ToQt(path));
  if (picture.isNull()) return false;
  ShowGlyph(picture);
  return true;
}

void TSpeedButton::SetGlyph(const QImage& picture) { ShowGlyph(QPixmap::fromImage(picture)); }

void TSpeedButton::ShowGlyph(const QPixmap& picture) {
  Button()->setIcon(QIcon(picture));
  // The icon size follows the picture, so the glyph is not scaled down to the style's default
  // size.
  Button()->setIconSize(picture.size());
  Button()->setToolButtonStyle(Caption().empty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

void TSpeedButton::ApplyCaption() { Button()->setText(ToQt(Caption())); }

}  // namespace ui
