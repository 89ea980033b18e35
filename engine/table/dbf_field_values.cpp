// GSO_dBaseFld: numbers, display texts, value texts, blanking, memo fields and record filling.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/files/constants.h"
#include "engine/files/engine_error.h"
#include "engine/files/ror_ivuv.h"
#include "engine/table/dbf_date.h"
#include "engine/table/dbf_field.h"
#include "engine/table/memo_file.h"
#include "platform/rtl/checked_math.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/variant.h"

namespace engine {

namespace {

constexpr uint8_t kVisualFoxPro = 0x30;
constexpr int64_t kMsPerDay = 86400000;
constexpr int32_t kDayBeforeYearOne = 1721425;  // Julian day before 1 January of year 1
constexpr int32_t kZeroDateDay = 2415019;       // 30 December 1899
constexpr std::size_t kValueTextLimit = 32;
// Reads of a memo and its record on a shared table, until the record stays as it was.
constexpr int kMemoReadAttempts = 20;
// Reads of a whole memo whose record another program rewrites meanwhile, until one has room.
constexpr int kMemoTextReads = 5;

bool IsBinaryLetter(char c) {
  return c == 'B' || c == 'G' || c == 'I' || c == 'M' || c == 'T' || c == 'Y';
}

std::string_view TrimRightControls(std::string_view text) {
  while (!text.empty() && static_cast<uint8_t>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

std::string_view TrimControls(std::string_view text) {
  text = TrimRightControls(text);
  while (!text.empty() && static_cast<uint8_t>(text.front()) <= 32) text.remove_prefix(1);
  return text;
}

bool AllBlank(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != ' ') return false;
  return true;
}

int32_t GetI32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return static_cast<int32_t>(v);
}

void PutI32(char* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

int64_t GetI64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return static_cast<int64_t>(v);
}

void PutI64(char* p, int64_t value) {
  const uint64_t v = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

// Eight zero bytes: the blank date-time. (Day 0 is no date a program stores.)
bool IsBlankDateTime(const char* p) {
  for (int i = 0; i < 8; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Bytes a binary letter of a 0x30 table occupies.
int32_t BinaryWidth(char letter) {
  return letter == 'B' || letter == 'T' || letter == 'Y' ? 8 : 4;
}

// The whole number toward zero of `value`, when it lies in [low, high].
bool TruncIn(double value, double low, double high, int64_t& out) {
  if (!std::isfinite(value)) return false;
  const double t = std::trunc(value);
  if (t < low || t > high) return false;
  out = static_cast<int64_t>(t);
  return true;
}

// A memo block number from a field's number: -1 (no memo block there) when it cannot be one.
int32_t BlockOf(double value) {
  int64_t block = 0;
  if (!TruncIn(value, 0, std::numeric_limits<int32_t>::max(), block)) return -1;
  return static_cast<int32_t>(block);
}

// The largest memo block number `field` can record: a text field writes it with its decimals.
int32_t LargestBlockFor(const GSO_FieldDescriptor& field, bool binary) {
  constexpr int32_t kAny = std::numeric_limits<int32_t>::max();
  if (binary) return kAny;
  const int32_t digits = field.length - (field.decimals > 0 ? field.decimals + 1 : 0);
  if (digits <= 0) return 0;
  if (digits >= 10) return kAny;
  int32_t largest = 1;
  for (int32_t i = 0; i < digits; ++i) largest *= 10;
  return largest - 1;
}

}  // namespace

bool ReadPlainDecimal(std::string_view text, double& value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const auto digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
  while (p < end && *p == ' ') ++p;
  bool negative = false;
  bool sign = false;
  if (p < end && (*p == '-' || *p == '+')) {
    sign = true;
    negative = *p++ == '-';
  }
  // Digits as a whole number and the count after the point: at most 15 digits keep the whole
  // number below 2^53, so one division by an exact power of ten rounds as a full reader does.
  // (More digits wrap the unsigned sum, which is then not used.)
  uint64_t digits = 0;
  const char* const first = p;
  while (p < end && digit(*p)) digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
  std::ptrdiff_t count = p - first;
  std::ptrdiff_t decimals = 0;
  if (p < end && *p == '.' && count > 0) {
    const char* const after = ++p;
    while (p < end && digit(*p)) digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
    decimals = p - after;
    count += decimals;
  }
  if (count > 15) return false;
  for (; p < end; ++p) {
    if (static_cast<unsigned char>(*p) > 32) return false;
  }
  if (count == 0) {
    if (sign) return false;
    value = 0;  // a blank field
    return true;
  }
  const double whole = static_cast<double>(digits);
  const double magnitude = decimals == 0 ? whole : whole / kPowersOfTen[decimals];
  value = negative ? -magnitude : magnitude;
  return true;
}

const std::array<bool, 256> kTrueLetterBytes = [] {
  std::array<bool, 256> table{};
  for (const char letter : TrueLetters) table[static_cast<unsigned char>(letter)] = true;
  return table;
}();

bool ReadFieldNumber(std::string_view text, double& value) {
  text = TrimRightControls(text);
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) {
    value = 0;
    return true;
  }
  std::string clean;
  if (text[i] == '+' || text[i] == '-') {
    if (text[i] == '-') clean += '-';
    ++i;
  }
  std::size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      clean += c;
    } else if (c == '.' && !point) {
      point = true;
      clean += c;
    } else {
      break;
    }
  }
  if (digits == 0 && !point) return false;
  if (digits == 0) {
    clean = "0";  // a lone full stop reads as 0
  } else if (clean.back() == '.') {
    clean.pop_back();
  }
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    std::string exponent = "e";
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent += text[i++];
    std::size_t exponent_digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      exponent += text[i++];
      ++exponent_digits;
    }
    if (exponent_digits == 0) return false;
    clean += exponent;
  }
  if (i != text.size()) return false;
  if (!clean.empty() && clean[0] == '-' && clean.size() > 1 && clean[1] == '.')
    clean.insert(1, "0");
  if (!clean.empty() && clean[0] == '.') clean.insert(0, "0");
  double result = 0;
  const auto [end, error] = std::from_chars(clean.data(), clean.data() + clean.size(), result);
  if (error == std::errc::result_out_of_range) {
    // Below the double range reads as 0; above it is no number.
    if (clean.find("e-") == std::string::npos) return false;
    value = 0;
    return true;
  }
  if (error != std::errc() || end != clean.data() + clean.size()) return false;
  value = result;
  return true;
}

