// The about box: the logo, the program's name, the author and the supplier's addresses.
//
// It behaves as a modal window although it is shown as an ordinary one: showing it disables
// the main window and hiding it enables that again. It is never closed, only hidden (by its
// "Ok" label, Enter or Esc). The three addresses are links handed to the desktop; each turns
// yellow under the mouse and red again over the panel, and the author's one over the form or
// the logo too.
#pragma once

#include "platform/ui/form.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/panel.h"

class TForm3 : public ui::TForm {
 public:
  explicit TForm3(ui::TComponent* owner);

  ui::TImage* Image1;
  ui::TLabel* Label3;
  ui::TPanel* Panel1;
  ui::TLabel* Label4;
  ui::TLabel* Label5;
  ui::TLabel* Label6;
  ui::TLabel* Label2;
  ui::TLabel* Label1;
  ui::TLabel* Label7;
  ui::TLabel* Label8;
  ui::TLabel* Label9;
  ui::TLabel* Label10;
  ui::TLabel* Label11;

 private:
  void Label1MouseMove(ui::TComponent* sender, ui::TShiftState shift, int x, int y);
  void Label9MouseMove(ui::TComponent* sender, ui::TShiftState shift, int x, int y);
  void Label11MouseMove(ui::TComponent* sender, ui::TShiftState shift, int x, int y);
  void Label3MouseMove(ui::TComponent* sender, ui::TShiftState shift, int x, int y);
  void Panel1MouseMove(ui::TComponent* sender, ui::TShiftState shift, int x, int y);
  void FormMouseMove(ui::TComponent* sender, ui::TShiftState shift, int x, int y);
  void Image1MouseMove(ui::TComponent* sender, ui::TShiftState shift, int x, int y);
  void Label1Click(ui::TComponent* sender);
  void Labe9Click(ui::TComponent* sender);
  void Labe11Click(ui::TComponent* sender);
  void Label3Click(ui::TComponent* sender);
  void FormKeyPress(ui::TComponent* sender, char& key);
  void FormShow(ui::TComponent* sender);
  void FormHide(ui::TComponent* sender);
  void FormClose(ui::TComponent* sender, ui::TCloseAction& action);
};

extern TForm3* Form3;

// The program's logo, 193 x 161 pixels.
QImage KorvantLogo();
