/*
 * Turns the UTF-8 text of a template into a TReportTemplate in two passes. ToCp1251 first converts
 * the text to one byte per character, so the parser can cut it at any byte. Parser::Run then walks
 * the lines and hands each directive to its own method, which fills result_; text objects go to
 * the band that current_ points to. The band heights are checked after the last line, when header
 * and footer are known. The first fault throws EReportError, so a partly filled template is not
 * returned.
 */
#include "platform/report/report_template.h"

#include <charconv>
#include <cmath>

#include "platform/os/code_pages.h"
#include "platform/rtl/cp1251_literal.h"

namespace report {

namespace {

constexpr double kSlack = 1e-6;   // millimetres a layout check forgives to decimal rounding

// A line of 0 or less leaves the line part out, which serves faults that belong to the file as a
// whole.
std::string Place(const std::string& fileName, int line) {
  std::string place = W("Шаблон отчёта \"") + fileName + "\"";
  if (line > 0) place += W(", строка ") + std::to_string(line);
  return place;
}

// The UTF-8 text as code page 1251; a malformed sequence or a character the page lacks is a
// fault of the line it stands on.
std::string ToCp1251(std::string_view utf8, const std::string& fileName) {
  // Each character becomes exactly one byte, so the result is never longer than the input and one
  // reservation is enough.
  std::string out;
  out.reserve(utf8.size());
  // Counts newlines just as Parser::Run does, so faults of either pass number the lines alike.
  int line = 1;
  std::size_t i = 0;
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      if (lead == '\n') ++line;
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Number of continuation bytes the lead byte announces. Bytes 0x80 to 0xC1 and those above
    // 0xF4 cannot start a sequence; they get 0 and are refused below.
    const std::size_t extra = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
                              : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
    // The mask keeps the payload bits of the lead: 5, 4 or 3 for one, two or three continuation
    // bytes. For D0 96 the lead gives 0x10, and (0x10 << 6) | 0x16 is U+0416.
    char32_t ch = lead & (0x3F >> extra);
    bool valid = extra > 0;
    for (std::size_t k = 1; valid && k <= extra; ++k) {
      if (i + k >= utf8.size()) { valid = false; break; }
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      ch = (ch << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
    if (valid && ((extra == 2 && ch < 0x800) || (extra == 3 && (ch < 0x10000 || ch > 0x10FFFF)) ||
                  (ch >= 0xD800 && ch <= 0xDFFF)))
      valid = false;
    if (!valid) throw EReportError(fileName, line, W("текст не в кодировке UTF-8"));
    const int byte = os::UnicodeToCp1251(ch);
    if (byte < 0) throw EReportError(fileName, line, W("знак, которого нет в кодовой странице 1251"));
    out.push_back(static_cast<char>(byte));
    i += extra + 1;
  }
  return out;
}

// The carriage return counts as blank, so lines ending in CR LF parse like those ending in LF.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words are views into the given text, so they are valid only while its buffer lives.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

class Parser {
 public:
  Parser(const std::string& fileName) : file_(fileName) {}

  TReportTemplate Run(const std::string& text) {
    std::size_t start = 0;
    // With <= a text that ends in a newline yields one more empty line, which Line ignores; an
    // empty text likewise yields one empty line and so a template of defaults.
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      // Counted before the line is parsed, because Fail and the stored line fields read line_.
      ++line_;
      Line(std::string_view(text).substr(start, end - start));
      start = end + 1;
    }
    // Has to wait for the end: bands may come in any order, so a footer below the detail band
    // still reduces the room for it.
    CheckHeights();
    return result_;
  }

 private:
  [[noreturn]] void Fail(const std::string& reason) const { throw EReportError(file_, line_, reason); }

  void Line(std::string_view line) {
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    std::size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    line.remove_prefix(first);
    if (line.empty() || line.front() == '#') return;
    // The colon also ends the directive, so "text:" is recognised and its colon stays in rest for
    // Text to find. Without a delimiter npos is cut down to the line length.
    const std::size_t wordEnd = std::min(line.find_first_of(" \t:"), line.size());
    const std::string_view directive = line.substr(0, wordEnd);
    const std::string_view rest = line.substr(wordEnd);
    if (directive == "page") return Page(rest);
    if (directive == "band") return Band(rest);
    if (directive == "text") return Text(rest);
    Fail(W("неизвестная команда \"") + std::string(directive) + "\"");
  }

  // Accepts only digits and at most one point. Signs, exponents, commas and words such as "inf"
  // fail the character test before from_chars could accept them, so the callers can rely on a
  // finite number that is not negative.
  double Number(std::string_view name, std::string_view value) const {
    bool digits = false, point = false, good = !value.empty();
    for (char c : value) {
      if (c >= '0' && c <= '9') digits = true;
      else if (c == '.' && !point) point = true;
      else good = false;
    }
    double number = 0;
    // A lone "." passes the character test but has no digit; a number too large for a double is
    // caught by the error code.
    if (good && digits) {
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      good = error == std::errc() && end == value.data() + value.size() && std::isfinite(number);
    }
    if (!good || !digits)
      Fail(W("значение \"") + std::string(value) + W("\" у \"") + std::string(name) + W("\" не число"));
    return number;
  }

  // name=value pairs and bare flags; each name at most once.
  std::vector<std::pair<std::string_view, std::string_view>> Attributes(std::string_view text) const {
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    for (std::string_view word : Words(text)) {
      const std::size_t eq = word.find('=');
      // Without "=" the position is npos, so the whole word is the name and the value is empty.
      // "bold" and "bold=" thus give the same pair.
      const std::string_view name = word.substr(0, eq);
      const std::string_view value = eq == std::string_view::npos ? std::string_view() : word.substr(eq + 1);
      for (const auto& a : attributes)
        if (a.first == name) Fail(W("\"") + std::string(name) + W("\" задано дважды"));
      attributes.emplace_back(name, value);
    }
    return attributes;
  }

  [[noreturn]] void Unknown(std::string_view name) const {
    Fail(W("неизвестный признак \"") + std::string(name) + "\"");
  }

  void Page(std::string_view rest) {
    if (page_seen_) Fail(W("команда page повторена"));
    // Text objects are checked against the page width as they are read, so the page must not
    // change once a band has been opened.
    if (band_seen_) Fail(W("команда page должна стоять до полос"));
    page_seen_ = true;
    TReportTemplate& t = result_;
    for (const auto& [name, value] : Attributes(rest)) {
      // Only the fields named here are overwritten; the others keep the defaults of
      // TReportTemplate.
      double* target = name == "width" ? &t.pageWidth : name == "height" ? &t.pageHeight
                     : name == "left" ? &t.marginLeft : name == "top" ? &t.marginTop
                     : name == "right" ? &t.marginRight : name == "bottom" ? &t.marginBottom : nullptr;
      if (!target) Unknown(name);
      *target = Number(name, value);
    }
    if (t.pageWidth < 10 || t.pageHeight < 10 || t.pageWidth > 5000 || t.pageHeight > 5000)
      Fail(W("размер страницы должен быть от 10 до 5000 мм"));
    // Margins that just meet are refused too: 50 and 50 on a width of 100 leave nothing to print
    // on.
    if (t.marginLeft + t.marginRight >= t.pageWidth || t.marginTop + t.marginBottom >= t.pageHeight)
      Fail(W("поля не оставляют места на странице"));
  }

  void Band(std::string_view rest) {
    const std::vector<std::string_view> words = Words(rest);
    if (words.empty()) Fail(W("у полосы нет вида"));
    // The index of a name is used as the index in result_.bands, so this order must match
    // TBandKind.
    static constexpr std::array<std::string_view, kBandKinds> kNames = {"title", "pageheader", "detail", "summary",
                                                                        "pagefooter"};
    int kind = -1;
    for (int k = 0; k < kBandKinds; ++k)
      if (words[0] == kNames[k]) kind = k;
    if (kind < 0) Fail(W("неизвестная полоса \"") + std::string(words[0]) + "\"");
    TBand& band = result_.bands[kind];
    if (band.present) Fail(W("полоса ") + std::string(words[0]) + W(" повторена"));
    band.present = true;
    band.line = line_;
    bool height = false;
    // Only blanks stand before the first word, so the first match is that word itself. In " detail
    // height=5" it is found at 1, and the attributes start at 1 + 6.
    for (const auto& [name, value] : Attributes(rest.substr(rest.find(words[0]) + words[0].size()))) {
      if (name != "height") Unknown(name);
      band.height = Number(name, value);
      height = true;
    }
    // Covers both a missing height and height=0.
    if (!height || band.height <= 0) Fail(W("у полосы нет высоты"));
    band_seen_ = true;
    // The bands sit in a fixed array inside result_, so this pointer stays valid while further
    // bands are read.
    current_ = &band;
  }

  void Text(std::string_view rest) {
    if (!current_) Fail(W("текст стоит вне полосы"));
    // The first colon ends the attributes; later ones belong to the content.
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) Fail(W("после признаков текста нет \":\""));
    TTextObject object;
    object.line = line_;
    // The coordinates default to 0, which is also a legal x or y, so these flags tell a missing
    // attribute from a given zero.
    bool place[4] = {};
    for (const auto& [name, value] : Attributes(rest.substr(0, colon))) {
      static constexpr std::array<std::string_view, 4> kPlace = {"x", "y", "w", "h"};
      double* coords[4] = {&object.left, &object.top, &object.width, &object.height};
      bool known = false;
      for (int k = 0; k < 4; ++k)
        if (name == kPlace[k]) *coords[k] = Number(name, value), place[k] = known = true;
      if (known) continue;
      if (name == "size") {
        object.fontSize = Number(name, value);
        if (object.fontSize < 1 || object.fontSize > 200) Fail(W("размер шрифта должен быть от 1 до 200"));
      } else if (name == "bold" && value.empty()) {
        object.bold = true;
      } else if (name == "frame" && value.empty()) {
        object.frame = true;
      } else if (name == "align") {
        if (value == "left") object.align = TTextAlign::Left;
        else if (value == "center") object.align = TTextAlign::Center;
        else if (value == "right") object.align = TTextAlign::Right;
        else Fail(W("выравнивание \"") + std::string(value) + W("\" неизвестно"));
      } else {
        Unknown(name);
      }
    }
    if (!(place[0] && place[1] && place[2] && place[3])) Fail(W("у текста должны быть x, y, w и h"));
    if (object.width <= 0 || object.height <= 0) Fail(W("у текста нулевой размер"));
    // On the default page this is 210 - 10 - 10 = 190, so x=185 with w=10 reaches 195 and is
    // refused.
    const double printable = result_.pageWidth - result_.marginLeft - result_.marginRight;
    if (object.left + object.width > printable + kSlack || object.top + object.height > current_->height + kSlack)
      Fail(W("текст выходит за свою полосу"));
    std::string_view content = rest.substr(colon + 1);
    // Only one blank is dropped as separator; further ones are printed. Trailing blanks are
    // already gone, cut off by Line.
    if (!content.empty() && content.front() == ' ') content.remove_prefix(1);
    object.parts = Parts(content);
    current_->objects.push_back(std::move(object));
  }

