/*
 * Writes doubles and currency amounts as text, either in one of five fixed forms or by a pattern.
 * Both ways work on an ExactDecimal, a digit string with a point position, and round it before any
 * character is written, so that signs, carries and zero are judged on the rounded value.
 * FloatToStrF picks the form and falls back to General when the whole part has more digits than
 * the precision. FormatFloat and FormatCurr pass their digits to FormatDecimal, which chooses a
 * section of the pattern; Analyse then counts its places and Apply fills them.
 */
#include "platform/rtl/float_format.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "platform/rtl/decimal_digits.h"

namespace rtl {

namespace {

// Callers come here after isfinite has failed, so whatever is not a NaN is an infinity.
std::string Special(double x) {
  if (std::isnan(x)) return "NAN";
  return x < 0 ? "-INF" : "INF";
}

// True for an empty digit string as well, which is what RoundDigits leaves when nothing survives
// the rounding.
bool IsZero(const ExactDecimal& d) { return d.digits.find_first_not_of('0') == std::string::npos; }

void SetZero(ExactDecimal& d) {
  d.digits = "0";
  d.point = 1;
}

// At most `significant` digits, none of them a trailing zero; not for the value 0.
void RoundSignificant(ExactDecimal& d, int significant) {
  // A carry leaves one digit too many: 9.996 to 3 digits becomes "1000", is cut to "100" with the
  // point moved from 1 to 2, and ends as "1", meaning 10.
  if (RoundDigits(d.digits, significant)) {
    d.digits.pop_back();
    ++d.point;
  }
  // The first digit is not zero here, so at least one digit remains.
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
}

// At most `decimals` digits after the point, and at most `significant` digits in all when that
// is above 0.
void RoundDecimals(ExactDecimal& d, int decimals, int significant) {
  if (IsZero(d)) return SetZero(d);
  // Digits to keep, counted from the first significant one. For 0.004 with 2 decimals the point is
  // -2, so 0 are kept and the 4 rounds away; 0.006 would leave a "1" and become 0.01.
  int keep = d.point + decimals;
  if (significant > 0) keep = std::min(keep, significant);
  // The value is below a tenth of the last place and cannot round up to it.
  if (keep < 0) return SetZero(d);
  if (RoundDigits(d.digits, keep)) {
    ++d.point;
    // After a carry the extra digit is needed for the decimals, as in 99.96 to one decimal, "1000"
    // with point 3. It is dropped when the limit on significant digits set the cut.
    if (significant > 0 && keep == significant) d.digits.pop_back();
  }
  if (d.digits.empty() || IsZero(d)) SetZero(d);
}

// The whole part's digits, empty below 1.
std::string WholeDigits(const ExactDecimal& d) {
  if (d.point <= 0 || IsZero(d)) return std::string();
  std::string whole = d.digits.substr(0, std::size_t(d.point));
  // Trailing zeros may have been trimmed: "1" with point 3 has to give "100".
  whole.resize(std::size_t(d.point), '0');
  return whole;
}

// The first n digits after the point.
std::string FractionDigits(const ExactDecimal& d, int n) {
  std::string out(std::size_t(std::max(n, 0)), '0');
  for (int i = 0; i < n; ++i) {
    // Negative positions are the zeros between the point and the first digit: "5" with point -1
    // gives "05" for two places.
    const int at = d.point + i;
    if (at >= 0 && at < static_cast<int>(d.digits.size())) out[std::size_t(i)] = d.digits[std::size_t(at)];
  }
  return out;
}

std::string Grouped(const std::string& whole, char separator) {
  if (!separator) return whole;
  std::string out;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // Groups are counted from the right, so 1234567 gets separators before the 2 and the 5. A zero
    // separator character turns grouping off.
    if (i > 0 && (whole.size() - i) % 3 == 0) out += separator;
    out += whole[i];
  }
  return out;
}

// Precision has to be at least 1, as RoundSignificant needs a digit to keep. Negative zero
// compares equal to 0 and loses its sign here.
std::string General(double value, int precision, const FormatSettings& s) {
  if (value == 0) return "0";
  ExactDecimal d = Exact(value);
  RoundSignificant(d, precision);
  std::string out = value < 0 ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  // The point is -3 for 0.0001, the smallest value written without an exponent. It is tested after
  // rounding, so a carry into a further whole digit also leads to the exponent form.
  if (d.point >= -3 && d.point <= precision) {
    if (d.point <= 0) {
      out += '0';
      out += s.DecimalSeparator;
      out.append(std::size_t(-d.point), '0');
      out += d.digits;
    } else {
      out.append(d.digits, 0, std::size_t(std::min(n, d.point)));
      // Restores the zeros trimmed by the rounding: 1200 is held as "12" with point 4.
      if (n < d.point) out.append(std::size_t(d.point - n), '0');
      if (n > d.point) {
        out += s.DecimalSeparator;
        out.append(d.digits, std::size_t(d.point));
      }
    }
  } else {
    out += d.digits[0];
    if (n > 1) {
      out += s.DecimalSeparator;
      out.append(d.digits, 1);
    }
    out += 'E';
    // One digit stands before the separator, hence one less than the point: 123456 to 5 digits has
    // point 6 and ends in E5. to_string writes the minus of a small value.
    out += std::to_string(d.point - 1);
  }
  return out;
}

// The amount's text placed with the currency string as the settings say.
std::string PlaceCurrency(const std::string& number, bool negative, const FormatSettings& s) {
  // The number arrives without a sign, so every negative mark comes from the layouts below. The
  // default branches take the last layout and any setting out of range.
  const std::string& c = s.CurrencyString;
  if (!negative) {
    switch (s.CurrencyFormat) {
      case 0: return c + number;
      case 1: return number + c;
      case 2: return c + " " + number;
      default: return number + " " + c;
    }
  }
  switch (s.NegCurrFormat) {
    case 0: return "(" + c + number + ")";
    case 1: return "-" + c + number;
    case 2: return c + "-" + number;
    case 3: return c + number + "-";
    case 4: return "(" + number + c + ")";
    case 5: return "-" + number + c;
    case 6: return number + "-" + c;
    case 7: return number + c + "-";
    case 8: return "-" + number + " " + c;
    case 9: return "-" + c + " " + number;
    case 10: return number + " " + c + "-";
    case 11: return c + " " + number + "-";
    case 12: return c + " -" + number;
    case 13: return number + "- " + c;
    case 14: return "(" + c + " " + number + ")";
    default: return "(" + number + " " + c + ")";
  }
}

// --- patterns ---

std::vector<std::string_view> Sections(std::string_view format) {
  // The result holds one to three views into the caller's text, so they live no longer than that
  // text does. Semicolons inside quotes do not split.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = format.find(c, i + 1);
      // An unclosed quote runs to the end, so the rest of the format belongs to the current
      // section.
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == ';' && out.size() < 2) {
      out.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(format.substr(start));
  return out;
}

// What a section asks for.
struct Pattern {
  int wholePlaces = 0;   // '0' and '#' before the decimal point
  // Index, among the whole places, of the first '0', or -1 without one. Places after it are filled
  // with zeros even when they are '#'.
  int firstWholeZero = -1;
  int decimalPlaces = 0;
  // Index of the last '0' among the decimal places, or -1. Decimals up to it are written even when
  // they are zero.
  int lastDecimalZero = -1;
  bool thousands = false;
  bool exponent = false;
  int exponentDigits = 0;
};

// An E without a sign after it is plain text, so "0E" writes 5 as "5E".
bool IsExponentAt(std::string_view section, std::size_t i) {
  return (section[i] == 'E' || section[i] == 'e') && i + 1 < section.size() &&
         (section[i + 1] == '+' || section[i + 1] == '-');
}

// Has to step over quotes and the exponent just as Apply does, or the counts would not match the
// places Apply fills. For "#,##0.00" it finds 4 whole places with the first zero at index 3, 2
// decimal places with the last zero at index 1, and thousands.
Pattern Analyse(std::string_view section) {
  Pattern p;
  bool decimal = false;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = section.find(c, i + 1);
      i = end == std::string_view::npos ? section.size() : end;
    } else if (c == '0' || c == '#') {
      if (decimal) {
        if (c == '0') p.lastDecimalZero = p.decimalPlaces;
        ++p.decimalPlaces;
      } else {
        if (c == '0' && p.firstWholeZero < 0) p.firstWholeZero = p.wholePlaces;
        ++p.wholePlaces;
      }
    } else if (c == '.') {
      decimal = true;
    } else if (c == ',') {
      p.thousands = true;
    } else if (IsExponentAt(section, i)) {
      p.exponent = true;
      i += 2;
      while (i < section.size() && section[i] == '0') {
        ++p.exponentDigits;
        ++i;
      }
      // Placeholders after the exponent are text and must not be counted.
      break;
    }
  }
  return p;
}

