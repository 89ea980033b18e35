// The questions the report pack asks the user, behind one replaceable service.
//
// The default service shows the preview window modally, the system's file dialog and the
// system's print dialog (which lists the CUPS printers). A test installs its own to answer
// them, and the program's other modules may record the previews asked for.
#pragma once

#include <QString>
#include <string>

#include "platform/report/prepared_report.h"

class QPrinter;
class QWidget;

namespace report {

class TReportDialogService {
 public:
  virtual ~TReportDialogService() = default;
  // Shows `report` in the preview window until the user closes it.
  virtual void ShowPreview(const TPreparedReport& report);
  // Asks where to save a file; true and the system's name of the file chosen, false on cancel.
  // `suggested` is the name offered; `filter` the file kinds, as Qt's file dialogs write them.
  virtual bool SaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                            const QString& filter, QString& fileName);
  // Lets the user choose the printer and its settings for `pages` pages; true to print.
  virtual bool SetUpPrinter(QWidget* parent, QPrinter& printer, int pages);
};

TReportDialogService& ReportDialogs();
// Installs `service` (not owned); nullptr restores the default one.
void SetReportDialogService(TReportDialogService* service);

}  // namespace report
