// The base of every named variable an expression can read, such as a table field.
//
// A variable is found by its upper-case name while an expression is parsed; the field node then
// holds it and asks `GetValue` once per evaluation. A variable holds no copy of the value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/exp_value.h"

namespace engine {

// The kind of a plain variable; table fields answer 17.
inline constexpr int32_t kVarKindVariable = 16;
inline constexpr int32_t kVarKindTableField = 17;

class TgsUserDefFieldVar {
 public:
  // Keeps the name upper-cased by the Windows code page; length 0, qualifier off.
  explicit TgsUserDefFieldVar(std::string_view name);
  TgsUserDefFieldVar(const TgsUserDefFieldVar&) = delete;
  TgsUserDefFieldVar& operator=(const TgsUserDefFieldVar&) = delete;
  virtual ~TgsUserDefFieldVar() = default;

  virtual std::string VarName() const { return name_; }
  // `FieldList` selects variables by this number.
  virtual int32_t VarKind() const { return kVarKindVariable; }
  // The current value and its type; false when there is none.
  virtual bool GetValue(TgsExpValue& value, uint8_t& result_type) {
    (void)value;
    (void)result_type;
    return false;
  }

  // The length a table field declares; no evaluation reads it.
  int32_t Length() const { return length_; }
  // When set, a "." after the name in an expression continues the name.
  bool Qualifier() const { return qualifier_; }
  void SetQualifier(bool on) { qualifier_ = on; }

 protected:
  std::string name_;
  int32_t length_ = 0;
  bool qualifier_ = false;
};

}  // namespace engine
