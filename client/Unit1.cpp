#include "client/Unit1.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "client/Unit2.h"
#include "client/Unit3.h"
#include "client/Unit4.h"
#include "client/Unit5.h"
#include "client/Unit6.h"
#include "client/Unit7.h"
#include "client/glyphs.h"
#include "platform/db/boolean_field.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/string_field.h"
#include "platform/os/file.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/ui/application.h"

using namespace rtl::literals;
using namespace std::placeholders;

TForm1* Form1 = nullptr;
ui::TForm* CallingForm = nullptr;
TClientFields ClientFields;
bool OrderOpen = false;

bool ReadClientFile(const std::string& name, TClientFields& fields) {
  os::File file;
  if (!file.Open(name, false, true)) return false;
  std::string bytes;
  char block[4096];
  int64_t ends = 0;
  for (int64_t at = 0; ends < int64_t(fields.size());) {
    const int64_t n = file.ReadAt(at, block, sizeof block);
    if (n <= 0) break;
    bytes.append(block, size_t(n));
    ends += std::count(block, block + n, kFieldEnd);
    at += n;
  }
  ReadClientFields(bytes, fields);
  return true;
}

namespace {

ui::TSpeedButton* MakeToolButton(TForm1* form, std::string_view hint, TGlyph glyph) {
  auto* button = new ui::TSpeedButton(form);
  button->SetParent(form->ToolBar1);
  button->SetFlat(true);
  button->SetHint(std::string(hint));
  button->SetShowHint(true);
  button->SetGlyph(DrawGlyph(glyph));
  button->SetWidth(28);
  return button;
}

TAdvSplitter* MakeSplitter(TForm1* form, ui::TWinControl* parent, TSplitterOrientation orientation,
                           bool proportional) {
  auto* s = new TAdvSplitter(form);
  s->SetParent(parent);
  s->SetAlign(ui::alClient);
  s->SetOrientation(orientation);
  s->ProportionalResize = proportional;
  s->AllowResize = true;
  s->SetAutoUpdate(false);
  s->SetBorderStyle(ui::bsNone);
  s->SetSplitterColor(ui::clBtnFace);
  s->SplitterStyle = ssCheckered;
  s->SetThickness(2);
  return s;
}

std::unique_ptr<dataset::TDavevadDataSet> MakeCatalogue() {
  auto ds = std::make_unique<dataset::TDavevadDataSet>();
  ds->SetTableName(kCatalogueTableName);
  ds->TranslateASCII = true;
  ds->SetExclusive(false);
  ds->SetUseDeleted(false);
  ds->SetAutoFlush(false);
  ds->SetLockProtocol(engine::TgsLokProtocol::Default);
  ds->SetUserID(0);
  // Without reading ahead each re-filter of a large catalogue takes seconds.
  ds->SetReadCache(true);
  return ds;
}

void AddPartFields(dataset::TDavevadDataSet& ds) {
  ds.AddField<db::TIntegerField>("ID_STR");
  ds.AddField<db::TIntegerField>("ID_KATEG");
  ds.AddField<db::TIntegerField>("ID_DETALI");
  ds.AddField<db::TBooleanField>("STR");
  ds.AddField<db::TBooleanField>("KATEG");
  ds.AddField<db::TBooleanField>("DETALI");
  ds.AddField<db::TStringField>("NAIM", 100);
  ds.AddField<db::TFloatField>("CENA").Currency = true;
}

// `NAIM` of the record of `from` whose `key` is this record's. Every row the grid fetches asks
// for it, each a walk of `from`'s filter, so the results are remembered until either data set
// is filtered again.
void AddLookupField(dataset::TDavevadDataSet& ds, const char* name, int size, db::TDataSet& from,
                    const char* key) {
  auto& field = ds.AddField<db::TStringField>(name, size);
  field.SetFieldKind(db::fkLookup);
  field.KeyFields = key;
  field.LookupDataSet = &from;
  field.LookupKeyFields = key;
  field.LookupResultField = "NAIM";
  field.LookupCache = true;
}

ui::TDBGrid* MakeGrid(TForm1* form, ui::TWinControl* pane, db::TDataSource* source) {
  auto* grid = new ui::TDBGrid(form);
  grid->SetParent(pane);
  grid->SetAlign(ui::alClient);
  grid->SetOptions(ui::dgTitles | ui::dgIndicator | ui::dgColumnResize | ui::dgColLines | ui::dgRowLines |
                   ui::dgTabs | ui::dgRowSelect | ui::dgConfirmDelete | ui::dgCancelOnExit);
  grid->SetReadOnly(true);
  grid->SetDataSource(source);
  return grid;
}

}  // namespace

