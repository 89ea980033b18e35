// The built-ins of texts.

#include <algorithm>
#include <string_view>

#include "engine/expr/builtin_args.h"
#include "engine/expr/builtin_functions.h"
#include "engine/expr/exp_platform.h"
#include "engine/expr/text_finder.h"
#include "engine/files/ror_ivuv.h"

namespace engine {

using builtin::NumberArg;
using builtin::OptionalArg;
using builtin::TextArg;

namespace {

// Compared as unsigned, so bytes of 128 and above are not blank even where char is signed; tabs,
// line ends and zero bytes are.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

void TrimRightInPlace(std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  s.resize(n);
}

void TrimLeftInPlace(std::string& s) {
  std::size_t n = 0;
  while (n < s.size() && IsBlank(s[n])) ++n;
  s.erase(0, n);
}

// Changes only the letters a to z; accented letters and multi-byte characters pass through
// unaltered.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A whole number toward zero; NaN and values beyond 64 bits raise the range error.
int64_t WholeArg(double x) { return ExpTrunc(x); }

// AT and ATC: the position (from 1) of the n-th occurrence of s in t, or 0.
double Occurrence(std::string_view s, std::string_view t, int64_t n) {
  // An empty search text is answered here, before a finder is built for it.
  if (s.empty()) return 0;
  const std::size_t at = TextFinder(s).FindNth(t, n);  // overlapping occurrences count
  return at == TextFinder::npos ? 0 : static_cast<double>(at + 1);  // 0 for fewer than n
}

// Reads the argument into Scratch(2), so callers must keep nothing they still need there. An
// argument that is missing or not a number gives `otherwise` instead of an error.
int64_t CountArg(TgsExpFunction& call, int32_t index, int64_t otherwise) {
  TgsExpValue& slot = call.Scratch(2);
  return IsNumberFamily(OptionalArg(call, index, slot)) ? WholeArg(slot.AsDouble()) : otherwise;
}

}  // namespace

// TextArg hands back the text held in `value`, so editing it in place produces the result.
// Trimming the right end first leaves fewer bytes for the erase at the left to move.
bool TgsUDFAllTrim::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  std::string& s = TextArg(call, 0, value);
  TrimRightInPlace(s);
  TrimLeftInPlace(s);
  return true;
}

bool TgsUDFLTrim::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  TrimLeftInPlace(TextArg(call, 0, value));
  return true;
}

bool TgsUDFTrim::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  TrimRightInPlace(TextArg(call, 0, value));
  return true;
}

bool TgsUDFUpper::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  std::string& s = TextArg(call, 0, value);
  SysUpperBuffer(s.data(), s.size());
  return true;
}

bool TgsUDFLower::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  std::string& s = TextArg(call, 0, value);
  SysLowerBuffer(s.data(), s.size());
  return true;
}

// Both texts and the count are alive at once, so each has a scratch slot of its own: 0, 1 and,
// through CountArg, 2. Looking for "a" in "banana" with count 2 finds offset 3 and gives 4.
bool TgsUDFAt::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpNumber;
  const std::string& s = TextArg(call, 0, call.Scratch(0));
  const std::string& t = TextArg(call, 1, call.Scratch(1));
  value.SetDouble(Occurrence(s, t, CountArg(call, 2, 1)));
  return true;
}

// Raises both texts before the search, which makes only the letters A to Z match without regard to
// case. Raising keeps the length, so the position found also holds in the text as it was given.
bool TgsUDFAtC::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpNumber;
  std::string& s = TextArg(call, 0, call.Scratch(0));
  std::string& t = TextArg(call, 1, call.Scratch(1));
  std::transform(s.begin(), s.end(), s.begin(), AsciiUpper);
  std::transform(t.begin(), t.end(), t.begin(), AsciiUpper);
  value.SetDouble(Occurrence(s, t, CountArg(call, 2, 1)));
  return true;
}

bool TgsUDFLeft::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  TgsExpValue& count = call.Scratch(0);
  std::string& s = TextArg(call, 0, value);
  const double n = NumberArg(call, 1, count);
  // Written as a negated test so that NaN also gives the empty text instead of reaching WholeArg,
  // which would raise. A count such as 0.5 passes here, but truncates to 0 and empties the text
  // too.
  if (!(n > 0.01)) {
    s.clear();
  } else {
    const int64_t whole = WholeArg(n);
    // The count cannot be negative here, so the unsigned comparison holds; a count beyond the text
    // leaves it whole.
    if (static_cast<uint64_t>(whole) < s.size()) s.resize(static_cast<std::size_t>(whole));
  }
  return true;
}

