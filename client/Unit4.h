// The order window, the order file "zakaz.ozv" and the printed order.
//
// `TForm4` ("Заявка") holds the order as a grid of rows (the part's name, its price, the
// quantity and the row's sum) with the running total below. Parts come from the window that
// opened it; the amounts are kept as currency beside the texts, so the total is always the sum
// of the rows and never read back from its own text. The order file holds the customer's seven
// details, the four cells of every row and the total, each ended by 0x01 (the total by 0x03),
// in code page 1251 with no line breaks. It is saved whole by replacement and loaded only when
// the whole file is sound, so a damaged file never mixes with the order on screen. "Печать"
// prints the order through the template "zayavka.frf" of the working folder.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "client/Unit5.h"
#include "platform/report/report.h"
#include "platform/rtl/variant.h"
#include "platform/ui/bit_btn.h"
#include "platform/ui/form.h"
#include "platform/ui/label.h"
#include "platform/ui/panel.h"
#include "platform/ui/string_grid.h"

inline constexpr const char* kOrderFileName = "zakaz.ozv";
inline constexpr const char* kOrderTemplateName = "zayavka.frf";
inline constexpr char kOrderEnd = '\x03';

// Money texts of the order (code page 1251, the settings' separators).
// The amount as "# ### ###.00" writes it: " 3 703,50", "  ,50".
std::string MoneyText(rtl::Currency amount);
// A row's sum: " 3 703,50р.".
std::string RowSumText(rtl::Currency sum);
// The total: "0" for nothing, else " 3 703,50 руб.".
std::string TotalText(rtl::Currency total);
// Reads a text that `MoneyText` wrote followed by `suffix` (blanks anywhere are ignored),
// exactly, without a detour through a double; false for anything else or out of range.
bool ParseMoney(std::string_view text, std::string_view suffix, rtl::Currency& amount);

enum class TQuantity { kNone, kBad, kGood };
// What the user typed as a quantity: kNone for nothing or zero (also "00" and blanks), kGood
// with `quantity` for a whole number from 1 to 2147483647 in plain digits (blanks and control
// bytes around it allowed), kBad for anything else (signs, separators, exponents, letters).
TQuantity ParseQuantity(std::string_view typed, int32_t& quantity);

using TOrderCells = std::array<std::string, 4>;

struct TOrderRow {
  TOrderCells cells;
  rtl::Currency sum;
};

// The order file's bytes: the details, the cells of every row and the total, each control byte
// inside a text written as a blank so that it cannot shift the fields after it.
std::string OrderFileBytes(const TClientFields& client, const std::vector<TOrderCells>& rows,
                           std::string_view total);

// An order file read whole.
struct TOrderFile {
  std::vector<TOrderRow> rows;   // empty for an order without parts
  rtl::Currency total;           // the sum of the rows
  std::string total_text;        // the total as the file wrote it
  bool total_matches = true;     // the file's total is the sum of its rows
};

// Reads `bytes` as an order file; false with what is wrong in `problem` (a sentence, code page
// 1251) when it is not one: empty, cut before its end byte, bytes after it, rows that are not
// four cells, a quantity or a sum that is no number, amounts beyond the currency's range. The
// customer details of the file are skipped.
bool ParseOrderFile(std::string_view bytes, TOrderFile& order, std::string& problem);

class TForm4 : public ui::TForm {
 public:
  explicit TForm4(ui::TComponent* owner);

  ui::TStringGrid* StringGrid1;
  ui::TPanel* Panel2;
  ui::TLabel* Label1;
  ui::TLabel* Label2;
  ui::TPanel* Panel1;
  ui::TBitBtn* BitBtn1;
  ui::TBitBtn* BitBtn2;
  ui::TBitBtn* BitBtn3;
  ui::TBitBtn* BitBtn5;
  ui::TBitBtn* BitBtn6;
  ui::TBitBtn* BitBtn7;
  ui::TBitBtn* BitBtn4;
  report::TReport* frReport1;
  report::TUserDataset* frUserDataset1;

  // Adds `name` priced `price` to the order, asking for the quantity, while the order window is
  // open; `caller` (the main or the search window) is where "Добавить" returns to.
  void AddPart(ui::TForm* caller, const std::string& name, double price);

  // The order's amounts: the sum of order row `row` (from 1; 0 for the empty row) and the total.
  rtl::Currency RowSum(int row) const;
  rtl::Currency Total() const { return total_; }
  // Rows added, deleted or loaded since the order was last saved.
  bool Unsaved() const { return unsaved_; }

  void frReport1GetValue(const std::string& name, rtl::Variant& value);

 private:
  void FormCreate(ui::TComponent* sender);
  void FormShow(ui::TComponent* sender);
  void FormClose(ui::TComponent* sender, ui::TCloseAction& action);
  void BitBtn1Click(ui::TComponent* sender);
  void BitBtn2Click(ui::TComponent* sender);
  void BitBtn3Click(ui::TComponent* sender);
  void BitBtn4Click(ui::TComponent* sender);
  void BitBtn5Click(ui::TComponent* sender);
  void BitBtn6Click(ui::TComponent* sender);
  void BitBtn7Click(ui::TComponent* sender);

  // The number of rows that hold a part.
  int PartRows() const { return int(sums_.size()); }
  // Asks before unsaved rows are dropped; true to go on.
  bool MayDropOrder(std::string_view question);
  void ShowTotal();
  void Clear();

  std::vector<rtl::Currency> sums_;   // the sum of grid row i + 1
  rtl::Currency total_;
  bool unsaved_ = false;
};

extern TForm4* Form4;
