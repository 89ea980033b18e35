// The registries of expression functions and variables: owning lists in registration order.
//
// A link (`TgsExpUserLink`) owns one of each; the built-in functions live in the process-wide
// `BuiltinFunctionRegistry` (builtin_functions.h). Destroying a registry destroys its entries,
// so a registry must outlive every expression that names one of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/user_def_field_var.h"
#include "engine/expr/user_def_function.h"

namespace engine {

class TgsFunctionReg {
 public:
  TgsFunctionReg() = default;
  TgsFunctionReg(const TgsFunctionReg&) = delete;
  TgsFunctionReg& operator=(const TgsFunctionReg&) = delete;

  // Takes ownership; a null function is ignored and gives true; false when it cannot be added.
  bool RegisterFunction(std::unique_ptr<TgsUserDefFunction> function);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Empty for an index outside the list.
  std::string FunctionName(int32_t index) const;
  // Null outside the list.
  TgsUserDefFunction* FunctionAt(int32_t index) const;

 private:
  std::vector<std::unique_ptr<TgsUserDefFunction>> items_;
};

class TgsFieldVarReg {
 public:
  TgsFieldVarReg() = default;
  TgsFieldVarReg(const TgsFieldVarReg&) = delete;
  TgsFieldVarReg& operator=(const TgsFieldVarReg&) = delete;

  // Takes ownership; a null variable takes a place like any other; false when it cannot be added.
  bool RegisterFieldVar(std::unique_ptr<TgsUserDefFieldVar> variable);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Empty for an index outside the list or a null entry.
  std::string FieldVarName(int32_t index) const;
  // Null outside the list.
  TgsUserDefFieldVar* FieldVarAt(int32_t index) const;

 private:
  std::vector<std::unique_ptr<TgsUserDefFieldVar>> items_;
};

}  // namespace engine