void NextListItem(std::string_view list, int32_t& position, std::string& item) {
  const std::size_t start = position < 1 ? 0 : static_cast<std::size_t>(position - 1);
  if (start >= list.size()) {
    item.clear();
    position = static_cast<int32_t>(list.size()) + 1;
    return;
  }
  const std::size_t semicolon = list.find(';', start);
  const std::size_t stop = semicolon == std::string_view::npos ? list.size() : semicolon;
  std::string_view stretch = list.substr(start, stop - start);
  while (!stretch.empty() && static_cast<uint8_t>(stretch.front()) < 33) stretch.remove_prefix(1);
  while (!stretch.empty() && static_cast<uint8_t>(stretch.back()) < 33) stretch.remove_suffix(1);
  item.assign(stretch);
  position = static_cast<int32_t>(stop) + (semicolon == std::string_view::npos ? 1 : 2);
}

// Numbers ------------------------------------------------------------------------------------

bool GSO_dBaseFld::IsBinaryField(const GSO_FieldDescriptor& field) const {
  return Version() == kVisualFoxPro && IsBinaryLetter(field.type);
}

double GSO_dBaseFld::GetBinaryNumber(const GSO_FieldDescriptor& field) const {
  if (field.length < BinaryWidth(field.type)) return 0;
  const char* p = RecordView() + field.offset;
  switch (field.type) {
    case 'B': {
      double d = 0;
      std::memcpy(&d, p, sizeof d);
      return d;
    }
    case 'T': {
      if (IsBlankDateTime(p)) return 0;
      const int64_t day = AllBlank(p, 4) ? kZeroDateDay : GetI32(p);
      const int64_t ms = AllBlank(p + 4, 4) ? 0 : GetI32(p + 4);
      return static_cast<double>((day - kDayBeforeYearOne) * kMsPerDay + ms);
    }
    case 'Y':
      return static_cast<double>(GetI64(p)) / 10000.0;
    default:  // I, G, M
      return AllBlank(p, 4) ? 0 : GetI32(p);
  }
}

