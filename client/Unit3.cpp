/*
 * Builds a black "about" window that stays on top and makes its mail and site labels work as
 * links. Moving the mouse over a link or over Ok changes its colour, and moving over the panel
 * around the links puts the resting colours back. A click on a link goes through Open to the
 * shell. Ok, Enter and Esc hide the window rather than close it, and closing is refused. Showing
 * and hiding disable and enable the main window, so Form1 must exist before this window is shown.
 */
#include "client/Unit3.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "client/Unit1.h"
#include "client/supplier.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/ui/shell_service.h"

using namespace rtl::literals;
using namespace std::placeholders;

// Ok and the key handler hide the window through this pointer, so it has to be set before the user
// can dismiss the window.
TForm3* Form3 = nullptr;

namespace {

// A position within the parent, so that calls can write it as a braced pair such as {118, 5}.
struct Place {
  int left, top;
};

// The form owns the label while `parent` decides where it stands, and so what `place` is measured
// from: the form itself or Panel1.
ui::TLabel* MakeLabel(TForm3* form, ui::TWinControl* parent, Place place, std::string_view caption, int height,
                      ui::TColor color) {
  auto* label = new ui::TLabel(form);
  label->SetParent(parent);
  ui::TFont font;
  font.Height = height;
  font.Color = color;
  font.Style = ui::fsBold;
  label->SetFont(font);
  label->SetCaption(std::string(caption));
  // The texts take the width they need in the program's font.
  label->SetLeft(place.left);
  label->SetTop(place.top);
  return label;
}

// A link label: red on black, the hand cursor.
ui::TLabel* MakeLink(TForm3* form, Place place, std::string_view caption) {
  // Panel1 is read here, so it must be made before the first link. The red is the resting colour
  // that the mouse handlers restore, so a change here must be made there too.
  ui::TLabel* link = MakeLabel(form, form->Panel1, place, caption, -16, ui::clRed);
  link->SetColor(ui::clBlack);
  link->SetCursor(ui::crHandPoint);
  return link;
}

void Open(TForm3* form, const std::string& target) {
  // The shell chooses the program by the target's form: a "mailto:" address opens the mail
  // program, a web address the browser.
  ui::ShellExecute(form, "open", target, "\r", "\r", ui::SW_SHOW);
}

}  // namespace

// A gear in the supplier's blue and red with the program's name below it.
QImage KorvantLogo() {
  QImage logo(193, 161, QImage::Format_RGB32);
  // A new QImage holds undefined pixels, so it is filled before anything is drawn.
  logo.fill(Qt::black);
  QPainter p(&logo);
  p.setRenderHint(QPainter::Antialiasing);
  // Half of the width 193 across. Down, the teeth reach 58 from the centre, to just under 66 + 58
  // = 124, which leaves the name below, starting at 128, clear.
  const QPointF centre(96.5, 66);
  QPainterPath gear;
  const int teeth = 12;
  // Two steps to a tooth, 24 in all and 15 degrees apart: even steps are tips at radius 58, odd
  // ones gaps at radius 46.
  for (int i = 0; i < teeth * 2; ++i) {
    const double angle = i * M_PI / teeth;
    const double r = (i % 2 == 0) ? 58 : 46;
    // Each step gives two points, 0.12 radians either side of its angle. The flat between them
    // takes about 13.8 of the 15 degrees, so the flanks are steep.
    const QPointF a = centre + QPointF(r * std::cos(angle - 0.12), r * std::sin(angle - 0.12));
    const QPointF b = centre + QPointF(r * std::cos(angle + 0.12), r * std::sin(angle + 0.12));
    // The first point opens the outline; a line there instead would begin at the image's corner.
    if (i == 0) gear.moveTo(a);
    else gear.lineTo(a);
    gear.lineTo(b);
  }
  gear.closeSubpath();
  // Added to the same path, the circle becomes a hole, because a painter path is filled by the
  // odd-even rule unless told otherwise. The black shows through it.
  gear.addEllipse(centre, 20, 20);
  p.setPen(QPen(QColor(0, 255, 255), 2));
  p.setBrush(QColor(0, 60, 170));
  p.drawPath(gear);
  p.setBrush(QColor(200, 20, 20));
  p.setPen(Qt::NoPen);
  // The disc of radius 12 in the hole of radius 20 leaves a black ring between it and the gear.
  p.drawEllipse(centre, 12, 12);
  QFont font("DejaVu Sans");
  // A size in pixels does not grow with the screen's resolution, so the name keeps fitting its box
  // 30 pixels high.
  font.setPixelSize(24);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(0, 255, 255));
  p.drawText(QRect(0, 128, 193, 30), Qt::AlignCenter, QStringLiteral("KORVANT"));
  return logo;
}

