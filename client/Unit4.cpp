/*
 * Builds an order row by row, keeps its total in fixed-point currency, and saves, reloads and
 * prints it. Amounts live twice, as texts in the grid and as currency in sums_ and total_, so
 * whatever changes the rows has to change both and then call ShowTotal. An order read from disk
 * goes through ParseOrderFile into a separate TOrderFile, and the grid is replaced only once that
 * has succeeded. Additions and deletions set unsaved_, while saving, loading and clearing reset
 * it; MayDropOrder asks the user while it is set and parts remain.
 */
#include "client/Unit4.h"

#include <algorithm>

#include "client/Unit1.h"
#include "client/Unit2.h"
#include "client/glyphs.h"
#include "platform/os/file.h"
#include "platform/os/last_error.h"
#include "platform/os/replace_file.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/string_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_service.h"

using namespace rtl::literals;
using namespace std::placeholders;

TForm4* Form4 = nullptr;

namespace {

constexpr std::string_view kMoneyFormat = "# ### ###.00";
constexpr std::string_view kSumSuffix = "р."_w;
constexpr std::string_view kTotalSuffix = " руб."_w;
// The largest int32_t, the type in which ParseQuantity hands the value back.
constexpr int64_t kMaxQuantity = 2147483647;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A text of the file, at most 40 bytes of it, for a message.
std::string Quoted(std::string_view text) {
  // A character of code page 1251 is one byte, so a cut after byte 40 cannot split one.
  std::string shown(text.substr(0, 40));
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return "\"" + shown + (text.size() > 40 ? "...\"" : "\"");
}

std::string Number(size_t n) { return std::to_string(n); }

void Say(std::string_view text, std::string_view caption, uint32_t flags) {
  ui::MessageBox(std::string(text), std::string(caption), flags);
}

// Reads the whole file `name`; false with the system's error as the last error.
bool ReadWholeFile(const char* name, std::string& bytes) {
  os::File file;
  if (!file.Open(name, false, true)) return false;
  const int64_t size = file.Size();
  if (size < 0) return false;
  bytes.resize(size_t(size));
  int64_t at = 0;
  // A read may return fewer bytes than asked for, so the next one goes on where the last stopped.
  // Zero means the file ended before the size taken above, and the resize below then drops the
  // unread tail.
  while (at < size) {
    const int64_t n = file.ReadAt(at, bytes.data() + at, size - at);
    if (n < 0) return false;
    if (n == 0) break;
    at += n;
  }
  bytes.resize(size_t(at));
  return true;
}

}  // namespace

std::string MoneyText(rtl::Currency amount) { return rtl::FormatCurr(kMoneyFormat, amount); }

std::string RowSumText(rtl::Currency sum) { return MoneyText(sum) + std::string(kSumSuffix); }

// Zero becomes a bare "0" with no suffix, which ParseMoney refuses when it is given kTotalSuffix.
// ParseOrderFile therefore compares the text itself before it tries to parse it.
std::string TotalText(rtl::Currency total) {
  return total.raw == 0 ? std::string("0") : MoneyText(total) + std::string(kTotalSuffix);
}

