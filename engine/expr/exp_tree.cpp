/*
 * Builds and evaluates the group, call, variable and literal nodes of an expression tree. Groups
 * and calls hand their inner text back to the handler's ParseNested, so constructing one node
 * builds everything below it. Evaluation passes a value and a result type down by reference, and a
 * result type of kExpMissing says that the value was not supplied. A call does not evaluate its
 * arguments beforehand: its function asks for them through GetArgument while Execute runs.
 * Argument texts fetched that way are charged to a per-thread total until the call ends.
 */
#include "engine/expr/exp_tree.h"

#include <algorithm>
#include <charconv>

#include "engine/expr/builtin_functions.h"
#include "engine/expr/exp_handler.h"
#include "engine/expr/exp_platform.h"
#include "engine/expr/exp_user_link.h"
#include "engine/files/ror_ivuv.h"

namespace engine {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Also true for an empty text, so "F()" ends up with no arguments.
bool IsBlankText(std::string_view s) { return std::all_of(s.begin(), s.end(), IsBlank); }

int32_t HeightOf(const TgsExpBaseObject* node) { return node ? node->Height() : 0; }

// The name of an expected argument type in message 65256.
std::string_view TypeName(uint8_t expected) {
  switch (expected) {
    case kExpText:
      return "Text";
    case kExpBoolean:
      return "Boolean";
    case kExpDate:
      return "Date";
    case kExpNumber:
    case kExpOtherNumber:
    case kExpDayNumber:
      return "Number";
    default:
      return "Unknown Value";
  }
}

}  // namespace

// ---- held texts ----

thread_local int64_t TgsHeldText::total_ = 0;

void TgsHeldText::Add(int64_t bytes) {
  // Checked before either count changes, so a refused text is in neither and the destructor
  // subtracts exactly what was added.
  if (total_ + bytes > kMaxHeldText) RaiseExpression(gsValueInvalid, "Width");
  total_ += bytes;
  held_ += bytes;
}

// ---- base node ----

std::string TgsExpBaseObject::ExpressionText() const {
  std::string out;
  WriteExpressionText(out);
  return out;
}

std::string TgsExpBaseObject::FieldList(int32_t kind) const {
  std::string out;
  WriteFieldList(kind, out);
  return out;
}

void TgsExpBaseObject::WriteExpressionText(std::string& out) const {
  if (left_) left_->WriteExpressionText(out);
  out += NodeName();
  if (right_) right_->WriteExpressionText(out);
}

void TgsExpBaseObject::WriteFieldList(int32_t kind, std::string& out) const {
  if (left_) left_->WriteFieldList(kind, out);
  // Nodes that are not variables report -1, so a kind of 0 or above selects variables only.
  if (VarKind() == kind) {
    out += NodeName();
    out += ';';
  }
  if (right_) right_->WriteFieldList(kind, out);
}

// ---- group ----

TgsExpContainer::TgsExpContainer(TgsExpHandler& handler, std::string_view text) : TgsExpBaseObject(kNodeBase) {
  right_ = handler.ParseNested(text);
  height_ = 1 + HeightOf(right_.get());
}

void TgsExpContainer::Evaluate(TgsExpValue& value, uint8_t& result_type) {
  // An empty group leaves value as it was; callers have to go by result_type.
  if (!right_) {
    result_type = kExpMissing;
    return;
  }
  right_->Evaluate(value, result_type);
}

void TgsExpContainer::WriteExpressionText(std::string& out) const {
  out += '(';
  if (right_) right_->WriteExpressionText(out);
  out += ')';
}

void TgsExpContainer::WriteFieldList(int32_t kind, std::string& out) const {
  if (right_) right_->WriteFieldList(kind, out);
}

// ---- function call ----

TgsExpFunction::TgsExpFunction(TgsExpHandler& handler, std::string_view call_text)
    : TgsExpBaseObject(kNodeFunction), handler_(&handler) {
  // Without a "(" open becomes the size of the text: all of it is the name and the argument loop
  // does not run.
  const std::size_t open = std::min(call_text.find('('), call_text.size());
  const std::string name = SysUpperCase(call_text.substr(0, open));
  function_ = FindBuiltinFunction(name);
  if (function_ == nullptr) {
    TgsExpUserLink* link = handler.Link();
    if (link == nullptr) RaiseExpression(gsNoFunction, name);
    function_ = link->FindFunction(name);
    if (function_ == nullptr) function_ = link->UnknownFunction(name);
    if (function_ == nullptr) RaiseExpression(gsNoFunction, name);
  }
  int32_t deepest = 0;
  std::size_t p = open;
  // p is the separator before an argument and q the one after it. For "F(A,B)" p goes 1, 3, 5; at
  // 5, the closing parenthesis, the loop ends.
  while (p + 1 < call_text.size()) {
    const std::size_t q = TgsExpHandler::ScanToClose(call_text, p, true);
    const std::string_view argument = call_text.substr(p + 1, q - p - 1);
    p = q;
    // A blank argument keeps no place: "F(A,,B)" has two arguments, with B at index 1.
    if (IsBlankText(argument)) continue;
    arguments_.push_back(handler.ParseNested(argument));
    deepest = std::max(deepest, HeightOf(arguments_.back().get()));
  }
  height_ = 1 + deepest;
}

std::string TgsExpFunction::NodeName() const { return function_->FunctionName(); }

void TgsExpFunction::Evaluate(TgsExpValue& value, uint8_t& result_type) {
  // Declared before counting, which keeps its address, so that it is destroyed after it. Its
  // destructor gives the counted bytes back however the call ends.
  TgsHeldText held;
  const ScopedValue<TgsHeldText*> counting(held_, &held);
  if (!function_->Execute(*this, value, result_type)) result_type = kExpMissing;
  for (TgsExpValue& scratch : scratch_) scratch.ReleaseLarge();
  ReleaseLargeText(scratch_text_);
}

