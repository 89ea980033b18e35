/*
 * Builds the link on which a table's expressions are parsed and lets the table's hook supply
 * further functions. MakeTableLink fills the registries with the fixed functions and one variable
 * per field. A name that reaches UnknownFunction goes to the hook as "FIND"; if the hook knows it,
 * a generic function of that name is registered on the link. Each evaluation of that function then
 * asks the hook again, with "PARSE", and decodes the result buffer by the type letter the hook
 * sets.
 */
#include "engine/expr/table_link.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/expr/exp_platform.h"
#include "engine/expr/exp_tree.h"
#include "engine/expr/table_field_var.h"
#include "engine/expr/table_functions.h"
#include "engine/files/constants.h"
#include "engine/files/messages.h"
#include "engine/table/dbf_field.h"

namespace engine {
namespace {

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A zero-terminated copy of `text` in an area of `size` bytes; false when it does not fit.
bool FillArea(std::vector<char>& area, std::size_t size, std::string_view text) {
  // An equal size is refused too, because the terminating zero needs a byte: an area of 8 takes at
  // most 7 characters. "FIND" and "PARSE" therefore fit, and their callers ignore the result.
  if (text.size() >= size) return false;
  area.assign(size, '\0');
  std::memcpy(area.data(), text.data(), text.size());
  return true;
}

}  // namespace

TgslDBFGeneric::TgslDBFGeneric(GSO_dBaseFld& table) : TgslDBFGeneric(table, "genericfunction") {}

TgslDBFGeneric::TgslDBFGeneric(GSO_dBaseFld& table, std::string name)
    : table_(&table), name_(std::move(name)) {}

TgslDBFGeneric* TgslDBFGeneric::TryCreateForName(TgsDBFExpUserLink& link, std::string_view name) {
  std::vector<char> command;
  std::vector<char> asked;
  FillArea(command, kHookCommandSize, "FIND");
  if (!FillArea(asked, kHookNameSize, name)) return nullptr;
  std::vector<char> buffer(kHookBufferSize, 0);
  char type_letter = 0;
  uint8_t extra = 0;
  // Only -1 means that there is no such function. The type letter and buffer are not looked at
  // here, since every "PARSE" sets them anew.
  if (table_->UserFunction(command.data(), asked.data(), buffer.data(), type_letter, extra) == -1) {
    return nullptr;
  }
  // The hook was asked with the name as given, but the function is registered, and later sent with
  // "PARSE", in upper case: "myFunc" becomes "MYFUNC".
  auto function = std::make_unique<TgslDBFGeneric>(*table_, UpperAscii(name));
  // Taken before the move, after which the link owns the function and this pointer only borrows
  // it.
  TgslDBFGeneric* made = function.get();
  // A registry that could not take it has freed it: nothing may be handed on then.
  if (!link.AddFunction(std::move(function))) throw std::bad_alloc();
  return made;
}

bool TgslDBFGeneric::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  // The hook reaches the call's arguments through the reference at the start of the buffer;
  // a reference takes the width of a pointer here.
  std::vector<char> buffer(kHookBufferSize, 0);
  TgsExpFunction* node = &call;
  // Copies the address of the call, not the call itself, so it is good only while this Execute
  // runs. The hook's result is read from the start of the same buffer.
  std::memcpy(buffer.data(), &node, sizeof node);
  std::vector<char> command;
  std::vector<char> own_name;
  FillArea(command, kHookCommandSize, "PARSE");
  if (!FillArea(own_name, kHookNameSize, name_)) {
    result_type = kExpNone;
    return false;
  }
  char type_letter = 0;
  uint8_t extra = 0;
  if (table_->UserFunction(command.data(), own_name.data(), buffer.data(), type_letter, extra) == -1) {
    result_type = kExpNone;
    return false;
  }
  switch (type_letter) {
    case 'C': {
      // The bound keeps the read inside the buffer when the hook fills it without a zero byte.
      value.SetText(std::string_view(buffer.data(), strnlen(buffer.data(), buffer.size())));
      result_type = kExpText;
      return true;
    }
    case 'D': {
      int32_t day = 0;
      // The day arrives as a 32-bit integer, unlike the double of F and N; copying the bytes
      // avoids reading a char buffer through another type.
      std::memcpy(&day, buffer.data(), sizeof day);
      value.SetDouble(day);
      result_type = kExpDate;
      return true;
    }
    case 'F':
    case 'N': {
      double number = 0.0;
      std::memcpy(&number, buffer.data(), sizeof number);
      value.SetDouble(number);
      result_type = kExpNumber;
      return true;
    }
    case 'L':
      value.SetBoolean(buffer[0] != 0 && TrueLetters.find(buffer[0]) != std::string_view::npos);
      result_type = kExpBoolean;
      return true;
    // A hook that leaves the letter at its initial 0 ends here as well, and the call has no
    // result.
    default:
      result_type = kExpNone;
      return false;
  }
}

TgsDBFExpUserLink::TgsDBFExpUserLink(std::unique_ptr<TgslDBFGeneric> generic)
    : generic_(std::move(generic)) {}

TgsDBFExpUserLink::~TgsDBFExpUserLink() = default;

TgsUserDefFunction* TgsDBFExpUserLink::UnknownFunction(std::string_view name) {
  if (TgslDBFGeneric* function = generic_->TryCreateForName(*this, name)) return function;
  RaiseExpression(gsNoFunction, name);
}

std::unique_ptr<TgsDBFExpUserLink> MakeTableLink(GSO_dBaseFld& table) {
  // The generic function is held apart from the registry, so no lookup finds it; it serves only to
  // put names to the hook.
  auto link = std::make_unique<TgsDBFExpUserLink>(std::make_unique<TgslDBFGeneric>(table));
  link->AddFunction(std::make_unique<TgslDBFRecNo>(table));
  link->AddFunction(std::make_unique<TgslDBFDeleted>(table));
  link->AddFunction(std::make_unique<TgslDBFBOF>(table));
  link->AddFunction(std::make_unique<TgslDBFEOF>(table));
  link->AddFunction(std::make_unique<TgslDBFType>(table));
  link->AddFunction(std::make_unique<TgslDBFLen>(table));
  link->AddFunction(std::make_unique<TgslDBFFieldNo>(table));
  for (const GSO_FieldDescriptor& field : table.Fields()) {
    link->AddFieldVar(std::make_unique<TgslDBFFieldVars>(table, field.number, field.name, field.length));
  }
  return link;
}

GSO_dBaseFld::LinkMaker TableLinkMaker() {
  GSO_dBaseFld::LinkMaker maker{};
  // Ownership leaves the smart pointer here, so a link obtained from `make` must be given to
  // `destroy` to be freed.
  maker.make = [](GSO_dBaseFld& table) { return MakeTableLink(table).release(); };
  maker.destroy = [](TgsDBFExpUserLink* link) { delete link; };
  return maker;
}

}  // namespace engine
