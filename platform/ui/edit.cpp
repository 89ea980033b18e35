/*
 * Wraps a `QLineEdit` as a control whose text goes in and out through `ToQt` and `FromQt`. A typed
 * character passes `KeyPress`, which may change its case, and `KeyReplaced` inserts a character
 * into the edit itself.
 */
#include "platform/ui/edit.h"

#include <QLineEdit>

#include "platform/os/text_case.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/event_guard.h"
#include "platform/ui/qt_text.h"

namespace ui {

TEdit::TEdit(TComponent* owner) : TWinControl(owner, new QLineEdit) {
  SetColor(clWindow);
  SetBounds(0, 0, 121, 21);
  ApplyFont();
  UseRussianEditMenu(Edit());
  // `textChanged` also fires when `SetText` changes the text, so `OnChange` is not limited to
  // typing.
  QObject::connect(Edit(), &QLineEdit::textChanged, [this] {
    if (OnChange) Guard([&] { OnChange(this); });
  });
}

QLineEdit* TEdit::Edit() const { return static_cast<QLineEdit*>(Widget()); }

std::string TEdit::Text() const { return FromQt(Edit()->text()); }

void TEdit::SetText(const std::string& text) { Edit()->setText(ToQt(text)); }

void TEdit::SetCharCase(TEditCharCase charCase) {
  char_case_ = charCase;
  if (charCase == ecUpperCase) SetText(os::AnsiUpperCase(Text()));
  if (charCase == ecLowerCase) SetText(os::AnsiLowerCase(Text()));
}

// Zero or less means no limit of its own: 32767 is Qt's default.
void TEdit::SetMaxLength(int length) { Edit()->setMaxLength(length > 0 ? length : 32767); }

void TEdit::SetReadOnly(bool readOnly) { Edit()->setReadOnly(readOnly); }

void TEdit::SetFocus() { Edit()->setFocus(); }

void TEdit::KeyPress(char& key) {
  TWinControl::KeyPress(key);
  // The cast matters where `char` is signed: Cyrillic 0xC0 would be -64 and pass for a control
  // code.
  if (static_cast<unsigned char>(key) < 32) return;
  if (char_case_ == ecUpperCase) key = os::AnsiUpperChar(key);
  if (char_case_ == ecLowerCase) key = os::AnsiLowerChar(key);
}

bool TEdit::KeyReplaced(char key) {
  if (Edit()->isReadOnly()) return true;
  // `insert` replaces the selected text, as typing does.
  Edit()->insert(ToQt(std::string(1, key)));
  return true;
}

}  // namespace ui
