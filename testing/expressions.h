// Test support: a link with settable variables, and a compact text form of a result.
#pragma once

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "engine/expr/exp_handler.h"
#include "engine/expr/exp_user_link.h"
#include "engine/expr/user_def_field_var.h"
#include "engine/files/engine_exceptions.h"

namespace engine::testing_support {

// A variable that delivers whatever the test put into it.
class TestVar : public TgsUserDefFieldVar {
 public:
  TestVar(std::string_view name, uint8_t type, int32_t kind = kVarKindTableField)
      : TgsUserDefFieldVar(name), type_(type), kind_(kind) {}
  int32_t VarKind() const override { return kind_; }
  bool GetValue(TgsExpValue& value, uint8_t& result_type) override {
    ++reads;
    value = held;
    result_type = type_;
    return type_ != kExpNone;
  }
  TgsExpValue held;
  int reads = 0;

 private:
  uint8_t type_;
  int32_t kind_;
};

class TestLink : public TgsExpUserLink {
 public:
  TestVar* Add(std::string_view name, uint8_t type, int32_t kind = kVarKindTableField) {
    auto var = std::make_unique<TestVar>(name, type, kind);
    TestVar* raw = var.get();
    AddFieldVar(std::move(var));
    return raw;
  }
  TestVar* AddText(std::string_view name, std::string_view text) {
    TestVar* v = Add(name, kExpText);
    v->held.SetText(text);
    return v;
  }
  TestVar* AddNumber(std::string_view name, double x) {
    TestVar* v = Add(name, kExpNumber);
    v->held.SetDouble(x);
    return v;
  }
  TestVar* AddBoolean(std::string_view name, bool b) {
    TestVar* v = Add(name, kExpBoolean);
    v->held.SetBoolean(b);
    return v;
  }
  TestVar* AddDate(std::string_view name, double day) {
    TestVar* v = Add(name, kExpDate);
    v->held.SetDouble(day);
    return v;
  }
};

// The name of a result type, as the tests show it.
inline std::string TypeName(uint8_t type) {
  static const char* const names[] = {"none", "missing", "any",  "text",    "number",
                                      "other number", "date", "day number", "boolean", "other field"};
  return type < std::size(names) ? names[type] : "type " + std::to_string(type);
}

// "text:abc", "number:12.5", "boolean:T", "date:2444240": the result type and the value.
inline std::string Show(uint8_t type, const TgsExpValue& v) {
  std::string out = TypeName(type) + ":";
  switch (v.GetKind()) {
    case TgsExpValue::Kind::Text:
      return out + v.RawText();
    case TgsExpValue::Kind::Boolean:
      return out + (v.AsBoolean() ? "T" : "F");
    case TgsExpValue::Kind::Double:
    case TgsExpValue::Kind::Integer: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.15g", v.AsDouble());
      return out + buffer;
    }
    case TgsExpValue::Kind::Null:
      return out + "null";
    case TgsExpValue::Kind::Empty:
      return out + "empty";
  }
  return out;
}

inline std::string Eval(TgsExpUserLink* link, std::string_view text) {
  TgsExpHandler handler(link, text);
  TgsExpValue value;
  handler.Evaluate(value);
  return Show(handler.ResultType(), value);
}

// The message of the EDavevadExpression that parsing or evaluating raises, or "no error".
inline std::string ErrorOf(TgsExpUserLink* link, std::string_view text) {
  try {
    Eval(link, text);
  } catch (const EDavevadExpression& e) {
    return e.Message();
  }
  return "no error";
}

}  // namespace engine::testing_support
