#include "platform/db/string_field.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/db/data_set.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_text.h"

namespace db {

// Reads the field's text and hands it to `take` as bytes and length; false when it is null.
// Most fields are short: their value is read on the stack, one allocation fewer per read. The
// data set fills all DataSize bytes, so the buffer is not cleared first.
template <class Take>
bool TStringField::ReadText(Take take) const {
  char small[256];
  std::vector<char> large;
  const size_t size = static_cast<size_t>(DataSize()) + 1;
  char* buffer = small;
  if (size > sizeof small) {
    large.resize(size);
    buffer = large.data();
  }
  buffer[0] = '\0';
  if (!GetData(buffer)) return false;
  buffer[size - 1] = '\0';  // the data set wrote at most DataSize bytes
  if (Transliterate && buffer[0] != '\0') {
    const int length = CheckedDataSet().Translate(buffer, buffer, false);
    take(buffer, static_cast<size_t>(std::clamp(length, 0, static_cast<int>(size - 1))));
    return true;
  }
  take(buffer, std::strlen(buffer));
  return true;
}

bool TStringField::GetValue(std::string& value) const {
  return ReadText([&](const char* text, size_t length) { value.assign(text, length); });
}

std::string TStringField::AsString() const {
  std::string value;
  // Made afresh rather than assigned: the shorter way for a string that holds nothing yet.
  ReadText([&](const char* text, size_t length) { value = std::string(text, length); });
  return value;
}

void TStringField::SetAsString(std::string_view value) {
  std::vector<char> buffer(static_cast<size_t>(DataSize()) + 1, '\0');
  size_t n = std::min(value.size(), static_cast<size_t>(Size()));
  if (const void* nul = std::memchr(value.data(), 0, n)) n = static_cast<size_t>(static_cast<const char*>(nul) - value.data());
  std::memcpy(buffer.data(), value.data(), n);
  if (Transliterate) CheckedDataSet().Translate(buffer.data(), buffer.data(), true);
  buffer[static_cast<size_t>(Size())] = '\0';
  SetData(buffer.data());
}

int32_t TStringField::AsInteger() const {
  const std::string text = AsString();
  int32_t v = 0;
  if (!rtl::TryStrToInt(text, v)) DatabaseErrorFmt(msg::InvalidIntegerValue, {text, DisplayName()});
  return v;
}

void TStringField::SetAsInteger(int32_t value) { SetAsString(rtl::IntToStr(value)); }

double TStringField::AsFloat() const {
  const std::string text = AsString();
  double v = 0;
  if (!rtl::TryStrToFloat(text, v)) DatabaseErrorFmt(msg::InvalidFloatValue, {text, DisplayName()});
  return v;
}

void TStringField::SetAsFloat(double value) { SetAsString(rtl::FloatToStr(value)); }

bool TStringField::AsBoolean() const {
  const std::string text = AsString();
  return !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }

double TStringField::AsDateTime() const {
  const std::string text = AsString();
  double v = 0;
  if (!rtl::TryStrToDate(text, v)) DatabaseErrorFmt(msg::InvalidDateValue, {text, DisplayName()});
  return v;
}

void TStringField::SetAsDateTime(double value) { SetAsString(rtl::FormatDateTime("c", value)); }

rtl::Variant TStringField::AsVariant() const {
  std::string value;
  if (!GetValue(value)) return rtl::Variant::Null();
  return rtl::Variant(std::move(value));
}

}  // namespace db
