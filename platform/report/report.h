// The report component and its user data set.
//
// `TReport` holds one template (loaded by `LoadFromFile`) and prepares it into pages: the
// title, then for every record of its data set one detail band, then the summary, each page
// framed by the page header and footer; a detail band that does not fit opens a new page. Each
// "[name]" of the template is asked of `OnGetValue` when its band is placed, in the order the
// band holds them; a value left untouched prints as empty. `ShowReport` prepares the report and
// shows it in the preview through the report dialog service.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/report/prepared_report.h"
#include "platform/report/report_template.h"
#include "platform/rtl/variant.h"
#include "platform/ui/component.h"

namespace report {

// A data set whose records are only counted: the program supplies the values by name.
class TUserDataset : public ui::TComponent {
 public:
  explicit TUserDataset(ui::TComponent* owner) : ui::TComponent(owner) {}
  int32_t RangeEndCount = 0;   // the number of records
  // The record being printed, from 0; 0 outside preparation.
  int32_t RecNo() const { return rec_no_; }

 private:
  friend class TReport;
  int32_t rec_no_ = 0;
};

// (name, value): `name` is code page 1251 and compared exactly; `value` arrives Empty.
using TGetValueEvent = std::function<void(const std::string& name, rtl::Variant& value)>;

class TReport : public ui::TComponent {
 public:
  explicit TReport(ui::TComponent* owner) : ui::TComponent(owner) {}

  // Loads the template file `fileName` (code page 1251 name). A file that does not exist
  // answers false and keeps the template held before; a file that cannot be read or is not a
  // good template raises EReportError with the file and the line, keeping the old one too.
  bool LoadFromFile(const std::string& fileName);
  const TReportTemplate& Template() const { return template_; }

  std::string Title;   // code page 1251: names the print job and the PDF file; "Отчёт" when empty
  TUserDataset* Dataset = nullptr;   // not owned; no data set prints no detail band
  TGetValueEvent OnGetValue;

  // The pages of the report with the values of this moment.
  TPreparedReport Prepare();
  // Prepares the report and shows it in the preview.
  void ShowReport();

 private:
  TReportTemplate template_;
};

}  // namespace report
