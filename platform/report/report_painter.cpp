/*
 * Draws prepared pages and sends them to a printer or a PDF file. PaintPage draws one page at any
 * scale; PrintReport sets up the paper, calls it for each page of the range and starts new sheets
 * in between. WritePdf is PrintReport on a printer set to PDF output, so both share paper and page
 * handling.
 */
#include "platform/report/report_painter.h"

#include <QFont>
#include <QPainter>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <algorithm>
#include <cmath>

#include "platform/ui/graphics.h"
#include "platform/ui/qt_text.h"

namespace report {

namespace {

// Font pixel sizes are whole numbers, so a fine unit keeps them accurate: 12 pt is 4.233 mm, which
// becomes 423 units here but would become 4 in plain millimetres.
constexpr double kUnits = 100;   // pages are painted in hundredths of a millimetre
constexpr double kPadding = 0.5;   // millimetres between a box's side and its text

int Flags(TTextAlign align) {
  const int horizontal = align == TTextAlign::Center ? Qt::AlignHCenter
                         : align == TTextAlign::Right ? Qt::AlignRight : Qt::AlignLeft;
  return horizontal | Qt::AlignVCenter | Qt::TextWordWrap;
}

}  // namespace

void PaintPage(QPainter& painter, const TPreparedReport& report, int index, double pixelsPerMm) {
  // An index outside the report paints nothing and leaves the painter as it was.
  if (index < 0 || index >= static_cast<int>(report.pages.size())) return;
  painter.save();
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.scale(pixelsPerMm / kUnits, pixelsPerMm / kUnits);
  QFont font(ui::kApplicationFontFamily);
  font.setHintingPreference(QFont::PreferNoHinting);   // the same line breaks at every scale
  const QPen framePen(Qt::black, 0.2 * kUnits);
  for (const TPlacedText& text : report.pages[index].texts) {
    const QRectF box(text.left * kUnits, text.top * kUnits, text.width * kUnits, text.height * kUnits);
    if (text.frame) {
      painter.setPen(framePen);
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(box);
    }
    if (text.text.empty()) continue;
    // Points become millimetres through 25.4 / 72 and then units. At least 1, because Qt refuses a
    // pixel size of 0 or less.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(text.fontSize * 25.4 / 72 * kUnits))));
    font.setBold(text.bold);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.save();
    // Narrows any clip the caller has set. The save and restore around it keep this box from
    // clipping the texts that follow.
    painter.setClipRect(box, Qt::IntersectClip);
    painter.drawText(box.adjusted(kPadding * kUnits, 0, -kPadding * kUnits, 0), Flags(text.align), ui::ToQt(text.text));
    painter.restore();
  }
  painter.restore();
}

bool PrintReport(const TPreparedReport& report, QPrinter& printer) {
  const double w = report.pageWidth, h = report.pageHeight;
  // The size is given upright, short side first, and the orientation turns it: a 297 by 210 page
  // becomes 210 by 297 with Landscape.
  const QPageSize size(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter, QString(),
                       QPageSize::FuzzyOrientationMatch);
  QPageLayout layout(size, w > h ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                     QPageLayout::Millimeter);
  layout.setMode(QPageLayout::FullPageMode);
  // Full page with zero margins puts the painter's origin at the paper's corner, where PaintPage
  // expects it; the report's margins are already in the text positions.
  printer.setFullPage(true);
  printer.setPageLayout(layout);
  const int pages = static_cast<int>(report.pages.size());
  int from = printer.fromPage(), to = printer.toPage();
  // A first page of 0 means no range was chosen. The end is then cut to the report: 2 to 9 of two
  // pages prints page 2.
  if (from <= 0) from = 1, to = pages;
  to = std::min(to, pages);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const double pixelsPerMm = printer.resolution() / 25.4;
  for (int page = from; page <= to; ++page) {
    // begin has already opened the first sheet, so a new one is asked for only between pages.
    if (page > from) printer.newPage();
    PaintPage(painter, report, page - 1, pixelsPerMm);
  }
  return painter.end();
}

bool WritePdf(const TPreparedReport& report, const QString& fileName) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(fileName);
  printer.setFontEmbeddingEnabled(true);
  printer.setDocName(ui::ToQt(report.title));
  printer.setCreator(QStringLiteral("Korvant"));
  return PrintReport(report, printer);
}

}  // namespace report