bool GSO_dBaseFld::SetBinaryNumber(const GSO_FieldDescriptor& field, double value) {
  if (field.length < BinaryWidth(field.type)) return false;
  char bytes[8];
  constexpr double kI32Low = std::numeric_limits<int32_t>::min();
  constexpr double kI32High = std::numeric_limits<int32_t>::max();
  switch (field.type) {
    case 'B':
      std::memcpy(bytes, &value, sizeof value);
      break;
    case 'T': {
      if (value == 0) {
        // A blank date-time is eight zero bytes, the form other programs write and accept.
        std::memset(bytes, 0, 8);
        break;
      }
      int64_t day = 0;
      if (!TruncIn(value / kMsPerDay, kI32Low - kDayBeforeYearOne, kI32High - kDayBeforeYearOne,
                   day))
        return false;
      int64_t ms = 0;
      if (!TruncIn(value - static_cast<double>(day * kMsPerDay), kI32Low, kI32High, ms))
        return false;
      PutI32(bytes, static_cast<int32_t>(day + kDayBeforeYearOne));
      PutI32(bytes + 4, static_cast<int32_t>(ms));
      break;
    }
    case 'Y': {
      // Rounded, not truncated: 1.13 x 10000 is 11299.999... in binary and must stay 1.13.
      // 2^63 is the first double beyond the signed 64-bit range.
      int64_t amount = 0;
      if (!TruncIn(std::round(value * 10000.0), -9223372036854775808.0, 9223372036854774784.0,
                   amount))
        return false;
      PutI64(bytes, amount);
      break;
    }
    default: {  // I, G, M
      int64_t whole = 0;
      if (!TruncIn(value, kI32Low, kI32High, whole)) return false;
      PutI32(bytes, static_cast<int32_t>(whole));
      break;
    }
  }
  std::memcpy(CurrentRecord() + field.offset, bytes, static_cast<std::size_t>(BinaryWidth(field.type)));
  MarkChanged(field.number);
  return true;
}

double GSO_dBaseFld::GetNumber(std::string_view name) {
  const GSO_FieldDescriptor* d = CheckFieldType(name, 'N');
  return d ? GetNumberN(d->number) : 0;
}

double GSO_dBaseFld::GetNumberN(int32_t number) {
  const GSO_FieldDescriptor* f = Reach(number);
  if (f == nullptr) return 0;
  if (IsBinaryField(*f)) return GetBinaryNumber(*f);
  double value = 0;
  const char* const start = RecordView() + f->offset;
  const auto length = static_cast<std::size_t>(f->length);
  // The loop-free read needs the 16 bytes before the field's end inside the record.
  if (f->offset + f->length >= 16 && ReadShortPlainNumber(start + length, length, value)) return value;
  if (ReadPlainFieldNumber(start, length, value)) return value;
  const std::string_view text = TrimRightControls(FieldView(*f, RecordView()));
  if (text.empty()) return 0;
  if (!ReadFieldNumber(text, value)) {
    ReportError(kCodeFieldType, kNoSubCode,
                InvalidValueText("Invalid number in field ", *f, std::string(text)));
    return 0;
  }
  return value;
}

bool GSO_dBaseFld::SetNumber(std::string_view name, double value) {
  const GSO_FieldDescriptor* d = CheckFieldType(name, 'N');
  return d ? SetNumberN(d->number, value) : false;
}

