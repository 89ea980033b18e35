// The search window: the parts whose names hold a typed text, across all makers and categories.
//
// `TForm2` ("Поиск", maximised) shows the main window's fourth data set, whose filter accepts
// the parts whose name holds the text last searched for (case-sensitive; an empty text finds
// nothing). Letters are upper-cased as they are typed; Enter or "Поиск" runs the search. Below
// the grid stand the current part's maker and category, looked up by the data set's lookup
// fields, and its price. A double-click or Enter on a part adds it to an open order. While the
// window is up the main window takes no input.
#pragma once

#include <string>

#include "platform/ui/bevel.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_text.h"
#include "platform/ui/edit.h"
#include "platform/ui/form.h"
#include "platform/ui/label.h"
#include "platform/ui/panel.h"
#include "platform/ui/speed_button.h"

class TForm2 : public ui::TForm {
 public:
  explicit TForm2(ui::TComponent* owner);
  // Lets go of the main window's data source before the controls go.
  ~TForm2() override;

  ui::TPanel* Panel2;
  ui::TEdit* Edit1;
  ui::TButton* Button1;
  ui::TLabel* Label2;
  ui::TSpeedButton* SpeedButton5;
  ui::TDBGrid* DBGrid1;
  ui::TPanel* Panel1;
  ui::TLabel* Label1;
  ui::TDBText* DBText3;
  ui::TPanel* Panel3;
  ui::TDBText* DBText1;
  ui::TBevel* Bevel1;
  ui::TDBText* DBText2;

  // The text the parts' filter looks for: Edit1's text when the search last ran, so that
  // typing without searching cannot change which records a later scroll accepts.
  const std::string& SearchText() const { return search_text_; }

  // Lets the grid and the texts go of the main window's search data source, which goes first
  // when the main window does.
  void UnbindSearchSource();

 private:
  void FormShow(ui::TComponent* sender);
  void FormClose(ui::TComponent* sender, ui::TCloseAction& action);
  void Button1Click(ui::TComponent* sender);
  void Edit1KeyPress(ui::TComponent* sender, char& key);
  void DBGrid1DblClick(ui::TComponent* sender);
  void DBGrid1KeyPress(ui::TComponent* sender, char& key);
  void SpeedButton5Click(ui::TComponent* sender);

  std::string search_text_;
};

extern TForm2* Form2;
