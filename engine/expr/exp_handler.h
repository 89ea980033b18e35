// One parsed expression of the engine's xBase expression language.
//
// `TgsExpHandler` is made from a text and an optional link to a table; it tokenizes the text
// and builds its tree at once (parse errors raise EDavevadExpression from the constructor), and
// then evaluates that tree as often as asked: into an expression value for filters and FOR
// conditions, or into a `TgsVariant` for index keys. Groups and function arguments are parsed
// by the same handler, so the link, the options and the operand count are shared by the whole
// expression. Binding levels: 2 power; 3 "*" "/"; 4 "+" "-"; 5 comparisons; 6 NOT; 7 AND;
// 8 OR; operators of one level bind left to right.
//
// No text, however long, deep or malformed, makes the handler crash or hang: nesting and the
// depth of the tree are limited (`kMaxNestingDepth`, `kMaxExpressionDepth`), beyond which parsing raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/exp_condition.h"
#include "engine/expr/exp_tree.h"
#include "engine/expr/exp_value.h"

namespace engine {

class TgsExpUserLink;
class TgsVariant;

// Token codes beside the operator codes of exp_tree.h.
inline constexpr uint8_t kTokFunction = 0x98;
inline constexpr uint8_t kTokFieldVar = 0x99;
inline constexpr uint8_t kTokGroup = 0x9A;
inline constexpr uint8_t kTokText = 0x9B;
inline constexpr uint8_t kTokDate = 0x9C;
inline constexpr uint8_t kTokNumber = 0x9D;
inline constexpr uint8_t kTokLogical = 0x9E;

// The deepest tree a text may give, and the deepest nesting of groups and calls in it; both
// keep the recursion of parsing and evaluating far inside a thread's stack.
inline constexpr int32_t kMaxExpressionDepth = 1024;
inline constexpr int32_t kMaxNestingDepth = 256;

// A token views the text it was cut from, which must outlive it: groups and calls are parsed
// from views of the whole text, so nesting copies nothing.
struct TgsExpToken {
  uint8_t code = 0;
  uint8_t precedence = 0;  // operators only
  std::string_view text;   // operands only
};

// Precedence of an operator code (2 to 8); 0 for a code that is no operator.
uint8_t OperatorPrecedence(uint8_t code);

class TgsExpHandler {
 public:
  // Parses `text` at once with the default options (case-sensitive, partial compare on,
  // wildcards "*" and "?", or "%" and "_" when `sql_wildcards`); an empty text gives no tree.
  TgsExpHandler(TgsExpUserLink* link, std::string_view text, bool sql_wildcards = false);
  TgsExpHandler(const TgsExpHandler&) = delete;
  TgsExpHandler& operator=(const TgsExpHandler&) = delete;
  virtual ~TgsExpHandler();

  // The expression rebuilt from the tree; empty without one.
  virtual std::string ExpressionText() const;
  // Evaluates into value and keeps the result type; without a tree the value is untouched and
  // the result type is 0. Evaluation errors propagate.
  virtual void Evaluate(TgsExpValue& value);
  // Evaluates into an index key: text, double, whole Julian day (0 for the blank date) or
  // boolean; empty text without a tree; any other result type stores nothing and makes the
  // result type 0. A null value leaves the key unchanged.
  virtual void EvaluateKey(TgsVariant& key);
  // Evaluate for a condition, such as a filter: true exactly for a true boolean result. A
  // logical tree of comparisons between numeric fields and numbers, logical fields and AND, OR
  // and NOT is run in its flat form (exp_condition.h), which gives the same.
  bool EvaluatesTrue();

  uint8_t ResultType() const { return result_type_; }
  // The tree reads nothing but table fields and literals: no function, no other variable. Such
  // an expression depends on the table's current-record buffer alone.
  bool ReadsOnlyFields() const { return reads_only_fields_; }
  // EvaluatesTrue runs the flat form.
  bool HasCondition() const { return condition_ != nullptr; }
  // Names of the variable nodes whose VarKind is `kind`, each followed by ";".
  std::string FieldList(int32_t kind) const;
  // Replaces the tree by the tree of `text`; on a parse error the handler has no tree and an
  // operand count of 0.
  void SetExpression(std::string_view text);

  TgsExpUserLink* Link() const { return link_; }
  TgsExpBaseObject* Root() const { return root_.get(); }
  int32_t OperandCount() const { return operand_count_; }

  // Options copied into every operator when the tree is built; they take effect at the next
  // SetExpression.
  bool CaseInsensitive() const { return case_insensitive_; }
  void SetCaseInsensitive(bool on) { case_insensitive_ = on; }
  bool PartialCompare() const { return partial_compare_; }
  void SetPartialCompare(bool on) { partial_compare_ = on; }
  char ManyWildcard() const { return many_wildcard_; }
  char OneWildcard() const { return one_wildcard_; }

  // The parsing steps, used by groups and calls for their inner texts. The tokens view `text`.
  std::vector<TgsExpToken> Tokenize(std::string_view text);
  std::unique_ptr<TgsExpBaseObject> BuildTree(std::vector<TgsExpToken>& tokens);
  // Tokenize and BuildTree of an inner text, one level of nesting deeper.
  std::unique_ptr<TgsExpBaseObject> ParseNested(std::string_view text);
  // Index of the ")" that closes the "(" at `open` (or, when `stop_at_comma`, of the first
  // "," at the same depth), honouring quotes, "[...]" and "{...}"; text.size() when none.
  static std::size_t ScanToClose(std::string_view text, std::size_t open, bool stop_at_comma);

 private:
  void Parse(std::string_view text);
  std::unique_ptr<TgsExpBaseObject> MakeNode(TgsExpToken& token);

  TgsExpUserLink* link_;
  uint8_t result_type_ = kExpNone;
  std::unique_ptr<TgsExpBaseObject> root_;
  int32_t operand_count_ = 0;
  bool case_insensitive_ = false;
  bool partial_compare_ = true;
  char many_wildcard_ = '*';
  char one_wildcard_ = '?';
  int32_t nesting_ = 0;  // depth of ParseNested while parsing
  TgsExpValue key_value_;  // scratch of EvaluateKey and EvaluatesTrue
  std::unique_ptr<TgsExpCondition> condition_;  // the flat form of the tree, when it has one
  bool reads_only_fields_ = false;
};

}  // namespace engine
