/*
 * Shows a prepared report one page at a time, with buttons and keys for zoom, paging, printing and
 * saving as PDF. The window owns the report, the page index and the zoom; the page widget keeps
 * only a pointer to the window and reads all three when it sizes or paints itself. Actions that
 * change the page or the zoom therefore end in `Update`, which resizes and repaints the page and
 * brings the labels and buttons into line. Printing and PDF output work from the same report and
 * ignore the zoom.
 */
#include "platform/report/preview_window.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/report/report_dialogs.h"
#include "platform/report/report_painter.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/qt_text.h"

using namespace rtl::literals;

namespace report {

namespace {

// Must stay in ascending order: the zoom buttons search it by bisection, and its ends are the
// limits of `SetZoom`.
constexpr std::array<double, 12> kZoomSteps = {0.25, 0.33, 0.5, 0.67, 0.75, 1, 1.25, 1.5, 2, 3, 4, 6};
constexpr int kPageGap = 12;   // pixels of grey around the page in whole-page view

}  // namespace

// The page on the screen: white paper at the window's zoom, painted by the shared routine.
class PageView : public QWidget {
 public:
  explicit PageView(const TPreviewWindow* window) : window_(window) {
    // Qt then does not clear the background, so `paintEvent` has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  // An inch has 25.4 mm: at 96 dpi and zoom 1 this gives about 3.78 pixels per mm, so a page 210
  // mm wide takes 794 pixels.
  double PixelsPerMm() const { return window_->Zoom() * logicalDpiX() / 25.4; }
  void Resize() {
    const TPreparedReport& r = window_->Report();
    setFixedSize(std::max(1, static_cast<int>(std::lround(r.pageWidth * PixelsPerMm()))),
                 std::max(1, static_cast<int>(std::lround(r.pageHeight * PixelsPerMm()))));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    PaintPage(painter, window_->Report(), window_->PageIndex(), PixelsPerMm());
  }

 private:
  const TPreviewWindow* window_;
};

TPreviewWindow::TPreviewWindow(TPreparedReport report, QWidget* parent) : QDialog(parent), report_(std::move(report)) {
  // With at least one page, the upper limit in `SetPage` is never below 0, which std::clamp
  // requires.
  if (report_.pages.empty()) report_.pages.emplace_back();
  setWindowTitle(ui::ToQt("Предварительный просмотр"_w));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* bar = new QHBoxLayout;
  layout->addLayout(bar);
  auto add = [&](std::string_view caption, void (TPreviewWindow::*action)()) {
    QPushButton* button = AddButton(caption, action);
    bar->addWidget(button);
    return button;
  };
  zoom_in_ = add("Увеличить"_w, &TPreviewWindow::ZoomIn);
  zoom_out_ = add("Уменьшить"_w, &TPreviewWindow::ZoomOut);
  add("Страница целиком"_w, &TPreviewWindow::WholePage);
  zoom_label_ = new QLabel(this);
  bar->addWidget(zoom_label_);
  bar->addSpacing(12);
  // Without an action `AddButton` connects nothing; the paging buttons get lambdas because their
  // target depends on the current page.
  previous_ = add("Предыдущая"_w, nullptr);
  connect(previous_, &QPushButton::clicked, this, [this] { SetPage(page_ - 1); });
  next_ = add("Следующая"_w, nullptr);
  connect(next_, &QPushButton::clicked, this, [this] { SetPage(page_ + 1); });
  page_label_ = new QLabel(this);
  bar->addWidget(page_label_);
  bar->addStretch();
  add("Печать"_w, &TPreviewWindow::Print);
  add("Сохранить в PDF"_w, &TPreviewWindow::SaveToPdf);
  QPushButton* close = add("Закрыть"_w, nullptr);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  view_ = new PageView(this);
  scroll_->setWidget(view_);
  layout->addWidget(scroll_);
  resize(900, 700);
  // Comes last because it uses the page view, both labels and four of the buttons.
  Update();
}

TPreviewWindow::~TPreviewWindow() = default;

QWidget* TPreviewWindow::PageWidget() const { return view_; }

QPushButton* TPreviewWindow::AddButton(std::string_view caption, void (TPreviewWindow::*action)()) {
  auto* button = new QPushButton(ui::ToQt(caption), this);
  // Buttons in a QDialog are auto-default otherwise, and Enter would press one of them.
  button->setAutoDefault(false);
  button->setFocusPolicy(Qt::TabFocus);
  if (action) connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
  return button;
}

void TPreviewWindow::SetPage(int index) {
  const int pages = static_cast<int>(report_.pages.size());
  // Paging past either end stays on the end page, so the callers need no check of their own.
  page_ = std::clamp(index, 0, pages - 1);
  scroll_->verticalScrollBar()->setValue(0);
  Update();
}

void TPreviewWindow::SetZoom(double zoom) {
  zoom_ = std::clamp(zoom, kZoomSteps.front(), kZoomSteps.back());
  Update();
}

void TPreviewWindow::ZoomIn() {
  // Finds the first step above the current zoom: 1 gives 1.25, and a fitted 0.6 gives 0.67. The
  // small addition keeps rounding from finding the current step again.
  const auto step = std::upper_bound(kZoomSteps.begin(), kZoomSteps.end(), zoom_ + 1e-9);
  SetZoom(step == kZoomSteps.end() ? kZoomSteps.back() : *step);
}

void TPreviewWindow::ZoomOut() {
  // Finds the first step not below the current zoom and takes the one before it: 1 gives 0.75, and
  // 0.6 gives 0.5.
  const auto step = std::lower_bound(kZoomSteps.begin(), kZoomSteps.end(), zoom_ - 1e-9);
  SetZoom(step == kZoomSteps.begin() ? kZoomSteps.front() : *(step - 1));
}

// The zoom at which the whole page stands in the window.
void TPreviewWindow::WholePage() {
  const QSize room = scroll_->viewport()->size() - QSize(2 * kPageGap, 2 * kPageGap);
  const double perMm = view_->logicalDpiX() / 25.4;
  // The tighter side decides: at 96 dpi an A4 page is about 794 by 1123 pixels, so a room of 876
  // by 600 gives the smaller of 1.10 and 0.53.
  const double fit = std::min(room.width() / (report_.pageWidth * perMm), room.height() / (report_.pageHeight * perMm));
  // Set directly because `SetZoom` would raise a fit below 0.25, and a large page would not fit.
  zoom_ = std::clamp(fit, 0.05, kZoomSteps.back());
  Update();
}

void TPreviewWindow::Print() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(ui::ToQt(report_.title));
  // A false answer ends the action without a message.
  if (!ReportDialogs().SetUpPrinter(this, printer, static_cast<int>(report_.pages.size()))) return;
  if (PrintReport(report_, printer)) return;
  // The message names the output file when printing goes to one, else the printer.
  const QString where = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
  ui::MessageBox(W("Не удалось напечатать отчёт") + (where.isEmpty() ? "" : " (" + ui::FromQt(where) + ")") + ".",
                 W("Печать"), ui::MB_OK | ui::MB_ICONSTOP);
}

void TPreviewWindow::SaveToPdf() {
  QString fileName;
  if (!ReportDialogs().SaveFileName(this, ui::ToQt("Сохранить в PDF"_w), ui::ToQt(report_.title) + ".pdf",
                                    ui::ToQt("Файлы PDF (*.pdf)"_w), fileName))
    return;
  // A name typed without an extension gets one; any other extension is kept.
  if (QFileInfo(fileName).suffix().isEmpty()) fileName += ".pdf";
  if (!WritePdf(report_, fileName))
    ui::MessageBox(W("Не удалось записать файл \"") + ui::FromQt(fileName) + "\".", W("Сохранить в PDF"),
                   ui::MB_OK | ui::MB_ICONSTOP);
}

void TPreviewWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_PageDown: SetPage(page_ + 1); break;
    case Qt::Key_PageUp: SetPage(page_ - 1); break;
    case Qt::Key_Plus: ZoomIn(); break;
    case Qt::Key_Minus: ZoomOut(); break;
    // Returns before the accept below, leaving QDialog to decide about the event, such as Escape
    // closing the window.
    default: QDialog::keyPressEvent(event); return;
  }
  event->accept();
}

void TPreviewWindow::Update() {
  const int pages = static_cast<int>(report_.pages.size());
  view_->Resize();
  // A page change at the same zoom leaves the size as it was, so the repaint is asked for
  // explicitly.
  view_->update();
  page_label_->setText(ui::ToQt("Страница "_w) + QString::number(page_ + 1) + ui::ToQt(" из "_w) + QString::number(pages));
  zoom_label_->setText(QString::number(std::lround(zoom_ * 100)) + " %");
  previous_->setEnabled(page_ > 0);
  next_->setEnabled(page_ + 1 < pages);
  // The margin matches the one in the step search, so rounding does not leave a button enabled at
  // the last step.
  zoom_in_->setEnabled(zoom_ < kZoomSteps.back() - 1e-9);
  zoom_out_->setEnabled(zoom_ > kZoomSteps.front() + 1e-9);
}

}  // namespace report