bool TgsUDFRight::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  TgsExpValue& count = call.Scratch(0);
  std::string& s = TextArg(call, 0, value);
  const int64_t n = WholeArg(NumberArg(call, 1, count));
  // Only a count from 1 to one less than the size cuts anything: with "abcdef" and 2, the first
  // four bytes go and "ef" stays.
  if (n > 0 && static_cast<uint64_t>(n) < s.size()) s.erase(0, s.size() - static_cast<std::size_t>(n));
  return true;
}

bool TgsUDFSubStr::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  std::string& s = TextArg(call, 0, value);
  const int64_t start = WholeArg(NumberArg(call, 1, call.Scratch(0)));
  const int64_t length = static_cast<int64_t>(s.size());
  // Past this test a positive start lies inside the text, so the substr below cannot be given an
  // offset beyond the end.
  if (start == 0 || start > length) {
    s.clear();
    return true;
  }
  // Without a count the whole length is taken, then cut to what follows start. For "abcdef" from 5
  // with count 9, remaining is 2, from is 4 and the result is "ef".
  int64_t count = CountArg(call, 2, length);
  // Cut to what remains from start; start is at least -2^63 + 1 here, so this cannot wrap.
  const int64_t remaining = start > 0 ? length - start + 1 : length;
  if (start > 0 && count > remaining) count = remaining;
  if (count <= 0) {
    s.clear();
    return true;
  }
  // A negative start reads from the first byte with the count unreduced: "abcdef" from -2 with
  // count 3 gives "abc".
  const int64_t from = start < 1 ? 0 : start - 1;
  const int64_t take = std::min(count, length - from);
  s = s.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(take));
  return true;
}

bool TgsUDFSpace::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  // `value` is both the argument's slot and the result, so the number is taken out before the text
  // buffer is filled.
  const int64_t n = WholeArg(NumberArg(call, 0, value));
  builtin::CheckWidth(n);
  value.TextBuffer().assign(n > 0 ? static_cast<std::size_t>(n) : 0, ' ');
  return true;
}

bool TgsUDFProper::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  std::string& s = TextArg(call, 0, value);
  bool after_separator = true;
  for (char& c : s) {
    c = after_separator ? SysUpperChar(c) : SysLowerChar(c);
    const auto code = static_cast<unsigned char>(c);
    // The next letter is raised only after one of these codes. The apostrophe (39), the digits and
    // bytes from 128 up are not among them, so "o'neil-smith 3RD" becomes "O'neil-Smith 3rd".
    after_separator = code == 0 || (code >= 32 && code <= 38) || (code >= 40 && code <= 47) ||
                      (code >= 58 && code <= 64) || (code >= 91 && code <= 95) || (code >= 123 && code <= 127);
  }
  return true;
}

// Keeps the first character and adds up to three digits for the letters after it: "Robert" gives
// R, then 1, 6 and 3, so "R163".
bool TgsUDFSoundex::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  std::string& s = TextArg(call, 0, value);
  if (s.empty()) {
    s = "0000";
    return true;
  }
  // Digit of each letter A..Z; 0 for the letters that are not coded.
  static constexpr std::string_view kCodes = "01230120022455012623010202";
  char code[5] = {AsciiUpper(s[0]), 0, 0, 0, 0};
  std::size_t length = 1;
  char previous = code[0];
  for (std::size_t i = 1; i < s.size() && length < 4; ++i) {
    const char c = AsciiUpper(s[i]);
    // Skipped characters leave `previous` alone, so equal digits on both sides of a vowel count
    // once: "Banana" gives "B500".
    if (c < 'A' || c > 'Z' || kCodes[static_cast<std::size_t>(c - 'A')] == '0') continue;
    const char digit = kCodes[static_cast<std::size_t>(c - 'A')];
    if (digit != previous) code[length++] = digit;
    previous = digit;
  }
  s.assign(code, length);
  // The loop stops at length 4, so this difference cannot wrap; short codes are filled up with
  // zeros.
  s.append(4 - length, '0');
  return true;
}

