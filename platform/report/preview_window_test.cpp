/*
 * Drives the preview window as a user does, with mouse clicks and key presses, and checks what it
 * shows, saves and prints. The fixture prepares an 80-record report, opens a window on it and
 * swaps in dialog services that answer from fields the test sets beforehand. A click therefore
 * runs the window's real action, which asks the installed service and goes on with the scripted
 * answer. Results are read back from grabbed pixels, from recorded message boxes, or from the PDF
 * files through command-line tools. The last test needs no window: it writes one-page reports
 * straight to PDF to check paper sizes.
 */
#include "platform/report/preview_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/report/report_dialogs.h"
#include "platform/report/report_painter.h"
#include "testing/report_output.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_leak_suppressions.h"
#include "testing/ui_services.h"
#include "testing/ui_input.h"

namespace report {
namespace {

using test::Testdata;
using namespace rtl::literals;

// Answers the file and print dialogs as a user would and records what they were asked.
struct AnsweringDialogs : TReportDialogService {
  QString saveAs;   // empty: the file dialog is cancelled
  std::vector<QString> captions, suggested;
  std::function<bool(QPrinter&, int)> printer;   // unset: the print dialog is cancelled
  int printDialogs = 0;
  // The question is recorded before it is answered, so a cancelled dialog counts in `captions`
  // too. On cancel `fileName` is left as it was.
  bool SaveFileName(QWidget*, const QString& caption, const QString& name, const QString&, QString& fileName) override {
    captions.push_back(caption);
    suggested.push_back(name);
    if (saveAs.isEmpty()) return false;
    fileName = saveAs;
    return true;
  }
  // An empty std::function tests as false, so the && answers "cancelled" without calling it;
  // calling an empty one would throw std::bad_function_call.
  bool SetUpPrinter(QWidget*, QPrinter& p, int pages) override {
    ++printDialogs;
    return printer && printer(p, pages);
  }
};

// Pixels of `area` that differ clearly from white.
int Ink(const QImage& image, QRect area) {
  // Clipping to the image keeps pixelColor within its valid range. An area wholly outside becomes
  // an empty rectangle, whose bottom is above its top, so the loops do not run and the answer is
  // 0.
  area &= image.rect();
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The three channels must sum to less than 765 - 150 = 615. A grey of 204 (612) counts as
      // ink, a grey of 205 (615) does not, so faint antialiasing at the edges of letters is
      // ignored.
      if (c.red() + c.green() + c.blue() < 3 * 255 - 150) ++ink;
    }
  return ink;
}

// The tests rely on the template and 80 records filling exactly two pages: page labels, disabled
// buttons, form feed counts and the print range all assume it. Changing the record count or the
// template means checking those numbers again.
class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::InitializeQt();
    // Both services are plain pointers to members of this fixture, so TearDown has to take them
    // out before the fixture is destroyed.
    SetReportDialogService(&dialogs);
    ui::SetDialogService(&boxes);
    rows.RangeEndCount = 80;
    report.Dataset = &rows;
    report.Title = W("Заявка");
    // Prepare calls this once for each variable it places, and it reads the current record from
    // `rows`. It has to be set before Prepare below, which stores finished text in the pages.
    report.OnGetValue = [this](const std::string& name, rtl::Variant& value) { test::OrderValues(rows, name, value); };
    ASSERT_TRUE(report.LoadFromFile(Testdata("order80.frf")));
    window = std::make_unique<TPreviewWindow>(report.Prepare());
    window->show();
    // Lets the pending show, layout and paint events run, so that sizes and pixels are final when
    // a test reads them.
    QApplication::processEvents();
  }
  void TearDown() override {
    // The window goes first, while the services it may ask are still installed.
    window.reset();
    SetReportDialogService(nullptr);
    ui::SetDialogService(nullptr);
  }
  QPushButton* Button(std::string_view caption) {
    for (QPushButton* b : window->findChildren<QPushButton*>())
      if (b->text() == ui::ToQt(caption)) return b;
    // A missing button is recorded as a failure and answered with nullptr, because the ASSERT
    // macros return without a value and cannot be used in a function that returns one.
    ADD_FAILURE() << "no button " << ui::ToQt(caption).toStdString();
    return nullptr;
  }
  // The mouse event goes to the button itself, so a disabled button ignores it just as it would
  // for a user. Events are processed afterwards so that the next check sees the updated window.
  void Click(std::string_view caption) {
    if (QPushButton* b = Button(caption)) QTest::mouseClick(b, Qt::LeftButton);
    QApplication::processEvents();
  }
  QString PageLabel() {
    for (QLabel* l : window->findChildren<QLabel*>())
      if (l->text().startsWith(ui::ToQt("Страница "_w))) return l->text();
    return QString();
  }
  // Converts a text's box from millimetres to pixels of the page widget at the current zoom. At 96
  // dpi and zoom 1 a millimetre is 96 / 25.4 = 3.78 pixels, so a left edge at 10 mm falls at 37.8;
  // toAlignedRect then rounds outwards to 37, and the whole box stays covered.
  QRect PixelsOf(const TPlacedText& t) const {
    const double perMm = window->Zoom() * window->PageWidget()->logicalDpiX() / 25.4;
    return QRectF(t.left * perMm, t.top * perMm, t.width * perMm, t.height * perMm).toAlignedRect();
  }

  AnsweringDialogs dialogs;
  ui::test::RecordingDialogs boxes;
  TReport report{nullptr};
  TUserDataset rows{nullptr};
  std::unique_ptr<TPreviewWindow> window;
  QTemporaryDir dir;
};

