/*
 * Checks the customer file on two levels. The CustomerFile tests call the reading and writing
 * functions directly, without any window. The FirstStartTest tests run the client through
 * RunProgram: the callback works the windows with clicks and keys, calls Settle where the outcome
 * must have taken hold, and copies what it sees into locals for comparison after the run. Whether
 * "zarnik.ini" is written beforehand decides the start: without it the details window opens first,
 * with it the main window.
 */
#include "client/Unit5.h"

#include <gtest/gtest.h>

#include <QTextBrowser>
#include <QWindow>

#include "client/Unit1.h"
#include "client/Unit7.h"
#include "testing/client_program.h"
#include "platform/os/last_error.h"
#include "platform/help/help_viewer.h"
#include "platform/os/replace_file.h"
#include "platform/rtl/cp1251_literal.h"

using namespace rtl::literals;
using namespace client_test;

namespace {

const std::string kSevenEnds(7, '\x01');

TEST(CustomerFile, ReaderTakesTheFieldsBeforeEachSeparator) {
  // Each entry starts with a value of its own, so a field the reader leaves alone can be told from
  // one it empties: "a6" means untouched, "" means an empty field was read.
  const TClientFields before = {"a0", "a1", "a2", "a3", "a4", "a5", "a6"};
  // The literals below are split after \x01 where a hex digit follows, as "\x01A" would be read as
  // the single byte 0x1A.
  const struct {
    const char* what;
    std::string bytes;
    TClientFields after;
  } cases[] = {
      {"seven fields", "S\x01N\x01P\x01" "A\x01T\x01" "F\x01" "E\x01", {"S", "N", "P", "A", "T", "F", "E"}},
      {"a last field without its end", "S\x01N\x01P\x01" "A\x01T\x01" "F\x01" "E", {"S", "N", "P", "A", "T", "F", "a6"}},
      {"ten separators", "1\x01" "2\x01" "3\x01" "4\x01" "5\x01" "6\x01" "7\x01" "8\x01" "9\x01" "10\x01",
       {"1", "2", "3", "4", "5", "6", "7"}},
      {"an empty file", "", before},
      {"empty fields", kSevenEnds, {"", "", "", "", "", "", ""}},
      {"line breaks and 0x1A are text", "a\r\nb\x01\x1A\x01", {"a\r\nb", "\x1A", "a2", "a3", "a4", "a5", "a6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TClientFields fields = before;
    ReadClientFields(c.bytes, fields);
    EXPECT_EQ(fields, c.after);
  }
}

TEST(CustomerFile, WrittenFieldsAreTrimmedAndControlBytesInsideBecomeBlanks) {
  // The fourth field hides a 0x01 before the 5. Written raw it would end the address early, make
  // "5" the telephone and push "x@y" to an eighth place, where the reader drops it.
  const TClientFields fields = {std::string("  Петров "_w), std::string("\tИван\r\n"_w), "", std::string("ул. Ленина\x01" "5"_w), "a\x1A" "b", " ", "x@y"};
  EXPECT_EQ(ClientFileBytes(fields), std::string("Петров\x01Иван\x01\x01ул. Ленина 5\x01" "a b\x01\x01x@y\x01"_w));
  TClientFields read;
  ReadClientFields(ClientFileBytes(fields), read);
  EXPECT_EQ(read[3], std::string("ул. Ленина 5"_w)) << "a separator inside a field shifted the others";
  EXPECT_EQ(read[6], "x@y");
}

TEST(CustomerFile, ReadingAHugeFileStopsAtTheSeventhSeparator) {
  WorkingFolder folder;
  // The fields must come out as if the twenty million bytes after the seventh end were not there.
  folder.Write("zarnik.ini", "1\x01" "2\x01" "3\x01" "4\x01" "5\x01" "6\x01" "7\x01" + std::string(20'000'000, 'x'));
  TClientFields fields;
  ASSERT_TRUE(ReadClientFile("zarnik.ini", fields));
  EXPECT_EQ(fields, (TClientFields{"1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_FALSE(ReadClientFile("missing.ini", fields));
}

class FirstStartTest : public ::testing::Test {
 protected:
  // ClientFields is shared by the tests, so details left by one run would otherwise still be in
  // use in the next.
  void SetUp() override {
    folder.CopyCatalogue();
    ClientFields = {};
  }
  // Also reached when a test breaks off with the fault still set, so no later test inherits
  // failing saves.
  void TearDown() override { os::SetReplaceFault(nullptr); }
  WorkingFolder folder;
  Services services;
};

TEST_F(FirstStartTest, DetailsTypedAndEnterSavedShowTheMainWindowAgain) {
  bool notice_seen = false, notice_gone = false, form5_in_place = false, main_back = false, maximised = false;
  // Before the main window shows, the notice is on the screen.
  QTimer look;
  // By the time the callback of RunProgram runs the notice should be gone, so a timer watches for
  // it. isExposed asks whether the window is really on the screen, not just marked visible.
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (!Form7 || !Form1 || Form1->Visible()) return look.stop();
    const QWindow* window = Form7->Widget()->windowHandle();
    notice_seen = notice_seen || (window && window->isExposed());
  });
  look.start(0);
  const int status = RunProgram([&] {
    form5_in_place = Form5->Visible() && !Form1->Visible();
    notice_gone = !Form7->Visible() && !Form7->Widget()->isVisible();
    ui::test::Click(Form5->Edit1, 5, 5);
    Type(Form5->Edit1, QString::fromUtf8("  Петров "));
    PressEnter(Form5->Edit1);
    Settle();
    main_back = Form1->Visible() && !Form5->Visible();
    maximised = Form1->Widget()->isMaximized();
    Form1->Close();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(notice_seen);
  EXPECT_TRUE(form5_in_place);
  EXPECT_TRUE(notice_gone);
  EXPECT_TRUE(main_back);
  EXPECT_TRUE(maximised);
  EXPECT_TRUE(services.dialogs.exceptions.empty());
  EXPECT_EQ(folder.Read("zarnik.ini"), "\xCF\xE5\xF2\xF0\xEE\xE2" + kSevenEnds);
  // Six letters of one byte each in code page 1251 plus seven ends make 13, so the blanks typed
  // around the name are gone.
  EXPECT_EQ(folder.Read("zarnik.ini").size(), 13u);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"base.dbf", "zarnik.ini"})) << "a temporary file was left";
}

TEST_F(FirstStartTest, OkWithEveryEditEmptyWritesSevenSeparators) {
  RunProgram([&] {
    ui::test::Click(Form5->BitBtn1, 5, 5);
    Settle();
    Form1->Close();
  });
  EXPECT_EQ(folder.Read("zarnik.ini"), kSevenEnds);
}

TEST_F(FirstStartTest, EscOrTheWindowsCloseEndTheProgramAndSaveNothing) {
  // The ways are Esc, closing the window and BitBtn2. None calls Form1->Close(), so closing the
  // details window must itself end the program; and as nothing is saved, the next round is a first
  // start again.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    RunProgram([&] {
      ui::test::Click(Form5->Edit2, 5, 5);
      Type(Form5->Edit2, QString::fromUtf8("Иван"));
      if (way == 0) PressEscape(Form5->Edit2);
      else if (way == 1) Form5->Widget()->close();
      else ui::test::Click(Form5->BitBtn2, 5, 5);
    });
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"base.dbf"}));
  }
}