bool GSO_dBaseFld::SetNumberN(int32_t number, double value) {
  const GSO_FieldDescriptor* f = Reach(number);
  if (f == nullptr) return false;
  const char t = f->type;
  const bool takes_number = t == 'N' || t == 'F' || t == 'B' || t == 'G' || t == 'M' ||
                            (Version() == kVisualFoxPro && (t == 'I' || t == 'T' || t == 'Y'));
  if (!takes_number) {
    ReportError(kCodeFieldType, kSubFieldType, std::string());
    return false;
  }
  if (IsBinaryField(*f)) {
    if (SetBinaryNumber(*f, value)) return true;
    ReportError(kCodeNumberTooWide, kSubStoreNumber, f->name + " - " + rtl::FloatToStr(value));
    return false;
  }
  const std::string text = rtl::Str(value, f->length, f->decimals);
  // No decimal text holds a NaN or an infinity: stored, it would read back as no number.
  if (static_cast<int32_t>(text.size()) > f->length || !std::isfinite(value)) {
    ReportError(kCodeNumberTooWide, kSubStoreNumber,
                f->name + " - " + std::string(TrimControls(text)));
    return false;
  }
  StoreFieldText(*f, text, CurrentRecord());
  return true;
}

// Display texts ------------------------------------------------------------------------------

bool GSO_dBaseFld::RefersToMemo(int32_t number, const GSO_FieldDescriptor& field) {
  if (IsBinaryField(field)) return GetNumberN(number) > 0.1;
  const std::string raw = CopyFieldText(field, RecordView());
  return TrimControls(raw) > std::string_view("0");
}

std::string GSO_dBaseFld::GetDisplayText(std::string_view name) {
  int32_t number = 0;
  if (!FindField(name, number)) {
    ReportError(kCodeFieldName, kSubFieldName, FileName() + "->" + std::string(name));
    return {};
  }
  return GetDisplayTextN(number);
}

std::string GSO_dBaseFld::GetDisplayTextN(int32_t number) {
  const GSO_FieldDescriptor* f = Reach(number);
  if (f == nullptr) return {};
  // Viewed in the record: most texts are shown as they stand, and need no copy before the one
  // returned.
  const std::string_view text = TrimRightControls(FieldView(*f, RecordView()));
  const TgsDBFDate& dates = DBFDate();
  if (IsBinaryField(*f) && f->type != 'M' && f->type != 'G') {
    if (f->length < BinaryWidth(f->type)) return std::string(text);  // too short to hold its type
    const double value = GetBinaryNumber(*f);
    switch (f->type) {
      case 'I':
        return rtl::IntToStr(static_cast<int64_t>(value));
      case 'Y':
        return std::string(TrimControls(rtl::Str(value, 0, 4)));
      case 'T': {
        const char* p = RecordView() + f->offset;
        const int32_t day = AllBlank(p, 4) ? kZeroDateDay : GetI32(p);
        const std::string date(TrimRightControls(dates.JulianToText(day)));
        const int64_t ms = AllBlank(p + 4, 4) ? 0 : GetI32(p + 4);
        char clock[16];
        std::snprintf(clock, sizeof clock, " %02d:%02d:%02d", static_cast<int>(ms / 3600000 % 24),
                      static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60));
        return date + clock;
      }
      default:  // B: a double
        return rtl::FloatToStr(value);
    }
  }
  switch (f->type) {
    case 'D': {
      // A damaged date is reported as GetDateN reports it, never raised past the error road.
      int32_t day = 0;
      if (!ReadFieldDate(*f, text, day)) return {};
      return std::string(TrimRightControls(dates.JulianToText(day)));
    }
    case 'L':
      return IsTrueText(text) ? "T" : "F";
    case 'N':
    case 'F': {
      const std::string_view trimmed = TrimControls(text);
      if (!trimmed.empty()) return std::string(trimmed);
      return std::string(TrimControls(rtl::Str(0, f->length, f->decimals)));
    }
    case 'M':
      return RefersToMemo(number, *f) ? "---MEMO---" : "---memo---";
    case 'G':
      return RefersToMemo(number, *f) ? "-GENERAL--" : "-general--";
    case 'B':
      return RefersToMemo(number, *f) ? "--BINARY--" : "--binary--";
    default:
      return std::string(text);
  }
}

// Value texts --------------------------------------------------------------------------------

bool GSO_dBaseFld::SetValueText(std::string_view name, std::string_view text) {
  current_field_ = FieldDescriptor(name);
  return current_field_ ? SetValueTextN(current_field_->number, text) : false;
}