void TgsExpFunction::WriteExpressionText(std::string& out) const {
  out += NodeName();
  out += '(';
  for (std::size_t i = 0; i < arguments_.size(); ++i) {
    if (i > 0) out += ',';
    if (arguments_[i]) arguments_[i]->WriteExpressionText(out);
  }
  out += ')';
}

void TgsExpFunction::WriteFieldList(int32_t kind, std::string& out) const {
  for (const auto& argument : arguments_) {
    if (argument) argument->WriteFieldList(kind, out);
  }
}

void TgsExpFunction::GetArgument(int32_t index, TgsExpValue& value, uint8_t expected, uint8_t& result_type) {
  // A negative index and one past the last argument are both treated as an argument not given.
  if (index >= 0 && index < ArgumentCount() && arguments_[static_cast<std::size_t>(index)]) {
    arguments_[static_cast<std::size_t>(index)]->Evaluate(value, result_type);
    // The size is known only after evaluation. It stays counted until the call ends, even if the
    // function reuses value sooner.
    if (held_ != nullptr) held_->Hold(value);
  } else {
    result_type = kExpMissing;
  }
  // kExpAny accepts a missing argument as well, which is how a function can ask for an optional
  // one.
  if (expected == kExpAny || result_type == expected) return;
  // A number where a text or boolean is needed; and a required argument that is missing,
  // which would otherwise work on whatever the value last held.
  const bool number_for_other = !IsNumberFamily(expected) && IsNumberFamily(result_type);
  // Other mismatches pass without an error, such as a text where a number is expected; result_type
  // tells the function what it got.
  if (number_for_other || result_type == kExpMissing) {
    const int32_t number = static_cast<int32_t>(static_cast<uint32_t>(index) + 1u);  // wraps, never overflows
    RaiseExpression(gsArgumentNeeded, TypeName(expected), number, function_->FunctionName());
  }
}

TgsExpUserLink* TgsExpFunction::UserLink() const { return handler_->Link(); }

// ---- field or variable ----

TgsExpFieldvar::TgsExpFieldvar(TgsExpHandler& handler, std::string_view upper_name)
    : TgsExpBaseObject(kNodeFieldVar), handler_(&handler) {
  TgsExpUserLink* link = handler.Link();
  // The name is looked up as given, so the caller has to pass it in upper case. The pointer found
  // is kept for all later evaluations.
  if (!upper_name.empty() && link != nullptr) variable_ = link->FindFieldVar(upper_name);
  if (variable_ == nullptr) RaiseExpression(gsNoFunction, upper_name);
  length_ = variable_->Length();
}

std::string TgsExpFieldvar::NodeName() const { return variable_->VarName(); }

int32_t TgsExpFieldvar::VarKind() const { return variable_->VarKind(); }

// ---- literals ----

TgsExpTextLit::TgsExpTextLit(std::string_view text) : TgsExpBaseObject(kNodeTextLit), text_(text) {
  // Set at construction, so ResultType() is known for a literal before it is evaluated.
  result_type_ = kExpText;
}

std::string TgsExpTextLit::NodeName() const { return "\"" + text_ + "\""; }

void TgsExpTextLit::Evaluate(TgsExpValue& value, uint8_t& result_type) {
  value.SetText(text_);
  result_type = kExpText;
}

TgsExpNumLit::TgsExpNumLit(std::string_view text) : TgsExpBaseObject(kNodeNumLit) {
  result_type_ = kExpNumber;
  const std::size_t point = text.find('.');
  // The decimals come from the spelling, not the value: "12.50" has size 5 and its point at 2,
  // giving 2, so NodeName writes both digits back.
  if (point != std::string_view::npos) decimals_ = static_cast<int32_t>(text.size() - point - 1);
  bool negative = false;
  std::string_view digits = text;
  // std::from_chars does not accept a leading "+", so the sign is taken off and applied by hand.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  double parsed = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, std::chars_format::fixed);
  // Both tests are needed: for "1.2.3" from_chars succeeds with 1.2 but stops at the second point,
  // and value_ stays 0.
  if (error == std::errc() && end == digits.data() + digits.size()) value_ = negative ? -parsed : parsed;
}

std::string TgsExpNumLit::NodeName() const {
  std::string text = ExpFixedText(value_, 20, decimals_);
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

void TgsExpNumLit::Evaluate(TgsExpValue& value, uint8_t& result_type) {
  value.SetDouble(value_);
  result_type = kExpNumber;
}

TgsExpDateLit::TgsExpDateLit(std::string_view text) : TgsExpBaseObject(kNodeDateLit) {
  result_type_ = kExpDate;
  value_ = ExpTextToJulian(text);
}

std::string TgsExpDateLit::NodeName() const { return "{" + ExpJulianToText(WholeInt32(value_)) + "}"; }

void TgsExpDateLit::Evaluate(TgsExpValue& value, uint8_t& result_type) {
  // A date travels as an ordinary number; only the result type kExpDate tells the two apart.
  value.SetDouble(value_);
  result_type = kExpDate;
}

// Any other text, ".t." included, gives false without an error; TokenLogical has already brought
// the spelling to upper case.
TgsExpBlnLit::TgsExpBlnLit(std::string_view text) : TgsExpBaseObject(kNodeBlnLit), value_(text == ".T.") {
  result_type_ = kExpBoolean;
}

std::string TgsExpBlnLit::NodeName() const { return value_ ? ".T." : ".F."; }

void TgsExpBlnLit::Evaluate(TgsExpValue& value, uint8_t& result_type) {
  value.SetBoolean(value_);
  result_type = kExpBoolean;
}

}  // namespace engine