TEST_F(PreviewTest, ButtonsCarryRussianCaptions) {
  EXPECT_EQ(window->windowTitle(), ui::ToQt("Предварительный просмотр"_w));
  for (std::string_view caption : {"Увеличить"_w, "Уменьшить"_w, "Страница целиком"_w, "Предыдущая"_w, "Следующая"_w,
                                   "Печать"_w, "Сохранить в PDF"_w, "Закрыть"_w}) {
    QPushButton* b = Button(caption);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isVisible());
  }
  EXPECT_EQ(PageLabel(), ui::ToQt("Страница 1 из 2"_w));
}

TEST_F(PreviewTest, ZoomChangesTheScaleOfThePageShown) {
  QWidget* page = window->PageWidget();
  const double perMm = page->logicalDpiX() / 25.4;
  // A4 is 210 by 297 mm, about 794 by 1123 pixels at 96 dpi. The tolerance of 1 allows for
  // rounding to whole pixels.
  EXPECT_NEAR(page->width(), 210 * perMm, 1);
  EXPECT_NEAR(page->height(), 297 * perMm, 1);
  Click("Увеличить"_w);
  EXPECT_DOUBLE_EQ(window->Zoom(), 1.25);
  EXPECT_NEAR(page->width(), 1.25 * 210 * perMm, 1);
  Click("Уменьшить"_w);
  // Two steps down from 1.25 pass through 1 and end at 0.75, so a step is 0.25 here.
  Click("Уменьшить"_w);
  EXPECT_DOUBLE_EQ(window->Zoom(), 0.75);
  EXPECT_NEAR(page->height(), 0.75 * 297 * perMm, 1);
  Click("Страница целиком"_w);
  const QSize room = window->findChild<QScrollArea*>()->viewport()->size();
  EXPECT_LE(page->width(), room.width());
  EXPECT_LE(page->height(), room.height());
  EXPECT_GT(page->height(), room.height() - 30);   // the height decides on a portrait page
  // Twenty clicks are more than enough to reach the lowest zoom from the fitted one; the surplus
  // clicks land on a disabled button and change nothing.
  for (int i = 0; i < 20; ++i) Click("Уменьшить"_w);
  EXPECT_DOUBLE_EQ(window->Zoom(), 0.25);
  EXPECT_FALSE(Button("Уменьшить"_w)->isEnabled());
}

TEST_F(PreviewTest, PageButtonsMoveBetweenPages) {
  // The picture of page one is kept so that coming back can be compared pixel by pixel, which also
  // shows that painting a page is repeatable.
  const QImage first = window->PageWidget()->grab().toImage();
  EXPECT_FALSE(Button("Предыдущая"_w)->isEnabled());
  Click("Следующая"_w);
  EXPECT_EQ(window->PageIndex(), 1);
  EXPECT_EQ(PageLabel(), ui::ToQt("Страница 2 из 2"_w));
  EXPECT_FALSE(Button("Следующая"_w)->isEnabled());
  EXPECT_NE(window->PageWidget()->grab().toImage(), first);
  Click("Предыдущая"_w);
  EXPECT_EQ(window->PageIndex(), 0);
  EXPECT_EQ(window->PageWidget()->grab().toImage(), first);
  ui::test::Key(window.get(), Qt::Key_PageDown);
  EXPECT_EQ(window->PageIndex(), 1);
}

