/*
 * Lets the user enter seven customer details and keeps them in a file. ReadClientFields splits the
 * file's bytes at kFieldEnd and ClientFileBytes joins them again, passing each text through
 * CleanField. OK writes the file first, and after that succeeds it updates the shared ClientFields
 * and shows Form1. Cancel closes the window without writing, and FormClose then decides whether
 * Form1 closes too.
 */
#include "client/Unit5.h"

#include "client/Unit1.h"
#include "client/glyphs.h"
#include "platform/os/last_error.h"
#include "platform/os/replace_file.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_utils.h"
#include "platform/ui/application.h"

using namespace rtl::literals;
using namespace std::placeholders;

TForm5* Form5 = nullptr;

// A field counts only once its end byte is found: "a", an end and then "b" sets the first field
// and ignores "b". Fields with no end in the input keep their old values, and bytes after the last
// field are not read.
void ReadClientFields(std::string_view bytes, TClientFields& fields) {
  size_t entry = 0;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size() && entry < fields.size(); ++i) {
    if (bytes[i] != kFieldEnd) continue;
    fields[entry++] = std::string(bytes.substr(start, i - start));
    start = i + 1;
  }
}

std::string CleanField(std::string_view text) {
  std::string field = rtl::Trim(text);
  // The cast matters: where char is signed, code page 1251 letters are negative, would compare
  // below 0x20 and would be turned into blanks.
  for (char& c : field)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return field;
}

// The end byte follows the last field and empty ones too, so seven empty details give seven bytes.
// ReadClientFields needs this, as it drops a field without an end.
std::string ClientFileBytes(const TClientFields& fields) {
  std::string bytes;
  for (const std::string& f : fields) bytes += CleanField(f) + kFieldEnd;
  return bytes;
}

// Two codes share the missing-folder text and unlisted ones get a general text; the caller adds
// the number so they can still be told apart.
std::string_view SaveFailureReason(int error) {
  switch (error) {
    case os::kErrorDiskFull: return "нет места на диске"_w;
    case os::kErrorAccessDenied: return "нет доступа"_w;
    case os::kErrorWriteProtect: return "диск защищён от записи"_w;
    case os::kErrorPathNotFound:
    case os::kErrorFileNotFound: return "папка не найдена"_w;
    default: return "ошибка ввода-вывода"_w;
  }
}

TForm5::TForm5(ui::TComponent* owner) : ui::TForm(owner) {
  Name = "Form5";
  SetCaption(std::string("Сведения о клиенте"_w));
  SetBorderStyle(ui::bsDialog);
  Position = ui::poScreenCenter;
  SetClientSize(377, 352);

  // The order must match TClientFields, because texts are saved by index.
  static constexpr std::string_view kLabels[7] = {"Фамилия"_w, "Имя"_w,  "Отчество"_w, "Адрес"_w,
                                                  "Телефон"_w, "Факс"_w, "E-mail"};
  std::array<ui::TEdit*, 7> edits{};
  for (int i = 0; i < 7; ++i) {
    auto* label = new ui::TLabel(this);
    label->SetParent(this);
    label->SetCaption(std::string(kLabels[i]));
    label->SetLeft(16);
    label->SetTop(16 + i * 28);
    Labels[i] = label;
    auto* edit = new ui::TEdit(this);
    edit->SetParent(this);
    edit->Name = "Edit" + std::to_string(i + 1);
    // Rows are 28 apart, so the seventh box spans 180 to 201 and just clears the frame at 208.
    edit->SetBounds(80, 12 + i * 28, 281, 21);
    edits[i] = edit;
  }
  Edit1 = edits[0], Edit2 = edits[1], Edit3 = edits[2], Edit4 = edits[3];
  Edit5 = edits[4], Edit6 = edits[5], Edit7 = edits[6];

  Bevel1 = new ui::TBevel(this);
  Bevel1->SetParent(this);
  Bevel1->SetBounds(16, 208, 345, 90);
  static constexpr std::string_view kNotice[4] = {"Внимание !"_w, "Введеные Вами данные будут использоваться"_w,
                                                  "для формирования заказа, постарайтесь"_w,
                                                  "заполнить их максимально точно."_w};
  ui::TFont maroon;
  maroon.Color = ui::clMaroon;
  maroon.Style = ui::fsBold;
  for (int i = 0; i < 4; ++i) {
    auto* line = new ui::TLabel(this);
    line->SetParent(this);
    line->SetFont(maroon);
    line->SetCaption(std::string(kNotice[i]));
    // The first line is a heading, set further right than the three lines of text below it.
    line->SetLeft(i == 0 ? 154 : 32);
    line->SetTop(216 + i * 18);
    Notice[i] = line;
  }

  BitBtn1 = new ui::TBitBtn(this);
  BitBtn1->SetParent(this);
  BitBtn1->SetBounds(96, 312, 89, 25);
  BitBtn1->SetKind(ui::bkOK);
  BitBtn2 = new ui::TBitBtn(this);
  BitBtn2->SetParent(this);
  BitBtn2->SetBounds(200, 312, 89, 25);
  BitBtn2->SetKind(ui::bkCancel);
  SpeedButton5 = new ui::TSpeedButton(this);
  SpeedButton5->SetParent(this);
  SpeedButton5->SetBounds(328, 312, 25, 25);
  SpeedButton5->SetHint(std::string("Помощь"_w));
  SpeedButton5->SetShowHint(true);
  SpeedButton5->SetFlat(true);
  SpeedButton5->SetGlyph(DrawGlyph(TGlyph::Help));

  BitBtn1->OnClick = std::bind(&TForm5::BitBtn1Click, this, _1);
  BitBtn2->OnClick = std::bind(&TForm5::BitBtn2Click, this, _1);
  SpeedButton5->OnClick = std::bind(&TForm5::SpeedButton5Click, this, _1);
  OnClose = std::bind(&TForm5::FormClose, this, _1, _2);
}

// Saved whole by replacement: a failed save keeps the old file, the details in use and the
// window as they were, and says why.
void TForm5::BitBtn1Click(ui::TComponent*) {
  TClientFields typed;
  const auto edits = Edits();
  // Cleaned before saving, so the details kept in memory equal those written to the file.
  for (size_t i = 0; i < typed.size(); ++i) typed[i] = CleanField(edits[i]->Text());
  if (!os::ReplaceFile(kClientFileName, ClientFileBytes(typed))) {
    // Read straight after the failure, before another system call can replace the code.
    const int error = os::LastError();
    throw rtl::EInOutError(std::string("Сведения о клиенте не сохранены в файл zarnik.ini: "_w) +
                               std::string(SaveFailureReason(error)) + " (" + std::to_string(error) + ")",
                           error);
  }
  ClientFields = typed;
  // With Form1 now visible, a later close of this window leaves it open.
  Form1->Show();
  Hide();
}

void TForm5::BitBtn2Click(ui::TComponent*) { Close(); }

// If Form1 is not on screen, it is closed along with this window; if it is visible, it stays.
void TForm5::FormClose(ui::TComponent*, ui::TCloseAction&) {
  if (!Form1->Visible()) Form1->Close();
}

void TForm5::SpeedButton5Click(ui::TComponent*) { ui::Application().HelpContext(250); }
