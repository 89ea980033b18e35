/*
 * Builds the dialog in code, in a fixed layout 400 pixels wide, and ties it to the program's end.
 * The address in Label4 behaves like a link: moving over it turns it blue, moving over the form
 * turns it navy again, and a click hands the site to ShellExecute. BitBtn1 and a close of the
 * window both lead to Form1->Close(), so Form1 must exist before either can happen.
 */
#include "client/Unit6.h"

#include "client/Unit1.h"
#include "client/supplier.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/os/text_case.h"
#include "platform/ui/shell_service.h"

using namespace rtl::literals;
using namespace std::placeholders;

TForm6* Form6 = nullptr;

namespace {

ui::TLabel* MakeLabel(TForm6* form, int left, int top, std::string_view caption, int height, ui::TColor color,
                      bool bold) {
  auto* label = new ui::TLabel(form);
  label->SetParent(form);
  ui::TFont font;
  font.Name = "Arial";
  font.Height = height;
  font.Color = color;
  font.Style = bold ? ui::fsBold : 0;
  label->SetFont(font);
  label->SetCaption(std::string(caption));
  label->SetLeft(left);
  label->SetTop(top);
  return label;
}

}  // namespace

TForm6::TForm6(ui::TComponent* owner) : ui::TForm(owner) {
  Name = "Form6";
  SetCaption(std::string("Ошибка"_w));
  SetBorderStyle(ui::bsDialog);
  SetBorderIcons(0);
  SetBounds(338, 304, 400, 140);
  Label1 = MakeLabel(this, 80, 8, "Отсутствует файл базы данных"_w, -16, ui::clWindowText, false);
  Label2 = MakeLabel(this, 152, 30, "base.dbf", -19, ui::clMaroon, true);
  Label3 = MakeLabel(this, 4, 56, "Скачать его можно с сайта "_w, -16, ui::clWindowText, false);
  // 218 is only a first place for the address; the measured widths below decide the final one.
  Label4 = MakeLabel(this, 218, 56, os::AnsiUpperCase(supplier::kSite), -16, ui::clNavy, true);
  Label4->SetCursor(ui::crHandPoint);
  // The program's font is wider than the one the places were drawn for: the address goes on a
  // line of its own when it does not fit after the prompt.
  if (Label3->Left() + Label3->Width() + Label4->Width() <= 396) Label4->SetLeft(Label3->Left() + Label3->Width());
  else Label4->SetBounds((400 - Label4->Width()) / 2, 74, Label4->Width(), Label4->Height());
  // Centring needs the widths in the font really used, so it comes after the captions are set: a
  // label 200 pixels wide goes to (400 - 200) / 2 = 100.
  for (ui::TLabel* centred : {Label1, Label2}) centred->SetLeft((400 - centred->Width()) / 2);
  BitBtn1 = new ui::TBitBtn(this);
  BitBtn1->SetParent(this);
  BitBtn1->SetBounds(162, 102, 75, 25);
  BitBtn1->SetKind(ui::bkOK);

  Label4->OnMouseMove = std::bind(&TForm6::Label4MouseMove, this, _1, _2, _3, _4);
  OnMouseMove = std::bind(&TForm6::FormMouseMove, this, _1, _2, _3, _4);
  Label4->OnClick = std::bind(&TForm6::Label4Click, this, _1);
  BitBtn1->OnClick = std::bind(&TForm6::BitBtn1Click, this, _1);
  OnClose = std::bind(&TForm6::FormClose, this, _1, _2);
}

void TForm6::Label4MouseMove(ui::TComponent*, ui::TShiftState, int, int) { Label4->SetFontColor(ui::clBlue); }

// The label's handler runs only for moves over the label, so a move over the form is what shows
// that the mouse has left it.
void TForm6::FormMouseMove(ui::TComponent*, ui::TShiftState, int, int) { Label4->SetFontColor(ui::clNavy); }

void TForm6::Label4Click(ui::TComponent*) {
  ui::ShellExecute(this, "open", std::string(supplier::kSite), "\r", "\r", ui::SW_SHOW);
}

void TForm6::BitBtn1Click(ui::TComponent*) { Form1->Close(); }

// Closed any other way the dialog would leave the program running with no window at all.
void TForm6::FormClose(ui::TComponent*, ui::TCloseAction&) { Form1->Close(); }