bool GSO_dBaseFld::SetValueTextN(int32_t number, std::string_view text) {
  const GSO_FieldDescriptor* f = Reach(number);
  if (f == nullptr) return false;
  switch (f->type) {
    case 'D':
      return SetDateN(number, DBFDate().TextToJulian(text));
    case 'L': {
      const char c = text.empty() ? 'F' : text[0];
      if (TrueLetters.find(c) != std::string_view::npos) return SetLogicalN(number, true);
      if (FalseLetters.find(c) != std::string_view::npos) return SetLogicalN(number, false);
      if (c >= '0' && c <= '9') return SetLogicalN(number, c != '0');
      ReportError(kCodeFieldType, kSubStoreLogical, f->name);
      return false;
    }
    default:
      break;
  }
  // N fields, and the binary fields of 0x30 tables (whose bytes a text cannot hold), take the
  // text as a decimal number.
  if (f->type == 'N' || IsBinaryField(*f)) {
    std::string_view trimmed = TrimRightControls(text);
    if (trimmed.size() > kValueTextLimit) trimmed = trimmed.substr(0, kValueTextLimit);
    double value = 0;
    if (!ReadFieldNumber(trimmed, value)) {
      ReportError(kCodeFieldType, kSubStoreNumber, std::string());
      return false;
    }
    return SetNumberN(number, value);
  }
  StoreFieldText(*f, text, CurrentRecord());
  return true;
}

// Blanking -----------------------------------------------------------------------------------

void GSO_dBaseFld::BlankRecord() {
  std::memset(CurrentRecord(), ' ', static_cast<std::size_t>(RecordLength()));
  for (const GSO_FieldDescriptor& f : Fields()) {
    if (f.type == 'N' || f.type == 'F') {
      // A field too narrow for its zero with decimals (N(3,2) and "0.00") stays blank, which
      // reads as 0: blanking runs on every move past the end and must not fail there.
      if (static_cast<int32_t>(rtl::Str(0, f.length, f.decimals).size()) <= f.length)
        SetNumberN(f.number, 0);
    } else if (IsBinaryField(f) && f.length >= BinaryWidth(f.type)) {
      SetNumberN(f.number, 0);  // a field too short for its type stays blank, as above
    }
  }
  std::memset(ChangedFields(), 1, static_cast<std::size_t>(FieldCount()) + 1);
  StateChanged(0, 0);
}

// Memo fields --------------------------------------------------------------------------------

GSobjMemo* GSO_dBaseFld::MemoForField(int32_t number) {
  const GSO_FieldDescriptor* f = FieldAt(number);
  if (f == nullptr) return nullptr;
  // In a 0x30 table a B field is a double, not a memo.
  const bool memo = f->type == 'M' || f->type == 'G' || (f->type == 'B' && Version() != kVisualFoxPro);
  return memo ? MemoObject() : nullptr;
}

bool GSO_dBaseFld::ReadRecordAfresh(int32_t record, char* into) {
  return GSO_DiskFile::Read(RecordOffset(record), into, RecordLength()) == RecordLength();
}

GSO_dBaseFld::Afresh GSO_dBaseFld::RefreshRecordForMemo() {
  const auto length = static_cast<std::size_t>(RecordLength());
  // A buffer that holds stored values (an edit under way) is the caller's, never replaced; nor
  // is a record on loan.
  if (!Shared() || RecordNumber() < 1 || RecordChanged || RecordOnLoan() ||
      std::memcmp(RecordView(), OldRecord(), length) != 0)
    return Afresh::NotShared;
  return ReadRecordForMemo(RecordNumber(), true);
}

GSO_dBaseFld::Afresh GSO_dBaseFld::ReadRecordForMemo(int32_t record, bool keep_old) {
  const auto length = static_cast<std::size_t>(RecordLength());
  fresh_record_.resize(length);
  if (!ReadRecordAfresh(record, fresh_record_.data())) return Afresh::NotShared;
  if (Scrambled()) ScrambleBuffer(ReadKey, fresh_record_.data(), fresh_record_.data(), RecordLength(), 0);
  if (std::memcmp(fresh_record_.data(), RecordView(), length) == 0) return Afresh::Same;
  std::memcpy(CurrentRecord(), fresh_record_.data(), length);
  if (keep_old) KeepOldRecord();
  return Afresh::Changed;
}

