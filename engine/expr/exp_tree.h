// The nodes of a parsed expression and their evaluation.
//
// A handler (exp_handler.h) parses its text once into a tree of these nodes and evaluates the
// root as often as asked; every node evaluates its children by its own rule, nothing is cached
// between evaluations and no name is looked up again. Nodes own their operands; functions and
// variables belong to their registries and outlive the nodes that refer to them. Operator and
// call nodes keep scratch values for their operands, so an evaluation reuses the storage of
// the last one and allocates nothing once the texts it handles have been seen; scratch texts
// above 64 KiB are given back after each use, so a tree holds at most the large texts of the
// evaluation under way. An operator evaluates the left side of a text into its own result.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/exp_value.h"
#include "engine/expr/user_def_field_var.h"

namespace engine {

class TgsExpHandler;
class TgsExpUserLink;
class TgsUserDefFunction;

// Node kinds.
inline constexpr uint8_t kNodeBase = 0;  // also a parenthesised group
inline constexpr uint8_t kNodeOperator = 2;
inline constexpr uint8_t kNodeOperatorUnbound = 3;
inline constexpr uint8_t kNodeFunction = 4;
inline constexpr uint8_t kNodeFieldVar = 5;
inline constexpr uint8_t kNodeTextLit = 6;
inline constexpr uint8_t kNodeNumLit = 7;
inline constexpr uint8_t kNodeDateLit = 8;
inline constexpr uint8_t kNodeBlnLit = 9;

// Counts the bytes of texts that nodes hold while other nodes evaluate: an operand waiting for
// its other side, the arguments of a call under way. More than kMaxHeldText at once raises
// 65259 "Width", so no text holds more, whatever the shape of its tree. One count per thread:
// the evaluations of a thread nest, and what they hold adds up.
class TgsHeldText {
 public:
  TgsHeldText() = default;
  TgsHeldText(const TgsHeldText&) = delete;
  TgsHeldText& operator=(const TgsHeldText&) = delete;
  ~TgsHeldText() {
    if (held_ != 0) total_ -= held_;
  }
  // Counts `value` when it is a text, until this object ends: its buffer's room, not its length,
  // since a text grown by appending can have room for twice its length.
  void Hold(const TgsExpValue& value) {
    if (value.IsText() && !value.RawText().empty()) Add(static_cast<int64_t>(value.RawText().capacity()));
  }

 private:
  void Add(int64_t bytes);
  static thread_local int64_t total_;
  int64_t held_ = 0;
};

class TgsExpBaseObject {
 public:
  explicit TgsExpBaseObject(uint8_t kind) : kind_(kind) {}
  TgsExpBaseObject(const TgsExpBaseObject&) = delete;
  TgsExpBaseObject& operator=(const TgsExpBaseObject&) = delete;
  virtual ~TgsExpBaseObject() = default;

  uint8_t Kind() const { return kind_; }
  uint8_t ResultType() const { return result_type_; }
  int32_t Decimals() const { return decimals_; }
  TgsExpBaseObject* Left() const { return left_.get(); }
  TgsExpBaseObject* Right() const { return right_.get(); }
  // Levels of nodes from this one down to its deepest leaf.
  int32_t Height() const { return height_; }

  virtual std::string NodeName() const { return {}; }
  virtual int32_t VarKind() const { return -1; }
  // Left's text, own NodeName, right's text, without blanks.
  std::string ExpressionText() const;
  // Names of the variable nodes of this kind, each followed by ";", left to right.
  std::string FieldList(int32_t kind) const;
  virtual void Evaluate(TgsExpValue& value, uint8_t& result_type) {
    (void)value;
    result_type = kExpNone;
  }

  virtual void WriteExpressionText(std::string& out) const;
  virtual void WriteFieldList(int32_t kind, std::string& out) const;

 protected:
  uint8_t kind_;
  uint8_t result_type_ = kExpNone;
  int32_t decimals_ = 0;
  int32_t height_ = 1;
  std::unique_ptr<TgsExpBaseObject> left_;
  std::unique_ptr<TgsExpBaseObject> right_;
};

// A parenthesised group; its inner tree is the right operand (none for "()").
class TgsExpContainer : public TgsExpBaseObject {
 public:
  TgsExpContainer(TgsExpHandler& handler, std::string_view text);
  void Evaluate(TgsExpValue& value, uint8_t& result_type) override;
  void WriteExpressionText(std::string& out) const override;
  void WriteFieldList(int32_t kind, std::string& out) const override;
};

// A function call, through which every function receives its arguments.
class TgsExpFunction : public TgsExpBaseObject {
 public:
  // Finds the function named before the first "(" and parses each argument; raises 65255
  // when no function has the name.
  TgsExpFunction(TgsExpHandler& handler, std::string_view call_text);

  std::string NodeName() const override;
  void Evaluate(TgsExpValue& value, uint8_t& result_type) override;
  void WriteExpressionText(std::string& out) const override;
  void WriteFieldList(int32_t kind, std::string& out) const override;

  // Evaluates argument `index` (from 0) into value and result type. An argument not given
  // has result type 1 (value untouched), which raises 65256 where a text, boolean, number or
  // date is required; a number where a text or boolean is required raises 65256 too.
  void GetArgument(int32_t index, TgsExpValue& value, uint8_t expected, uint8_t& result_type);
  int32_t ArgumentCount() const { return static_cast<int32_t>(arguments_.size()); }
  // The link of the handler that owns the call, or null.
  TgsExpUserLink* UserLink() const;
  TgsUserDefFunction* Function() const { return function_; }
  // Scratch values and text of this call, for the function's own use during Execute.
  TgsExpValue& Scratch(int index) { return scratch_[static_cast<std::size_t>(index)]; }
  std::string& ScratchText() { return scratch_text_; }

