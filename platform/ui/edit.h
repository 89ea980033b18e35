// The one-line edit.
//
// `Text` is the edit's text as code page 1251. With `CharCase` ecUpperCase every letter typed
// is turned to upper case by code page 1251 (Cyrillic too); the key-press handler still sees
// the letter as typed. A handler may set the key to 0 to drop it.
#pragma once

#include "platform/ui/control.h"

class QLineEdit;

namespace ui {

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* owner);

  std::string Text() const;
  void SetText(const std::string& text);
  TEditCharCase CharCase() const { return char_case_; }
  void SetCharCase(TEditCharCase charCase);
  void SetMaxLength(int length);
  void SetReadOnly(bool readOnly);
  void SetFocus();
  TNotifyEvent OnChange;

 protected:
  void KeyPress(char& key) override;
  bool KeyReplaced(char key) override;

 private:
  QLineEdit* Edit() const;
  TEditCharCase char_case_ = ecNormal;
};

}  // namespace ui
