// The tokenizer of TgsExpHandler: text to a list of tokens.

#include <array>

#include "engine/expr/exp_handler.h"
#include "engine/expr/exp_platform.h"
#include "engine/expr/exp_user_link.h"
#include "engine/files/ror_ivuv.h"

namespace engine {

namespace {

// One accepted spelling of an operator. Word rows are compared with an upper-cased word stripped
// of its periods, symbol rows with the exact run of characters in the text, so a new spelling has
// to be entered in that form.
struct OperatorName {
  std::string_view text;
  uint8_t code;
};

// Rows 0-7 are the word operators, rows 8-25 the symbolic ones.
constexpr std::array<OperatorName, 26> kExpOperatorNames = {{
    {"AND", kOpAnd},       {"OR", kOpOr},         {"EQ", kOpEqual},        {"NE", kOpNotEqual},
    {"GE", kOpGreaterEqual}, {"LE", kOpLessEqual}, {"LT", kOpLess},         {"GT", kOpGreater},
    {"=", kOpEqual},       {"+", kOpPlus},        {"-", kOpMinus},         {"*", kOpTimes},
    {"/", kOpDivide},      {"**", kOpPower},      {"^", kOpPower},         {"<>", kOpNotEqual},
    {"!=", kOpNotEqual},   {"#", kOpNotEqual},    {">", kOpGreater},       {"<", kOpLess},
    {">=", kOpGreaterEqual}, {"=>", kOpGreaterEqual}, {"<=", kOpLessEqual}, {"=<", kOpLessEqual},
    {"$", kOpContains},    {"==", kOpExactEqual},
}};
// TokenWordOperator stops before this row and TokenSymbolOperator starts at it, so a word row
// added to the table has to move this number too.
constexpr std::size_t kFirstSymbolRow = 8;

// The cast keeps characters above 127 from counting as blank where char is signed and they would
// be negative.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

void TrimLeft(std::string_view& s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
}

std::string_view Trim(std::string_view s) {
  TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The precedence is looked up here once and travels in the token; the text of an operator token
// stays empty.
void AddOperator(std::vector<TgsExpToken>& out, uint8_t code) {
  out.push_back(TgsExpToken{code, OperatorPrecedence(code), {}});
}

void AddOperand(std::vector<TgsExpToken>& out, uint8_t code, std::string_view text) {
  out.push_back(TgsExpToken{code, 0, text});
}

// A word of letters after its first character, optionally ended by "."; the length taken, or
// 0 when the word runs to the end of the rest. With a leading "." the first and last
// characters are dropped from `word`.
std::size_t TakeWord(std::string_view rest, std::string& word) {
  // The first character is not examined: callers have already found it to be "." or a letter.
  std::size_t i = 1;
  while (i < rest.size() && IsLetter(rest[i])) ++i;
  // An operator needs something after it, so a word that touches the end cannot be one. Callers
  // take 0 as no match.
  if (i >= rest.size()) return 0;
  if (rest[i] == '.') ++i;
  word = SysUpperCase(rest.substr(0, i));
  // ".AND." becomes "AND", the form the table holds. The size test covers a lone "." followed by a
  // blank, where size - 2 would wrap around.
  if (rest.front() == '.') word = word.size() >= 2 ? word.substr(1, word.size() - 2) : std::string();
  return i;
}

// Has to run before the operand matchers: TokenLogical would raise an error on ".NOT.", and
// TokenIdentifier would look NOT up as a name. When it returns false, rest and out are unchanged.
bool TokenNot(std::string_view& rest, std::vector<TgsExpToken>& out) {
  if (rest.front() == '!') {
    AddOperator(out, kOpNot);
    rest.remove_prefix(1);
    return true;
  }
  if (rest.front() != '.' && !IsLetter(rest.front())) return false;
  std::string word;
  const std::size_t taken = TakeWord(rest, word);
  if (taken == 0 || word != "NOT") return false;
  AddOperator(out, kOpNot);
  rest.remove_prefix(taken);
  return true;
}

// The plain count of "(" and ")" from the second character; the index of the closing one, or
// rest.size().
std::size_t CountToClose(std::string_view rest) {
  // Starts at 1 for the parenthesis at index 0, which the loop skips.
  int64_t depth = 1;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] == '(') ++depth;
    if (rest[i] == ')' && --depth == 0) return i;
  }
  return rest.size();
}

bool TokenGroup(std::string_view& rest, std::vector<TgsExpToken>& out) {
  if (rest.front() != '(') return false;
  // A quoted parenthesis does not close the group; where quotes leave no close, the plain
  // count decides, as it always did.
  std::size_t close = TgsExpHandler::ScanToClose(rest, 0, false);
  // In "(a'b)" the quote stays open to the end, so the scan finds no close, while the plain count
  // gives index 4.
  if (close >= rest.size()) close = CountToClose(rest);
  if (close >= rest.size()) RaiseExpression(gsMissingParenthesis);
  // The inside goes into the token unparsed and without its parentheses: in "(A+B)*2" close is 4,
  // so the three characters "A+B" are taken and "*2" remains.
  AddOperand(out, kTokGroup, rest.substr(1, close - 1));
  rest.remove_prefix(close + 1);
  return true;
}

