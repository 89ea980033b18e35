// Evaluation of operator nodes: the type rules, the operators of each type and the text
// comparison with its options.

#include <cmath>

#include "engine/expr/exp_platform.h"
#include "engine/expr/exp_tree.h"
#include "engine/expr/text_finder.h"
#include "engine/files/ror_ivuv.h"

namespace engine {

namespace {

bool IsComparison(uint8_t code) { return code >= kOpEqual && code <= kOpExactEqual; }

bool IsLogical(uint8_t code) { return code == kOpAnd || code == kOpOr || code == kOpNot; }

[[noreturn]] void RaiseInvalid(std::string_view what) { RaiseExpression(gsValueInvalid, what); }

bool IsEmptySide(const TgsExpValue& v) {
  return v.IsEmpty() || v.IsNull() || (v.IsText() && v.RawText().empty());
}

// The text of a side, through `scratch` when it is no text.
std::string_view TextOf(const TgsExpValue& v, std::string& scratch) {
  if (v.IsText()) return v.RawText();
  v.TextInto(scratch);
  return scratch;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// `text` upper-cased by the Windows code page in `buffer`, which it may already view.
std::string_view UpperInto(std::string_view text, std::string& buffer) {
  if (text.data() == buffer.data()) {
    buffer.resize(text.size());
  } else {
    buffer.assign(text.data(), text.size());
  }
  SysUpperBuffer(buffer.data(), buffer.size());
  return buffer;
}

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

}  // namespace

void TgsExpOperator::SetOptions(bool case_insensitive, bool partial_compare, char many_wildcard, char one_wildcard) {
  case_insensitive_ = case_insensitive;
  partial_compare_ = partial_compare;
  many_wildcard_ = many_wildcard;
  one_wildcard_ = one_wildcard;
}

void TgsExpOperator::Bind(std::unique_ptr<TgsExpBaseObject> left, std::unique_ptr<TgsExpBaseObject> right) {
  left_ = std::move(left);
  right_ = std::move(right);
  kind_ = kNodeOperator;
  const int32_t l = left_ ? left_->Height() : 0;
  const int32_t r = right_ ? right_->Height() : 0;
  height_ = 1 + (l > r ? l : r);
}

std::string TgsExpOperator::NodeName() const {
  switch (code_) {
    case kOpEqual:
      return "=";
    case kOpNotEqual:
      return "#";
    case kOpGreater:
      return ">";
    case kOpLess:
      return "<";
    case kOpGreaterEqual:
      return ">=";
    case kOpLessEqual:
      return "<=";
    case kOpContains:
      return "in string";
    case kOpExactEqual:
      return "exactly equal";
    case kOpPlus:
      return "+";
    case kOpMinus:
      return "-";
    case kOpTimes:
      return "*";
    case kOpDivide:
      return "/";
    case kOpPower:
      return "^";
    case kOpAnd:
      return ".AND.";
    case kOpOr:
      return ".OR.";
    case kOpNot:
      return ".NOT.";
    default:
      return {};
  }
}

void TgsExpOperator::Evaluate(TgsExpValue& value, uint8_t& result_type) {
  if ((!left_ && code_ != kOpNot) || !right_) RaiseExpression(gsTargetMissing, NodeName());
  uint8_t right_type = kExpNone;
  // A number written in the text, the usual right side of a compare, without a virtual call.
  if (right_->Kind() == kNodeNumLit) {
    right_value_.SetDouble(static_cast<const TgsExpNumLit*>(right_.get())->Value());
    right_type = kExpNumber;
  } else {
    EvaluateOperand(*right_, right_value_, right_type);
  }
  // Beside a text the left side is evaluated straight into the result: a chain of
  // concatenations then appends each right side to one text, so n of them cost their total
  // length, not n squared. Other sides keep the result as it was until they compute.
  TgsHeldText held;
  uint8_t left_type = right_type;
  if (left_) {
    held.Hold(right_value_);  // it waits for the left side
    EvaluateOperand(*left_, right_type == kExpText ? value : left_value_, left_type);
  }
  const uint8_t operand_type = right_type;
  result_type_ = (IsComparison(code_) || IsLogical(code_)) ? kExpBoolean : operand_type;
  result_type = result_type_;
  if (left_type != right_type && !(IsNumberFamily(left_type) && IsNumberFamily(right_type))) {
    RaiseExpression(gsSidesDoNotMatch);
  }
  if (operand_type == kExpBoolean) {
    EvaluateBoolean(value);
  } else if (IsNumberFamily(operand_type)) {
    EvaluateNumber(value);
  } else if (operand_type == kExpText) {
    EvaluateText(value);
  }
  // Any other type (missing, another field kind) computes nothing and leaves the value.
  left_value_.ReleaseLarge();
  right_value_.ReleaseLarge();
  ReleaseLargeText(left_text_);
  ReleaseLargeText(right_text_);
}

void TgsExpOperator::EvaluateOperand(TgsExpBaseObject& node, TgsExpValue& value, uint8_t& result_type) {
  // A field is asked for its value straight away, one call fewer per field and record.
  if (node.Kind() == kNodeFieldVar) {
    static_cast<TgsExpFieldvar&>(node).EvaluateVariable(value, result_type);
  } else {
    node.Evaluate(value, result_type);
  }
}

void TgsExpOperator::EvaluateBoolean(TgsExpValue& value) {
  const bool r = right_value_.AsBoolean();
  switch (code_) {
    case kOpNot:
      value.SetBoolean(!r);
      return;
    case kOpEqual:
    case kOpExactEqual:
      value.SetBoolean(left_value_.AsBoolean() == r);
      return;
    case kOpNotEqual:
      value.SetBoolean(left_value_.AsBoolean() != r);
      return;
    case kOpAnd:
      value.SetBoolean(left_value_.AsBoolean() && r);
      return;
    case kOpOr:
      value.SetBoolean(left_value_.AsBoolean() || r);
      return;
    case kOpPlus:
    case kOpMinus:
    case kOpTimes:
    case kOpDivide:
    case kOpPower:
      RaiseInvalid("number");
    default:
      RaiseInvalid("assigned");
  }
}

void TgsExpOperator::EvaluateNumber(TgsExpValue& value) {
  const double l = left_value_.AsDouble();
  const double r = right_value_.AsDouble();
  const double d = l - r;
  switch (code_) {
    case kOpEqual:
    case kOpExactEqual:
      value.SetBoolean(d == 0);
      return;
    case kOpNotEqual:
      value.SetBoolean(d != 0);
      return;
    case kOpGreater:
      value.SetBoolean(d > 0);
      return;
    case kOpLess:
      value.SetBoolean(d < 0);
      return;
    case kOpGreaterEqual:
      value.SetBoolean(d >= 0);
      return;
    case kOpLessEqual:
      value.SetBoolean(d <= 0);
      return;
    case kOpPlus:
      value.SetDouble(l + r);
      return;
    case kOpMinus:
      value.SetDouble(d);
      return;
    case kOpTimes:
      value.SetDouble(l * r);
      return;
    case kOpDivide:
      if (r == 0) RaiseDivisionByZero();
      value.SetDouble(l / r);
      return;
    case kOpPower:
      value.SetDouble(std::pow(l, r));
      return;
    default:
      RaiseInvalid("assigned");
  }
}

// The left side is in `value` here.
void TgsExpOperator::EvaluateText(TgsExpValue& value) {
  switch (code_) {
    case kOpEqual:
      value.SetBoolean(CompareText(value, right_value_) == 0);
      return;
    case kOpNotEqual:
      value.SetBoolean(CompareText(value, right_value_) != 0);
      return;
    case kOpGreater:
      value.SetBoolean(CompareText(value, right_value_) > 0);
      return;
    case kOpLess:
      value.SetBoolean(CompareText(value, right_value_) < 0);
      return;
    case kOpGreaterEqual:
      value.SetBoolean(CompareText(value, right_value_) >= 0);
      return;
    case kOpLessEqual:
      value.SetBoolean(CompareText(value, right_value_) <= 0);
      return;
    case kOpExactEqual: {
      // Byte for byte: no trimming, no wildcards, case counts.
      value.SetBoolean(TextOf(value, left_text_) == TextOf(right_value_, right_text_));
      return;
    }
    case kOpContains: {
      const std::string_view l = TextOf(value, left_text_);
      const std::string_view r = TextOf(right_value_, right_text_);
      value.SetBoolean(!l.empty() && TextFinder(l).Find(r) != TextFinder::npos);
      return;
    }
    case kOpPlus:
    case kOpMinus: {
      // The left text is the result's start, appended to where it lies.
      const bool l_none = value.IsEmpty() || value.IsNull();
      const bool r_none = right_value_.IsEmpty() || right_value_.IsNull();
      const std::string_view r = r_none ? std::string_view() : TextOf(right_value_, right_text_);
      std::string& out = l_none ? value.TextBuffer() : value.MakeText();
      const std::size_t length = out.size() + r.size();
      CheckTextLength(static_cast<int64_t>(length));
      if (code_ == kOpMinus) {
        while (!out.empty() && static_cast<unsigned char>(out.back()) <= 32) out.pop_back();
      }
      out.append(r);
      out.append(length - out.size(), ' ');
      return;
    }
    default:
      RaiseInvalid("assigned");
  }
}

int TgsExpOperator::CompareText(const TgsExpValue& left, const TgsExpValue& right) {
  const bool l_empty = IsEmptySide(left);
  const bool r_empty = IsEmptySide(right);
  if (l_empty || r_empty) return l_empty == r_empty ? 0 : (l_empty ? -1 : 1);
  std::string_view l = TrimBlanks(TextOf(left, left_text_));
  std::string_view r = TrimBlanks(TextOf(right, right_text_));
  if (partial_compare_ && !r.empty() && (r.front() == many_wildcard_ || r.back() == many_wildcard_)) {
    if (r.size() == 1) return 0;
    if (case_insensitive_) {
      l = UpperInto(l, left_text_);
      r = UpperInto(r, right_text_);
    }
    const bool leading = r.front() == many_wildcard_;
    if (leading) r.remove_prefix(1);
    const bool trailing = !r.empty() && r.back() == many_wildcard_;
    if (trailing) r.remove_suffix(1);
    const int c = ExpCompareText(l, r, false);
    if (c == 0) return 0;
    const std::size_t at = TextFinder(r).Find(l);
    if (at != TextFinder::npos && (leading || at == 0) && (trailing || at + r.size() == l.size())) return 0;
    return Sign(c);
  }
  return Sign(ExpCompareText(l, r, case_insensitive_));
}

}  // namespace engine
