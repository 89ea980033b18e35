/*
 * Asks the report questions through Qt's modal dialogs and holds the service that answers them.
 * Callers reach it through ReportDialogs, which gives the installed service or, without one, a
 * default that lives as long as the program.
 */
#include "platform/report/report_dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QTranslator>

#include "platform/report/preview_window.h"

namespace report {

namespace {

// The system's dialogs speak Russian as the rest of the program does, where Qt has the texts.
void LoadQtTranslation() {
  static bool loaded = false;
  // Without an application nothing is marked as done, so a later call tries again. Once there is
  // one, loading is tried a single time, even if it fails.
  if (loaded || !QCoreApplication::instance()) return;
  loaded = true;
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
}

TReportDialogService g_default;
TReportDialogService* g_service = nullptr;

}  // namespace

void TReportDialogService::ShowPreview(const TPreparedReport& report) {
  TPreviewWindow window(report);
  window.exec();
}

bool TReportDialogService::SaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                                        const QString& filter, QString& fileName) {
  LoadQtTranslation();
  const QString chosen = QFileDialog::getSaveFileName(parent, caption, suggested, filter);
  // Qt answers a cancelled dialog with an empty name; `fileName` is then left untouched.
  if (chosen.isEmpty()) return false;
  fileName = chosen;
  return true;
}

bool TReportDialogService::SetUpPrinter(QWidget* parent, QPrinter& printer, int pages) {
  LoadQtTranslation();
  QPrintDialog dialog(&printer, parent);
  // Bounds the page range the user can enter. The range chosen stays in `printer`, where
  // PrintReport reads it.
  dialog.setMinMax(1, pages);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
  return dialog.exec() == QDialog::Accepted;
}

TReportDialogService& ReportDialogs() { return g_service ? *g_service : g_default; }

void SetReportDialogService(TReportDialogService* service) { g_service = service; }

}  // namespace report
