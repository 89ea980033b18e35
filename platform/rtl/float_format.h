// Numbers and money as the class library formats them: `FloatToStrF` in its five forms and the
// pattern formats `FormatFloat` and `FormatCurr`.
//
// All of them write the settings' decimal and thousand separators and round halves away from
// zero over the exact decimal value (a double's, or the currency's ten-thousandths). A value
// that rounds to zero is written without a sign. NaN and infinities give "NAN", "INF", "-INF".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"
#include "platform/rtl/variant.h"

namespace rtl {

enum TFloatFormat : uint8_t { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// precision: significant digits, 1..18 (beyond it clamped). digits: for ffExponent the least
// number of exponent digits (0..4); for the fixed forms the digits after the separator (0..18).
//   ffGeneral   the shortest form: fixed while the value has at most `precision` whole digits
//               and is at least 0.0001, else "1.5E20", "1E-5"
//   ffExponent  "-d.dddE+dd" with `precision` digits in all
//   ffFixed     "-ddd.dd"; ffNumber the same with thousand separators; ffCurrency the
//               ffNumber text placed by CurrencyFormat / NegCurrFormat with CurrencyString.
//               A value with more whole digits than `precision` takes the general form.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const FormatSettings& settings);

// A pattern of up to three sections "positive;negative;zero" (an empty or missing section is
// the positive one; the negative section writes no sign of its own). In a section: '0' a digit
// that is always written, '#' a digit written only when significant, the first '.' the decimal
// separator (left out when no decimal digit follows), ',' thousand separators in the whole part,
// "E+0" / "E-0" (also "e") an exponent of at least as many digits as zeros (the sign always, or
// only when negative), texts in '' or "" as they stand, any other character as it stands (also a
// blank before the first digit: "# ### ###.00" writes 3703.5 as " 3 703,50").
// FormatFloat takes the double's 15 significant digits; FormatCurr the currency exactly.
std::string FormatFloat(std::string_view format, double value);
std::string FormatFloat(std::string_view format, double value, const FormatSettings& settings);
std::string FormatCurr(std::string_view format, Currency value);
std::string FormatCurr(std::string_view format, Currency value, const FormatSettings& settings);

}  // namespace rtl
