// The preview window of a prepared report.
//
// Shows one page at a time at a zoom the user changes (in and out by steps, or the whole page
// in the window), moves between pages, prints through the system's print dialog and saves a
// PDF file; "Закрыть" and Esc close it. The page is painted by the same routine as the printer
// and the PDF (report_painter.h). The dialogs it asks go through the report dialog service.
#pragma once

#include <QDialog>
#include <string_view>

#include "platform/report/prepared_report.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace report {

class PageView;

class TPreviewWindow : public QDialog {
 public:
  explicit TPreviewWindow(TPreparedReport report, QWidget* parent = nullptr);
  ~TPreviewWindow() override;

  const TPreparedReport& Report() const { return report_; }
  int PageIndex() const { return page_; }   // from 0
  double Zoom() const { return zoom_; }   // 1 is the paper's own size on the screen
  QWidget* PageWidget() const;

  void SetPage(int index);
  void SetZoom(double zoom);
  void ZoomIn();
  void ZoomOut();
  void WholePage();
  void Print();
  void SaveToPdf();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPushButton* AddButton(std::string_view caption, void (TPreviewWindow::*action)());
  void Update();

  TPreparedReport report_;
  int page_ = 0;
  double zoom_ = 1;
  QScrollArea* scroll_ = nullptr;
  PageView* view_ = nullptr;
  QLabel* page_label_ = nullptr;
  QLabel* zoom_label_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* zoom_in_ = nullptr;
  QPushButton* zoom_out_ = nullptr;
};

}  // namespace report