  // Splits the content at its placeholders, collecting literal text until a placeholder or the end
  // flushes it. "<[a]>" gives literal "<", variable "a", literal ">"; "[[[a]" gives literal "["
  // and variable "a". Empty content gives no parts.
  std::vector<TTextPart> Parts(std::string_view content) const {
    std::vector<TTextPart> parts;
    std::string literal;
    std::size_t i = 0;
    while (i < content.size()) {
      if (content[i] != '[') {
        literal.push_back(content[i++]);
      } else if (i + 1 < content.size() && content[i + 1] == '[') {
        literal.push_back('[');
        i += 2;
      } else {
        // The search stops at either bracket, so the unclosed field in "[c1 [c2]" is reported
        // instead of being read as one long name.
        const std::size_t close = content.find_first_of("[]", i + 1);
        if (close == std::string_view::npos || content[close] != ']') Fail(W("у поля \"[\" нет \"]\""));
        if (close == i + 1) Fail(W("поле \"[]\" без имени"));
        // A moved-from string has no specified content, so it is cleared before collecting goes
        // on.
        if (!literal.empty()) parts.push_back({false, std::move(literal)}), literal.clear();
        parts.push_back({true, std::string(content.substr(i + 1, close - i - 1))});
        i = close + 1;
      }
    }
    if (!literal.empty()) parts.push_back({false, std::move(literal)});
    return parts;
  }

