// The missing-catalogue dialog: shown by the main window in its place when "base.dbf" cannot
// be opened. It names the file and the supplier's site; OK, Enter or any close of the window
// ends the program, so it can never leave the program running without a window.
#pragma once

#include "platform/ui/bit_btn.h"
#include "platform/ui/form.h"
#include "platform/ui/label.h"

class TForm6 : public ui::TForm {
 public:
  explicit TForm6(ui::TComponent* owner);

  ui::TLabel* Label1;
  ui::TLabel* Label2;
  ui::TLabel* Label3;
  ui::TLabel* Label4;
  ui::TBitBtn* BitBtn1;

 private:
  void Label4MouseMove(ui::TComponent* sender, ui::TShiftState shift, int x, int y);
  void FormMouseMove(ui::TComponent* sender, ui::TShiftState shift, int x, int y);
  void Label4Click(ui::TComponent* sender);
  void BitBtn1Click(ui::TComponent* sender);
  void FormClose(ui::TComponent* sender, ui::TCloseAction& action);
};

extern TForm6* Form6;