// Writes |value| = d by one section; negative asks for a leading minus.
std::string Apply(std::string_view section, ExactDecimal d, bool negative, const FormatSettings& s) {
  const Pattern p = Analyse(section);
  int exponent = 0;
  if (p.exponent) {
    if (IsZero(d)) {
      SetZero(d);
    } else {
      // All places together set the number of digits. For 12345 under "0.00E+00", 3 digits leave
      // "123" with point 5, so the exponent is 5 - 1 = 4 and the point moves to 1, giving
      // 1,23E+04.
      RoundSignificant(d, std::max(p.wholePlaces + p.decimalPlaces, 1));
      exponent = d.point - p.wholePlaces;
      d.point = p.wholePlaces;
    }
  } else {
    RoundDecimals(d, p.decimalPlaces, 0);
  }
  const std::string whole = WholeDigits(d);
  const std::string fraction = FractionDigits(d, p.decimalPlaces);
  // Decimals are written up to the last '0' place or the last nonzero digit, whichever is further.
  // Under "0.0#", 2.5 shows one and 2.125, rounded to 2.13, shows two.
  int shownDecimals = p.lastDecimalZero + 1;
  const std::size_t lastDigit = fraction.find_last_not_of('0');
  if (lastDigit != std::string::npos) shownDecimals = std::max(shownDecimals, static_cast<int>(lastDigit) + 1);

  // Decided after rounding, so a value that became zero gets no minus.
  std::string out = negative && !IsZero(d) ? "-" : "";
  const char group = p.thousands ? s.ThousandSeparator : 0;
  const int extra = static_cast<int>(whole.size()) - p.wholePlaces;  // digits beyond the places
  // Writes the whole part's digit at index (the places before it count as digits when zeros
  // fill them), with a thousand separator after it where one belongs.
  auto putWhole = [&](char digit, int right) {
    out += digit;
    // A separator follows a digit when a multiple of three places remains to its right, so 1234567
    // is split after the 1 and the 4.
    if (group && right > 0 && right % 3 == 0) out += group;
  };
  auto putAllWhole = [&] {
    for (std::size_t k = 0; k < whole.size(); ++k) putWhole(whole[k], static_cast<int>(whole.size() - 1 - k));
  };
  int wholeIndex = 0, decimalIndex = 0;
  // Without whole places nothing in the pattern would write the whole digits, so they are put out
  // at the point, at the exponent or at the end: ".00" writes 12.5 as "12,50".
  bool decimal = false, wholeWritten = p.wholePlaces > 0, afterExponent = false;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (afterExponent) {
      out += c;  // what follows the exponent is text
    } else if (c == '\'' || c == '"') {
      const std::size_t end = section.find(c, i + 1);
      const std::size_t stop = end == std::string_view::npos ? section.size() : end;
      out.append(section.substr(i + 1, stop - i - 1));
      i = stop;
    } else if ((c == '0' || c == '#') && !decimal) {
      // Lines the digits up with the right end of the places. For 7 under "000", extra is -2, so
      // the first two places have negative indexes and take zeros and the third takes the 7.
      const int at = wholeIndex + extra;  // index into whole
      const int right = p.wholePlaces - 1 - wholeIndex;
      // The first place also writes the digits that have no place of their own: 12345678 under
      // seven places puts out the 1 here, then the 2.
      if (wholeIndex == 0)
        for (int k = 0; k < extra; ++k) putWhole(whole[std::size_t(k)], static_cast<int>(whole.size()) - 1 - k);
      if (at >= 0)
        putWhole(whole[std::size_t(at)], right);
      else if (c == '0' || (p.firstWholeZero >= 0 && wholeIndex >= p.firstWholeZero))
        putWhole('0', right);
      ++wholeIndex;
    } else if (c == '0' || c == '#') {
      if (decimalIndex < shownDecimals) out += fraction[std::size_t(decimalIndex)];
      ++decimalIndex;
    } else if (c == '.') {
      // The first point counts; later ones are dropped.
      if (decimal) continue;
      if (!wholeWritten) {
        putAllWhole();
        wholeWritten = true;
      }
      decimal = true;
      if (shownDecimals > 0) out += s.DecimalSeparator;
    } else if (c == ',') {
      continue;
    } else if (p.exponent && IsExponentAt(section, i)) {
      if (!wholeWritten) {
        putAllWhole();
        wholeWritten = true;
      }
      out += c;
      // A minus is written whichever sign the pattern has, a plus only for "E+".
      if (exponent < 0)
        out += '-';
      else if (section[i + 1] == '+')
        out += '+';
      i += 2;
      while (i < section.size() && section[i] == '0') ++i;
      std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
      if (static_cast<int>(digits.size()) < p.exponentDigits)
        digits.insert(0, std::size_t(p.exponentDigits) - digits.size(), '0');
      out += digits;
      afterExponent = true;
      // The loop's own increment would otherwise skip the character after the exponent.
      --i;
    } else {
      out += c;
    }
  }
  if (!wholeWritten) putAllWhole();
  return out;
}

