// The link through which a table offers its field variables and its own functions to
// expressions.
//
// An expression handler keeps its link without owning it; the link owns both registries and
// every function and variable in them, so it must outlive the handlers made on it. A table's
// link derives from this class and answers `UnknownFunction` with its own hook.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/expr/exp_registries.h"

namespace engine {

class TgsExpUserLink {
 public:
  TgsExpUserLink() = default;
  TgsExpUserLink(const TgsExpUserLink&) = delete;
  TgsExpUserLink& operator=(const TgsExpUserLink&) = delete;
  virtual ~TgsExpUserLink() = default;

  bool AddFunction(std::unique_ptr<TgsUserDefFunction> function) {
    return functions_.RegisterFunction(std::move(function));
  }
  bool AddFieldVar(std::unique_ptr<TgsUserDefFieldVar> variable) {
    return field_vars_.RegisterFieldVar(std::move(variable));
  }

  // The first function whose name equals `name` exactly (callers pass upper case), or null.
  virtual TgsUserDefFunction* FindFunction(std::string_view name);
  // The first variable named `name` exactly; failing that, when the name holds a ".", the
  // variable named by the part after the first "." ("CUSTOMER.NAME" finds NAME); or null.
  virtual TgsUserDefFieldVar* FindFieldVar(std::string_view name);
  // The last chance for a function name nobody knows: gives a function or raises 65255.
  virtual TgsUserDefFunction* UnknownFunction(std::string_view name);

  TgsFunctionReg& Functions() { return functions_; }
  TgsFieldVarReg& FieldVars() { return field_vars_; }

  // The width STR and STRZERO use when the call gives none.
  int32_t DefaultStrWidth() const { return default_str_width_; }
  void SetDefaultStrWidth(int32_t width) { default_str_width_ = width; }

 private:
  TgsUserDefFieldVar* FindExact(std::string_view name);

  TgsFunctionReg functions_;
  TgsFieldVarReg field_vars_;
  int32_t default_str_width_ = 10;
};

}  // namespace engine
