// Printing through a real CUPS: the report takes the road of the "Печать" button to a PDF
// queue, and the PDF the queue writes holds the same text as the PDF export.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QPrinter>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "platform/report/preview_window.h"
#include "platform/report/report_dialogs.h"
#include "platform/report/report_painter.h"
#include "testing/report_output.h"
#include "platform/ui/application.h"

namespace report {
namespace {

using namespace rtl::literals;

// Answers the print question by naming the queue and leaves the printer's other settings alone.
// With no page range set, PrintReport prints the whole report.
struct QueueDialogs : TReportDialogService {
  QString queue;
  bool SetUpPrinter(QWidget*, QPrinter& printer, int) override {
    printer.setPrinterName(queue);
    return true;
  }
};

// Lists the names of the PDF files in `folder`, newest first, without their path.
QStringList Pdfs(const QString& folder) { return QDir(folder).entryList({"*.pdf"}, QDir::Files, QDir::Time); }

// Splits at runs of white space, so two PDFs whose extracted text differs only in spacing or line
// breaks compare as equal.
QStringList Words(const QString& text) { return text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts); }

TEST(PrintTest, AReportPrintedToACupsPdfQueueHoldsTheTextOfTheExport) {
  const QString queue = qEnvironmentVariable("KV_PRINT_QUEUE"), output = qEnvironmentVariable("KV_PRINT_OUTPUT");
  // Both variables are needed. Without them the test fails where CI is set and is skipped
  // elsewhere, so a CI run cannot pass without having printed.
  if (queue.isEmpty() || output.isEmpty()) {
    if (!qEnvironmentVariable("CI").isEmpty()) FAIL() << "CI without the CUPS PDF queue of scripts/test.sh";
    GTEST_SKIP() << "no CUPS PDF queue: scripts/test.sh starts CUPS and names its queue in KV_PRINT_QUEUE";
  }
  ui::InitializeQt();
  QueueDialogs dialogs;
  dialogs.queue = queue;
  SetReportDialogService(&dialogs);
  TReport report(nullptr);
  TUserDataset rows(nullptr);
  rows.RangeEndCount = 80;
  report.Dataset = &rows;
  report.Title = "korvant-print-test";
  report.OnGetValue = [&rows](const std::string& name, rtl::Variant& value) { test::OrderValues(rows, name, value); };
  ASSERT_TRUE(report.LoadFromFile(test::Testdata("order80.frf")));
  TPreviewWindow window(report.Prepare());
  window.show();
  // Taken before the click, so that files already in the folder are not mistaken for this job's
  // result.
  const QStringList before = Pdfs(output);
  QPushButton* print = nullptr;
  for (QPushButton* b : window.findChildren<QPushButton*>())
    if (b->text() == ui::ToQt("Печать"_w)) print = b;
  ASSERT_NE(print, nullptr);
  QTest::mouseClick(print, Qt::LeftButton);
  // `dialogs` is a local object and the service keeps only a pointer to it. The click has been
  // handled by the time mouseClick returns, so the pointer can be taken out here.
  SetReportDialogService(nullptr);

  // The job is done when the queue holds no job and a new PDF has appeared.
  QString printed;
  const QDateTime deadline = QDateTime::currentDateTime().addSecs(120);
  while (printed.isEmpty() && QDateTime::currentDateTime() < deadline) {
    QThread::msleep(250);
    // Any output from lpstat means a job is still queued, so the folder is looked at only after
    // the queue is empty; a PDF still being written is not picked up.
    if (!test::Run("lpstat", {"-o", queue}).trimmed().isEmpty()) continue;
    for (const QString& name : Pdfs(output))
      if (!before.contains(name)) printed = QDir(output).filePath(name);
  }
  ASSERT_FALSE(printed.isEmpty()) << "the queue " << queue.toStdString() << " wrote no PDF within 120 s";

  QTemporaryDir dir;
  const QString exported = dir.filePath("export.pdf");
  ASSERT_TRUE(WritePdf(window.Report(), exported));
  const QString printedText = test::PdfText(printed);
  test::ExpectOrderText(printedText, 80);
  // The printed and the exported file must agree word for word and in the same order, not merely
  // contain the same records.
  EXPECT_EQ(Words(printedText), Words(test::PdfText(exported)));
  // This file lies in the queue's output folder, which the temporary directory does not clean up.
  QFile::remove(printed);
}

}  // namespace
}  // namespace report
