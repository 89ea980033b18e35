/*
 * Expands a percent pattern in one left-to-right pass: literal text is copied, and each directive
 * is parsed, given its argument, laid out and appended before the scan resumes behind it. One
 * argument cursor is shared by values, by "*" widths and precisions and by index prefixes, so the
 * order in which a directive consumes arguments matters. A bad directive throws, so the caller
 * gets either the whole text or none.
 */
#include "platform/rtl/format.h"


#include "platform/rtl/exceptions.h"
#include "platform/rtl/rtl_messages.h"

namespace rtl {

namespace {

[[noreturn]] void FormatError(std::string_view message, std::string_view pattern) {
  std::string text(message);
  const auto at = text.find("%s");
  text.replace(at, 2, pattern);
  throw EConvertError(std::move(text));
}

std::string Digits(uint64_t magnitude, unsigned base) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  do {
    // Remainders come lowest digit first, so each goes in front: 255 in base 16 gives "F", then
    // "FF".
    out.insert(out.begin(), kDigits[magnitude % base]);
    magnitude /= base;
  } while (magnitude != 0);
  return out;
}

class Directives {
 public:
  Directives(std::string_view pattern, std::initializer_list<FormatArg> args)
      : pattern_(pattern), args_(args) {}

  std::string Run() {
    std::string out;
    std::size_t i = 0;
    while (i < pattern_.size()) {
      const auto percent = pattern_.find('%', i);
      if (percent == std::string_view::npos) {
        out.append(pattern_.substr(i));
        break;
      }
      out.append(pattern_.substr(i, percent - i));
      // Scanning resumes behind the directive, so a "%" inside an inserted argument is never read
      // as a directive.
      i = Directive(percent, out);
    }
    return out;
  }

 private:
  // Writes the directive that starts at `start` and returns the position after it.
  std::size_t Directive(std::size_t start, std::string& out) {
    std::size_t i = start + 1;
    if (i < pattern_.size() && pattern_[i] == '%') {
      out.push_back('%');
      return i + 1;
    }
    bool left = false;
    int width = -1;
    int precision = -1;
    // This number is an index or a width; only a following ":" tells. In "%1:s" it moves the
    // cursor to argument 1, in "%5d" it stays as the width.
    int number = Number(i);
    if (i < pattern_.size() && pattern_[i] == ':') {
      if (number < 0) Fail(start, i);
      next_ = static_cast<std::size_t>(number);
      ++i;
      number = -1;
    }
    if (number < 0) {
      if (i < pattern_.size() && pattern_[i] == '-') {
        left = true;
        ++i;
      }
      number = Number(i);
    }
    width = number;
    if (i < pattern_.size() && pattern_[i] == '.') {
      ++i;
      precision = Number(i);
      if (precision < 0) Fail(start, i);
    }
    if (i >= pattern_.size()) Fail(start, i);
    const char type = static_cast<char>(pattern_[i] | 0x20);
    ++i;
    // Fetched after width and precision, so "%*d" with 4, 1 pads the value 1 to width 4.
    const FormatArg& arg = Next(start, i);
    std::string text;
    if (type == 'd' || type == 'u' || type == 'x') {
      if (!arg.IsInteger()) Fail(start, i);
      int64_t value = arg.Integer();
      if (type == 'u') value = static_cast<uint32_t>(value);
      const bool negative = value < 0 && type == 'd';
      // Negating as unsigned keeps INT64_MIN defined: its magnitude, 2^63, does not fit int64_t.
      const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value)
                                          : static_cast<uint64_t>(value);
      text = Digits(type == 'x' ? static_cast<uint64_t>(value) : magnitude, type == 'x' ? 16 : 10);
      // Filled before the sign goes on, so precision counts digits only: -42 with ".4" becomes
      // "0042", then "-0042".
      if (precision > 0 && text.size() < static_cast<std::size_t>(precision))
        text.insert(0, static_cast<std::size_t>(precision) - text.size(), '0');
      if (negative) text.insert(text.begin(), '-');
    } else if (type == 's') {
      if (arg.IsInteger()) Fail(start, i);
      text = arg.Text();
      if (precision >= 0 && text.size() > static_cast<std::size_t>(precision))
        text.resize(static_cast<std::size_t>(precision));
    } else {
      Fail(start, i);
    }
    if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
      const std::size_t pad = static_cast<std::size_t>(width) - text.size();
      if (left) text.append(pad, ' ');
      else text.insert(0, pad, ' ');
    }
    out.append(text);
    return i;
  }

  // A decimal number or "*" at `i`; -1 when there is none.
  int Number(std::size_t& i) {
    if (i < pattern_.size() && pattern_[i] == '*') {
      const std::size_t start = i++;
      const FormatArg& arg = Next(start, i);
      if (!arg.IsInteger() || arg.Integer() < 0 || arg.Integer() > 0xFFFF) Fail(start, i);
      return static_cast<int>(arg.Integer());
    }
    int value = -1;
    while (i < pattern_.size() && pattern_[i] >= '0' && pattern_[i] <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (pattern_[i] - '0');
      // Checked after each digit, so `value` reaches at most 655359 and cannot overflow int.
      if (value > 0xFFFF) Fail(i, i + 1);
      ++i;
    }
    return value;
  }

  const FormatArg& Next(std::size_t start, std::size_t end) {
    if (next_ >= args_.size()) {
      FormatError(kSArgumentMissing, pattern_.substr(start, end - start));
    }
    return args_.begin()[next_++];
  }

  [[noreturn]] void Fail(std::size_t start, std::size_t end) {
    FormatError(kSInvalidFormat, pattern_.substr(start, end - start));
  }

  std::string_view pattern_;
  // Neither this list nor the pattern view owns its data; both must outlive `Run`.
  std::initializer_list<FormatArg> args_;
  std::size_t next_ = 0;
};

}  // namespace

std::string FormatList(std::string_view pattern, std::initializer_list<FormatArg> args) {
  return Directives(pattern, args).Run();
}

}  // namespace rtl