int32_t GSO_dBaseFld::MemoLengthN(int32_t number) {
  GSobjMemo* memo = MemoForField(number);
  if (memo == nullptr) return 0;
  if (RefreshRecordForMemo() == Afresh::NotShared) return memo->MemoDataLength(BlockOf(GetNumberN(number)));
  return MatchedMemoLength(*memo, number, 0);
}

int32_t GSO_dBaseFld::MatchedMemoLength(GSobjMemo& memo, int32_t number, int32_t record) {
  // As for the memo's read: a block that is no memo may be one another program has just freed
  // while the record pointing at its new memo is still to be written.
  struct Hold {
    GSobjMemo& memo;
    ~Hold() { memo.HoldFormatReports(false); }
  } hold{memo};
  for (int attempt = 1; attempt < kMemoReadAttempts; ++attempt) {
    memo.HoldFormatReports(true);
    const int32_t length = memo.MemoDataLength(BlockOf(GetNumberN(number)));
    if (!memo.FormatErrorHeld()) return length;
    const Afresh again = record == 0 ? RefreshRecordForMemo() : ReadRecordForMemo(record, false);
    if (again == Afresh::NotShared) break;
    if (again == Afresh::Same) SysSleep(1);
  }
  memo.HoldFormatReports(false);
  return memo.MemoDataLength(BlockOf(GetNumberN(number)));
}

bool GSO_dBaseFld::MemoReadN(int32_t number, char* buffer, int32_t& length) {
  GSobjMemo* memo = MemoForField(number);
  if (memo == nullptr) return false;
  if (RefreshRecordForMemo() == Afresh::NotShared) {
    memo->ReadMemo(buffer, BlockOf(GetNumberN(number)), length);
    return true;
  }
  ReadMatchedMemo(*memo, number, buffer, length, 0);
  return true;
}

void GSO_dBaseFld::ReadMatchedMemo(GSobjMemo& memo, int32_t number, char* buffer, int32_t& length,
                                   int32_t record) {
  const int32_t room = length;
  // Another program may rewrite the record between its read and its memo's: the record is read
  // once more after the memo, and while it has changed meanwhile both are read again. A block
  // that is no memo is looked at again too before it is reported, as the writer may be between
  // freeing the old memo and writing the record that points at the new one.
  struct Hold {
    GSobjMemo& memo;
    ~Hold() { memo.HoldFormatReports(false); }
  } hold{memo};
  for (int attempt = 0;; ++attempt) {
    const bool last = attempt + 1 >= kMemoReadAttempts;
    memo.HoldFormatReports(!last);
    length = room;
    memo.ReadMemo(buffer, BlockOf(GetNumberN(number)), length);
    if (last) break;
    const bool damaged = memo.FormatErrorHeld();
    const Afresh again = record == 0 ? RefreshRecordForMemo() : ReadRecordForMemo(record, false);
    if (again == Afresh::NotShared || (again == Afresh::Same && !damaged)) break;
    if (again == Afresh::Same) SysSleep(1);
  }
}

bool GSO_dBaseFld::MemoTextN(int32_t number, std::string& text, int32_t record) {
  text.clear();
  GSobjMemo* memo = MemoForField(number);
  if (memo == nullptr) return false;
  const bool row = record >= 1 && Shared() && !RecordChanged && !RecordOnLoan();
  if (row) ReadRecordForMemo(record, false);
  int32_t length = row ? MatchedMemoLength(*memo, number, record) : MemoLengthN(number);
  // The read takes the record afresh: rewritten since the length was taken, it may point at a
  // longer memo, read again whole.
  for (int attempt = 1; length > 0; ++attempt) {
    text.assign(static_cast<std::size_t>(length), '\0');
    int32_t got = length;
    if (row)
      ReadMatchedMemo(*memo, number, text.data(), got, record);
    else
      MemoReadN(number, text.data(), got);
    text.resize(static_cast<std::size_t>(std::clamp(got, 0, length)));
    if (got < length || !Shared() || attempt >= kMemoTextReads) break;
    const int32_t whole = HeldMemoLengthN(number);
    if (whole <= length) break;
    length = whole;
  }
  return true;
}

