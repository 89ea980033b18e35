// One field of a table as an expression variable.
//
// A `TgslDBFFieldVars` holds its table and field number, never a copy of the value: every
// evaluation reads the field from the table's current-record buffer, so an expression always
// sees the record the table stands on (or the record lent to it). Text, logical and plain
// decimal fields are read straight from the buffer without a copy, which filters evaluated once
// per record rely on; every other form goes through the table's typed access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/user_def_field_var.h"
#include "engine/table/dbf_field.h"

namespace engine {

class TgslDBFFieldVars : public TgsUserDefFieldVar {
 public:
  // `name` is the field's name (upper-cased here); `length` its length ("C" with its high byte).
  TgslDBFFieldVars(GSO_dBaseFld& table, int32_t field_number, std::string_view name, int32_t length);

  int32_t VarKind() const override { return kVarKindTableField; }
  // The field's value by its type letter: C and M text, D the Julian day (0 when blank), N and
  // F the number, L the boolean, any other letter its raw text as type 9. Always true.
  bool GetValue(TgsExpValue& value, uint8_t& result_type) override;

  int32_t FieldNumber() const { return field_number_; }
  // The field's type letter.
  char Type() const { return type_; }
  // The value of an N or F field, as GetValue gives it.
  double ReadNumber() const;
  // The value of an L field, as GetValue gives it.
  bool ReadLogical() const { return IsTrueText(RawText()); }

 private:
  // The field's bytes in the current record, up to its length or its first zero byte.
  std::string_view RawText() const { return TextBeforeZero(table_->RecordView() + offset_, field_length_); }

  int32_t field_number_;
  GSO_dBaseFld* table_;
  // The field's place in the record, fixed for the table's life.
  char type_;
  std::size_t offset_;
  std::size_t field_length_;
};

}  // namespace engine