// Works in raw units of one ten-thousandth. With a comma as the decimal separator, " 3 703,50р."
// is squeezed to "3703,50р." and loses its suffix; the whole part gives 37030000, the decimals add
// 5 x 1000 and 0 x 100, and the result is 37035000. A refused text leaves amount as it was.
bool ParseMoney(std::string_view text, std::string_view suffix, rtl::Currency& amount) {
  const rtl::FormatSettings& settings = rtl::Settings();
  auto squeeze = [&](std::string_view t) {
    std::string s;
    for (char c : t)
      if (c != ' ' && c != settings.ThousandSeparator) s += c;
    return s;
  };
  std::string s = squeeze(text);
  // The suffix is squeezed as well, because kTotalSuffix begins with a blank that the text has
  // already lost.
  const std::string end = squeeze(suffix);
  if (s.size() < end.size() || s.compare(s.size() - end.size(), end.size(), end) != 0) return false;
  s.resize(s.size() - end.size());
  size_t i = 0;
  const bool negative = i < s.size() && s[i] == '-';
  if (negative) ++i;
  int64_t raw = 0;
  int digits = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i, ++digits)
    if (__builtin_mul_overflow(raw, 10, &raw) || __builtin_add_overflow(raw, s[i] - '0', &raw)) return false;
  if (__builtin_mul_overflow(raw, 10000, &raw)) return false;
  if (i < s.size() && s[i] == settings.DecimalSeparator) {
    ++i;
    // The first decimal is worth 1000 raw units and the fourth 1. A fifth digit stays unread and
    // fails the check for the end of the text.
    int64_t scale = 1000;
    int decimals = 0;
    for (; i < s.size() && IsDigit(s[i]) && decimals < 4; ++i, ++decimals, scale /= 10)
      if (__builtin_add_overflow(raw, (s[i] - '0') * scale, &raw)) return false;
    // Refuses "12," but lets ",50" through, since MoneyText writes amounts below one without a
    // leading zero.
    if (decimals == 0) return false;
    digits += decimals;
  }
  // digits counts both parts, so an empty text and a lone "-" are refused here.
  if (i != s.size() || digits == 0) return false;
  // raw is not negative at this point, so changing its sign cannot overflow.
  amount = rtl::Currency::FromRaw(negative ? -raw : raw);
  return true;
}

// Leading zeros are accepted, so "007" gives 7. quantity is written for kGood alone; after the
// other results it still holds what the caller put there.
TQuantity ParseQuantity(std::string_view typed, int32_t& quantity) {
  const std::string t = rtl::Trim(typed);
  if (t.empty()) return TQuantity::kNone;
  int64_t value = 0;
  for (char c : t) {
    if (!IsDigit(c)) return TQuantity::kBad;
    value = value * 10 + (c - '0');
    // Tested after each digit, so value can reach 21474836479 at most before the text is refused.
    // That fits int64_t however long the text is.
    if (value > kMaxQuantity) return TQuantity::kBad;
  }
  if (value == 0) return TQuantity::kNone;
  quantity = int32_t(value);
  return TQuantity::kGood;
}

namespace {

void AppendField(std::string& bytes, std::string_view text, char end) {
  // Marks where the new text starts: the ends of earlier fields are control bytes too and must not
  // be blanked. For the same reason the new end is appended after the loop.
  const size_t from = bytes.size();
  bytes += text;
  for (size_t i = from; i < bytes.size(); ++i)
    if (static_cast<unsigned char>(bytes[i]) < 0x20) bytes[i] = ' ';
  bytes += end;
}

}  // namespace

// An order without parts arrives as one row of four empty texts and leaves as four bare field ends
// between the details and the total, the form that ParseOrderFile takes for an empty order.
std::string OrderFileBytes(const TClientFields& client, const std::vector<TOrderCells>& rows, std::string_view total) {
  std::string bytes;
  for (const std::string& field : client) AppendField(bytes, field, kFieldEnd);
  for (const TOrderCells& row : rows)
    for (const std::string& cell : row) AppendField(bytes, cell, kFieldEnd);
  AppendField(bytes, total, kOrderEnd);
  return bytes;
}

