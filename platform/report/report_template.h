// The report template: the page, the bands and the text objects a report is prepared from.
//
// A template is a UTF-8 text file of our own format (the README describes it with an example):
// one directive a line, "#" starts a comment line. `page` gives the paper size and margins in
// millimetres, `band` opens one of the five bands with its height, `text` places a text object
// in the band opened last; its content holds literal text and "[name]" placeholders ("[[" is a
// literal "["). The text is turned into code page 1251 as it is read. Every fault of a template
// raises `EReportError` naming the file and the line.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace report {

// A fault of a template file (or of reading it): the message names the file and the line.
class EReportError : public rtl::Exception {
 public:
  EReportError(const std::string& fileName, int line, const std::string& reason);
  const std::string& FileName() const { return file_name_; }
  int Line() const { return line_; }   // 0 when the fault is not on one line

 private:
  std::string file_name_;
  int line_;
};

// The bands in the order a page holds them: the title opens the first page, the page header
// and footer stand on every page, the detail band repeats once per record, the summary follows
// the last record.
enum class TBandKind { Title, PageHeader, Detail, Summary, PageFooter };
inline constexpr int kBandKinds = 5;

enum class TTextAlign { Left, Center, Right };

// A piece of a text object's content: literal text, or the name of a variable.
struct TTextPart {
  bool variable = false;
  std::string text;   // code page 1251
};

struct TTextObject {
  double left = 0, top = 0, width = 0, height = 0;   // millimetres, from the band's corner
  double fontSize = 10;   // points
  bool bold = false;
  TTextAlign align = TTextAlign::Left;
  bool frame = false;
  std::vector<TTextPart> parts;
  int line = 0;   // of the template file
};

struct TBand {
  bool present = false;
  double height = 0;   // millimetres
  std::vector<TTextObject> objects;
  int line = 0;
};

struct TReportTemplate {
  double pageWidth = 210, pageHeight = 297;   // millimetres
  double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
  std::array<TBand, kBandKinds> bands;

  const TBand& Band(TBandKind kind) const { return bands[static_cast<int>(kind)]; }
  TBand& Band(TBandKind kind) { return bands[static_cast<int>(kind)]; }
};

// Reads a template from its UTF-8 text; `fileName` (code page 1251) names it in errors.
TReportTemplate ParseTemplate(std::string_view utf8, const std::string& fileName);

}  // namespace report
