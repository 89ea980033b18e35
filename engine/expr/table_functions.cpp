#include "engine/expr/table_functions.h"

#include <string_view>

#include "engine/expr/exp_tree.h"
#include "engine/table/dbf_field.h"

namespace engine {
namespace {

// Argument 0 of the call as a field name, upper-cased (a to z). A number or a date raises
// 65256; a missing argument leaves `value` as it was.
std::string FieldNameArgument(TgsExpFunction& call, TgsExpValue& value) {
  uint8_t argument_type = kExpNone;
  call.GetArgument(0, value, kExpText, argument_type);
  std::string name = value.AsText();
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

}  // namespace

bool TgslDBFRecNo::Execute(TgsExpFunction&, TgsExpValue& value, uint8_t& result_type) {
  value.SetDouble(Table().RecordNumber());
  result_type = kExpNumber;
  return true;
}

bool TgslDBFDeleted::Execute(TgsExpFunction&, TgsExpValue& value, uint8_t& result_type) {
  value.SetBoolean(Table().IsRecordDeleted());
  result_type = kExpBoolean;
  return true;
}

bool TgslDBFBOF::Execute(TgsExpFunction&, TgsExpValue& value, uint8_t& result_type) {
  value.SetBoolean(Table().AtBOF);
  result_type = kExpBoolean;
  return true;
}

bool TgslDBFEOF::Execute(TgsExpFunction&, TgsExpValue& value, uint8_t& result_type) {
  value.SetBoolean(Table().AtEOF);
  result_type = kExpBoolean;
  return true;
}

bool TgslDBFType::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  const std::string name = FieldNameArgument(call, value);
  const GSO_FieldDescriptor* field = Table().FieldDescriptor(name);
  std::string& letter = value.TextBuffer();
  if (field != nullptr) letter.push_back(field->type);
  return true;
}

bool TgslDBFLen::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpNumber;
  const std::string name = FieldNameArgument(call, value);
  const GSO_FieldDescriptor* field = Table().FieldDescriptor(name);
  // The descriptor's length byte: a "C" field keeps the high byte of its length elsewhere.
  int32_t length_byte = 0;
  if (field != nullptr) length_byte = field->type == 'C' ? field->length & 0xFF : field->length;
  value.SetInteger(length_byte);
  return true;
}

bool TgslDBFFieldNo::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpNumber;
  const std::string name = FieldNameArgument(call, value);
  value.SetInteger(Table().FieldNumber(name));
  return true;
}

}  // namespace engine