// Checks the outer shape first (end byte, seven details, cells in fours) and the values last.
// After false, order may hold the rows read before the problem, so a caller should use it only
// after true.
bool ParseOrderFile(std::string_view bytes, TOrderFile& order, std::string& problem) {
  order = TOrderFile{};
  if (bytes.empty()) {
    problem = "файл пуст."_w;
    return false;
  }
  const size_t end = bytes.find(kOrderEnd);
  if (end == std::string_view::npos) {
    problem = "файл обрывается, в нём нет конца заявки."_w;
    return false;
  }
  // AppendField blanks control bytes inside texts, so the first end byte found has to be the last
  // byte of the file.
  if (end + 1 != bytes.size()) {
    problem = W("после конца заявки в файле ещё ") + Number(bytes.size() - end - 1) + W(" байт.");
    return false;
  }
  const std::string_view body = bytes.substr(0, end);
  size_t at = 0;
  for (int field = 0; field < 7; ++field) {
    const size_t next = body.find(kFieldEnd, at);
    if (next == std::string_view::npos) {
      problem = "в файле нет семи сведений о клиенте."_w;
      return false;
    }
    at = next + 1;
  }
  std::vector<std::string_view> cells;
  // Collects views into bytes, not copies. The text after the last field end is left over by the
  // loop and is the total.
  for (size_t next; (next = body.find(kFieldEnd, at)) != std::string_view::npos; at = next + 1)
    cells.push_back(body.substr(at, next - at));
  order.total_text = std::string(body.substr(at));
  if (cells.empty()) {
    problem = "в файле нет строк заявки."_w;
    return false;
  }
  if (cells.size() % 4 != 0) {
    // Ten cells make two full rows and two cells more, so the message names row 3 with 2 fields.
    problem = W("строка ") + Number(cells.size() / 4 + 1) + W(" состоит из ") + Number(cells.size() % 4) +
              W(" полей вместо четырёх.");
    return false;
  }
  const size_t count = cells.size() / 4;
  // One row of four empty cells stands for an order without parts. It has to be caught before the
  // loop, where its empty quantity would be refused as damage.
  const bool empty_order = count == 1 && std::all_of(cells.begin(), cells.end(), [](auto c) { return c.empty(); });
  int64_t total = 0;
  if (!empty_order) {
    order.rows.reserve(count);
    for (size_t r = 0; r < count; ++r) {
      TOrderRow row;
      for (size_t c = 0; c < 4; ++c) row.cells[c] = std::string(cells[r * 4 + c]);
      int32_t quantity = 0;
      // kNone is refused as well, because AddPart never enters a row whose quantity is missing or
      // zero.
      if (ParseQuantity(row.cells[2], quantity) != TQuantity::kGood) {
        problem = W("в строке ") + Number(r + 1) + W(" количество ") + Quoted(row.cells[2]) +
                  W(" не целое число больше нуля.");
        return false;
      }
      if (!ParseMoney(row.cells[3], kSumSuffix, row.sum)) {
        problem = W("в строке ") + Number(r + 1) + W(" сумма ") + Quoted(row.cells[3]) + W(" не число.");
        return false;
      }
      if (__builtin_add_overflow(total, row.sum.raw, &total)) {
        problem = "сумма строк заявки слишком велика."_w;
        return false;
      }
      order.rows.push_back(std::move(row));
    }
  }
  order.total = rtl::Currency::FromRaw(total);
  rtl::Currency written;
  // The text comparison settles the bare "0"; the comparison by value accepts the same amount with
  // its blanks placed differently. A mismatch does not reject the file: BitBtn5Click reports it
  // and shows the sum of the rows.
  order.total_matches = order.total_text == TotalText(order.total) ||
                        (ParseMoney(order.total_text, kTotalSuffix, written) && written == order.total);
  return true;
}

