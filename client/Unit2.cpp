/*
 * Builds the window that searches the parts and ties it to the main window's dbf4. A search copies
 * the typed text into search_text_ and switches that data set's filter on; the grid and the three
 * texts then follow the data set through DataSource4. A double click or Enter in the grid hands
 * the current part to Form4 while an order is open. Showing the window disables the main window
 * and closing it enables it again. Form1 must exist before this window is built, or the controls
 * get no data source.
 */
#include "client/Unit2.h"

#include "client/Unit1.h"
#include "client/Unit4.h"
#include "client/glyphs.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/ui/application.h"

using namespace rtl::literals;
using namespace std::placeholders;

// Null when no search window exists; the destructor clears it if it still points to the window
// being destroyed.
TForm2* Form2 = nullptr;

namespace {

// The form is both owner and parent, so the panel is freed with the form and callers keep a plain
// pointer.
ui::TPanel* MakePanel(TForm2* form, ui::TAlign align, int height, ui::TBevelCut bevel) {
  auto* panel = new ui::TPanel(form);
  panel->SetParent(form);
  panel->SetAlign(align);
  panel->SetHeight(height);
  panel->SetBevelOuter(bevel);
  return panel;
}

}  // namespace

TForm2::TForm2(ui::TComponent* owner) : ui::TForm(owner) {
  Name = "Form2";
  BeginLoading();
  SetCaption(std::string("Поиск"_w));
  SetBorderStyle(ui::bsSingle);
  SetBorderIcons(ui::biSystemMenu | ui::biMaximize);
  SetWindowState(ui::wsMaximized);
  SetClientSize(755, 519);
  ui::TFont font;
  font.Size = 8;
  SetFont(font);
  // A copy of the form's font, so the bold texts keep its size of 8 and differ in weight alone.
  ui::TFont bold = font;
  bold.Style = ui::fsBold;

  Panel2 = MakePanel(this, ui::alTop, 41, ui::bvRaised);
  Edit1 = new ui::TEdit(this);
  Edit1->SetParent(Panel2);
  Edit1->SetBounds(8, 10, 153, 21);
  Edit1->SetCharCase(ui::ecUpperCase);
  Button1 = new ui::TButton(this);
  Button1->SetParent(Panel2);
  Button1->SetBounds(168, 8, 75, 25);
  Button1->SetCaption(std::string("Поиск"_w));
  Label2 = new ui::TLabel(this);
  Label2->SetParent(Panel2);
  ui::TFont indicator;
  indicator.Height = -19;
  indicator.Style = ui::fsBold;
  indicator.Color = ui::clMaroon;
  // No caption is set here and no method of this class writes one; the label's text comes from
  // outside, while an order is being filled in.
  Label2->SetFont(indicator);
  Label2->SetBounds(256, 10, 220, 22);
  SpeedButton5 = new ui::TSpeedButton(this);
  SpeedButton5->SetParent(Panel2);
  SpeedButton5->SetFlat(true);
  SpeedButton5->SetHint(std::string("Помощь"_w));
  SpeedButton5->SetShowHint(true);
  SpeedButton5->SetGlyph(DrawGlyph(TGlyph::Help));
  SpeedButton5->SetBounds(484, 8, 28, 25);

  // The price line at the very bottom, the maker and category line above it.
  Panel1 = MakePanel(this, ui::alBottom, 21, ui::bvLowered);
  Label1 = new ui::TLabel(this);
  Label1->SetParent(Panel1);
  Label1->SetFont(bold);
  Label1->SetCaption(std::string("Цена : "_w));
  Label1->SetLeft(8);
  Label1->SetTop(4);
  DBText3 = new ui::TDBText(this);
  DBText3->SetParent(Panel1);
  DBText3->SetFont(bold);
  // Placed from Label1's measured width, so the label's font and caption must be set first. With a
  // label 45 wide the price would start at 8 + 45 = 53.
  DBText3->SetBounds(Label1->Left() + Label1->Width(), Label1->Top(), 200, Label1->Height());
  Panel3 = MakePanel(this, ui::alBottom, 24, ui::bvLowered);
  DBText1 = new ui::TDBText(this);
  DBText1->SetParent(Panel3);
  DBText1->SetBounds(8, 5, 420, 15);
  Bevel1 = new ui::TBevel(this);
  Bevel1->SetParent(Panel3);
  Bevel1->SetShape(ui::bsLeftLine);
  Bevel1->SetBounds(434, 2, 2, 20);
  DBText2 = new ui::TDBText(this);
  DBText2->SetParent(Panel3);
  DBText2->SetBounds(442, 5, 600, 15);

  DBGrid1 = new ui::TDBGrid(this);
  DBGrid1->SetParent(this);
  DBGrid1->SetAlign(ui::alClient);
  DBGrid1->SetOptions(ui::dgTitles | ui::dgIndicator | ui::dgColumnResize | ui::dgColLines | ui::dgRowLines |
                      ui::dgTabs | ui::dgRowSelect | ui::dgConfirmDelete | ui::dgCancelOnExit);
  DBGrid1->SetReadOnly(true);
  DBGrid1->AddColumn("NAIM", std::string("Наименование"_w), 437);
  DBGrid1->AddColumn("CENA", std::string("Цена"_w), 100);
  if (Form1) {
    // The main window keeps ownership of the data source; the grid and the texts only borrow the
    // pointer and must drop it before the source dies.
    DBGrid1->SetDataSource(Form1->DataSource4.get());
    for (ui::TDBText* text : {DBText1, DBText2, DBText3}) text->SetDataSource(Form1->DataSource4.get());
  }
  DBText1->SetDataField("s");
  DBText2->SetDataField("k");
  DBText3->SetDataField("CENA");
  EndLoading();

  // Handlers are attached after EndLoading, so none of them can run for a property set while the
  // window is being built.
  OnShow = std::bind(&TForm2::FormShow, this, _1);
  OnClose = std::bind(&TForm2::FormClose, this, _1, _2);
  Button1->OnClick = std::bind(&TForm2::Button1Click, this, _1);
  Edit1->OnKeyPress = std::bind(&TForm2::Edit1KeyPress, this, _1, _2);
  DBGrid1->OnDblClick = std::bind(&TForm2::DBGrid1DblClick, this, _1);
  DBGrid1->OnKeyPress = std::bind(&TForm2::DBGrid1KeyPress, this, _1, _2);
  SpeedButton5->OnClick = std::bind(&TForm2::SpeedButton5Click, this, _1);
}

