/*
 * Turns expression text into a tree of nodes and runs that tree for values, filters and index
 * keys. Parse cuts the text into tokens, makes nodes of them and lets the operators take their
 * neighbours as operands, from the tightest binding level to the loosest, until one root is left.
 * Groups and calls come back through ParseNested on the same handler, so nesting depth and operand
 * count run across the whole expression. The flat condition is compiled from the finished root,
 * and EvaluatesTrue prefers it to the tree.
 */
#include "engine/expr/exp_handler.h"

#include "engine/expr/exp_platform.h"
#include "engine/expr/exp_user_link.h"
#include "engine/files/ror_ivuv.h"
#include "engine/table/variant.h"

namespace engine {

namespace {

bool IsOperatorCode(uint8_t code) { return code >= kOpEqual && code <= kOpNot; }

// A depth equal to the limit still passes; only one beyond it raises.
void CheckDepth(int32_t depth, int32_t limit = kMaxExpressionDepth) {
  if (depth > limit) RaiseExpressionText("Expression is nested more than " + std::to_string(limit) + " levels deep");
}

// Binds every unbound operator of `level`, leftmost first: the node after it is its right
// operand and, but for NOT, the node before it its left one.
void BindLevel(std::vector<std::unique_ptr<TgsExpBaseObject>>& list, uint8_t level) {
  std::vector<std::unique_ptr<TgsExpBaseObject>> out;
  out.reserve(list.size());
  // For 10-4-3 the first minus takes 10 and 4 and goes to `out`, where the second minus finds it
  // as its left operand, giving (10-4)-3 = 3.
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::unique_ptr<TgsExpBaseObject> node = std::move(list[i]);
    const std::size_t nodes_now = out.size() + (list.size() - i);
    if (nodes_now > 1 && node->Kind() == kNodeOperatorUnbound &&
        static_cast<TgsExpOperator*>(node.get())->Precedence() == level) {
      std::unique_ptr<TgsExpBaseObject> right;
      if (i + 1 < list.size()) right = std::move(list[++i]);
      std::unique_ptr<TgsExpBaseObject> left;
      // NOT leaves the node before it in place. In CENA + !DETALI the plus binds first and takes
      // the still unbound NOT as its right operand, so DETALI stays over and BuildTree raises.
      if (level != OperatorPrecedence(kOpNot) && !out.empty()) {
        left = std::move(out.back());
        out.pop_back();
      }
      static_cast<TgsExpOperator*>(node.get())->Bind(std::move(left), std::move(right));
      // Each operator of a chain bound left to right adds a level, so a long sum can be too deep
      // without any parentheses.
      CheckDepth(node->Height());
    }
    out.push_back(std::move(node));
  }
  list = std::move(out);
}

// A call gives false whatever its arguments are. An absent operand gives true, which ends the walk
// down a branch.
bool OnlyFieldsBelow(const TgsExpBaseObject* node) {
  if (node == nullptr) return true;
  switch (node->Kind()) {
    case kNodeFunction:
      return false;
    case kNodeFieldVar:
      return node->VarKind() == kVarKindTableField;
    default:
      return OnlyFieldsBelow(node->Left()) && OnlyFieldsBelow(node->Right());
  }
}

}  // namespace

TgsExpHandler::TgsExpHandler(TgsExpUserLink* link, std::string_view text, bool sql_wildcards)
    : link_(link), many_wildcard_(sql_wildcards ? '%' : '*'), one_wildcard_(sql_wildcards ? '_' : '?') {
  Parse(text);
}

TgsExpHandler::~TgsExpHandler() = default;

void TgsExpHandler::Parse(std::string_view text) {
  // When CheckDepth raises inside the constructor of Level, its destructor does not run and the
  // count stays one too high, so each parse starts again from 0.
  nesting_ = 0;
  condition_.reset();
  reads_only_fields_ = false;
  // Without a tree no operand is left, so no caller takes the failed text for a filter.
  ScopeFail no_operands([&] { operand_count_ = 0; });
  root_ = ParseNested(text);
  condition_ = TgsExpCondition::Compile(root_.get());
  reads_only_fields_ = root_ != nullptr && OnlyFieldsBelow(root_.get());
}

void TgsExpHandler::SetExpression(std::string_view text) {
  root_.reset();
  operand_count_ = 0;
  result_type_ = kExpNone;
  Parse(text);
}

