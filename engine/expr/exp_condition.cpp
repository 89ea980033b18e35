/*
 * Turns a logical expression tree into a list of steps in postfix order and runs that list on a
 * small stack of booleans. Compile walks the tree once through AddLogical and AddNumber, while
 * Push records how deep the stack will get. Run makes no checks of its own and relies on Compile
 * having refused trees that are too deep or not covered. The steps hold plain pointers to the
 * field variables, so those must outlive the condition.
 */
#include "engine/expr/exp_condition.h"

#include "engine/expr/exp_tree.h"
#include "engine/expr/table_field_var.h"

namespace engine {
namespace {

// Step codes. Every step but the last three leaves one more value; AND, OR, "=" and "#" of two
// logical values take two and leave one, NOT takes one and leaves one.
constexpr uint8_t kStepLogicalField = 1;
constexpr uint8_t kStepLogicalConstant = 2;
constexpr uint8_t kStepCompareNumbers = 3;
// The codes from here to kStepNotEqual share the default case of Run, where a code without a case
// of its own would be taken for "not equal".
constexpr uint8_t kStepAnd = 4;
constexpr uint8_t kStepOr = 5;
constexpr uint8_t kStepEqual = 6;
constexpr uint8_t kStepNotEqual = 7;
constexpr uint8_t kStepNot = 8;

// Values held at once by the steps; deeper trees stay with the tree.
constexpr int32_t kMostValues = 64;

// Gives the table field behind a node if its type is one of the two letters; a caller wanting a
// single type passes it twice. Variables of other classes fail the cast and give null.
TgslDBFFieldVars* TableField(const TgsExpBaseObject* node, char type_a, char type_b) {
  if (node->Kind() != kNodeFieldVar) return nullptr;
  auto* field = dynamic_cast<TgslDBFFieldVars*>(static_cast<const TgsExpFieldvar*>(node)->Variable());
  if (field == nullptr || (field->Type() != type_a && field->Type() != type_b)) return nullptr;
  return field;
}

// The inner tree of a parenthesised group; null for "()" and for any other node.
const TgsExpBaseObject* GroupInside(const TgsExpBaseObject* node) {
  const auto* group = dynamic_cast<const TgsExpContainer*>(node);
  return group != nullptr ? group->Right() : nullptr;
}

}  // namespace

std::unique_ptr<TgsExpCondition> TgsExpCondition::Compile(TgsExpBaseObject* root) {
  auto condition = std::unique_ptr<TgsExpCondition>(new TgsExpCondition());
  // A refused tree may already have added steps; they are dropped with the object. A depth of
  // exactly kMostValues still fits the array in Run.
  if (root == nullptr || !condition->AddLogical(root) || condition->depth_ > kMostValues) return nullptr;
  return condition;
}

void TgsExpCondition::Push(const Step& step, int32_t change) {
  steps_.push_back(step);
  held_ += change;
  // For "A .AND. B" the two fields raise held_ to 2 and AND brings it back to 1, so depth_ stays
  // 2.
  if (held_ > depth_) depth_ = held_;
}

// Fills `number` without adding a step, so a caller may try this first and still fall back to the
// logical form. Parentheses are peeled off by recursion, and "()" fails on the null inside.
bool TgsExpCondition::AddNumber(const TgsExpBaseObject* node, Number& number) {
  if (node == nullptr) return false;
  if (node->Kind() == kNodeNumLit) {
    number.constant = static_cast<const TgsExpNumLit*>(node)->Value();
    return true;
  }
  if (node->Kind() == kNodeBase) return AddNumber(GroupInside(node), number);
  number.field = TableField(node, 'N', 'F');
  return number.field != nullptr;
}

bool TgsExpCondition::AddLogical(const TgsExpBaseObject* node) {
  if (node == nullptr) return false;
  // The tree evaluates the right operand before the left one; so do the steps, so that of two
  // failing reads the same one is reported.
  switch (node->Kind()) {
    case kNodeBase:
      return AddLogical(GroupInside(node));
    case kNodeBlnLit: {
      Step step;
      step.code = kStepLogicalConstant;
      step.constant = static_cast<const TgsExpBlnLit*>(node)->Value();
      Push(step, 1);
      return true;
    }
    case kNodeFieldVar: {
      Step step;
      step.code = kStepLogicalField;
      step.field = TableField(node, 'L', 'L');
      if (step.field == nullptr) return false;
      Push(step, 1);
      return true;
    }
    case kNodeOperator:
      break;
    default:
      return false;
  }
  const auto* op = static_cast<const TgsExpOperator*>(node);
  const TgsExpBaseObject* left = op->Left();
  const TgsExpBaseObject* right = op->Right();
  Step step;
  switch (op->Code()) {
    case kOpNot:
      // NOT has its operand on the right; a node with a left operand as well is refused.
      if (left != nullptr || !AddLogical(right)) return false;
      step.code = kStepNot;
      Push(step, 0);
      return true;
    case kOpAnd:
    case kOpOr:
    case kOpEqual:
    case kOpExactEqual:
    case kOpNotEqual: {
      const bool logical_only = op->Code() == kOpAnd || op->Code() == kOpOr;
      // Equality is tried on numbers first, then on logical values. A mix such as a numeric field
      // and a logical one fails both ways and stays with the tree.
      if (!logical_only && AddNumber(left, step.left) && AddNumber(right, step.right)) break;
      if (!AddLogical(right) || !AddLogical(left)) return false;
      step.code = op->Code() == kOpAnd ? kStepAnd
                  : op->Code() == kOpOr ? kStepOr
                  : op->Code() == kOpNotEqual ? kStepNotEqual
                                              : kStepEqual;
      Push(step, -1);
      return true;
    }
    case kOpGreater:
    case kOpLess:
    case kOpGreaterEqual:
    case kOpLessEqual:
      if (!AddNumber(left, step.left) || !AddNumber(right, step.right)) return false;
      break;
    default:
      return false;
  }
  step.code = kStepCompareNumbers;
  step.compare = op->Code();
  // A comparison reads both operands itself, so it adds one value and takes none.
  Push(step, 1);
  return true;
}

bool TgsExpCondition::Run() const {
  // Left uninitialised: the order of the steps ensures that a slot is written before it is read.
  bool values[kMostValues];
  int32_t top = -1;
  const auto number = [](const Number& n) { return n.field != nullptr ? n.field->ReadNumber() : n.constant; };
  for (const Step& step : steps_) {
    switch (step.code) {
      case kStepLogicalField:
        values[++top] = step.field->ReadLogical();
        break;
      case kStepLogicalConstant:
        values[++top] = step.constant;
        break;
      case kStepCompareNumbers: {
        // Right before left, so that when both fields fail to read, the right one's error is
        // raised.
        const double r = number(step.right);
        const double l = number(step.left);
        // The difference matters for infinities: two equal ones give NaN, for which "=" is false
        // and "#" is true.
        const double d = l - r;  // compared as the tree compares numbers
        bool result = false;
        switch (step.compare) {
          case kOpEqual:
          case kOpExactEqual:
            result = d == 0;
            break;
          case kOpNotEqual:
            result = d != 0;
            break;
          case kOpGreater:
            result = d > 0;
            break;
          case kOpLess:
            result = d < 0;
            break;
          case kOpGreaterEqual:
            result = d >= 0;
            break;
          default:
            result = d <= 0;
            break;
        }
        values[++top] = result;
        break;
      }
      case kStepNot:
        values[top] = !values[top];
        break;
      default: {
        // The left operand's value is on top, the right one's below it.
        const bool l = values[top--];
        const bool r = values[top];
        // Both operands are already evaluated, so the short-circuit here skips no field read.
        values[top] = step.code == kStepAnd ? (l && r)
                      : step.code == kStepOr ? (l || r)
                      : step.code == kStepEqual ? (l == r)
                                                : (l != r);
        break;
      }
    }
  }
  // A compiled list ends with exactly one value held, in the first slot.
  return values[0];
}

}  // namespace engine
