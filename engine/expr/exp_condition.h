// A logical expression over table fields in a flat form, for conditions evaluated once per
// record.
//
// A filter is usually a few comparisons of numeric fields with numbers, logical fields and
// AND, OR and NOT between them. Evaluated as a tree, every record pays for a value object per
// node, the type rules and the calls between the nodes; this form is a short list of steps that
// read the fields straight from the record buffer and work on plain booleans. It gives exactly
// what the tree gives (every operand is evaluated, as the tree does, and a field text outside
// the plain forms is read by the field's own rules), and it is made only for trees it covers
// whole: any other node leaves the expression to the tree.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class TgsExpBaseObject;
class TgslDBFFieldVars;

class TgsExpCondition {
 public:
  // The flat form of the tree under `root`, or null when the tree holds a node this form does
  // not cover or is not logical.
  static std::unique_ptr<TgsExpCondition> Compile(TgsExpBaseObject* root);

  // The tree's boolean on the table's current record. Errors of the field reads propagate.
  bool Run() const;

 private:
  struct Number {
    TgslDBFFieldVars* field = nullptr;  // null for a number written in the text
    double constant = 0;
  };
  struct Step {
    uint8_t code = 0;       // see the definition
    uint8_t compare = 0;    // the operator of a comparison
    bool constant = false;  // a logical literal
    TgslDBFFieldVars* field = nullptr;
    Number left;
    Number right;
  };

  // Appends the steps of `node` in evaluation order; false when it is not covered.
  bool AddLogical(const TgsExpBaseObject* node);
  bool AddNumber(const TgsExpBaseObject* node, Number& number);
  // Appends a step that changes the count of values held by `change`.
  void Push(const Step& step, int32_t change);

  std::vector<Step> steps_;
  int32_t held_ = 0;   // values held after the steps so far
  int32_t depth_ = 0;  // the most values the steps hold at once
};

}  // namespace engine
