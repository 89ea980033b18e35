#include "engine/expr/table_field_var.h"

#include <cstring>
#include <vector>

#include "engine/table/dbf_field.h"

namespace engine {

namespace {
// Reads of a memo whose record another program rewrites meanwhile, until one has room for all.
constexpr int kMemoReads = 5;
}  // namespace

TgslDBFFieldVars::TgslDBFFieldVars(GSO_dBaseFld& table, int32_t field_number, std::string_view name,
                                   int32_t length)
    : TgsUserDefFieldVar(name), field_number_(field_number), table_(&table) {
  const GSO_FieldDescriptor* field = table.FieldAt(field_number);
  type_ = field->type;
  offset_ = static_cast<std::size_t>(field->offset);
  field_length_ = static_cast<std::size_t>(field->length);
  length_ = length;
}

double TgslDBFFieldVars::ReadNumber() const {
  double number = 0;
  if (!ReadPlainFieldNumber(table_->RecordView() + offset_, field_length_, number)) {
    number = table_->GetNumberN(field_number_);
  }
  return number;
}

bool TgslDBFFieldVars::GetValue(TgsExpValue& value, uint8_t& result_type) {
  switch (type_) {
    case 'C':
      value.SetText(RawText());
      result_type = kExpText;
      break;
    case 'D':
      value.SetDouble(table_->GetDateN(field_number_));
      result_type = kExpDate;
      break;
    case 'F':
    case 'N':
      value.SetDouble(ReadNumber());
      result_type = kExpNumber;
      break;
    case 'L':
      value.SetBoolean(ReadLogical());
      result_type = kExpBoolean;
      break;
    case 'M': {
      result_type = kExpText;
      int32_t length = table_->MemoLengthN(field_number_);
      // One byte more than the text, zeroed, so that the text ends at its first zero byte.
      std::vector<char> buffer(1, '\0');
      // The read of a shared table's memo takes its record afresh: rewritten by another
      // program since the length was taken, it may point at a longer memo, read again whole.
      for (int attempt = 1; length > 0; ++attempt) {
        buffer.assign(static_cast<std::size_t>(length) + 1, '\0');
        int32_t room = length;
        table_->MemoReadN(field_number_, buffer.data(), room);
        if (room < length || !table_->Shared() || attempt >= kMemoReads) break;
        const int32_t whole = table_->HeldMemoLengthN(field_number_);
        if (whole <= length) break;
        length = whole;
      }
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
