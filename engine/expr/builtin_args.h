// Argument helpers shared by the built-in functions (internal to engine/expr).
#pragma once

#include <cstdint>
#include <string>

#include "engine/expr/exp_tree.h"
#include "engine/expr/exp_value.h"

namespace engine::builtin {

// Argument `index` as a text held in `slot` (converted in place when it is no text).
inline std::string& TextArg(TgsExpFunction& call, int32_t index, TgsExpValue& slot) {
  uint8_t type = kExpNone;
  call.GetArgument(index, slot, kExpText, type);
  return slot.MakeText();
}

// Argument `index` read as a double through `slot`, with its result type.
inline double NumberArg(TgsExpFunction& call, int32_t index, TgsExpValue& slot, uint8_t expected = kExpNumber) {
  uint8_t type = kExpNone;
  call.GetArgument(index, slot, expected, type);
  return slot.AsDouble();
}

// An optional argument: its result type, its value in `slot`.
inline uint8_t OptionalArg(TgsExpFunction& call, int32_t index, TgsExpValue& slot) {
  uint8_t type = kExpNone;
  call.GetArgument(index, slot, kExpAny, type);
  return type;
}

// A width or length of a built-in's result, refused beyond kMaxBuiltinTextWidth.
void CheckWidth(int64_t width);

}  // namespace engine::builtin
