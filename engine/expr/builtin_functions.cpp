// The registry of the built-in functions, and the built-ins of numbers, dates and logic.

#include "engine/expr/builtin_functions.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "engine/expr/builtin_args.h"
#include "engine/expr/exp_platform.h"
#include "engine/expr/exp_user_link.h"

namespace engine {

using builtin::NumberArg;
using builtin::OptionalArg;
using builtin::TextArg;

namespace {

// Owns the built-ins and a name list for looking them up. `registry` takes over each object, while
// `by_name` keeps a bare pointer to the same object, so its entries are valid only as long as the
// registry keeps what it was given.
struct BuiltinTable {
  BuiltinTable();

  TgsFunctionReg registry;
  std::vector<std::pair<std::string, TgsUserDefFunction*>> by_name;  // names computed once

  template <typename F>
  void Add() {
    auto function = std::make_unique<F>();
    // The name and the bare pointer must be taken before the move below, which leaves `function`
    // null.
    by_name.emplace_back(function->FunctionName(), function.get());
    registry.RegisterFunction(std::move(function));
  }
};

// The order of these calls is the index order of the registry, and the tests compare it name by
// name (LEN sits at index 18). An added or moved entry shifts the indexes after it.
BuiltinTable::BuiltinTable() {
  Add<TgsUDFAllTrim>();
  Add<TgsUDFAsc>();
  Add<TgsUDFAt>();
  Add<TgsUDFAtC>();
  Add<TgsUDFBetween>();
  Add<TgsUDFCeiling>();
  Add<TgsUDFChr>();
  Add<TgsUDFCTOD>();
  Add<TgsUDFDate>();
  Add<TgsUDFDescend>();
  Add<TgsUDFDOW>();
  Add<TgsUDFDTOC>();
  Add<TgsUDFDTOS>();
  Add<TgsUDFEmpty>();
  Add<TgsUDFFloor>();
  Add<TgsUDFIIF>();
  Add<TgsUDFInt>();
  Add<TgsUDFLeft>();
  Add<TgsUDFLen>();
  Add<TgsUDFLower>();
  Add<TgsUDFLTrim>();
  Add<TgsUDFMod>();
  Add<TgsUDFPadC>();
  Add<TgsUDFPadL>();
  Add<TgsUDFPadR>();
  Add<TgsUDFProper>();
  Add<TgsUDFRight>();
  Add<TgsUDFSoundex>();
  Add<TgsUDFSpace>();
  Add<TgsUDFStr>();
  Add<TgsUDFStrZero>();
  Add<TgsUDFStrTran>();
  Add<TgsUDFSubStr>();
  Add<TgsUDFTrim>();
  Add<TgsUDFRTrim>();
  Add<TgsUDFUpper>();
  Add<TgsUDFVal>();
}

// Made at first use and destroyed at program end, with the 37 objects.
BuiltinTable& Builtins() {
  // A function-local static is built once, on the first call, even when several threads arrive
  // together. Lookups therefore work whether or not RegisterBuiltinFunctions ran earlier.
  static BuiltinTable table;
  return table;
}

// Exact comparison is enough, because a blank date is the stored constant itself and not a
// computed value.
bool IsBlankDate(double day) { return day == kBlankDate; }


}  // namespace

TgsFunctionReg& BuiltinFunctionRegistry() { return Builtins().registry; }

void RegisterBuiltinFunctions() { Builtins(); }

TgsUserDefFunction* FindBuiltinFunction(std::string_view name) {
  // A linear search with exact, case-sensitive comparison: "LEN" is found and "len" is not, so
  // callers upper-case the name first.
  for (const auto& [function_name, function] : Builtins().by_name) {
    if (function_name == name) return function;
  }
  return nullptr;
}

int32_t CeilingValue(double x) {
  const int32_t whole = WholeInt32(x);
  // The fraction keeps the sign of x: 1.2 gives 1 and 0.2, so 2, while -1.2 gives -1 and -0.2, so
  // -1. The addition is done unsigned because overflow of a signed int32_t would be undefined.
  return x - std::trunc(x) > 0 ? static_cast<int32_t>(static_cast<uint32_t>(whole) + 1u) : whole;
}

int32_t FloorValue(double x) {
  const int32_t whole = WholeInt32(x);
  // Mirror of CeilingValue: -1.2 gives -1 with fraction -0.2, so -2, while 1.8 stays 1.
  return x - std::trunc(x) < 0 ? static_cast<int32_t>(static_cast<uint32_t>(whole) - 1u) : whole;
}

void builtin::CheckWidth(int64_t width) { CheckTextLength(width); }

bool TgsUDFAsc::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpNumber;
  const std::string& text = TextArg(call, 0, value);
  // The cast makes bytes above 127 count as 128 to 255 instead of negative numbers. An empty text
  // gives 0.
  value.SetDouble(text.empty() ? 0 : static_cast<unsigned char>(text[0]));
  return true;
}

