// The one painting routine of prepared pages, and the two outputs built on it.
//
// The preview window, the printer and the PDF file all draw a page through `PaintPage`, so what
// is printed is what is shown. Texts are drawn in the application font (which has Cyrillic
// letters), word-wrapped and clipped to their box; a frame is a thin line around the box.
#pragma once

#include <QString>

#include "platform/report/prepared_report.h"

class QPainter;
class QPrinter;

namespace report {

// Paints page `index` of `report` with the paper's corner at the painter's origin, at
// `pixelsPerMm` device pixels a millimetre. Paints no paper: the caller has it white.
void PaintPage(QPainter& painter, const TPreparedReport& report, int index, double pixelsPerMm);

// Prints the pages the printer's range selects (all when it selects none) on full pages of the
// report's size; false when the printer could not be started.
bool PrintReport(const TPreparedReport& report, QPrinter& printer);

// Writes the report as a PDF file with its fonts embedded, titled with the report's title; false when the file cannot be made.
bool WritePdf(const TPreparedReport& report, const QString& fileName);

}  // namespace report
