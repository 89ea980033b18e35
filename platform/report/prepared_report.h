// A prepared report: its pages with every text placed and every variable filled in.
//
// Preparing a report turns its template and the values of its variables into these pages; the
// screen, the printer and the PDF file all paint from them (report_painter.h), and tests read
// them without a window.
#pragma once

#include <string>
#include <vector>

#include "platform/report/report_template.h"

namespace report {

struct TPlacedText {
  double left = 0, top = 0, width = 0, height = 0;   // millimetres from the paper's corner
  std::string text;   // code page 1251
  double fontSize = 10;   // points
  bool bold = false;
  TTextAlign align = TTextAlign::Left;
  bool frame = false;
};

struct TPreparedPage {
  std::vector<TPlacedText> texts;
};

struct TPreparedReport {
  std::string title;   // code page 1251: names the print job and the PDF
  double pageWidth = 210, pageHeight = 297;   // millimetres
  std::vector<TPreparedPage> pages;   // at least one
};

}  // namespace report
