/*
 * Maps a nullable two-byte flag to bool, text and variant. Reads go through GetValue, which keeps
 * null apart from false; writes end in SetAsBoolean or, for empty text, in Clear.
 */
#include "platform/db/boolean_field.h"

#include "platform/db/db_error.h"
#include "platform/os/text_case.h"

namespace db {

bool TBooleanField::GetValue(bool& value) const {
  int16_t v = 0;
  if (!GetData(&v)) return false;
  value = v != 0;
  return true;
}

bool TBooleanField::AsBoolean() const {
  bool v = false;
  return GetValue(v) && v;
}

void TBooleanField::SetAsBoolean(bool value) {
  const int16_t v = value ? 1 : 0;
  SetData(&v);
}

std::string TBooleanField::TextOf(bool value) const {
  if (DisplayValues.empty()) return value ? "True" : "False";
  // "Yes;No" splits at 3 into "Yes" and "No". Without a semicolon the whole text stands for true,
  // and false has an empty text.
  const size_t semi = DisplayValues.find(';');
  if (value) return DisplayValues.substr(0, semi);
  return semi == std::string::npos ? std::string() : DisplayValues.substr(semi + 1);
}

std::string TBooleanField::AsString() const {
  bool v = false;
  return GetValue(v) ? TextOf(v) : std::string();
}

void TBooleanField::SetAsString(std::string_view value) {
  // Must precede the matching below, where an empty string would pass as the beginning of the
  // false text.
  if (value.empty()) {
    Clear();
    return;
  }
  const std::string upper = os::AnsiUpperCase(value);
  auto begins = [&](bool which) {
    const std::string t = os::AnsiUpperCase(TextOf(which));
    return !t.empty() && t.compare(0, upper.size(), upper) == 0;
  };
  // False is tried first, so with "On;Off" the input "o" stores false.
  if (begins(false))
    SetAsBoolean(false);
  else if (begins(true))
    SetAsBoolean(true);
  else
    DatabaseErrorFmt(msg::InvalidBoolValue, {value, DisplayName()});
}

rtl::Variant TBooleanField::AsVariant() const {
  bool v = false;
  return GetValue(v) ? rtl::Variant(v) : rtl::Variant::Null();
}

}  // namespace db