TEST_F(FirstStartTest, DetailsFromTheToolBarAreTheOnesInUseAndAFailedSaveKeepsEverything) {
  const std::string old("Сидоров\x01Пётр\x01\x01г. Иркутск\x01\x01\x01s@example.ru\x01"_w);
  folder.Write("zarnik.ini", old);
  std::vector<QString> shown;
  bool still_open = false;
  TClientFields kept;
  RunProgram([&] {
    ui::test::Click(Form1->SpeedButton4, 5, 5);
    Settle();
    for (ui::TEdit* e : Form5->Edits()) shown.push_back(Text(e->Widget()));
    ui::test::Click(Form5->Edit1, 5, 5);
    Type(Form5->Edit1, QString::fromUtf8("ов"));
    // Only the write step fails, with the disk full error; 0 lets the other steps pass. The fault
    // is lifted before Esc, so just the save by Enter meets it.
    os::SetReplaceFault([](os::ReplaceStep step) { return step == os::ReplaceStep::kWrite ? os::kErrorDiskFull : 0; });
    PressEnter(Form5->Edit1);
    Settle();
    still_open = Form5->Visible();
    // Copied after the failed save, to show that the typed details did not replace those in use.
    kept = ClientFields;
    os::SetReplaceFault(nullptr);
    PressEscape(Form5->Edit1);
    Settle();
    Form1->Close();
  });
  EXPECT_EQ(shown, (std::vector<QString>{QString::fromUtf8("Сидоров"), QString::fromUtf8("Пётр"), "",
                                          QString::fromUtf8("г. Иркутск"), "", "", "s@example.ru"}));
  EXPECT_TRUE(still_open);
  EXPECT_EQ(kept[0], std::string("Сидоров"_w));
  EXPECT_EQ(folder.Read("zarnik.ini"), old);
  ASSERT_EQ(services.dialogs.exceptions.size(), 1u);
  EXPECT_NE(services.dialogs.exceptions[0].text.find("zarnik.ini"), std::string::npos);
  EXPECT_NE(services.dialogs.exceptions[0].text.find("нет места на диске"_w), std::string::npos);
  EXPECT_EQ(services.dialogs.exceptions[0].caption, "KORVANT");
}

TEST_F(FirstStartTest, HelpShowsTheMainAndTheCustomerTopicsFromBesideTheProgram) {
  // The content does not matter here: the file only has to exist, so that the start goes to the
  // main window.
  folder.Write("zarnik.ini", kSevenEnds);
  QStringList titles;
  bool shown = false;
  RunProgram([&] {
    EXPECT_EQ(ui::Application().HelpFile(), help::ProgramHelpFile());
    help::THelpViewer& viewer = help::InstallHelpViewer();
    ui::test::Click(Form1->SpeedButton5, 5, 5);
    Settle();
    shown = viewer.Window()->isVisible();
    titles << viewer.Browser()->documentTitle();
    ui::test::Click(Form1->SpeedButton4, 5, 5);
    Settle();
    ui::test::Click(Form5->SpeedButton5, 5, 5);
    Settle();
    titles << viewer.Browser()->documentTitle();
    viewer.Window()->hide();
    PressEscape(Form5->Edit1);
    Form1->Close();
  });
  EXPECT_TRUE(shown);
  EXPECT_EQ(titles, (QStringList{QString::fromUtf8("Главное окно"), QString::fromUtf8("Сведения о клиенте")}));
}

}  // namespace
