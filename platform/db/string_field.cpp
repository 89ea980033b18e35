#include "platform/db/string_field.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/db/data_set.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_text.h"

namespace db {

// A text read on the stack, or on the heap for a long field: most fields are short, so a read
// costs one allocation fewer.
struct TStringField::TextBuffer {
  char small[256];
  std::vector<char> large;

  char* Of(size_t size) {
    if (size <= sizeof small) return small;
    large.resize(size);
    return large.data();
  }
};

// The field's text, viewed in `storage`; false when it is null. The data set fills all DataSize
// bytes, so the buffer is not cleared first.
bool TStringField::ReadText(TextBuffer& storage, std::string_view& text) const {
  const size_t size = static_cast<size_t>(DataSize()) + 1;
  char* buffer = storage.Of(size);
  buffer[0] = '\0';
  if (!GetData(buffer)) return false;
  buffer[size - 1] = '\0';  // the data set wrote at most DataSize bytes
  if (Transliterate && buffer[0] != '\0') {
    const int length = CheckedDataSet().Translate(buffer, buffer, false);
    text = {buffer, static_cast<size_t>(std::clamp(length, 0, static_cast<int>(size - 1)))};
    return true;
  }
  text = buffer;
  return true;
}

bool TStringField::GetValue(std::string& value) const {
  TextBuffer storage;
  std::string_view text;
  if (!ReadText(storage, text)) return false;
  value.assign(text);
  return true;
}

std::string TStringField::AsString() const {
  TextBuffer storage;
  std::string_view text;
  // Made in place of the result: no temporary string to move from.
  return ReadText(storage, text) ? std::string(text) : std::string();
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