TForm3::TForm3(ui::TComponent* owner) : ui::TForm(owner) {
  Name = "Form3";
  SetCaption(std::string("О программе"_w));
  SetBorderStyle(ui::bsSingle);
  SetBorderIcons(0);
  SetColor(ui::clBlack);
  SetFormStyle(ui::fsStayOnTop);
  Position = ui::poScreenCenter;
  SetClientSize(408, 421);

  Image1 = new ui::TImage(this);
  Image1->SetParent(this);
  Image1->SetBounds(113, 8, 193, 161);
  Image1->SetPicture(KorvantLogo());

  Label3 = MakeLabel(this, this, {186, 369}, "Ok", -24, ui::clBlue);
  // The font is taken, renamed and set back, which keeps the height and colour given by MakeLabel.
  ui::TFont ok = Label3->Font();
  ok.Name = "Arial Black";
  Label3->SetFont(ok);
  // Centred after the font change, since that alters the width; this replaces the 186 given above.
  // A label 40 wide lands at (408 - 40) / 2 = 184.
  Label3->SetLeft((408 - Label3->Width()) / 2);
  Label3->SetColor(ui::clBlack);

  Panel1 = new ui::TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetBounds(8, 171, 393, 190);
  Panel1->SetBevelOuter(ui::bvLowered);
  Panel1->SetColor(ui::clBlack);

  Label4 = MakeLabel(this, Panel1, {118, 5}, "Программа : Korvant"_w, -13, ui::clAqua);
  Label5 = MakeLabel(this, Panel1, {94, 24},
                     std::string("Автор программы : "_w) + std::string(supplier::kAuthorName), -13, ui::clAqua);
  Label6 = MakeLabel(this, Panel1, {110, 44}, supplier::kAuthorPhone, -12, ui::clAqua);
  Label2 = MakeLabel(this, Panel1, {96, 70}, "E-mail :", -13, ui::clAqua);
  Label1 = MakeLink(this, {169, 67}, supplier::kAuthorMail);
  Label7 = MakeLabel(this, Panel1, {142, 98}, "Для заказов деталей"_w, -13, ui::clAqua);
  Label8 = MakeLabel(this, Panel1, {96, 126}, "E-mail :", -13, ui::clAqua);
  Label9 = MakeLink(this, {169, 123}, supplier::kOrderMail);
  Label10 = MakeLabel(this, Panel1, {96, 152}, "WWW :", -13, ui::clAqua);
  Label11 = MakeLink(this, {169, 151}, supplier::kSite);
  // Done once the captions are set, since it needs their widths; it replaces the left positions
  // given above. In the panel's 393 pixels a label 200 wide starts at 193 / 2 = 96.
  for (ui::TLabel* centred : {Label4, Label5, Label6, Label7}) centred->SetLeft((393 - centred->Width()) / 2);

  Label1->OnMouseMove = std::bind(&TForm3::Label1MouseMove, this, _1, _2, _3, _4);
  Label9->OnMouseMove = std::bind(&TForm3::Label9MouseMove, this, _1, _2, _3, _4);
  Label11->OnMouseMove = std::bind(&TForm3::Label11MouseMove, this, _1, _2, _3, _4);
  Label3->OnMouseMove = std::bind(&TForm3::Label3MouseMove, this, _1, _2, _3, _4);
  // A mouse move goes to the control under the pointer, so the panel, the form and the picture
  // each have a handler of their own.
  Panel1->OnMouseMove = std::bind(&TForm3::Panel1MouseMove, this, _1, _2, _3, _4);
  OnMouseMove = std::bind(&TForm3::FormMouseMove, this, _1, _2, _3, _4);
  Image1->OnMouseMove = std::bind(&TForm3::Image1MouseMove, this, _1, _2, _3, _4);
  Label1->OnClick = std::bind(&TForm3::Label1Click, this, _1);
  Label9->OnClick = std::bind(&TForm3::Labe9Click, this, _1);
  Label11->OnClick = std::bind(&TForm3::Labe11Click, this, _1);
  Label3->OnClick = std::bind(&TForm3::Label3Click, this, _1);
  OnKeyPress = std::bind(&TForm3::FormKeyPress, this, _1, _2);
  OnShow = std::bind(&TForm3::FormShow, this, _1);
  OnHide = std::bind(&TForm3::FormHide, this, _1);
  OnClose = std::bind(&TForm3::FormClose, this, _1, _2);
}