TForm1::TForm1(ui::TComponent* owner) : ui::TForm(owner) {
  Name = "Form1";
  BeginLoading();
  SetCaption(std::string("Клиент"_w));
  SetWindowState(ui::wsMaximized);
  // Made at the size it is shown at, so that the proportional splitter keeps its 224 pixels.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    SetClientSize(area.width(), area.height());
  } else {
    SetClientSize(1024, 768);
  }
  ui::TFont font;
  font.Size = 8;
  SetFont(font);

  ToolBar1 = new ui::TToolBar(this);
  ToolBar1->SetParent(this);
  ToolBar1->SetEdgeBorders(ui::ebBottom);
  ToolBar1->SetButtonHeight(24);
  SpeedButton1 = MakeToolButton(this, "Поиск"_w, TGlyph::Search);
  SpeedButton3 = MakeToolButton(this, "Составление заявки"_w, TGlyph::Order);
  SpeedButton4 = MakeToolButton(this, "Информация о клиенте"_w, TGlyph::Customer);
  SpeedButton5 = MakeToolButton(this, "Помощь"_w, TGlyph::Help);
  SpeedButton2 = MakeToolButton(this, "О программе"_w, TGlyph::About);
  Label2 = new ui::TLabel(this);
  Label2->SetParent(ToolBar1);
  ui::TFont indicator;
  indicator.Height = -19;
  indicator.Style = ui::fsBold;
  indicator.Color = ui::clMaroon;
  Label2->SetFont(indicator);

  Panel1 = new ui::TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetAlign(ui::alBottom);
  Panel1->SetHeight(21);
  Panel1->SetBevelOuter(ui::bvLowered);
  Label1 = new ui::TLabel(this);
  Label1->SetParent(Panel1);
  ui::TFont bold = font;
  bold.Style = ui::fsBold;
  Label1->SetFont(bold);
  Label1->SetCaption(std::string("Цена : "_w));
  Label1->SetLeft(8);
  Label1->SetTop(4);

  AdvSplitter1 = MakeSplitter(this, this, soVertical, true);
  AdvSplitter1->SetPosition(224);
  AdvSplitter1->Pane1()->MinSize = 10;
  AdvSplitter2 = MakeSplitter(this, AdvSplitter1->Pane1(), soHorizontal, false);
  AdvSplitter2->SetPosition(76);

  dbf1 = MakeCatalogue();
  dbf2 = MakeCatalogue();
  dbf3 = MakeCatalogue();
  AddPartFields(*dbf3);
  dbf4 = MakeCatalogue();
  AddPartFields(*dbf4);
  dbf5 = MakeCatalogue();
  // As wide as the names they show: a maker's name cut at 20 characters would mislead.
  AddLookupField(*dbf4, "s", 100, *dbf1, "ID_STR");
  AddLookupField(*dbf4, "k", 255, *dbf5, "ID_KATEG");
  DataSource1 = std::make_unique<db::TDataSource>(dbf1.get());
  DataSource2 = std::make_unique<db::TDataSource>(dbf2.get());
  DataSource3 = std::make_unique<db::TDataSource>(dbf3.get());
  DataSource4 = std::make_unique<db::TDataSource>(dbf4.get());

  DBGrid1 = MakeGrid(this, AdvSplitter2->Pane1(), DataSource1.get());
  DBGrid1->AddColumn("NAIM", std::string("Производитель"_w), 190);
  DBGrid2 = MakeGrid(this, AdvSplitter2->Pane2(), DataSource2.get());
  DBGrid2->AddColumn("NAIM", std::string("Категория"_w), 190);
  DBGrid3 = MakeGrid(this, AdvSplitter1->Pane2(), DataSource3.get());
  DBGrid3->AddColumn("NAIM", std::string("Наименование"_w), 437);
  DBGrid3->AddColumn("CENA", std::string("Цена"_w), 100);

  DBText1 = new ui::TDBText(this);
  DBText1->SetParent(Panel1);
  DBText1->SetFont(bold);
  DBText1->SetBounds(Label1->Left() + Label1->Width(), Label1->Top(), 200, Label1->Height());
  DBText1->SetDataSource(DataSource3.get());
  DBText1->SetDataField("CENA");
  EndLoading();

  OnCreate = std::bind(&TForm1::FormCreate, this, _1);
  OnShow = std::bind(&TForm1::FormShow, this, _1);
  OnPaint = std::bind(&TForm1::FormPaint, this, _1);
  dbf1->OnFilterRecord = std::bind(&TForm1::dbf1FilterRecord, this, _1, _2);
  dbf2->OnFilterRecord = std::bind(&TForm1::dbf2FilterRecord, this, _1, _2);
  dbf3->OnFilterRecord = std::bind(&TForm1::dbf3FilterRecord, this, _1, _2);
  dbf4->OnFilterRecord = std::bind(&TForm1::dbf4FilterRecord, this, _1, _2);
  dbf5->OnFilterRecord = std::bind(&TForm1::dbf5FilterRecord, this, _1, _2);
  dbf1->AfterClose = [this](db::TDataSet&) { makers_ = {}; };
  dbf2->AfterClose = [this](db::TDataSet&) { categories_ = {}; };
  dbf3->AfterClose = [this](db::TDataSet&) { parts_ = {}; };
  dbf4->AfterClose = [this](db::TDataSet&) { found_ = {}; };
  dbf5->AfterClose = [this](db::TDataSet&) { allCategories_ = {}; };
  dbf1->AfterScroll = std::bind(&TForm1::dbf1AfterScroll, this, _1);
  dbf2->AfterScroll = std::bind(&TForm1::dbf2AfterScroll, this, _1);
  DBGrid3->OnDblClick = std::bind(&TForm1::DBGrid3DblClick, this, _1);
  DBGrid3->OnKeyPress = std::bind(&TForm1::DBGrid3KeyPress, this, _1, _2);
  SpeedButton1->OnClick = std::bind(&TForm1::SpeedButton1Click, this, _1);
  SpeedButton3->OnClick = std::bind(&TForm1::SpeedButton3Click, this, _1);
  SpeedButton4->OnClick = std::bind(&TForm1::SpeedButton4Click, this, _1);
  SpeedButton5->OnClick = std::bind(&TForm1::SpeedButton5Click, this, _1);
  SpeedButton2->OnClick = std::bind(&TForm1::SpeedButton2Click, this, _1);
}

