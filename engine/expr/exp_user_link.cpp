/*
 * Resolves the names in an expression by scanning the two registries from index 0, so the first of
 * two equal names wins; comparison is exact, and a miss gives null, except in UnknownFunction,
 * which raises.
 */
#include "engine/expr/exp_user_link.h"

#include "engine/expr/exp_platform.h"

namespace engine {

TgsUserDefFunction* TgsExpUserLink::FindFunction(std::string_view name) {
  for (int32_t i = 0; i < functions_.Count(); ++i) {
    TgsUserDefFunction* function = functions_.FunctionAt(i);
    if (function->FunctionName() == name) return function;
  }
  return nullptr;
}

TgsUserDefFieldVar* TgsExpUserLink::FindExact(std::string_view name) {
  for (int32_t i = 0; i < field_vars_.Count(); ++i) {
    TgsUserDefFieldVar* variable = field_vars_.FieldVarAt(i);
    if (variable != nullptr && variable->VarName() == name) return variable;
  }
  return nullptr;
}

TgsUserDefFieldVar* TgsExpUserLink::FindFieldVar(std::string_view name) {
  if (TgsUserDefFieldVar* variable = FindExact(name)) return variable;
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return nullptr;
  // Only the first dot splits, and the part before it is not checked: "A.B.C" looks for "B.C".
  return FindExact(name.substr(dot + 1));
}

TgsUserDefFunction* TgsExpUserLink::UnknownFunction(std::string_view name) {
  RaiseExpression(gsNoFunction, name);
}

}  // namespace engine
