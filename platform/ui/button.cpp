#include "platform/ui/button.h"

#include <QPushButton>

#include "platform/ui/qt_text.h"

namespace ui {

TButton::TButton(TComponent* owner) : TWinControl(owner, new QPushButton) {
  Button()->setAutoDefault(false);
  SetBounds(0, 0, 75, 25);
  ApplyFont();
  QObject::connect(Button(), &QPushButton::clicked, [this] { Click(); });
}

QPushButton* TButton::Button() const { return static_cast<QPushButton*>(Widget()); }

void TButton::ApplyCaption() { Button()->setText(ToQt(Caption())); }

// Enter belongs to the button that has the focus; only while no button has it does it go to
// the default one, as in the class library.
bool TButton::EnterIsMine() const {
  const QWidget* focus = Widget()->window()->focusWidget();
  if (focus == Widget()) return true;
  return Default && !qobject_cast<const QPushButton*>(focus);
}

bool TButton::DialogKey(char key) {
  if ((key == 13 && EnterIsMine()) || (key == 27 && Cancel)) {
    Click();
    return true;
  }
  return false;
}

}  // namespace ui
