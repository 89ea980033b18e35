#include "engine/expr/table_field_var.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/files/constants.h"
#include "engine/table/dbf_field.h"

namespace engine {

TgslDBFFieldVars::TgslDBFFieldVars(GSO_dBaseFld& table, int32_t field_number, std::string_view name,
                                   int32_t length)
    : TgsUserDefFieldVar(name), field_number_(field_number), table_(&table),
      field_(table.FieldAt(field_number)) {
  length_ = length;
}

std::string_view TgslDBFFieldVars::RawText() const {
  const char* start = table_->CurrentRecord() + field_->offset;
  return {start, static_cast<std::size_t>(std::find(start, start + field_->length, '\0') - start)};
}

bool TgslDBFFieldVars::GetValue(TgsExpValue& value, uint8_t& result_type) {
  switch (field_->type) {
    case 'C':
      value.SetText(RawText());
      result_type = kExpText;
      break;
    case 'D':
      value.SetDouble(table_->GetDateN(field_number_));
      result_type = kExpDate;
      break;
    case 'F':
    case 'N': {
      double number = 0;
      if (!ReadPlainDecimal(RawText(), number)) number = table_->GetNumberN(field_number_);
      value.SetDouble(number);
      result_type = kExpNumber;
      break;
    }
    case 'L': {
      const std::string_view text = RawText();
      // The whole text must occur in the true letters; the usual field is one letter long.
      const bool one_letter = text.size() == 1 && std::find(TrueLetters.begin(), TrueLetters.end(), text[0]) != TrueLetters.end();
      value.SetBoolean(one_letter || (text.size() > 1 && TrueLetters.find(text) != std::string_view::npos));
      result_type = kExpBoolean;
      break;
    }
    case 'M': {
      result_type = kExpText;
      const int32_t length = table_->MemoLengthN(field_number_);
      if (length <= 0) {
        value.SetText({});
        break;
      }
      // One byte more than the text, zeroed, so that the text ends at its first zero byte.
      std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
      int32_t room = length;
      table_->MemoReadN(field_number_, buffer.data(), room);
      value.SetText(std::string_view(buffer.data(), strnlen(buffer.data(), buffer.size())));
      break;
    }
    default:
      value.SetText(RawText());
      result_type = kExpOtherField;
      break;
  }
  return true;
}

}  // namespace engine