int32_t GSO_dBaseFld::HeldMemoLengthN(int32_t number) {
  GSobjMemo* memo = MemoForField(number);
  if (memo == nullptr) return 0;
  memo->HoldFormatReports(true);
  const int32_t length = memo->MemoDataLength(BlockOf(GetNumberN(number)));
  const bool damaged = memo->FormatErrorHeld();
  memo->HoldFormatReports(false);
  return damaged ? 0 : length;
}

int32_t GSO_dBaseFld::MemoWriteN(int32_t number, const char* text, int32_t& length) {
  return WriteFieldMemo(number, text, length, OldMemo::Free, nullptr);
}

int32_t GSO_dBaseFld::MemoWriteApartN(int32_t number, const char* text, int32_t& length, int32_t& old_block) {
  old_block = 0;
  return WriteFieldMemo(number, text, length, OldMemo::KeepApart, &old_block);
}

void GSO_dBaseFld::SettleMemoMoves(const std::vector<MemoMove>& moves, bool written) {
  for (const MemoMove& move : moves) {
    if (move.new_block == move.old_block) continue;
    GSobjMemo* memo = MemoForField(move.field);
    try {
      if (memo != nullptr) memo->ReleaseBlocks(written ? move.old_block : move.new_block);
    } catch (const std::exception&) {
      // No record points at these blocks: left unused, while the write's own outcome is what
      // its caller reports.
    }
  }
}

int32_t GSO_dBaseFld::WriteFieldMemo(int32_t number, const char* text, int32_t& length, OldMemo old,
                                     int32_t* old_block) {
  GSobjMemo* memo = MemoForField(number);
  if (memo == nullptr) return 0;
  const GSO_FieldDescriptor& field = *FieldAt(number);
  int32_t block = BlockOf(GetNumberN(number));
  if (old_block != nullptr) *old_block = block;
  // The memo file refuses new blocks the field could not record before it writes a byte, so
  // a refused number never leaves a text without its field.
  const int32_t largest = LargestBlockFor(field, IsBinaryField(field));
  const int32_t result = memo->WriteMemo(text, block, length, largest, old);
  if (length == 0 && !IsBinaryField(field)) {
    // No memo is written as blanks, as the other programs write it and read it back.
    StoreFieldText(field, {}, CurrentRecord());
    return result;
  }
  SetNumberN(number, length == 0 ? 0 : block);
  return result;
}

// Record filling -----------------------------------------------------------------------------

void GSO_dBaseFld::FillFromValues(char* record, std::string_view field_list,
                                  const rtl::Variant& values) {
  struct Restore {
    GSO_dBaseFld* table;
    ~Restore() { table->SetCurrentRecord(table->OwnRecord()); }
  } restore{this};
  SetCurrentRecord(record);
  BlankRecord();
  std::vector<std::string> names;
  if (!field_list.empty()) {
    int32_t position = 1;
    std::string item;
    while (position <= static_cast<int32_t>(field_list.size())) {
      NextListItem(field_list, position, item);
      names.push_back(item);
    }
  }
  // Numbers go in with "." whatever the decimal separator: the N fields read no other.
  auto text_of = [](const rtl::Variant& v) -> std::string {
    if (v == rtl::Variant::Null()) return {};
    if (v.Type() == rtl::VarType::Double || v.Type() == rtl::VarType::Currency) {
      rtl::FormatSettings settings = rtl::Settings();
      settings.DecimalSeparator = '.';
      return rtl::FloatToStr(v.AsDouble(), settings);
    }
    return rtl::VarToStr(v);
  };
  if (!values.IsArray()) {
    if (!names.empty()) SetValueText(names[0], text_of(values));
    return;
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    SetValueText(names[i], text_of(values[values.LowBound() + static_cast<int32_t>(i)]));
}

}  // namespace engine