// The outer text is itself level one, so a group inside a group is parsed at level three.
std::unique_ptr<TgsExpBaseObject> TgsExpHandler::ParseNested(std::string_view text) {
  struct Level {
    int32_t& nesting;
    explicit Level(int32_t& n) : nesting(n) { CheckDepth(++nesting, kMaxNestingDepth); }
    ~Level() { --nesting; }
  } level(nesting_);
  std::vector<TgsExpToken> tokens = Tokenize(text);
  return BuildTree(tokens);
}

std::unique_ptr<TgsExpBaseObject> TgsExpHandler::MakeNode(TgsExpToken& token) {
  if (IsOperatorCode(token.code)) {
    auto op = std::make_unique<TgsExpOperator>(token.code, token.precedence);
    op->SetOptions(case_insensitive_, partial_compare_, many_wildcard_, one_wildcard_);
    return op;
  }
  std::unique_ptr<TgsExpBaseObject> node;
  switch (token.code) {
    case kTokFunction:
      node = std::make_unique<TgsExpFunction>(*this, token.text);
      break;
    case kTokFieldVar:
      if (link_ == nullptr) RaiseExpression(gsUnknownVariable, token.text);
      node = std::make_unique<TgsExpFieldvar>(*this, SysUpperCase(token.text));
      break;
    case kTokGroup:
      // A group returns before the count below: its inner operands have already counted themselves
      // through this handler.
      return std::make_unique<TgsExpContainer>(*this, token.text);
    case kTokText:
      node = std::make_unique<TgsExpTextLit>(token.text);
      break;
    case kTokDate:
      node = std::make_unique<TgsExpDateLit>(token.text);
      break;
    case kTokNumber:
      node = std::make_unique<TgsExpNumLit>(token.text);
      break;
    case kTokLogical:
      node = std::make_unique<TgsExpBlnLit>(token.text);
      break;
    default:
      return nullptr;
  }
  ++operand_count_;
  return node;
}

std::unique_ptr<TgsExpBaseObject> TgsExpHandler::BuildTree(std::vector<TgsExpToken>& tokens) {
  // No tokens mean no tree and no error, whereas tokens that all give no node leave an empty list
  // and raise below.
  if (tokens.empty()) return nullptr;
  std::vector<std::unique_ptr<TgsExpBaseObject>> list;
  list.reserve(tokens.size());
  for (TgsExpToken& token : tokens) {
    std::unique_ptr<TgsExpBaseObject> node = MakeNode(token);
    if (node) {
      CheckDepth(node->Height());
      list.push_back(std::move(node));
    }
  }
  // In 2-3*2^2 level 2 makes 2^2, level 3 makes 3*4 and level 4 makes 2-12 = -10.
  for (uint8_t level = 2; level <= 8 && list.size() > 1; ++level) BindLevel(list, level);
  if (list.size() != 1) RaiseExpression(gsCannotEvaluate);
  return std::move(list.front());
}

std::string TgsExpHandler::ExpressionText() const { return root_ ? root_->ExpressionText() : std::string(); }

std::string TgsExpHandler::FieldList(int32_t kind) const { return root_ ? root_->FieldList(kind) : std::string(); }

void TgsExpHandler::Evaluate(TgsExpValue& value) {
  if (!root_) {
    result_type_ = kExpNone;
    return;
  }
  // The result type is passed by reference, so it can change even when the evaluation raises.
  root_->Evaluate(value, result_type_);
}

bool TgsExpHandler::EvaluatesTrue() {
  if (condition_) {
    // Set only once there is a result, as the tree sets it: a failed read leaves it as it was.
    const bool passes = condition_->Run();
    result_type_ = kExpBoolean;
    return passes;
  }
  Evaluate(key_value_);
  return result_type_ == kExpBoolean && key_value_.AsBoolean();
}

void TgsExpHandler::EvaluateKey(TgsVariant& key) {
  if (!root_) {
    key.SetString({});
    result_type_ = kExpNone;
    return;
  }
  root_->Evaluate(key_value_, result_type_);
  // The key keeps its old content here, while the result type of the evaluation stands.
  if (key_value_.IsNull()) return;
  switch (result_type_) {
    case kExpText:
      key.SetString(key_value_.MakeText());
      break;
    case kExpNumber:
    case kExpDayNumber:
      key.SetFloat(key_value_.AsDouble());
      break;
    case kExpDate: {
      const double day = key_value_.AsDouble();
      key.SetDate(day == kBlankDate ? 0 : WholeInt32(day));
      break;
    }
    case kExpBoolean:
      key.SetBoolean(key_value_.AsBoolean());
      break;
    default:
      result_type_ = kExpNone;
      break;
  }
}

}  // namespace engine