  // Every band must fit on a page beside the header and the footer, or it would never be placed.
  void CheckHeights() {
    const TReportTemplate& t = result_;
    const double printable = t.pageHeight - t.marginTop - t.marginBottom;
    // An absent band counts as 0 through the multiplication by present.
    const double frame = t.Band(TBandKind::PageHeader).height * t.Band(TBandKind::PageHeader).present +
                         t.Band(TBandKind::PageFooter).height * t.Band(TBandKind::PageFooter).present;
    for (TBandKind kind : {TBandKind::Title, TBandKind::Detail, TBandKind::Summary, TBandKind::PageHeader,
                           TBandKind::PageFooter}) {
      const TBand& band = t.Band(kind);
      const bool framed = kind != TBandKind::PageHeader && kind != TBandKind::PageFooter;
      // Title, detail and summary are each measured alone with the frame, not added together. With
      // 80 mm printable and a frame of 60, a detail of 20 fits and one of 21 does not.
      if (band.present && (framed ? band.height : 0) + frame > printable + kSlack) {
        // After the last line line_ no longer points at the band, so it is set back for the
        // message.
        line_ = band.line;
        Fail(W("полоса не помещается на страницу"));
      }
    }
  }

  // A reference, not a copy: the file name must outlive the parser.
  const std::string& file_;
  int line_ = 0;
  bool page_seen_ = false;
  bool band_seen_ = false;
  TBand* current_ = nullptr;
  TReportTemplate result_;
};

}  // namespace

EReportError::EReportError(const std::string& fileName, int line, const std::string& reason)
    : rtl::Exception(Place(fileName, line) + ": " + reason), file_name_(fileName), line_(line) {}

TReportTemplate ParseTemplate(std::string_view utf8, const std::string& fileName) {
  // The converted text is a temporary that lives until Run returns. The parser's views point into
  // it, while the result holds its own strings.
  return Parser(fileName).Run(ToCp1251(utf8, fileName));
}

}  // namespace report
