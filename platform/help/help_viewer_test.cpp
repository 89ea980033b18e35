/*
 * Tests the help viewer through its real window: topics are opened by number, links and buttons
 * are clicked with simulated mouse events, and the results are read from the browser's title and
 * text. Most of the tests use a folder of test topics that includes deliberately unreadable ones.
 * The index parser is tested by itself on short texts. The last two tests cover the way from the
 * application object to the installed viewer, and the topics that go with the program.
 */
#include "platform/help/help_viewer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include "platform/help/help_index.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_leak_suppressions.h"
#include "platform/ui/qt_text.h"
#include "testing/ui_input.h"
#include "testing/ui_services.h"

namespace help {
namespace {

using namespace rtl::literals;

const std::string kFolder = std::string(KV_TESTDATA) + "/help_topics";

QString Q(std::string_view cp1251) { return ui::ToQt(cp1251); }

class HelpViewerTest : public ::testing::Test {
 protected:
  // The viewer is a member and so is constructed before this runs. That works because it makes no
  // widget until its window is first asked for, by which time Qt is initialized.
  void SetUp() override {
    ui::InitializeQt();
    viewer.SetHelpFile(kFolder);
  }
  QPushButton* Button(std::string_view caption) {
    for (QPushButton* b : viewer.Window()->findChildren<QPushButton*>())
      if (b->text() == Q(caption)) return b;
    // Records a failure but does not stop the test, so the result may be null; Click checks for
    // that.
    ADD_FAILURE() << "no button " << Q(caption).toStdString();
    return nullptr;
  }
  void Click(std::string_view caption) {
    if (QPushButton* b = Button(caption)) QTest::mouseClick(b, Qt::LeftButton);
    QApplication::processEvents();
  }
  QString Title() { return viewer.Browser()->documentTitle(); }
  QString Text() { return viewer.Browser()->toPlainText(); }
  // Clicks the link whose text is `text`, where it stands in the browser.
  void ClickLink(const QString& text) {
    QTextBrowser* browser = viewer.Browser();
    const QTextCursor found = browser->document()->find(text);
    // An ASSERT in a helper leaves the helper only. The calling test goes on and fails at its next
    // check.
    ASSERT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor middle(browser->document());
    // Aims at the middle of the link's text, since a point at either end could miss the link.
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    const QPoint at = browser->cursorRect(middle).center();
    // cursorRect gives viewport coordinates, so the click goes to the viewport and not to the
    // browser widget.
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
  }