std::string FormatDecimal(std::string_view format, const ExactDecimal& d, bool negative,
                          const FormatSettings& s) {
  const std::vector<std::string_view> sections = Sections(format);
  // Sections returns at least one entry, so the first is there even for an empty format.
  std::string_view section = sections[0];
  bool sign = negative;
  if (negative && sections.size() > 1 && !sections[1].empty()) {
    section = sections[1];
    // The negative section brings its own marks, such as the brackets of "(0.00)", so no minus is
    // added.
    sign = false;
  }
  // A value that the chosen section rounds to zero takes the zero section when there is one.
  if (sections.size() > 2 && !sections[2].empty()) {
    ExactDecimal rounded = d;
    const Pattern p = Analyse(section);
    // Exponent sections scale the value instead of cutting decimals, so a nonzero one does not
    // become zero there.
    if (!p.exponent) RoundDecimals(rounded, p.decimalPlaces, 0);
    if (IsZero(rounded)) return Apply(sections[2], rounded, false, s);
  }
  return Apply(section, d, sign, s);
}

}  // namespace

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, Settings());
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const FormatSettings& settings) {
  // Comes first because Exact accepts finite values only.
  if (!std::isfinite(value)) return Special(value);
  precision = std::clamp(precision, 1, 18);
  if (format == ffGeneral) return General(value, precision, settings);
  ExactDecimal d = Exact(value);
  if (format == ffExponent) {
    digits = std::clamp(digits, 0, 4);
    int exponent = 0;
    if (value == 0) {
      SetZero(d);
    } else {
      RoundSignificant(d, precision);
      exponent = d.point - 1;
    }
    // Puts back the zeros that RoundSignificant trimmed, so that `precision` digits are shown: 0
    // with precision 3 becomes "0,00E+0".
    d.digits.resize(std::size_t(precision), '0');
    std::string out = value < 0 ? "-" : "";
    out += d.digits[0];
    if (precision > 1) {
      out += settings.DecimalSeparator;
      out.append(d.digits, 1);
    }
    std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
    if (static_cast<int>(e.size()) < digits) e.insert(0, std::size_t(digits) - e.size(), '0');
    return out + "E" + (exponent < 0 ? "-" : "+") + e;
  }
  digits = std::clamp(digits, 0, 18);
  if (value != 0 && d.point > precision) return General(value, precision, settings);
  RoundDecimals(d, digits, precision);
  // Rounding can add a whole digit, so the test is repeated: 99999.9 to no decimals becomes
  // 100000, one digit over a precision of 5, and General writes 1E5.
  if (d.point > precision) return General(value, precision, settings);
  std::string whole = WholeDigits(d);
  // Unlike the patterns, these forms put a zero before the separator for values below 1.
  if (whole.empty()) whole = "0";
  const bool negative = value < 0 && !IsZero(d);
  if (format != ffFixed) whole = Grouped(whole, settings.ThousandSeparator);
  std::string number = whole;
  if (digits > 0) number += settings.DecimalSeparator + FractionDigits(d, digits);
  if (format == ffCurrency) return PlaceCurrency(number, negative, settings);
  return negative ? "-" + number : number;
}

