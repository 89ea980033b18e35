/*
 * Tests TReport from loading a template to the prepared pages and the preview. A test loads a
 * template from the test data or from a file it writes, attaches a TUserDataset whose
 * RangeEndCount gives the number of records, and supplies or records values through OnGetValue.
 * Prepare then yields pages of placed texts, whose content, order and position in millimetres are
 * checked. A last test runs the order form's own template against the names it is expected to ask
 * for.
 */
#include "platform/report/report.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>

#include "platform/report/report_dialogs.h"
#include "testing/report_output.h"

namespace report {
namespace {

using test::Testdata;

// Files written in a temporary folder.
class ReportTest : public ::testing::Test {
 protected:
  // The stream is a temporary, so the file is flushed and closed by the end of that statement and
  // can be loaded once the path is returned. Binary mode keeps the line ends as written.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir.path().toStdString() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The names asked of the event, in order.
  std::vector<std::string> asked;
  // The handler leaves the value untouched and stores into this fixture, so the report must not
  // prepare after the fixture is gone.
  void Record(TReport& report) {
    report.OnGetValue = [this](const std::string& name, rtl::Variant&) { asked.push_back(name); };
  }
  // GoogleTest builds a new fixture for each test, so each one starts with an empty folder, which
  // is removed with it.
  QTemporaryDir dir;
};

TEST_F(ReportTest, AMissingFileAnswersFalseAndKeepsTheTemplate) {
  TReport report(nullptr);
  ASSERT_TRUE(report.LoadFromFile(Testdata("order80.frf")));
  // A missing file is an answer, not an error; the four objects checked below come from the
  // earlier load.
  EXPECT_FALSE(report.LoadFromFile(dir.path().toStdString() + "/zayavka.frf"));
  EXPECT_TRUE(report.Template().Band(TBandKind::Detail).present);
  EXPECT_EQ(report.Template().Band(TBandKind::Detail).objects.size(), 4u);
}

TEST_F(ReportTest, ABadFileRaisesWithFileAndLineAndKeepsTheTemplate) {
  TReport report(nullptr);
  ASSERT_TRUE(report.LoadFromFile(Testdata("order80.frf")));
  const std::string bad = Write("bad.frf", "band detail height=5\n\ntext x=0 y=0 w=10 h=5: [c1\n");
  try {
    report.LoadFromFile(bad);
    ADD_FAILURE() << "no error";
  } catch (const EReportError& e) {
    EXPECT_EQ(e.FileName(), bad);
    EXPECT_EQ(e.Line(), 3);
  }
  // The failed load must not leave a half-read template behind: the bad file has one detail
  // object, the earlier one four.
  EXPECT_EQ(report.Template().Band(TBandKind::Detail).objects.size(), 4u);
  // A folder of the name is no template file either.
  QDir(dir.path()).mkdir("folder.frf");
  // Something exists under this name, so the result is an exception and not the false given for a
  // missing file.
  EXPECT_THROW(report.LoadFromFile(dir.path().toStdString() + "/folder.frf"), EReportError);
}

TEST_F(ReportTest, FindsTheFileWhateverTheCaseOfItsName) {
  // Written in capitals and asked for in lower case, which on a file system that distinguishes
  // case succeeds only if the loader looks for the name itself.
  Write("ZAYAVKA.FRF", "band summary height=5\ntext x=0 y=0 w=10 h=5: [итог]\n");
  TReport report(nullptr);
  EXPECT_TRUE(report.LoadFromFile(dir.path().toStdString() + "/zayavka.frf"));
  EXPECT_TRUE(report.Template().Band(TBandKind::Summary).present);
}

// Without a template Prepare still gives a page and a default title, so a caller need not handle
// an empty page list.
TEST_F(ReportTest, NothingLoadedPreparesOneEmptyPage) {
  TReport report(nullptr);
  const TPreparedReport prepared = report.Prepare();
  ASSERT_EQ(prepared.pages.size(), 1u);
  EXPECT_TRUE(prepared.pages[0].texts.empty());
  EXPECT_EQ(prepared.title, W("Отчёт"));
}

TEST_F(ReportTest, TheEventIsAskedTheTemplatesNamesInOrderOncePerRecord) {
  TReport report(nullptr);
  TUserDataset rows(nullptr);
  rows.RangeEndCount = 3;
  report.Dataset = &rows;
  ASSERT_TRUE(report.LoadFromFile(Testdata("order80.frf")));
  std::vector<int32_t> recNos;
  report.OnGetValue = [&](const std::string& name, rtl::Variant&) {
    asked.push_back(name);
    // Noted at the first name of the detail band only, which gives one entry per record.
    if (name == "c1") recNos.push_back(rows.RecNo());
  };
  report.Prepare();
  // Two header names, four detail names for each of the three records, then the summary: 2 + 3 * 4
  // + 1 = 15 calls.
  const std::vector<std::string> expected = {W("фамилия"), W("имя"), "c1", "c2", "c3", "c4", "c1", "c2", "c3", "c4",
                                             "c1", "c2", "c3", "c4", W("итог")};
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(recNos, (std::vector<int32_t>{0, 1, 2}));
  // The data set is back on its first record after the run.
  EXPECT_EQ(rows.RecNo(), 0);
}

// The angle brackets around the placeholders make an empty value visible as "<>".
TEST_F(ReportTest, NamesMatchExactlyAndUntouchedValuesPrintEmpty) {
  TReport report(nullptr);
  ASSERT_TRUE(report.LoadFromFile(Write("t.frf",
      "band summary height=30\n"
      "text x=0 y=0 w=90 h=5: <[итог]>\n"
      "text x=0 y=5 w=90 h=5: <[Итог]>\n"
      "text x=0 y=10 w=90 h=5: <[число]>\n"
      "text x=0 y=15 w=90 h=5: <[неизвестное]>\n"
      "text x=0 y=20 w=90 h=5: [[итог]\n")));
  report.OnGetValue = [](const std::string& name, rtl::Variant& value) {
    // The handler knows only the lower-case spelling, so the capitalised name gets no value; this
    // fails if the report folds the case of names.
    if (name == W("итог")) value = W("3 703,50 руб.");
    if (name == W("число")) value = int32_t{42};
  };
  const TPreparedReport prepared = report.Prepare();
  ASSERT_EQ(prepared.pages.size(), 1u);
  std::vector<std::string> texts;
  for (const TPlacedText& t : prepared.pages[0].texts) texts.push_back(t.text);
  // The number is printed as text, and the escaped bracket yields literal text without a question
  // to the handler.
  EXPECT_EQ(texts, (std::vector<std::string>{W("<3 703,50 руб.>"), "<>", "<42>", "<>", W("[итог]")}));
}

TEST_F(ReportTest, DetailsFlowOntoNewPagesWithHeaderAndFooterRepeated) {
  TReport report(nullptr);
  TUserDataset rows(nullptr);
  rows.RangeEndCount = 80;
  report.Dataset = &rows;
  report.OnGetValue = [&rows](const std::string& name, rtl::Variant& value) { test::OrderValues(rows, name, value); };
  ASSERT_TRUE(report.LoadFromFile(Testdata("order80.frf")));
  const TPreparedReport prepared = report.Prepare();
  EXPECT_EQ(prepared.pageWidth, 210);
  EXPECT_EQ(prepared.pageHeight, 297);
  // 273 mm between the margins: 14 title + 16 header + 8 footer leave 47 rows of 5 mm on page 1,
  // the other 33 stand on page 2 and the summary follows them there.
  ASSERT_EQ(prepared.pages.size(), 2u);
  // These three run on across the pages, while the counters inside the loop start anew on each
  // page.
  int row = 0, titles = 0, summaries = 0;
  for (std::size_t p = 0; p < prepared.pages.size(); ++p) {
    int headers = 0, footers = 0, rowsHere = 0;
    double lastRowBottom = 0, footerTop = 0;
    for (const TPlacedText& t : prepared.pages[p].texts) {
      if (t.text == W("ЗАЯВКА НА ДЕТАЛИ")) {
        ++titles;
        EXPECT_EQ(p, 0u);
      }
      if (t.text == W("Заказчик: Иванов Пётр")) ++headers;
      // The footer's text stands 1 mm below the top of its band, so this recovers the top of the
      // band.
      if (t.text == W("Korvant для Linux")) ++footers, footerTop = t.top - 1;
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      if (t.text.rfind(W("Колодки"), 0) == 0) {
        // The expected name comes from the running row number, so a row lost, doubled or out of
        // order at the page break shows up here.
        EXPECT_EQ(t.text, test::RowName(row)) << "page " << p;
        EXPECT_EQ(t.left, 15);
        lastRowBottom = t.top + t.height;
        ++row, ++rowsHere;
      }
      if (t.text == W("Общая сумма: 98 760,00 руб.")) {
        ++summaries;
        // The texts are in printing order, so the summary must come after the last of the 80 rows.
        EXPECT_EQ(row, 80);
        EXPECT_EQ(p, prepared.pages.size() - 1);
      }
    }
    EXPECT_EQ(headers, 1) << "page " << p;
    EXPECT_EQ(footers, 1) << "page " << p;
    EXPECT_EQ(rowsHere, p == 0 ? 47 : 33);
    // Paper height less the 12 mm margin and the 8 mm footer is 277, also on the last page, where
    // the rows end higher up.
    EXPECT_NEAR(footerTop, 297 - 12 - 8, 1e-9);
    // On page 1 the rows end exactly at the footer, 12 + 14 + 16 + 47 * 5 = 277, so the comparison
    // needs the small tolerance.
    EXPECT_LE(lastRowBottom, footerTop + 1e-9) << "page " << p;
  }
  EXPECT_EQ(row, 80);
  EXPECT_EQ(titles, 1);
  EXPECT_EQ(summaries, 1);
}

// The 47 rows leave no room above the footer, so the summary moves to a new page, which gets its
// own header and footer.
TEST_F(ReportTest, ASummaryThatDoesNotFitOpensAPage) {
  TReport report(nullptr);
  TUserDataset rows(nullptr);
  rows.RangeEndCount = 47;   // fills page 1 exactly
  report.Dataset = &rows;
  report.OnGetValue = [&rows](const std::string& name, rtl::Variant& value) { test::OrderValues(rows, name, value); };
  ASSERT_TRUE(report.LoadFromFile(Testdata("order80.frf")));
  const TPreparedReport prepared = report.Prepare();
  ASSERT_EQ(prepared.pages.size(), 2u);
  // Page 2: header, summary, footer.
  ASSERT_EQ(prepared.pages[1].texts.size(), 5u + 1 + 1);
  // The header contributes five texts, so index 5 is the first one after it.
  EXPECT_EQ(prepared.pages[1].texts[5].text, W("Общая сумма: 98 760,00 руб."));
  // Top margin 12, header 16 and the text's own offset of 2 inside the summary band.
  EXPECT_NEAR(prepared.pages[1].texts[5].top, 12 + 16 + 2, 1e-9);
}

// The names c1 to c4 are not asked for at all, while the header and the summary still are.
TEST_F(ReportTest, NoDataSetPrintsNoDetailBand) {
  TReport report(nullptr);
  Record(report);
  ASSERT_TRUE(report.LoadFromFile(Testdata("order80.frf")));
  report.Prepare();
  EXPECT_EQ(asked, (std::vector<std::string>{W("фамилия"), W("имя"), W("итог")}));
}

// Keeps copies, so the pages can be examined after ShowReport has returned.
struct RecordingPreview : TReportDialogService {
  std::vector<TPreparedReport> shown;
  void ShowPreview(const TPreparedReport& report) override { shown.push_back(report); }
};

TEST_F(ReportTest, ShowReportHandsThePreparedPagesToThePreview) {
  RecordingPreview preview;
  // ShowReport takes no preview argument; it finds this object through the registered pointer. The
  // object is a local, so the pointer is cleared again before the results are checked.
  SetReportDialogService(&preview);
  TReport report(nullptr);
  report.Title = W("Заявка");
  TUserDataset rows(nullptr);
  rows.RangeEndCount = 80;
  report.Dataset = &rows;
  ASSERT_TRUE(report.LoadFromFile(Testdata("order80.frf")));
  // No value handler is set: the page count follows from the band heights and the 80 records, not
  // from the values.
  report.ShowReport();
  SetReportDialogService(nullptr);
  ASSERT_EQ(preview.shown.size(), 1u);
  EXPECT_EQ(preview.shown[0].pages.size(), 2u);
  EXPECT_EQ(preview.shown[0].title, W("Заявка"));
}

}  // namespace
}  // namespace report