bool TgsUDFBetween::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpBoolean;
  uint8_t x_type = kExpNone;
  // The first argument sets the type demanded of both bounds, so BETWEEN('b', 1, 2) fails on
  // argument 2. The bounds go to scratch values because `value` must still hold x for the two
  // comparisons, which include both ends.
  call.GetArgument(0, value, kExpAny, x_type);
  uint8_t type = kExpNone;
  TgsExpValue& lo = call.Scratch(0);
  TgsExpValue& hi = call.Scratch(1);
  call.GetArgument(1, lo, x_type, type);
  call.GetArgument(2, hi, x_type, type);
  value.SetBoolean(TgsExpValue::Compare(value, lo) >= 0 && TgsExpValue::Compare(value, hi) <= 0);
  return true;
}

bool TgsUDFCeiling::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpNumber;
  value.SetDouble(CeilingValue(NumberArg(call, 0, value)));
  return true;
}

bool TgsUDFFloor::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpNumber;
  value.SetDouble(FloorValue(NumberArg(call, 0, value)));
  return true;
}

bool TgsUDFInt::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpNumber;
  // Truncates as a double, without the 32-bit step of CEILING and FLOOR, so 12345678901.5 gives
  // 12345678901.
  value.SetDouble(std::trunc(NumberArg(call, 0, value)));
  return true;
}

bool TgsUDFChr::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  const double x = NumberArg(call, 0, value);
  // Infinite, NaN and huge numbers become -1 before any conversion to an integer, and the range
  // check then refuses them. Halves round to even: 65.5 and 66.5 both give 66, the letter B.
  const int64_t code = std::isfinite(x) && std::fabs(x) < 1e9 ? ExpRound(x) : -1;
  if (code < 0 || code > 255) RaiseExpression(gsValueInvalid, "Byte");
  value.TextBuffer().push_back(static_cast<char>(code));
  return true;
}

bool TgsUDFCTOD::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpDate;
  const std::string& text = TextArg(call, 0, value);
  // An empty text is the blank date, not an error. A text that is no date, such as '31.02.2001',
  // raises an expression error.
  value.SetDouble(text.empty() ? kBlankDate : ExpTextToJulian(text));
  return true;
}

bool TgsUDFDate::Execute(TgsExpFunction&, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpDate;
  value.SetDouble(ExpTodayJulian());
  return true;
}

// Maps a value so that sorting the results upward sorts the arguments downward. The result keeps
// the argument's type, which GetArgument writes straight into `result_type`.
bool TgsUDFDescend::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  call.GetArgument(0, value, kExpAny, result_type);
  switch (result_type) {
    case kExpDate:
    case kExpDayNumber: {
      const double day = value.AsDouble();
      // Subtracting from a constant reverses the order of days: 2444240 becomes 2787568. A blank
      // date stays blank.
      if (!IsBlankDate(day)) value.SetDouble(5231808.0 - day);
      break;
    }
    case kExpNumber:
    case kExpOtherNumber: {
      const double x = value.AsDouble();
      // Zero is skipped because negating it would store -0.
      if (x != 0) value.SetDouble(-x);
      break;
    }
    case kExpText:
      // Each byte c becomes 256 - c, modulo 256: 'A' (0x41) gives 0xBF and 'B' (0x42) gives 0xBE.
      // A zero byte stays zero.
      for (char& c : value.MakeText()) c = static_cast<char>(-static_cast<unsigned char>(c) & 0xFF);
      break;
    case kExpBoolean:
      value.SetBoolean(!value.AsBoolean());
      break;
    default:
      value.SetBoolean(false);
      break;
  }
  return true;
}

bool TgsUDFDOW::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpNumber;
  const double day = NumberArg(call, 0, value, kExpDate);
  // The blank date is caught before WholeInt32, as it does not fit a 32-bit number. Tuesday, 1
  // January 1980 gives 3.
  value.SetDouble(IsBlankDate(day) ? 0 : ExpDayOfWeekJulian(WholeInt32(day)));
  return true;
}

bool TgsUDFDTOC::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  const double day = NumberArg(call, 0, value, kExpDate);
  TgsExpValue& mode = call.Scratch(0);
  // Digits such as 19800101 are chosen by the number 1 alone; a missing second argument, or a 2,
  // gives the ordinary date text.
  const bool digits = IsNumberFamily(OptionalArg(call, 1, mode)) && mode.AsInteger() == 1;
  if (IsBlankDate(day)) {
    value.SetText(ExpJulianToText(0));
  } else {
    const int32_t whole = WholeInt32(day);
    value.SetText(digits ? ExpJulianToDigits(whole) : ExpJulianToText(whole));
  }
  return true;
}

bool TgsUDFDTOS::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  const double day = NumberArg(call, 0, value, kExpDate);
  if (IsBlankDate(day)) {
    // Eight blanks, as wide as a digit date like 19800101, so the text keeps its length in a key
    // or a joined text.
    value.SetText("        ");
  } else {
    value.SetText(ExpJulianToDigits(WholeInt32(day)));
  }
  return true;
}