bool TgsUDFStrTran::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  const std::string& s = TextArg(call, 0, call.Scratch(0));
  const std::string& f = TextArg(call, 1, call.Scratch(1));
  // An empty search text would leave `rest` where it is after a match, so it must not reach the
  // loop. The later arguments are not evaluated on this path.
  if (s.empty() || f.empty()) {
    value.SetText(s);
    return true;
  }
  TgsExpValue& r_value = call.Scratch(2);
  // A replacement that is missing or not a text counts as empty, so the matches are removed.
  const bool has_r = OptionalArg(call, 2, r_value) == kExpText;
  std::string& r = call.ScratchText();
  if (has_r) {
    r_value.TextInto(r);
  } else {
    r.clear();
  }
  int64_t start = 1;
  // `value` serves as the slot for both numbers, so they must be read before it becomes the output
  // buffer.
  if (IsNumberFamily(OptionalArg(call, 3, value))) start = WholeArg(value.AsDouble());
  int64_t count = 2147483647;
  if (IsNumberFamily(OptionalArg(call, 4, value))) count = WholeArg(value.AsDouble());
  std::string& out = value.TextBuffer();
  const TextFinder finder(f);
  std::size_t rest = 0;
  while (rest < s.size() && count > 0) {
    const std::size_t at = finder.Find(s, rest);
    if (at == TextFinder::npos) break;
    // Counts down to the first occurrence to replace; the guard keeps the lowest value from
    // overflowing. With "aXbXc", "X", "-" and start 2, the first match leaves start at 1 and is
    // copied, the second brings it to 0 and is replaced: "aXb-c".
    if (start > INT64_MIN) --start;
    if (start >= 1) {
      out.append(s, rest, at + f.size() - rest);
    } else {
      // Checks the length the result would have if this were the last replacement, before anything
      // is appended.
      CheckTextLength(static_cast<int64_t>(out.size() + (at - rest) + r.size() + (s.size() - at - f.size())));
      out.append(s, rest, at - rest).append(r);
      --count;
    }
    // Continues behind the match, so replaced occurrences do not overlap, unlike those AT counts.
    rest = at + f.size();
  }
  out.append(s, rest, std::string::npos);
  return true;
}

// Checks the arguments and gives the text without padding.
bool TgsUDFPadMain::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  Prepare(call, value, result_type);
  return true;
}

// Shared first half of the padding functions: leaves the text in `value` and returns the fill and
// width. The fill is checked before the text and the width, so its error comes first.
TgsUDFPadMain::PadCall TgsUDFPadMain::Prepare(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  PadCall pad;
  TgsExpValue& fill = call.Scratch(0);
  const uint8_t fill_type = OptionalArg(call, 2, fill);
  if (fill_type != kExpMissing) {
    if (fill_type != kExpText || !fill.IsText() || fill.RawText().size() != 1) RaiseExpression(gsValueInvalid, "Char");
    pad.fill = fill.RawText()[0];
  }
  if (OptionalArg(call, 0, value) == kExpMissing) RaiseExpression(gsArgumentNeeded, "Value", 1, "Pad");
  value.MakeText();
  TgsExpValue& width = call.Scratch(1);
  uint8_t type = kExpNone;
  call.GetArgument(1, width, kExpNumber, type);
  const double w = width.AsDouble();
  // A negative or NaN width is checked as 0, which keeps NaN away from WholeArg.
  builtin::CheckWidth(w > 0 ? WholeArg(w) : 0);
  pad.width = RoundedInt32(w);
  return pad;
}

bool TgsUDFPadL::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  const PadCall pad = Prepare(call, value, result_type);
  std::string& s = value.MakeText();
  // Compared as signed numbers, so a negative width adds nothing; a text already wide enough is
  // not cut.
  if (static_cast<int64_t>(s.size()) < pad.width) s.insert(0, static_cast<std::size_t>(pad.width) - s.size(), pad.fill);
  return true;
}

bool TgsUDFPadR::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  const PadCall pad = Prepare(call, value, result_type);
  std::string& s = value.MakeText();
  if (static_cast<int64_t>(s.size()) < pad.width) s.append(static_cast<std::size_t>(pad.width) - s.size(), pad.fill);
  return true;
}

bool TgsUDFPadC::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  const PadCall pad = Prepare(call, value, result_type);
  std::string& s = value.MakeText();
  if (static_cast<int64_t>(s.size()) < pad.width) {
    // Taken before the first insert changes the size. An odd remainder goes to the right: "abc"
    // padded to 6 with "*" gives "*abc**".
    const std::size_t missing = static_cast<std::size_t>(pad.width) - s.size();
    s.insert(0, missing / 2, pad.fill);
    s.append(missing - missing / 2, pad.fill);
  }
  return true;
}

}  // namespace engine