TEST_F(PreviewTest, EscAndTheCloseButtonCloseIt) {
  ui::test::PressEscape(window.get());
  QApplication::processEvents();
  EXPECT_FALSE(window->isVisible());
  // Closing only hides the window, so the same object can be shown again for the second way of
  // closing it.
  window->show();
  QApplication::processEvents();
  Click("Закрыть"_w);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(PreviewTest, TheGrabbedPageHoldsTheCyrillicText) {
  const QImage image = window->PageWidget()->grab().toImage();
  const TPreparedPage& page = window->Report().pages[0];
  int checked = 0;
  for (const TPlacedText& t : page.texts) {
    if (t.text != W("ЗАЯВКА НА ДЕТАЛИ") && t.text != W("Заказчик: Иванов Пётр") && t.text != test::RowName(0)) continue;
    // The box is shrunk by 2 pixels on each side so that a frame line does not count as ink; what
    // remains must come from the letters.
    EXPECT_GT(Ink(image, PixelsOf(t).adjusted(2, 2, -2, -2)), 40) << ui::ToQt(t.text).toStdString();
    ++checked;
  }
  // Guards against the loop passing without finding its texts: the title, the customer line and
  // the first row must each occur once on page one.
  EXPECT_EQ(checked, 3);
  // Nothing is drawn in the margins.
  const double perMm = window->PageWidget()->logicalDpiX() / 25.4;
  EXPECT_EQ(Ink(image, QRect(0, 0, int(14 * perMm), image.height())), 0);
  // The right strip starts at 196 mm because 196 + 14 = 210, the width of the paper.
  EXPECT_EQ(Ink(image, QRect(int(196 * perMm), 0, int(14 * perMm), image.height())), 0);
}

TEST_F(PreviewTest, ThePdfActionWritesEveryRecordOnceAndInOrderWithEmbeddedFonts) {
  // The name is given without an extension; the file is expected under the same name with ".pdf"
  // added.
  dialogs.saveAs = dir.filePath(ui::ToQt("заявка"_w));
  Click("Сохранить в PDF"_w);
  ASSERT_EQ(dialogs.captions.size(), 1u);
  EXPECT_EQ(dialogs.captions[0], ui::ToQt("Сохранить в PDF"_w));
  EXPECT_EQ(dialogs.suggested[0], ui::ToQt("Заявка.pdf"_w));
  const QString pdf = dialogs.saveAs + ".pdf";
  ASSERT_TRUE(QFileInfo::exists(pdf));
  EXPECT_TRUE(boxes.boxes.empty());
  const QString text = test::PdfText(pdf);
  test::ExpectOrderText(text, 80);
  EXPECT_EQ(text.count(ui::ToQt("Заказчик: Иванов Пётр"_w)), 2);   // the header of both pages
  EXPECT_EQ(text.count(ui::ToQt("ЗАЯВКА НА ДЕТАЛИ"_w)), 1);
  // The extracted text holds one form feed for each page, so two stand for two pages.
  EXPECT_EQ(text.count('\f'), 2);
  // The first two lines of the pdffonts output are the column heading and a rule, so the fonts
  // start at the third.
  const QStringList fonts = test::Run("pdffonts", {pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
  ASSERT_FALSE(fonts.isEmpty());
  for (const QString& line : fonts) {
    EXPECT_TRUE(line.contains("DejaVu")) << line.toStdString();
    // name, type words, encoding, then "emb sub uni" as yes/no.
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    ASSERT_GE(words.size(), 6);
    // Counted from the end, because the font type may be several words. The last five words are
    // emb, sub, uni and the two numbers of the object ID, which puts "emb" at size - 5.
    EXPECT_EQ(words[words.size() - 5], "yes") << line.toStdString();
  }
}

TEST_F(PreviewTest, APdfThatCannotBeWrittenIsReportedAndACancelWritesNothing) {
  Click("Сохранить в PDF"_w);
  EXPECT_EQ(dialogs.captions.size(), 1u);
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
  EXPECT_TRUE(boxes.boxes.empty());
  // The folder does not exist, so opening the output fails and the window has to show a message
  // box instead of leaving silently.
  dialogs.saveAs = dir.filePath("no-such-folder/x.pdf");
  Click("Сохранить в PDF"_w);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_NE(boxes.boxes[0].text.find(W("Не удалось записать файл")), std::string::npos);
  EXPECT_FALSE(QFileInfo::exists(dialogs.saveAs));
}

TEST_F(PreviewTest, PrintAsksThePrintDialogAndPrintsWhatItChose) {
  Click("Печать"_w);   // cancelled
  EXPECT_EQ(dialogs.printDialogs, 1);
  const QString out = dir.filePath("printed.pdf");
  int pagesOffered = 0;
  dialogs.printer = [&](QPrinter& printer, int pages) {
    pagesOffered = pages;
    // Switching the printer to PDF output lets the whole print path run without a real printer,
    // and the result can be read back as text.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    return true;
  };
  Click("Печать"_w);
  EXPECT_EQ(dialogs.printDialogs, 2);
  EXPECT_EQ(pagesOffered, 2);
  ASSERT_TRUE(QFileInfo::exists(out));
  test::ExpectOrderText(test::PdfText(out), 80);
  // A range chosen in the dialog prints those pages only.
  dialogs.printer = [&](QPrinter& printer, int) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    // PrintReport takes its range from the printer, counted from 1, so 2 to 2 prints the second
    // page alone. The job overwrites `out`, so the text read below belongs to this run.
    printer.setFromTo(2, 2);
    return true;
  };
  Click("Печать"_w);
  const QString second = test::PdfText(out);
  EXPECT_EQ(second.count('\f'), 1);
  EXPECT_FALSE(second.contains(ui::ToQt(test::RowName(0))));
  EXPECT_TRUE(second.contains(ui::ToQt(test::RowName(79))));
  EXPECT_TRUE(boxes.boxes.empty());
  // A printer that cannot start is reported.
  dialogs.printer = [&](QPrinter& printer, int) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("no-such-folder/printed.pdf"));
    return true;
  };
  Click("Печать"_w);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_NE(boxes.boxes[0].text.find(W("Не удалось напечатать отчёт")), std::string::npos);
  EXPECT_EQ(boxes.boxes[0].caption, W("Печать"));
}