 private:
  TgsExpHandler* handler_;
  TgsUserDefFunction* function_ = nullptr;
  std::vector<std::unique_ptr<TgsExpBaseObject>> arguments_;
  std::array<TgsExpValue, 3> scratch_;
  std::string scratch_text_;
  TgsHeldText* held_ = nullptr;  // the arguments' count while the call is under way
};

// A field or variable of the handler's link.
class TgsExpFieldvar final : public TgsExpBaseObject {
 public:
  // Raises 65255 when the name is empty, there is no link or the link knows no such variable.
  TgsExpFieldvar(TgsExpHandler& handler, std::string_view upper_name);

  std::string NodeName() const override;
  int32_t VarKind() const override;
  void Evaluate(TgsExpValue& value, uint8_t& result_type) override { EvaluateVariable(value, result_type); }
  // What Evaluate does, without the virtual call.
  void EvaluateVariable(TgsExpValue& value, uint8_t& result_type) {
    if (!variable_->GetValue(value, result_type)) result_type = kExpMissing;
  }
  int32_t Length() const { return length_; }
  TgsUserDefFieldVar* Variable() const { return variable_; }

 private:
  TgsExpHandler* handler_;
  TgsUserDefFieldVar* variable_ = nullptr;
  int32_t length_ = 0;
};

// Operator codes.
inline constexpr uint8_t kOpEqual = 0x81;
inline constexpr uint8_t kOpNotEqual = 0x82;
inline constexpr uint8_t kOpGreater = 0x83;
inline constexpr uint8_t kOpLess = 0x84;
inline constexpr uint8_t kOpGreaterEqual = 0x85;
inline constexpr uint8_t kOpLessEqual = 0x86;
inline constexpr uint8_t kOpContains = 0x87;
inline constexpr uint8_t kOpExactEqual = 0x88;
inline constexpr uint8_t kOpPlus = 0x89;
inline constexpr uint8_t kOpMinus = 0x8A;
inline constexpr uint8_t kOpTimes = 0x8B;
inline constexpr uint8_t kOpDivide = 0x8C;
inline constexpr uint8_t kOpPower = 0x8D;
inline constexpr uint8_t kOpAnd = 0x90;
inline constexpr uint8_t kOpOr = 0x91;
inline constexpr uint8_t kOpNot = 0x92;

class TgsExpOperator : public TgsExpBaseObject {
 public:
  TgsExpOperator(uint8_t code, uint8_t precedence) : TgsExpBaseObject(kNodeOperatorUnbound), code_(code), precedence_(precedence) {}

  uint8_t Code() const { return code_; }
  uint8_t Precedence() const { return precedence_; }
  void SetOptions(bool case_insensitive, bool partial_compare, char many_wildcard, char one_wildcard);
  // Takes the operands found by the tree builder (left is null for NOT); kind becomes 2.
  void Bind(std::unique_ptr<TgsExpBaseObject> left, std::unique_ptr<TgsExpBaseObject> right);

  std::string NodeName() const override;
  void Evaluate(TgsExpValue& value, uint8_t& result_type) override;
  // Below, equal to or above 0, with the options of this node (partial compare, case).
  int CompareText(const TgsExpValue& left, const TgsExpValue& right);

 private:
  // Evaluates an operand; a field variable without the call through its node.
  static void EvaluateOperand(TgsExpBaseObject& node, TgsExpValue& value, uint8_t& result_type);
  void EvaluateBoolean(TgsExpValue& value);
  void EvaluateNumber(TgsExpValue& value);
  void EvaluateText(TgsExpValue& value);

  uint8_t code_;
  uint8_t precedence_;
  bool case_insensitive_ = false;
  bool partial_compare_ = true;
  char many_wildcard_ = '*';
  char one_wildcard_ = '?';
  TgsExpValue left_value_;   // the left side, but beside a text, which goes into the result
  TgsExpValue right_value_;
  std::string left_text_;   // text forms of non-text operands, and upper-cased copies
  std::string right_text_;
};

class TgsExpTextLit : public TgsExpBaseObject {
 public:
  explicit TgsExpTextLit(std::string_view text);
  std::string NodeName() const override;
  void Evaluate(TgsExpValue& value, uint8_t& result_type) override;

 private:
  std::string text_;
};

class TgsExpNumLit : public TgsExpBaseObject {
 public:
  // Reads the text with "." as the point whatever the settings; a text that does not read as
  // a whole gives 0.
  explicit TgsExpNumLit(std::string_view text);
  double Value() const { return value_; }
  std::string NodeName() const override;
  void Evaluate(TgsExpValue& value, uint8_t& result_type) override;

 private:
  double value_ = 0.0;
};

class TgsExpDateLit : public TgsExpBaseObject {
 public:
  // The Julian day of the text: eight digits, a date in the short date format, or empty (0).
  explicit TgsExpDateLit(std::string_view text);
  double Value() const { return value_; }
  std::string NodeName() const override;
  void Evaluate(TgsExpValue& value, uint8_t& result_type) override;

 private:
  double value_ = 0.0;
};

class TgsExpBlnLit : public TgsExpBaseObject {
 public:
  // True exactly for ".T.".
  explicit TgsExpBlnLit(std::string_view text);
  bool Value() const { return value_; }
  std::string NodeName() const override;
  void Evaluate(TgsExpValue& value, uint8_t& result_type) override;

 private:
  bool value_ = false;
};

}  // namespace engine