std::string FormatFloat(std::string_view format, double value) {
  return FormatFloat(format, value, Settings());
}

std::string FormatFloat(std::string_view format, double value, const FormatSettings& settings) {
  if (!std::isfinite(value)) return Special(value);
  if (format.empty()) return General(value, 15, settings);
  ExactDecimal d = Exact(value);
  // Rounding first to 15 digits removes the binary tail: 1.005 is held as 1.00499999999999989...,
  // becomes 1.005 here and then 1.01 under "0.00", where FloatToStrF gives 1.00.
  if (value != 0) RoundSignificant(d, 15);
  return FormatDecimal(format, d, value < 0, settings);
}

std::string FormatCurr(std::string_view format, Currency value) {
  return FormatCurr(format, value, Settings());
}

// The magnitude is negated as an unsigned number, because the lowest int64 value has no positive
// counterpart and a signed negation would overflow.
std::string FormatCurr(std::string_view format, Currency value, const FormatSettings& settings) {
  if (format.empty()) return General(value.ToDouble(), 19, settings);
  // The ten-thousandths exactly: |raw| digits with the point four places from their end.
  const uint64_t magnitude = value.raw < 0 ? 0 - static_cast<uint64_t>(value.raw) : static_cast<uint64_t>(value.raw);
  ExactDecimal d;
  d.digits = std::to_string(magnitude);
  // Raw 12345 gives point 1, which is 1.2345; raw 5 gives point -3, which is 0.0005.
  d.point = static_cast<int>(d.digits.size()) - 4;
  if (magnitude == 0) SetZero(d);
  return FormatDecimal(format, d, value.raw < 0, settings);
}

}  // namespace rtl