TForm1::~TForm1() {
  if (Form2) Form2->UnbindSearchSource();
  for (ui::TDBGrid* grid : {DBGrid1, DBGrid2, DBGrid3}) grid->SetDataSource(nullptr);
  DBText1->SetDataSource(nullptr);
  // The search's parts first: their lookups ask the others.
  for (auto* ds : {dbf4.get(), dbf5.get(), dbf3.get(), dbf2.get(), dbf1.get()}) {
    ds->AfterScroll = nullptr;
    ds->Close();
  }
}

void TForm1::FormCreate(ui::TComponent*) {}

// Opening the catalogue is the slow step that the loading notice covers. Each switch of a
// filter goes to the first record it accepts, so the makers stand on the first maker, the
// categories are that maker's and the parts those of its first category. The search's parts
// hold nothing until a text is searched for; the categories they name are all there first.
void TForm1::FormShow(ui::TComponent*) {
  makers_ = categories_ = parts_ = found_ = allCategories_ = {};
  dbf1->Open();
  dbf2->Open();
  dbf3->Open();
  dbf4->Open();
  dbf5->Open();
  dbf1->SetFiltered(true);
  dbf2->SetFiltered(true);
  dbf3->SetFiltered(true);
  dbf5->SetFiltered(true);
  dbf4->SetFiltered(true);
}