bool TokenLogical(std::string_view& rest, std::vector<TgsExpToken>& out) {
  // After a leading period there is no way back to the later matchers: the text is a logical value
  // or an error. A number therefore cannot start with its point; ".5" ends in gsMissingPeriod.
  if (rest.front() != '.') return false;
  const std::size_t dot = rest.find('.', 1);
  if (dot == std::string_view::npos) RaiseExpression(gsMissingPeriod);
  const std::string word = SysUpperCase(rest.substr(0, dot + 1));
  if (word != ".T." && word != ".F.") RaiseExpression(gsExpectingLogical);
  // The token gets a fixed upper-case spelling instead of a piece of the text, since TgsExpBlnLit
  // compares exactly with ".T." and ".t." would otherwise become false.
  AddOperand(out, kTokLogical, word == ".T." ? std::string_view(".T.") : std::string_view(".F."));
  rest.remove_prefix(dot + 1);
  return true;
}

// Grows the name by one dotted part per round until it is a call or a variable the link knows.
// With "A.B", "A" is tried first and "A.B" only if that does not settle it.
bool TokenIdentifier(std::string_view& rest, TgsExpUserLink* link, std::vector<TgsExpToken>& out) {
  if (!IsLetter(rest.front()) && rest.front() != '_') return false;
  std::size_t end = 1;
  while (end < rest.size() && IsNameChar(rest[end])) ++end;
  const std::size_t first_part = end;
  std::string upper = SysUpperCase(rest.substr(0, end));
  for (;;) {
    // Tested before the variable lookup, so a name directly followed by "(" is a call even if a
    // variable has the same name. The token holds the whole call, name to closing parenthesis;
    // TgsExpFunction splits it into arguments.
    if (end < rest.size() && rest[end] == '(') {
      const std::size_t close = TgsExpHandler::ScanToClose(rest, end, false);
      if (close >= rest.size()) RaiseExpression(gsMissingParenthesis);
      AddOperand(out, kTokFunction, rest.substr(0, close + 1));
      rest.remove_prefix(close + 1);
      return true;
    }
    const bool dot_follows = end < rest.size() && rest[end] == '.';
    if (link != nullptr) {
      const TgsUserDefFieldVar* variable = link->FindFieldVar(upper);
      // A variable whose Qualifier() is false is taken even when a period follows, which leaves
      // ".AND." of "A.AND.B" for the operator step. One whose Qualifier() is true lets the name
      // grow past the period.
      if (variable != nullptr && (!variable->Qualifier() || !dot_follows)) {
        AddOperand(out, kTokFieldVar, rest.substr(0, end));
        rest.remove_prefix(end);
        return true;
      }
    }
    // Without a further part there is nothing left to try. The message names the first part only,
    // "A" for "A.B.C". With no link, every name that does not lead to a call ends here.
    if (!dot_follows) RaiseExpression(gsNoFunction, rest.substr(0, first_part));
    const std::size_t start = end;
    ++end;
    while (end < rest.size() && IsNameChar(rest[end])) ++end;
    // start is the position of the period, so the period becomes part of the name that is looked
    // up.
    upper += SysUpperCase(rest.substr(start, end - start));
  }
}

bool TokenLiteral(std::string_view& rest, std::vector<TgsExpToken>& out) {
  const char open = rest.front();
  char close = 0;
  switch (open) {
    case '"':
    case '\'':
      close = open;
      break;
    case '[':
      close = ']';
      break;
    case '{':
      close = '}';
      break;
    default:
      return false;
  }
  // The first closing character ends the literal; there is no escape for it. An empty literal is
  // allowed: end is then 1 and the text has length 0.
  const std::size_t end = rest.find(close, 1);
  if (end == std::string_view::npos) RaiseExpression(gsMissingClosingQuote, std::string_view(&open, 1));
  AddOperand(out, open == '{' ? kTokDate : kTokText, rest.substr(1, end - 1));
  rest.remove_prefix(end + 1);
  return true;
}

bool TokenNumber(std::string_view& rest, std::vector<TgsExpToken>& out) {
  const char first = rest.front();
  // Tokenize calls this only where an operand is due, so "+" or "-" here is a sign; where an
  // operator is due, TokenSymbolOperator sees it first.
  if (first != '+' && first != '-' && !IsDigit(first)) return false;
  std::size_t end = 1;
  while (end < rest.size() && (IsDigit(rest[end]) || rest[end] == '.')) ++end;
  // Repeated points are let through, as in "1.2.3"; TgsExpNumLit decides whether the text reads as
  // a number.
  AddOperand(out, kTokNumber, rest.substr(0, end));
  rest.remove_prefix(end);
  return true;
}

