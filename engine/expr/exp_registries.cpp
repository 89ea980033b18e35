/*
 * Keeps owned functions and field variables in two append-only lists, where an entry's index is
 * its place in registration order. Lookups by index hand out raw pointers the list still owns, and
 * the name lookups build on them, turning null into an empty text.
 */
#include "engine/expr/exp_registries.h"

#include <new>

namespace engine {

bool TgsFunctionReg::RegisterFunction(std::unique_ptr<TgsUserDefFunction> function) {
  if (!function) return true;
  try {
    // If the vector cannot grow, the function is destroyed on return, so the caller has nothing to
    // retry with after false.
    items_.push_back(std::move(function));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::string TgsFunctionReg::FunctionName(int32_t index) const {
  TgsUserDefFunction* function = FunctionAt(index);
  return function ? function->FunctionName() : std::string();
}

TgsUserDefFunction* TgsFunctionReg::FunctionAt(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

bool TgsFieldVarReg::RegisterFieldVar(std::unique_ptr<TgsUserDefFieldVar> variable) {
  try {
    items_.push_back(std::move(variable));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::string TgsFieldVarReg::FieldVarName(int32_t index) const {
  TgsUserDefFieldVar* variable = FieldVarAt(index);
  return variable ? variable->VarName() : std::string();
}

TgsUserDefFieldVar* TgsFieldVarReg::FieldVarAt(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

}  // namespace engine