TForm4::TForm4(ui::TComponent* owner) : ui::TForm(owner) {
  Name = "Form4";
  SetCaption(W("Заявка"));
  SetBorderStyle(ui::bsSingle);
  SetBorderIcons(0);
  Position = ui::poScreenCenter;
  SetClientSize(590, 417);

  Panel1 = new ui::TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetAlign(ui::alBottom);
  Panel1->SetHeight(61);
  Panel2 = new ui::TPanel(this);
  Panel2->SetParent(this);
  Panel2->SetAlign(ui::alBottom);
  Panel2->SetHeight(28);
  Panel2->SetBevelOuter(ui::bvLowered);
  Label1 = new ui::TLabel(this);
  Label1->SetParent(Panel2);
  Label1->SetCaption(W("Общая сумма : "));
  Label1->SetBounds(8, 7, 88, 16);
  Label2 = new ui::TLabel(this);
  Label2->SetParent(Panel2);
  ui::TFont bold;
  bold.Style = ui::fsBold;
  Label2->SetFont(bold);
  Label2->SetBounds(100, 7, 300, 16);
  Label2->SetCaption("0");

  StringGrid1 = new ui::TStringGrid(this);
  StringGrid1->SetParent(this);
  StringGrid1->SetAlign(ui::alClient);
  StringGrid1->SetColCount(4);
  StringGrid1->SetFixedCols(0);
  StringGrid1->SetFixedRows(1);
  // The heading and one row below it are the least the grid ever has. An order without parts
  // therefore shows a blank row 1, and RowCount is 2 both for no parts and for one; code that must
  // tell them apart asks PartRows.
  StringGrid1->SetRowCount(2);
  StringGrid1->SetDefaultRowHeight(18);
  StringGrid1->SetOptions(ui::goFixedVertLine | ui::goFixedHorzLine | ui::goVertLine | ui::goHorzLine |
                          ui::goRowSelect);
  // The four widths add up to 566 of the 590 pixels of the client area.
  const int widths[4] = {328, 90, 59, 89};
  for (int c = 0; c < 4; ++c) StringGrid1->SetColWidths(c, widths[c]);

  // The form owns each button but Panel1 is its parent, so the positions count from the corner of
  // that panel.
  auto button = [this](std::string_view caption, TGlyph glyph, int left, int top, int width, int height) {
    auto* b = new ui::TBitBtn(this);
    b->SetParent(Panel1);
    b->SetCaption(std::string(caption));
    b->SetGlyph(DrawGlyph(glyph, 16));
    b->SetBounds(left, top, width, height);
    return b;
  };
  BitBtn1 = button("Добавить"_w, TGlyph::Add, 8, 16, 89, 29);
  BitBtn2 = button("Удалить"_w, TGlyph::Remove, 102, 16, 89, 29);
  BitBtn3 = button("Сформировать файл"_w, TGlyph::Save, 196, 4, 161, 25);
  BitBtn5 = button("  Считать из файла     "_w, TGlyph::Load, 196, 32, 161, 25);
  BitBtn6 = button("Печать"_w, TGlyph::Print, 362, 16, 89, 29);
  BitBtn7 = button("", TGlyph::Help, 456, 16, 29, 29);
  BitBtn7->SetHint(W("Помощь"));
  BitBtn7->SetShowHint(true);
  BitBtn4 = button("Закончить"_w, TGlyph::Done, 492, 16, 89, 29);

  frReport1 = new report::TReport(this);
  frReport1->Title = W("Заявка");
  frUserDataset1 = new report::TUserDataset(this);
  // The dataset only counts records; the values come from frReport1GetValue, which looks them up
  // in the grid by record number.
  frReport1->Dataset = frUserDataset1;
  frReport1->OnGetValue = std::bind(&TForm4::frReport1GetValue, this, _1, _2);

  OnCreate = std::bind(&TForm4::FormCreate, this, _1);
  OnShow = std::bind(&TForm4::FormShow, this, _1);
  OnClose = std::bind(&TForm4::FormClose, this, _1, _2);
  BitBtn1->OnClick = std::bind(&TForm4::BitBtn1Click, this, _1);
  BitBtn2->OnClick = std::bind(&TForm4::BitBtn2Click, this, _1);
  BitBtn3->OnClick = std::bind(&TForm4::BitBtn3Click, this, _1);
  BitBtn4->OnClick = std::bind(&TForm4::BitBtn4Click, this, _1);
  BitBtn5->OnClick = std::bind(&TForm4::BitBtn5Click, this, _1);
  BitBtn6->OnClick = std::bind(&TForm4::BitBtn6Click, this, _1);
  BitBtn7->OnClick = std::bind(&TForm4::BitBtn7Click, this, _1);
}

// Grid row 1 is sums_[0], as row 0 is the heading. The blank row of an empty order and rows out of
// range give zero.
rtl::Currency TForm4::RowSum(int row) const {
  return row >= 1 && row <= PartRows() ? sums_[size_t(row - 1)] : rtl::Currency{};
}