bool IsOperatorStart(char c) {
  return std::string_view("!#$*+-/<=>^").find(c) != std::string_view::npos;
}

// "+" and "-" are left out so that a sign stays with its number: "3*-2" gives "*" and then "-2".
bool IsOperatorRun(char c) { return c == '*' || c == '<' || c == '=' || c == '>'; }

bool TokenSymbolOperator(std::string_view& rest, std::vector<TgsExpToken>& out) {
  if (!IsOperatorStart(rest.front())) return false;
  std::size_t end = 1;
  while (end < rest.size() && IsOperatorRun(rest[end])) ++end;
  // A symbol at the very end has no right operand; no match here becomes a syntax error in
  // Tokenize.
  if (end >= rest.size()) return false;
  const std::string_view taken = rest.substr(0, end);
  for (std::size_t row = kFirstSymbolRow; row < kExpOperatorNames.size(); ++row) {
    // The whole run has to match a row. "**" is thus power and not two "*", and a run such as "=*"
    // matches nothing.
    if (kExpOperatorNames[row].text == taken) {
      AddOperator(out, kExpOperatorNames[row].code);
      rest.remove_prefix(end);
      return true;
    }
  }
  return false;
}

bool TokenWordOperator(std::string_view& rest, std::vector<TgsExpToken>& out) {
  if (rest.front() != '.' && !IsLetter(rest.front())) return false;
  std::string word;
  const std::size_t taken = TakeWord(rest, word);
  if (taken == 0) return false;
  for (std::size_t row = 0; row < kFirstSymbolRow; ++row) {
    if (kExpOperatorNames[row].text == word) {
      AddOperator(out, kExpOperatorNames[row].code);
      rest.remove_prefix(taken);
      return true;
    }
  }
  return false;
}

}  // namespace

// A lower number binds tighter: in "2 + 3 * 4" the "*" has 3 and the "+" has 4. NOT, at 6, stands
// between the comparisons and AND.
uint8_t OperatorPrecedence(uint8_t code) {
  switch (code) {
    case kOpPower:
      return 2;
    case kOpTimes:
    case kOpDivide:
      return 3;
    case kOpPlus:
    case kOpMinus:
      return 4;
    case kOpEqual:
    case kOpNotEqual:
    case kOpGreater:
    case kOpLess:
    case kOpGreaterEqual:
    case kOpLessEqual:
    case kOpContains:
    case kOpExactEqual:
      return 5;
    case kOpNot:
      return 6;
    // The logical operators bind after the comparisons, so that "A = 1 .AND. B = 2" means
    // "(A = 1) .AND. (B = 2)" as in every other xBase program.
    case kOpAnd:
      return 7;
    case kOpOr:
      return 8;
    default:
      // Also the value AddOperand stores, so 0 marks a token that is no operator.
      return 0;
  }
}

// Operands and operators have to alternate, and each matcher removes what it takes from the front
// of rest. Blank text gives an empty list without an error.
std::vector<TgsExpToken> TgsExpHandler::Tokenize(std::string_view text) {
  std::vector<TgsExpToken> out;
  std::string_view rest = Trim(text);
  bool operand_state = true;
  while (!rest.empty()) {
    bool matched = false;
    if (operand_state) {
      // NOT leaves the state alone because its operand still has to follow. Only one is taken per
      // operand, so "!!A" is a syntax error.
      if (TokenNot(rest, out)) TrimLeft(rest);
      // rest can be empty after a NOT, and the matchers read its first character unchecked, hence
      // the test in front.
      matched = !rest.empty() && (TokenGroup(rest, out) || TokenLogical(rest, out) ||
                                  TokenIdentifier(rest, link_, out) || TokenLiteral(rest, out) ||
                                  TokenNumber(rest, out));
    } else {
      matched = TokenSymbolOperator(rest, out) || TokenWordOperator(rest, out);
    }
    if (!matched) RaiseExpression(gsSyntaxError, text);
    operand_state = !operand_state;
    TrimLeft(rest);
  }
  return out;
}

// open is the index of a "(" or of the comma before an argument; scanning starts behind it. With
// stop_at_comma, "F(A,(B),C)" gives 3 from 1, then 7, then 9. The size of the text means that
// nothing was found.
std::size_t TgsExpHandler::ScanToClose(std::string_view text, std::size_t open, bool stop_at_comma) {
  int64_t depth = 0;
  char quote = 0;  // the character that closes the quote we are in
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    const char c = text[i];
    // Inside a quote only its closing character counts, so parentheses and commas there neither
    // nest nor separate.
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
        --depth;
      }
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        ++depth;
        break;
      case '[':
        quote = ']';
        ++depth;
        break;
      case '{':
        quote = '}';
        ++depth;
        break;
      case '(':
        ++depth;
        break;
      case ')':
        if (depth == 0) return i;
        --depth;
        break;
      case ',':
        if (stop_at_comma && depth == 0) return i;
        break;
      default:
        break;
    }
  }
  return text.size();
}

}  // namespace engine