// Runs at each move over the label, not just on entering it; setting the same colour again changes
// nothing.
void TForm3::Label1MouseMove(ui::TComponent*, ui::TShiftState, int, int) { Label1->SetFontColor(ui::clYellow); }

void TForm3::Label9MouseMove(ui::TComponent*, ui::TShiftState, int, int) { Label9->SetFontColor(ui::clYellow); }

void TForm3::Label11MouseMove(ui::TComponent*, ui::TShiftState, int, int) { Label11->SetFontColor(ui::clYellow); }

void TForm3::Label3MouseMove(ui::TComponent*, ui::TShiftState, int, int) { Label3->SetFontColor(ui::clFuchsia); }

void TForm3::Panel1MouseMove(ui::TComponent*, ui::TShiftState, int, int) {
  // These are the colours the constructor gave the labels, and the two places must agree.
  Label3->SetFontColor(ui::clBlue);
  Label1->SetFontColor(ui::clRed);
  Label9->SetFontColor(ui::clRed);
  Label11->SetFontColor(ui::clRed);
}

void TForm3::FormMouseMove(ui::TComponent*, ui::TShiftState, int, int) {
  // Ok stands on the form itself and not on the panel, so a pointer leaving it arrives here.
  Label3->SetFontColor(ui::clBlue);
  Label1->SetFontColor(ui::clRed);
}

void TForm3::Image1MouseMove(ui::TComponent*, ui::TShiftState, int, int) {
  Label3->SetFontColor(ui::clBlue);
  Label1->SetFontColor(ui::clRed);
}

void TForm3::Label1Click(ui::TComponent*) { Open(this, "mailto:" + std::string(supplier::kAuthorMail)); }

void TForm3::Labe9Click(ui::TComponent*) { Open(this, "mailto:" + std::string(supplier::kOrderMail)); }

void TForm3::Labe11Click(ui::TComponent*) { Open(this, std::string(supplier::kSite)); }

void TForm3::Label3Click(ui::TComponent*) {
  Form3->Hide();
  // Once the window is hidden no move will come to restore the colour, and without this Ok would
  // still be lit at the next showing.
  Label3->SetFontColor(ui::clBlue);
}

void TForm3::FormKeyPress(ui::TComponent*, char& key) {
  // 13 is Enter and 27 is Esc.
  if (key == 13 || key == 27) Form3->Hide();
}

void TForm3::FormShow(ui::TComponent*) { Form1->SetEnabled(false); }

// Tied to hiding and not to closing, because Ok and the keys leave by Hide.
void TForm3::FormHide(ui::TComponent*) { Form1->SetEnabled(true); }

// caNone refuses the close, so the window stays up and the main window stays disabled until this
// one is hidden.
void TForm3::FormClose(ui::TComponent*, ui::TCloseAction& action) { action = ui::caNone; }