void TForm4::FormCreate(ui::TComponent*) {
  static constexpr std::string_view kHeaders[4] = {"Наименование"_w, "Цена"_w, "Кол-во"_w, "Сумма"_w};
  for (int c = 0; c < 4; ++c) StringGrid1->SetCells(c, 0, std::string(kHeaders[c]));
}

// OrderOpen is what makes AddPart accept parts; FormClose takes it back.
void TForm4::FormShow(ui::TComponent*) {
  if (Form1) Form1->Label2->SetCaption(W("  Заполнение заявки"));
  if (Form2) Form2->Label2->SetCaption(W("  Заполнение заявки"));
  OrderOpen = true;
}

void TForm4::FormClose(ui::TComponent*, ui::TCloseAction& action) {
  // Asked before anything changes, so a refusal keeps the window, its rows and OrderOpen as they
  // are. After consent the order is cleared and the next showing starts with an empty one.
  if (!MayDropOrder("Заявка не сохранена в файл. Закрыть её без сохранения ?"_w)) {
    action = ui::caNone;
    return;
  }
  if (Form1) Form1->Label2->SetCaption("");
  if (Form2) Form2->Label2->SetCaption("");
  OrderOpen = false;
  Clear();
}

bool TForm4::MayDropOrder(std::string_view question) {
  // Deleting the last part leaves unsaved_ set, but then there is nothing to lose and no question
  // is asked.
  if (!unsaved_ || PartRows() == 0) return true;
  return ui::MessageBox(std::string(question), W("Подтверждение"), ui::MB_OKCANCEL | ui::MB_ICONQUESTION) ==
         ui::IDOK;
}

void TForm4::ShowTotal() { Label2->SetCaption(TotalText(total_)); }

void TForm4::Clear() {
  StringGrid1->SetRowCount(2);
  for (int c = 0; c < 4; ++c) StringGrid1->SetCells(c, 1, "");
  StringGrid1->SetRow(1);
  sums_.clear();
  total_ = {};
  unsaved_ = false;
  ShowTotal();
}

// The row's sum is formed in raw currency and not in double: a price of 1234.50 is 12345000, times
// 3 gives 37035000, and the row shows " 3 703,50р.".
void TForm4::AddPart(ui::TForm* caller, const std::string& name, double price) {
  if (!OrderOpen) return;
  CallingForm = caller;
  Show();
  // The suggested "0" parses as kNone, so confirming it unchanged adds no row.
  const std::string typed = ui::InputBox(name, W("Введите количество :"), "0");
  const std::string_view caption = "Количество"_w;
  int32_t quantity = 0;
  switch (ParseQuantity(typed, quantity)) {
    case TQuantity::kNone: return;
    case TQuantity::kBad:
      Say(W("Количество ") + Quoted(typed) + W(" не принято: введите целое число от 1 до 2147483647."),
          caption, ui::MB_OK | ui::MB_ICONWARNING);
      return;
    case TQuantity::kGood: break;
  }
  // Nothing is written before the sum and the new total are known to fit.
  int64_t sum = 0, total = 0;
  // These bounds lie just inside the currency range, as 922337203685477 x 10000 still fits
  // int64_t, and the price is converted only when it is within them. A NaN fails the comparisons
  // and is refused too.
  bool fits = price >= -922337203685477.0 && price <= 922337203685477.0;
  rtl::Currency each;
  if (fits) each = rtl::Currency::FromDouble(price);
  fits = fits && !__builtin_mul_overflow(each.raw, int64_t(quantity), &sum) &&
         !__builtin_add_overflow(total_.raw, sum, &total);
  if (!fits) {
    Say(W("Сумма заявки вышла бы за пределы денежных сумм: ") + std::to_string(quantity) + W(" x ") +
            MoneyText(each) + W(". Строка не добавлена."),
        caption, ui::MB_OK | ui::MB_ICONWARNING);
    return;
  }
  // The first part takes over the blank row 1. After that RowCount is the index of the next free
  // row: with one part it is 2, and the grid grows to 3 rows.
  const int r = PartRows() == 0 ? 1 : StringGrid1->RowCount();
  if (r >= StringGrid1->RowCount()) StringGrid1->SetRowCount(r + 1);
  StringGrid1->SetCells(0, r, name);
  StringGrid1->SetCells(1, r, rtl::FloatToStrF(price, rtl::ffCurrency, 15, 2));
  // Stored without the surrounding blanks but otherwise as typed, so that ParseQuantity accepts it
  // again when the saved file is loaded.
  StringGrid1->SetCells(2, r, rtl::Trim(typed));
  StringGrid1->SetCells(3, r, RowSumText(rtl::Currency::FromRaw(sum)));
  StringGrid1->SetRow(r);
  // Appended together with the grid row, which keeps sums_[i] the amount of grid row i + 1.
  sums_.push_back(rtl::Currency::FromRaw(sum));
  total_ = rtl::Currency::FromRaw(total);
  unsaved_ = true;
  ShowTotal();
}