namespace report {
namespace {

// Pins the names the order form's template asks for and their order. Renaming a placeholder there,
// or adding one, changes this list, and the code that answers the names has to follow.
TEST(ShippedTemplateTest, TheOrderFormAsksTheOrderWindowsVariables) {
  TReport report(nullptr);
  TUserDataset rows(nullptr);
  rows.RangeEndCount = 2;
  report.Dataset = &rows;
  std::vector<std::string> asked;
  report.OnGetValue = [&](const std::string& name, rtl::Variant& value) {
    asked.push_back(name);
    // Each value carries its name and record number, so the second record's first column prints as
    // "c1=1".
    value = name + "=" + std::to_string(rows.RecNo());
  };
  ASSERT_TRUE(report.LoadFromFile(KV_ORDER_TEMPLATE));
  const TPreparedReport prepared = report.Prepare();
  // Seven header names, four detail names for each of the two records, and the summary: 7 + 2 * 4
  // + 1 = 16 calls.
  const std::vector<std::string> expected = {W("фамилия"), W("имя"), W("отчество"), W("адрес"), W("телефон"), W("факс"),
                                             "email", "c1", "c2", "c3", "c4", "c1", "c2", "c3", "c4", W("итог")};
  EXPECT_EQ(asked, expected);
  ASSERT_EQ(prepared.pages.size(), 1u);
  bool row2 = false;
  // Shows that the second record's values reach the page and not merely that its names were asked
  // for.
  for (const TPlacedText& t : prepared.pages[0].texts) row2 |= t.text == "c1=1";
  EXPECT_TRUE(row2);
}

}  // namespace
}  // namespace report
