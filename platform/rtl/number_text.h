// Numbers as text and back, as the run-time library writes and reads them.
//
// `Str` is the fixed-point form with "." (the Pascal `Str(x:w:d)`); it rounds halves away from
// zero over the exact decimal value of the double. `FloatToStr` is the general form with 15
// significant digits and the settings' decimal separator. `StrToFloat` and `StrToInt` read a
// whole text or raise `EConvertError`; the `Try` forms report failure by their result instead.
// None of them depends on the C locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"

namespace rtl {

// `x` with `decimals` digits after ".", right-aligned with blanks to `width`; longer when it
// does not fit. A negative `decimals` counts as 0. A value that rounds to zero has no sign.
// NaN and infinities give "Nan", "+Inf", "-Inf".
std::string Str(double x, int width, int decimals);

// Shortest text of up to 15 significant digits: fixed notation while the decimal exponent lies
// in -4 .. 14 ("0.0001", "123456789012345"), else "1.5E20", "1E-5"; NaN "NAN", infinities
// "INF" and "-INF".
std::string FloatToStr(double x);
std::string FloatToStr(double x, const FormatSettings& settings);

// Blanks, a sign, digits with at most one decimal separator, an optional exponent (E or e,
// a sign, digits), blanks; at least one digit before the exponent. A value above the double
// range fails; one below it gives 0.
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToFloat(std::string_view text, double& value, const FormatSettings& settings);
double StrToFloat(std::string_view text);
double StrToFloat(std::string_view text, const FormatSettings& settings);

std::string IntToStr(int64_t value);

// Leading blanks, a sign, decimal digits or "$"/"0x" and hex digits, nothing after; the value
// must fit 32 bits.
bool TryStrToInt(std::string_view text, int32_t& value);
int32_t StrToInt(std::string_view text);

}  // namespace rtl
