// The table's side of the expression language: its link and its generic function.
//
// Every table with fields owns one `TgsDBFExpUserLink`; index keys, FOR conditions and the table
// handler's filter are parsed on it. It offers one field variable per field and the seven table
// functions (table_functions.h, table_field_var.h), and answers a function name that nobody knows
// by asking the table's own hook (`UserFunction`) through `TgslDBFGeneric`. The link owns what it
// offers, so the table must outlive every expression handler made on its link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/expr/exp_user_link.h"
#include "engine/expr/user_def_function.h"
#include "engine/table/dbf_field.h"

namespace engine {

class TgsDBFExpUserLink;

// The areas the hook is handed: the command, the function name and the result buffer.
inline constexpr std::size_t kHookCommandSize = 8;
inline constexpr std::size_t kHookNameSize = 32768;
inline constexpr std::size_t kHookBufferSize = 32768;

// Offers a function name to the table's hook and computes it through the hook.
class TgslDBFGeneric : public TgsUserDefFunction {
 public:
  // Named "genericfunction"; that name is in no registry and cannot be called.
  explicit TgslDBFGeneric(GSO_dBaseFld& table);
  TgslDBFGeneric(GSO_dBaseFld& table, std::string name);

  std::string FunctionName() const override { return name_; }
  // Asks the hook with "PARSE"; false (result type 0) when it has no answer.
  bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) override;

  // Asks the hook with "FIND"; when the table has such a function, registers a new generic
  // function of that name (upper-cased, a to z) on `link` and gives it; otherwise null. A name
  // that does not fit the hook's area is no table function.
  TgslDBFGeneric* TryCreateForName(TgsDBFExpUserLink& link, std::string_view name);

 private:
  GSO_dBaseFld* table_;
  std::string name_;
};

class TgsDBFExpUserLink : public TgsExpUserLink {
 public:
  explicit TgsDBFExpUserLink(std::unique_ptr<TgslDBFGeneric> generic);
  ~TgsDBFExpUserLink() override;

  // A function of the table's hook, or raises 65255 "There is no function for %s".
  TgsUserDefFunction* UnknownFunction(std::string_view name) override;

  TgslDBFGeneric& Generic() { return *generic_; }

 private:
  std::unique_ptr<TgslDBFGeneric> generic_;
};

// Makes the link of `table`: the generic function, the seven table functions and one field
// variable per field, in field order. The fields must already be numbered.
std::unique_ptr<TgsDBFExpUserLink> MakeTableLink(GSO_dBaseFld& table);

// The maker a table is constructed with to have its link made by `MakeTableLink`.
GSO_dBaseFld::LinkMaker TableLinkMaker();

}  // namespace engine