bool TgsUDFEmpty::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  uint8_t type = kExpNone;
  call.GetArgument(0, value, kExpAny, type);
  result_type = kExpBoolean;
  // Stays false for a type that has no case below.
  bool empty = false;
  switch (type) {
    case kExpDate:
    case kExpDayNumber: {
      const double day = value.AsDouble();
      empty = IsBlankDate(day) || day == 0;
      break;
    }
    case kExpNumber:
    case kExpOtherNumber:
      empty = value.AsDouble() == 0;
      break;
    case kExpText:
      // A zero-length text also gives npos, so it counts as empty. Only the space character is
      // skipped; a tab makes the text non-empty.
      empty = value.MakeText().find_first_not_of(' ') == std::string::npos;
      break;
    case kExpBoolean:
      empty = !value.AsBoolean();
      break;
    default:
      break;
  }
  value.SetBoolean(empty);
  return true;
}

bool TgsUDFIIF::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  uint8_t type = kExpNone;
  call.GetArgument(0, value, kExpBoolean, type);
  // The condition is read before `value` is overwritten, and just the chosen branch is fetched.
  // IIF(.T., 1, UPPER(5)) thus gives 1 without an error from the other branch, and the result type
  // is that of the chosen branch.
  call.GetArgument(value.AsBoolean() ? 1 : 2, value, kExpAny, result_type);
  return true;
}

bool TgsUDFLen::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpNumber;
  value.SetDouble(static_cast<double>(TextArg(call, 0, value).size()));
  return true;
}

bool TgsUDFMod::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpNumber;
  // `a` is copied out before the next call reuses `value`. Truncation comes first, so MOD(7.9,
  // 2.1) is 7 modulo 2, and a divisor of 0.5 becomes 0 and is refused below.
  const double a = std::trunc(NumberArg(call, 0, value));
  const double b = std::trunc(NumberArg(call, 1, value));
  if (!std::isfinite(a) || !std::isfinite(b)) RaiseExpression(gsValueInvalid, "Number");
  if (b == 0) RaiseDivisionByZero();
  // The remainder of whole doubles is exact at every size and takes a's sign; + 0.0 makes a
  // remainder of -0 the plain 0.
  value.SetDouble(std::fmod(a, b) + 0.0);
  return true;
}

namespace {

// STR's text of the call: x with the call's width and decimals, or asterisks.
void StrText(TgsExpFunction& call, TgsExpValue& value) {
  const double x = NumberArg(call, 0, value);
  TgsExpValue& arg = call.Scratch(0);
  int32_t width = 10;
  int32_t decimals = 0;
  // Decimals are looked at only when the width is a number, so STR(5, 'x', 2) falls back to the
  // default width with no decimals. The link's width, when above 0, replaces the default of 10.
  if (IsNumberFamily(OptionalArg(call, 1, arg))) {
    width = arg.AsInteger();
    if (IsNumberFamily(OptionalArg(call, 2, arg))) decimals = arg.AsInteger();
  } else if (TgsExpUserLink* link = call.UserLink(); link != nullptr && link->DefaultStrWidth() > 0) {
    width = link->DefaultStrWidth();
  }
  // Width and decimals are both checked before formatting, so an enormous request fails before its
  // text is built.
  builtin::CheckWidth(width);
  // A negative count of decimals writes none.
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxBuiltinTextWidth) RaiseExpression(gsValueInvalid, "Width");
  std::string text = ExpFixedText(x, width, decimals);
  // A number that does not fit is replaced, never cut: STR(123456, 3) gives "***". Width 0 gives
  // an empty text.
  if (static_cast<int64_t>(text.size()) > width) text.assign(width > 0 ? static_cast<std::size_t>(width) : 0, '*');
  value.SetText(text);
}

}  // namespace

bool TgsUDFStr::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  StrText(call, value);
  return true;
}

bool TgsUDFStrZero::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpText;
  StrText(call, value);
  std::string& text = value.MakeText();
  const std::size_t blanks = text.find_first_not_of(' ');
  if (blanks == std::string::npos) {
    text.assign(text.size(), '0');
  } else if (text[blanks] == '-' && blanks > 0) {
    // The sign goes before the zeros: "-005", not "00-5".
    text.replace(0, blanks + 1, "-" + std::string(blanks, '0'));
  } else {
    // Overwrites the leading blanks one for one, so the length stays the same. With no leading
    // blank, as in "-5" or "**", nothing changes.
    text.replace(0, blanks, blanks, '0');
  }
  return true;
}

bool TgsUDFVal::Execute(TgsExpFunction& call, TgsExpValue& value, uint8_t& result_type) {
  result_type = kExpNumber;
  const std::string& text = TextArg(call, 0, value);
  double x = 0;
  // The text must convert as a whole: '12abc' gives 0, not 12. Resetting x drops whatever a failed
  // conversion left in it.
  if (text.empty() || !ExpTryTextToFloat(text, x)) x = 0;
  value.SetDouble(x);
  return true;
}

}  // namespace engine
