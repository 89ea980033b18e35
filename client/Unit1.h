// The main window and the client's shared state.
//
// `TForm1` ("Клиент", maximised) shows the catalogue as three linked views: the makers, the
// categories of the current maker and the parts of the current category with their prices, in
// two splitter panes, with the current part's price below. Every paint checks that the
// catalogue is there (else the missing-catalogue dialog takes the window's place) and reads
// the customer file (at the first start, with no file, the customer details window takes it).
#pragma once

#include <memory>
#include <string>

#include "client/AdvSplitter.h"
#include "dataset/davevad_data_set.h"
#include "platform/db/data_source.h"
#include "client/Unit5.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_text.h"
#include "platform/ui/form.h"
#include "platform/ui/label.h"
#include "platform/ui/panel.h"
#include "platform/ui/speed_button.h"
#include "platform/ui/tool_bar.h"

inline constexpr const char* kCatalogueFileName = "base.dbf";
// The name the data sets open the catalogue by; found whatever its spelling on disk.
inline constexpr const char* kCatalogueTableName = "base.DBF";

class TForm1 : public ui::TForm {
 public:
  explicit TForm1(ui::TComponent* owner);
  // Lets go of the data sets before the grids go, and closes them.
  ~TForm1() override;

  ui::TToolBar* ToolBar1;
  ui::TSpeedButton* SpeedButton1;
  ui::TSpeedButton* SpeedButton3;
  ui::TSpeedButton* SpeedButton4;
  ui::TSpeedButton* SpeedButton5;
  ui::TSpeedButton* SpeedButton2;
  ui::TLabel* Label2;
  TAdvSplitter* AdvSplitter1;
  TAdvSplitter* AdvSplitter2;
  ui::TDBGrid* DBGrid1;
  ui::TDBGrid* DBGrid2;
  ui::TDBGrid* DBGrid3;
  ui::TPanel* Panel1;
  ui::TLabel* Label1;
  ui::TDBText* DBText1;
  // The catalogue three times: makers, the current maker's categories, the current category's
  // parts.
  std::unique_ptr<dataset::TDavevadDataSet> dbf1;
  std::unique_ptr<dataset::TDavevadDataSet> dbf2;
  std::unique_ptr<dataset::TDavevadDataSet> dbf3;
  // The search window's parts, with their maker's and category's names looked up.
  std::unique_ptr<dataset::TDavevadDataSet> dbf4;
  // Every category, whatever maker is chosen: the search's category names come from here.
  std::unique_ptr<dataset::TDavevadDataSet> dbf5;
  std::unique_ptr<db::TDataSource> DataSource1;
  std::unique_ptr<db::TDataSource> DataSource2;
  std::unique_ptr<db::TDataSource> DataSource3;
  std::unique_ptr<db::TDataSource> DataSource4;

 private:
  // The fields the filter handlers read, found by name once per opening instead of once per
  // record examined: a re-filter of a large catalogue examines every record.
  struct TViewFields {
    db::TField* flag = nullptr;   // the record's kind: STR, KATEG or DETALI
    db::TField* link = nullptr;   // the parent's number in the record: ID_STR or ID_KATEG
    db::TField* key = nullptr;    // the number the child view looks for: ID_STR or ID_KATEG
    db::TField* name = nullptr;   // NAIM, which the search reads
  };
  static db::TField& Field(db::TField*& slot, db::TDataSet& dataSet, std::string_view name);
  TViewFields makers_, categories_, parts_, found_, allCategories_;
  // The search's text, and the same as the catalogue stores it, which each name is searched for.
  std::string searched_, searchedStored_;

  void FormCreate(ui::TComponent* sender);
  void FormShow(ui::TComponent* sender);
  void FormPaint(ui::TComponent* sender);
  void dbf1FilterRecord(db::TDataSet& dataSet, bool& accept);
  void dbf2FilterRecord(db::TDataSet& dataSet, bool& accept);
  void dbf3FilterRecord(db::TDataSet& dataSet, bool& accept);
  void dbf4FilterRecord(db::TDataSet& dataSet, bool& accept);
  void dbf5FilterRecord(db::TDataSet& dataSet, bool& accept);
  void dbf1AfterScroll(db::TDataSet& dataSet);
  void dbf2AfterScroll(db::TDataSet& dataSet);
  void DBGrid3DblClick(ui::TComponent* sender);
  void DBGrid3KeyPress(ui::TComponent* sender, char& key);
  void SpeedButton1Click(ui::TComponent* sender);
  // Adds the part under the cursor of dbf3 to the order.
  void AddCurrentPart();
  void SpeedButton3Click(ui::TComponent* sender);
  void SpeedButton4Click(ui::TComponent* sender);
  void SpeedButton5Click(ui::TComponent* sender);
  void SpeedButton2Click(ui::TComponent* sender);
};

extern TForm1* Form1;
// The window the order window returns to: Form1 or the search window.
extern ui::TForm* CallingForm;
// The customer's details as the customer file last gave them.
extern TClientFields ClientFields;
// The order window is open; parts are added to the order only then.
extern bool OrderOpen;

// Reads the customer file `name` into `fields` as far as its seventh 0x01, so that a huge file
// cannot stall painting; false when the file cannot be opened.
bool ReadClientFile(const std::string& name, TClientFields& fields);