db::TField& TForm1::Field(db::TField*& slot, db::TDataSet& dataSet, std::string_view name) {
  if (!slot) slot = &dataSet.FieldByName(name);
  return *slot;
}

void TForm1::dbf1FilterRecord(db::TDataSet& dataSet, bool& accept) {
  accept = Field(makers_.flag, dataSet, "str").AsBoolean();
}

void TForm1::dbf2FilterRecord(db::TDataSet& dataSet, bool& accept) {
  accept = Field(categories_.flag, dataSet, "kateg").AsBoolean() &&
           Field(categories_.link, dataSet, "id_str").AsInteger() ==
               Field(makers_.key, *dbf1, "id_str").AsInteger();
}

void TForm1::dbf3FilterRecord(db::TDataSet& dataSet, bool& accept) {
  accept = Field(parts_.flag, dataSet, "detali").AsBoolean() &&
           Field(parts_.link, dataSet, "id_kateg").AsInteger() ==
               Field(categories_.key, *dbf2, "id_kateg").AsInteger();
}

// A part whose name holds the searched text as it stands; an empty text is held by no name.
// Every record of the catalogue is examined, so the name is searched where the record holds it,
// for the text as stored, which finds what a search of the name's AsString finds.
void TForm1::dbf4FilterRecord(db::TDataSet&, bool& accept) {
  static const std::string kNothing;
  const std::string& text = Form2 ? Form2->SearchText() : kNothing;
  accept = false;
  if (text.empty()) return;
  db::TField& name = Field(found_.name, *dbf4, "naim");
  if (text != searched_) {
    searchedStored_ = dbf4->TableText(name, text);
    searched_ = text;
  }
  accept = dbf4->StoredText(name).find(searchedStored_) != std::string_view::npos &&
           Field(found_.flag, *dbf4, "detali").AsBoolean();
}

void TForm1::dbf5FilterRecord(db::TDataSet& dataSet, bool& accept) {
  accept = Field(allCategories_.flag, dataSet, "kateg").AsBoolean();
}

void TForm1::dbf1AfterScroll(db::TDataSet&) { dbf2->SetFiltered(true); }

void TForm1::dbf2AfterScroll(db::TDataSet&) { dbf3->SetFiltered(true); }

// Adding a part belongs to the order window; with no order open nothing happens.
void TForm1::DBGrid3DblClick(ui::TComponent*) { AddCurrentPart(); }

void TForm1::DBGrid3KeyPress(ui::TComponent*, char& key) {
  if (key == 13) AddCurrentPart();
}

// An empty part view has no part to add.
void TForm1::AddCurrentPart() {
  if (!OrderOpen || !dbf3->Active() || dbf3->IsEmpty()) return;
  Form4->AddPart(this, dbf3->FieldByName("naim").DisplayText(), dbf3->FieldByName("cena").AsFloat());
}

void TForm1::SpeedButton3Click(ui::TComponent*) {
  CallingForm = this;
  Form4->Show();
}

void TForm1::FormPaint(ui::TComponent*) {
  // The notice covers the catalogue's opening; the first paint means the window is up.
  if (Form7 && Form7->Visible()) Form7->Hide();
  os::File catalogue;
  if (!catalogue.Open(kCatalogueFileName, false, true)) {
    Hide();
    Form6->Show();
  } else {
    catalogue.Close();
  }
  if (!ReadClientFile(kClientFileName, ClientFields)) {
    Hide();
    Form5->Show();
  }
}

void TForm1::SpeedButton1Click(ui::TComponent*) { Form2->Show(); }

void TForm1::SpeedButton4Click(ui::TComponent*) {
  Form5->Show();
  const auto edits = Form5->Edits();
  for (size_t i = 0; i < edits.size(); ++i) edits[i]->SetText(ClientFields[i]);
}

void TForm1::SpeedButton5Click(ui::TComponent*) { ui::Application().HelpContext(10); }

void TForm1::SpeedButton2Click(ui::TComponent*) { Form3->Show(); }
