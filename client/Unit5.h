// The customer details window and the customer file "zarnik.ini".
//
// The file is no INI file: the seven details (surname, first name, patronymic, address,
// telephone, fax, e-mail) as code page 1251 bytes, each ended by the byte 0x01, with no header
// and no line breaks. The window is shown at the first start (no customer file) and from the
// main window's tool bar. "OK" (also Enter: it is the default button) saves the file by
// replacement and shows the main window; "Отмена", Esc or closing the window only closes it,
// and ends the program while the main window is hidden (the first start).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/ui/bit_btn.h"
#include "platform/ui/bevel.h"
#include "platform/ui/edit.h"
#include "platform/ui/form.h"
#include "platform/ui/label.h"
#include "platform/ui/speed_button.h"

using TClientFields = std::array<std::string, 7>;

inline constexpr const char* kClientFileName = "zarnik.ini";
inline constexpr char kFieldEnd = '\x01';

// Takes the text before each 0x01 of `bytes` as the next field, keeps the first seven and drops
// the text after the last 0x01; entries the bytes hold no field for keep their values.
void ReadClientFields(std::string_view bytes, TClientFields& fields);

// The file's bytes for `fields`: each field trimmed of blanks and control bytes at both ends,
// a control byte left inside written as a blank (so that a 0x01 cannot shift the fields after
// it), then 0x01.
std::string ClientFileBytes(const TClientFields& fields);

// Why a file of the client could not be saved or read, for its message: the reason of the
// Win32 error `error`.
std::string_view SaveFailureReason(int error);

// The field as it is stored and kept: trimmed, inner control bytes turned into blanks.
std::string CleanField(std::string_view text);

class TForm5 : public ui::TForm {
 public:
  explicit TForm5(ui::TComponent* owner);

  std::array<ui::TLabel*, 7> Labels;
  ui::TEdit* Edit1;
  ui::TEdit* Edit2;
  ui::TEdit* Edit3;
  ui::TEdit* Edit4;
  ui::TEdit* Edit5;
  ui::TEdit* Edit6;
  ui::TEdit* Edit7;
  ui::TBevel* Bevel1;
  std::array<ui::TLabel*, 4> Notice;
  ui::TBitBtn* BitBtn1;
  ui::TBitBtn* BitBtn2;
  ui::TSpeedButton* SpeedButton5;

  std::array<ui::TEdit*, 7> Edits() const { return {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7}; }

 private:
  void BitBtn1Click(ui::TComponent* sender);
  void BitBtn2Click(ui::TComponent* sender);
  void FormClose(ui::TComponent* sender, ui::TCloseAction& action);
  void SpeedButton5Click(ui::TComponent* sender);
};

extern TForm5* Form5;