TForm2::~TForm2() {
  // The controls still exist in the destructor's body; the base class frees them afterwards.
  // Running this a second time, after the main window has already called it, just sets null again.
  UnbindSearchSource();
  // The main window, going after this one, must not reach back into it.
  if (Form2 == this) Form2 = nullptr;
}

void TForm2::UnbindSearchSource() {
  // Must cover the same four controls the constructor binds; a new data-aware control has to be
  // added in both places.
  DBGrid1->SetDataSource(nullptr);
  for (ui::TDBText* text : {DBText1, DBText2, DBText3}) text->SetDataSource(nullptr);
}

void TForm2::FormShow(ui::TComponent*) {
  if (Form1) Form1->SetEnabled(false);
}

void TForm2::FormClose(ui::TComponent*, ui::TCloseAction&) {
  // The close action is left as it came, so the form's default way of closing stands.
  if (Form1) Form1->SetEnabled(true);
}

// Switching the filter on again runs it anew from the first record.
void TForm2::Button1Click(ui::TComponent*) {
  // The text is stored before the filter runs, because the filter compares records with the stored
  // text. In the other order a search for "ШРУС" after "ГБЦ" would list the "ГБЦ" parts again.
  search_text_ = Edit1->Text();
  if (Form1) Form1->dbf4->SetFiltered(true);
}

void TForm2::Edit1KeyPress(ui::TComponent* sender, char& key) {
  if (key == 13) Button1Click(sender);
}

void TForm2::DBGrid1DblClick(ui::TComponent*) {
  // Without an open order a double click is silently ignored, as it is when either of the other
  // windows is missing.
  if (!OrderOpen || !Form1 || !Form4) return;
  db::TDataSet& parts = *Form1->dbf4;
  // Active() is asked first, so a closed data set is never asked whether it is empty.
  if (!parts.Active() || parts.IsEmpty()) return;
  // Reads the record the grid's cursor stands on. Passing `this` tells the order window which form
  // the part came from.
  Form4->AddPart(this, parts.FieldByName("naim").AsString(), parts.FieldByName("cena").AsFloat());
}

void TForm2::DBGrid1KeyPress(ui::TComponent* sender, char& key) {
  if (key == 13) DBGrid1DblClick(sender);
}

void TForm2::SpeedButton5Click(ui::TComponent*) { ui::Application().HelpContext(35); }