TEST_F(PreviewTest, ShowReportShowsThePreviewUntilTheUserClosesIt) {
  SetReportDialogService(nullptr);   // the program's own: the preview window, modal
  int pages = 0;
  // ShowReport blocks in the window's own event loop, so the closing click has to be queued
  // beforehand; the timer fires once that loop runs. `pages` stays 0 if no preview is found, which
  // fails the final check.
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* preview = dynamic_cast<TPreviewWindow*>(top);
      // The fixture's window is a TPreviewWindow as well and is visible, so it has to be passed
      // over.
      if (!preview || preview == window.get() || !preview->isVisible()) continue;
      pages = static_cast<int>(preview->Report().pages.size());
      for (QPushButton* b : preview->findChildren<QPushButton*>())
        if (b->text() == ui::ToQt("Закрыть"_w)) QTest::mouseClick(b, Qt::LeftButton);
    }
  });
  // Should the preview not be found, the test ends with a failure instead of waiting for ever.
  QTimer::singleShot(10000, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  report.ShowReport();
  EXPECT_EQ(pages, 2);
}

// The paper of the template reaches the PDF, in either orientation.
TEST(PdfPaperTest, ThePdfPageHasTheTemplatesPaper) {
  ui::InitializeQt();
  QTemporaryDir dir;
  // pdfinfo gives sizes in points of 1/72 inch: 210 mm * 72 / 25.4 = 595.3, 297 mm gives 841.9 and
  // 148 mm gives 419.5, shown as 595, 842 and 420.
  const struct { int width, height; const char* size; } papers[] = {
      {210, 297, "595 x 842 pts"}, {297, 210, "842 x 595 pts"}, {148, 210, "420 x 595 pts"}};
  for (const auto& paper : papers) {
    TPreparedReport prepared;
    prepared.pageWidth = paper.width;
    prepared.pageHeight = paper.height;
    prepared.pages.resize(1);
    prepared.pages[0].texts.push_back({10, 10, 50, 8, W("Лист"), 12, false, TTextAlign::Left, true});
    const QString pdf = dir.filePath(QString("paper-%1x%2.pdf").arg(paper.width).arg(paper.height));
    ASSERT_TRUE(WritePdf(prepared, pdf));
    const QString info = test::Run("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(paper.size)) << paper.width << "x" << paper.height << ": " << info.toStdString();
    EXPECT_TRUE(test::PdfText(pdf).contains(ui::ToQt("Лист"_w)));
  }
}

}  // namespace
}  // namespace report