void TForm4::BitBtn1Click(ui::TComponent*) {
  if (CallingForm) CallingForm->Show();
}

void TForm4::BitBtn2Click(ui::TComponent*) {
  int r = StringGrid1->Row();
  // Keeps the heading and the blank row of an empty order from being deleted; neither has an entry
  // in sums_.
  if (r < 1 || r > PartRows()) return;
  if (ui::MessageBox(W("Вы действительно хотите удалить текущую запись ?"), W("Подтверждение"),
                     ui::MB_OKCANCEL) != ui::IDOK)
    return;
  total_.raw -= sums_[size_t(r - 1)].raw;
  sums_.erase(sums_.begin() + (r - 1));
  const int rows = StringGrid1->RowCount();
  // Moves the rows below up by one. With three parts RowCount is 4, so deleting row 2 copies row 3
  // over it and the last row is then cut off.
  for (int i = r; i <= rows - 2; ++i)
    for (int c = 0; c < 4; ++c) StringGrid1->SetCells(c, i, StringGrid1->Cells(c, i + 1));
  if (rows < 3) {
    // The only part is gone: its row stays as the blank one, since the grid keeps a row below the
    // heading.
    for (int c = 0; c < 4; ++c) StringGrid1->SetCells(c, 1, "");
  } else {
    StringGrid1->SetRowCount(rows - 1);
  }
  // After the last of several rows is deleted, the selection moves to the new last row.
  if (r > StringGrid1->RowCount() - 1) --r;
  StringGrid1->SetRow(r);
  unsaved_ = true;
  ShowTotal();
}

void TForm4::BitBtn3Click(ui::TComponent*) {
  std::vector<TOrderCells> rows;
  for (int r = 1; r < StringGrid1->RowCount(); ++r)
    rows.push_back({StringGrid1->Cells(0, r), StringGrid1->Cells(1, r), StringGrid1->Cells(2, r), StringGrid1->Cells(3, r)});
  const std::string_view caption = "Формирование файла"_w;
  if (!os::ReplaceFile(kOrderFileName, OrderFileBytes(ClientFields, rows, Label2->Caption()))) {
    // Taken before the message is put together, because later calls could replace the last error.
    const int error = os::LastError();
    Say(W("Файл заявки zakaz.ozv не создан: ") + std::string(SaveFailureReason(error)) + " (" +
            std::to_string(error) + W("). Прежний файл не изменён."),
        caption, ui::MB_OK | ui::MB_ICONSTOP);
    return;
  }
  // Reached only when the file has been replaced, so after a failed save the user is still asked
  // before the order is dropped.
  unsaved_ = false;
  Say("Файл заявки zakaz.ozv успешно создан"_w, caption, ui::MB_OK);
}

void TForm4::BitBtn4Click(ui::TComponent*) { Close(); }

