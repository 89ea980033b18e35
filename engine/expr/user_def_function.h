// The base of every expression function, built-in or offered by a table.
//
// A function is found by its upper-case name while an expression is parsed; the call node then
// holds it directly and calls `Execute` once per evaluation. Functions hold no state between
// calls, so one object serves every call node that names it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/exp_value.h"

namespace engine {

class TgsExpFunction;

class TgsUserDefFunction {
 public:
  TgsUserDefFunction() = default;
  TgsUserDefFunction(const TgsUserDefFunction&) = delete;
  TgsUserDefFunction& operator=(const TgsUserDefFunction&) = delete;
  virtual ~TgsUserDefFunction() = default;

  // The name by which the function is called, in upper case.
  virtual std::string FunctionName() const { return {}; }
  // Computes the function for `call` into value and result type; false when it produced
  // nothing (the call then has result type 1). Arguments come from call.GetArgument.
  virtual bool Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
    (void)call;
    (void)value;
    (void)result_type;
    return false;
  }
};

}  // namespace engine
