/*
 * Loads a report template and lays its bands out on pages. Prepare drives a Layout: it starts a
 * page, flows one detail band for each record and then the summary, closes the last page and takes
 * the result. Layout keeps a vertical position that grows with each placed band, and it changes
 * page when the next band would run into the footer. Variables are resolved as their band is
 * placed, so the finished pages hold plain text and no longer depend on the data set.
 */
#include "platform/report/report.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/os/file_names.h"
#include "platform/report/report_dialogs.h"
#include "platform/rtl/cp1251_literal.h"

namespace report {

namespace {

// Millimetres of tolerance for rounding in summed heights. Three bands of 0.1 add up to
// 0.30000000000000004, which would miss a limit of 0.3 without it.
constexpr double kSlack = 1e-6;

// Lays bands out on pages from the top margin down to the page footer.
class Layout {
 public:
  // Keeps references to the template and the callback, so both must outlive the layout.
  Layout(const TReportTemplate& t, const TGetValueEvent& getValue) : t_(t), get_value_(getValue) {
    out_.pageWidth = t.pageWidth;
    out_.pageHeight = t.pageHeight;
    const TBand& footer = t.Band(TBandKind::PageFooter);
    // With a 297 mm page, a 10 mm margin and a 12 mm footer, bands may reach down to 275; without
    // a footer, to 287.
    bottom_ = t.pageHeight - t.marginBottom - (footer.present ? footer.height : 0);
  }

  void StartPage() {
    out_.pages.emplace_back();
    y_ = t_.marginTop;
    // The title stands above the page header, and on the first page only: the new page is already
    // counted here.
    if (out_.pages.size() == 1) Place(TBandKind::Title);
    Place(TBandKind::PageHeader);
  }

  void EndPage() {
    const TBand& footer = t_.Band(TBandKind::PageFooter);
    // The footer is set at a fixed height from the bottom, however little of the page is filled.
    y_ = t_.pageHeight - t_.marginBottom - footer.height;
    Place(TBandKind::PageFooter);
  }

  // Places `kind` on this page, or on a new one when it does not fit here.
  void Flow(TBandKind kind) {
    const TBand& band = t_.Band(kind);
    if (!band.present) return;
    // The fit is tested once. After the page change the band is placed whatever its height, so a
    // tall band cannot open pages without end.
    if (y_ + band.height > bottom_ + kSlack) {
      EndPage();
      StartPage();
    }
    Place(kind);
  }

  TPreparedReport Take() { return std::move(out_); }

 private:
  void Place(TBandKind kind) {
    const TBand& band = t_.Band(kind);
    if (!band.present) return;
    for (const TTextObject& object : band.objects) {
      TPlacedText placed;
      placed.left = t_.marginLeft + object.left;
      placed.top = y_ + object.top;
      placed.width = object.width;
      placed.height = object.height;
      placed.fontSize = object.fontSize;
      placed.bold = object.bold;
      placed.align = object.align;
      placed.frame = object.frame;
      for (const TTextPart& part : object.parts) placed.text += part.variable ? Value(part.text) : part.text;
      out_.pages.back().texts.push_back(std::move(placed));
    }
    y_ += band.height;
  }

  std::string Value(const std::string& name) const {
    // A fresh value for each variable, so nothing carries over from the one before.
    rtl::Variant value;
    if (get_value_) get_value_(name, value);
    return rtl::VarToStr(value);
  }

  const TReportTemplate& t_;
  const TGetValueEvent& get_value_;
  TPreparedReport out_;
  double y_ = 0;
  double bottom_ = 0;   // where the page footer begins
};

}  // namespace

bool TReport::LoadFromFile(const std::string& fileName) {
  const std::string path = os::ResolveExistingName(os::FullFileName(fileName));
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // Tested before `error`, since a missing file may set that as well and would then raise instead
  // of answering false.
  if (status.type() == std::filesystem::file_type::not_found) return false;
  std::ifstream in(path, std::ios::binary);
  if (error || status.type() != std::filesystem::file_type::regular || !in)
    throw EReportError(fileName, 0, W("файл не читается"));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EReportError(fileName, 0, W("файл не читается"));
  template_ = ParseTemplate(text, fileName);
  return true;
}

TPreparedReport TReport::Prepare() {
  Layout layout(template_, OnGetValue);
  layout.StartPage();
  const int32_t records = Dataset ? Dataset->RangeEndCount : 0;
  // Puts the record number back to 0 on leaving, also when OnGetValue throws.
  struct RecNoReset {
    TUserDataset* dataset;
    ~RecNoReset() { if (dataset) dataset->rec_no_ = 0; }
  } reset{Dataset};
  for (int32_t r = 0; r < records; ++r) {
    // Set before Flow, which may change the page: the footer of the page being closed then already
    // sees this record, the first one of the next page.
    Dataset->rec_no_ = r;
    layout.Flow(TBandKind::Detail);
  }
  layout.Flow(TBandKind::Summary);
  // Flow closes a page only when a band overflows it, so the last page still needs its footer.
  layout.EndPage();
  TPreparedReport prepared = layout.Take();
  prepared.title = Title.empty() ? W("Отчёт") : Title;
  return prepared;
}

void TReport::ShowReport() { ReportDialogs().ShowPreview(Prepare()); }

}  // namespace report