  THelpViewer viewer;
};

TEST_F(HelpViewerTest, AContextShowsItsTopicInTheHelpWindow) {
  EXPECT_TRUE(viewer.Context(10));
  QApplication::processEvents();
  EXPECT_TRUE(viewer.Window()->isVisible());
  EXPECT_EQ(viewer.Window()->windowTitle(), Q("Справка"_w));
  EXPECT_EQ(Title(), Q("Первый раздел"_w));
  EXPECT_TRUE(Text().contains(Q("Это известное предложение первого раздела."_w)));
  for (std::string_view caption : {"Назад"_w, "Вперёд"_w, "Закрыть"_w}) EXPECT_NE(Button(caption), nullptr);
  // One page has been seen, so there is nothing to go back to.
  EXPECT_FALSE(Button("Назад"_w)->isEnabled());
  // The page is drawn: ink in the browser's picture.
  const QImage picture = viewer.Browser()->viewport()->grab().toImage();
  int ink = 0;
  // Counts the pixels darker than mid-grey. A blank light page has hardly any, while a few lines
  // of text give well over 200.
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) ink += qGray(picture.pixel(x, y)) < 128;
  EXPECT_GT(ink, 200);
}

TEST_F(HelpViewerTest, ALinkIsFollowedAndBackAndForwardWalkThePagesSeen) {
  ASSERT_TRUE(viewer.Context(10));
  ClickLink(Q("второй раздел"_w));
  EXPECT_EQ(Title(), Q("Второй раздел"_w));
  ASSERT_TRUE(Button("Назад"_w)->isEnabled());
  Click("Назад"_w);
  EXPECT_EQ(Title(), Q("Первый раздел"_w));
  ASSERT_TRUE(Button("Вперёд"_w)->isEnabled());
  Click("Вперёд"_w);
  EXPECT_EQ(Title(), Q("Второй раздел"_w));
}

TEST_F(HelpViewerTest, WhatCannotBeShownIsSaidInTheWindow) {
  const std::string missingFolder = kFolder + "/no-such.hlp";
  // One row for each way to fail: unknown context, no folder, a folder without an index, a missing
  // page, a page that is not UTF-8, and no help file set. The expected texts are plain UTF-8
  // literals, without the _w used elsewhere, hence fromUtf8 below.
  const struct { std::string folder; int context; const char* says; } cases[] = {
      {kFolder, 99, "Раздел справки 99 не найден"},
      {missingFolder, 10, "нет папки"},
      {std::string(KV_TESTDATA), 10, "нет оглавления index.txt"},
      {kFolder, 12, "Страница справки \"missing.html\" не читается."},
      {kFolder, 13, "Страница справки \"latin1.html\" не читается."},
      {"", 10, "Файл справки не задан."},
  };
  for (const auto& c : cases) {
    viewer.SetHelpFile(c.folder);
    EXPECT_FALSE(viewer.Context(c.context)) << c.says;
    EXPECT_TRUE(viewer.Window()->isVisible());
    EXPECT_TRUE(Text().contains(Q("Справка недоступна"_w))) << Text().toStdString();
    EXPECT_TRUE(Text().contains(QString::fromUtf8(c.says))) << Text().toStdString();
    // A good topic shows again after a message.
    viewer.SetHelpFile(kFolder);
    // After the second, third and last cases topic 10 is still the browser's source, so this goes
    // through the reload in Context; without it the message would stay.
    EXPECT_TRUE(viewer.Context(10));
    EXPECT_EQ(Title(), Q("Первый раздел"_w));
  }
}

TEST_F(HelpViewerTest, EscAndTheCloseButtonCloseTheWindow) {
  ASSERT_TRUE(viewer.Context(10));
  ui::test::PressEscape(viewer.Window());
  EXPECT_FALSE(viewer.Window()->isVisible());
  // Closing only hides the window, and the next context shows the same one again.
  ASSERT_TRUE(viewer.Context(11));
  EXPECT_TRUE(viewer.Window()->isVisible());
  Click("Закрыть"_w);
  EXPECT_FALSE(viewer.Window()->isVisible());
}

TEST(HelpIndexTest, ReadsContextsAndRefusesBadLines) {
  // Covers a comment, an empty line, a CRLF ending, a tab as separator, blanks around the line and
  // a file name with a blank inside.
  const THelpIndex good = ParseHelpIndex("# comment\n\n10 main.html\r\n  35\tsearch page.html  \n");
  EXPECT_EQ(good.badLine, 0);
  ASSERT_EQ(good.topics.size(), 2u);
  EXPECT_EQ(good.topics.at(10), "main.html");
  EXPECT_EQ(good.topics.at(35), "search page.html");
  // The expected numbers count from 1. A context given twice is reported at its second line, and
  // bad bytes are refused even inside a comment.
  const struct { const char* text; int line; } bad[] = {
      {"10 a.html\nten b.html\n", 2}, {"10\n", 1}, {"10 a.html\n10 b.html\n", 2}, {"# \xff\n", 1}};
  for (const auto& b : bad) EXPECT_EQ(ParseHelpIndex(b.text).badLine, b.line) << b.text;
}

TEST(InstalledHelpViewerTest, TheApplicationsHelpContextsReachTheViewer) {
  ui::InitializeQt();
  // Set before the viewer is installed, so the test also covers InstallHelpViewer taking over the
  // file name.
  ui::Application().SetHelpFile(kFolder);
  THelpViewer& viewer = InstallHelpViewer();
  EXPECT_TRUE(ui::Application().HelpContext(11));
  EXPECT_EQ(viewer.Browser()->documentTitle(), Q("Второй раздел"_w));
  EXPECT_TRUE(viewer.Window()->isVisible());
  viewer.Window()->close();
  // The help service and the application object are shared by the whole process, so both are put
  // back for the tests that follow.
  ui::SetHelpService(nullptr);
  ui::Application().SetHelpFile("");
}

// The program's own topics, from the folder CMake puts beside the binary.
TEST(ShippedHelpTest, EveryContextOfTheProgramHasItsTopicAndEveryLinkLeadsToOne) {
  ui::InitializeQt();
  EXPECT_TRUE(QFileInfo(ui::ToQt(ProgramHelpFile())).isDir());
  THelpViewer viewer;
  viewer.SetHelpFile(ProgramHelpFile());
  // These titles must match the topic pages word for word; a renamed topic has to be changed here
  // too.
  const struct { int context; std::string_view title; } topics[] = {
      {10, "Главное окно"_w}, {35, "Поиск деталей"_w}, {37, "Заявка и её печать"_w}, {250, "Сведения о клиенте"_w}};
  for (const auto& t : topics) {
    ASSERT_TRUE(viewer.Context(t.context)) << t.context << ": " << viewer.Browser()->toPlainText().toStdString();
    EXPECT_EQ(viewer.Browser()->documentTitle(), ui::ToQt(t.title)) << t.context;
    // Keeps out stub pages that have a title but next to no text.
    EXPECT_GT(viewer.Browser()->toPlainText().size(), 300) << t.context;
    int links = 0;
    for (QTextBlock block = viewer.Browser()->document()->begin(); block.isValid(); block = block.next())
      for (auto f = block.begin(); !f.atEnd(); ++f) {
        const QString href = f.fragment().charFormat().anchorHref();
        // Text outside links has an empty href, and "#" links stay on the same page, so neither
        // names a file to look for.
        if (href.isEmpty() || href.startsWith('#')) continue;
        ++links;
        // Resolved the same way as in the viewer's Follow, so the file checked is the one a click
        // would open.
        const QUrl target = viewer.Browser()->source().resolved(QUrl(href));
        EXPECT_TRUE(QFileInfo(target.toLocalFile()).isFile()) << t.context << " links to " << href.toStdString();
      }
    EXPECT_GT(links, 0) << t.context;
  }
  viewer.Window()->close();
}

}  // namespace
}  // namespace help
