/*
 * Wraps a QLabel whose size follows its text. ApplyCaption and ApplyFont both end in FitText,
 * which resizes the control to the label's size hint while auto-size is on. Background filling is
 * switched by ApplyColor and SetTransparent, and the later call wins.
 */
#include "platform/ui/label.h"

#include <QLabel>

#include "platform/ui/qt_text.h"

namespace ui {

TLabel::TLabel(TComponent* owner) : TControl(owner, new QLabel) {
  // Plain text keeps Qt from reading markup in a caption, so "<b>" appears as typed.
  Label()->setTextFormat(Qt::PlainText);
  Label()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label()->setAutoFillBackground(false);
  SetBounds(0, 0, 65, 13);
  ApplyFont();
}

QLabel* TLabel::Label() const { return static_cast<QLabel*>(Widget()); }

void TLabel::SetAutoSize(bool autoSize) {
  auto_size_ = autoSize;
  FitText();
}

void TLabel::SetAlignment(TAlignment alignment) {
  const Qt::Alignment h = alignment == taCenter ? Qt::AlignHCenter : alignment == taRightJustify ? Qt::AlignRight
                                                                                                 : Qt::AlignLeft;
  Label()->setAlignment(h | Qt::AlignTop);
}

void TLabel::SetTransparent(bool transparent) {
  transparent_ = transparent;
  Label()->setAutoFillBackground(!transparent_);
}

void TLabel::SetWordWrap(bool wrap) { Label()->setWordWrap(wrap); }

void TLabel::ApplyCaption() {
  Label()->setText(ToQt(Caption()));
  FitText();
}

void TLabel::ApplyColor() {
  TControl::ApplyColor();
  transparent_ = false;
  Label()->setAutoFillBackground(true);
}

void TLabel::ApplyFont() {
  TControl::ApplyFont();
  FitText();
}

void TLabel::FitText() {
  if (!auto_size_ || !Label()) return;
  // The hint depends on the text and font already set, so both callers update the label first.
  const QSize size = Label()->sizeHint();
  SetBounds(Left(), Top(), size.width(), size.height());
}

}  // namespace ui