void TForm4::BitBtn5Click(ui::TComponent*) {
  const std::string_view caption = "Чтение файла"_w;
  if (!MayDropOrder("Заявка на экране не сохранена в файл. Заменить её заявкой из файла ?"_w)) return;
  std::string bytes;
  if (!ReadWholeFile(kOrderFileName, bytes)) {
    const int error = os::LastError();
    Say(error == os::kErrorFileNotFound || error == os::kErrorPathNotFound
            ? W("Файла заявки zakaz.ozv нет в рабочей папке.")
            : W("Файл заявки zakaz.ozv не прочитан: ") + std::string(SaveFailureReason(error)) + " (" +
                  std::to_string(error) + ").",
        caption, ui::MB_OK | ui::MB_ICONWARNING);
    return;
  }
  // Parsed into a local order first: every failure returns above the first change to the grid,
  // sums_ or total_.
  TOrderFile order;
  std::string problem;
  if (!ParseOrderFile(bytes, order, problem)) {
    Say(W("Файл заявки zakaz.ozv повреждён: ") + problem + W(" Заявка на экране не изменена."), caption,
        ui::MB_OK | ui::MB_ICONWARNING);
    return;
  }
  StringGrid1->SetRowCount(2);
  // At least one row is kept below the heading: no parts give 2 rows, three parts give 4. Row 1 is
  // blanked next because the loop does not write to it when the order is empty.
  StringGrid1->SetRowCount(int(std::max<size_t>(order.rows.size(), 1)) + 1);
  for (int c = 0; c < 4; ++c) StringGrid1->SetCells(c, 1, "");
  sums_.clear();
  sums_.reserve(order.rows.size());
  for (size_t r = 0; r < order.rows.size(); ++r) {
    for (int c = 0; c < 4; ++c) StringGrid1->SetCells(c, int(r) + 1, order.rows[r].cells[size_t(c)]);
    sums_.push_back(order.rows[r].sum);
  }
  StringGrid1->SetRow(1);
  // The total is the one added up from the rows; the file's own text serves just for the warning
  // below.
  total_ = order.total;
  unsaved_ = false;
  ShowTotal();
  if (!order.total_matches)
    Say(W("Итог в файле заявки (") + Quoted(order.total_text) + W(") не равен сумме её строк; показана сумма строк: ") +
            TotalText(total_),
        caption, ui::MB_OK | ui::MB_ICONWARNING);
}

void TForm4::BitBtn6Click(ui::TComponent*) {
  StringGrid1->SetRow(1);
  // One record for each row below the heading, so three parts give RowCount 4 and 3 records. An
  // empty order prints its blank row as one record.
  frUserDataset1->RangeEndCount = StringGrid1->RowCount() - 1;
  const std::string_view caption = "Печать"_w;
  // Two failures are told apart: a false result is reported as a missing template, while an
  // EReportError brings its own text.
  try {
    if (!frReport1->LoadFromFile(kOrderTemplateName)) {
      Say("Шаблона заявки zayavka.frf нет в рабочей папке: заявку нечем напечатать."_w, caption,
          ui::MB_OK | ui::MB_ICONSTOP);
      return;
    }
  } catch (const report::EReportError& error) {
    Say(error.what(), caption, ui::MB_OK | ui::MB_ICONSTOP);
    return;
  }
  frReport1->ShowReport();
}

void TForm4::BitBtn7Click(ui::TComponent*) { ui::Application().HelpContext(37); }

// Answers the names used in the template: the seven client details, the total, and c1 to c4 for
// the cells of the current record. A name that matches none of them leaves value untouched.
void TForm4::frReport1GetValue(const std::string& name, rtl::Variant& value) {
  static constexpr std::string_view kClient[7] = {"фамилия"_w, "имя"_w,  "отчество"_w, "адрес"_w,
                                                  "телефон"_w, "факс"_w, "email"};
  for (size_t i = 0; i < 7; ++i)
    if (name == kClient[i]) {
      value = ClientFields[i];
      return;
    }
  if (name == "итог"_w) {
    value = Label2->Caption();
    return;
  }
  if (name.size() == 2 && name[0] == 'c' && name[1] >= '1' && name[1] <= '4')
    value = StringGrid1->Cells(name[1] - '1', frUserDataset1->RecNo() + 1);
}
