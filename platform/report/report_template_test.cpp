/*
 * Feeds small templates as string literals to ParseTemplate and checks the resulting structure,
 * the defaults, the faults and the limits of the layout checks. The fault cases are a table in
 * which each row is parsed on its own and must raise EReportError with the right line and reason.
 * The source literals are UTF-8 while parsed texts and messages are code page 1251, so expected
 * strings are converted before they are compared.
 */
#include "platform/report/report_template.h"

#include <gtest/gtest.h>

#include "platform/os/code_pages.h"
#include "platform/rtl/cp1251_literal.h"

namespace report {
namespace {

// One template exercises comments, a blank line, a CR LF ending, fractions, flags and both bracket
// forms together.
TEST(ReportTemplateTest, ReadsPageBandsAndTextObjects) {
  const TReportTemplate t = ParseTemplate(
      "# a comment\n"
      "  # an indented comment\n"
      "page width=148 height=210 left=5 top=6 right=7 bottom=8.5\n"
      "\n"
      "band pageheader height=12.5\r\n"
      "text x=1 y=2 w=30.25 h=6 size=12 bold align=center frame: Заказчик: [фамилия] [имя]!\n"
      "band detail height=6\n"
      "text x=0 y=0 w=50 h=6:[c1]\n"
      "text x=50 y=0 w=50 h=6 align=right:  [[скобка] и ]\n",
      "t.frf");
  EXPECT_EQ(t.pageWidth, 148);
  EXPECT_EQ(t.pageHeight, 210);
  EXPECT_EQ(t.marginLeft, 5);
  EXPECT_EQ(t.marginTop, 6);
  EXPECT_EQ(t.marginRight, 7);
  // The fractions used here, 8.5, 12.5 and 30.25, are exact in binary, so plain equality holds.
  EXPECT_EQ(t.marginBottom, 8.5);
  EXPECT_FALSE(t.Band(TBandKind::Title).present);
  EXPECT_FALSE(t.Band(TBandKind::Summary).present);

  const TBand& header = t.Band(TBandKind::PageHeader);
  ASSERT_TRUE(header.present);
  EXPECT_EQ(header.height, 12.5);
  EXPECT_EQ(header.line, 5);
  ASSERT_EQ(header.objects.size(), 1u);
  const TTextObject& o = header.objects[0];
  EXPECT_EQ(o.left, 1);
  EXPECT_EQ(o.top, 2);
  EXPECT_EQ(o.width, 30.25);
  EXPECT_EQ(o.height, 6);
  EXPECT_EQ(o.fontSize, 12);
  EXPECT_TRUE(o.bold);
  EXPECT_TRUE(o.frame);
  EXPECT_EQ(o.align, TTextAlign::Center);
  EXPECT_EQ(o.line, 6);
  ASSERT_EQ(o.parts.size(), 5u);
  // The colon after the first word of the content is not a separator, since the attributes ended
  // at the colon before it. The blank between the two placeholders is a literal part of its own.
  const struct { bool variable; std::string text; } parts[] = {
      {false, W("Заказчик: ")}, {true, W("фамилия")}, {false, " "}, {true, W("имя")}, {false, "!"}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(o.parts[i].variable, parts[i].variable) << i;
    EXPECT_EQ(o.parts[i].text, parts[i].text) << i;
  }
  EXPECT_EQ(o.parts[1].text, "\xF4\xE0\xEC\xE8\xEB\xE8\xFF");   // code page 1251 bytes

  const TBand& detail = t.Band(TBandKind::Detail);
  ASSERT_EQ(detail.objects.size(), 2u);
  const TTextObject& plain = detail.objects[0];
  // This object names only its place and size, so the values below are the defaults of
  // TTextObject.
  EXPECT_EQ(plain.fontSize, 10);
  EXPECT_FALSE(plain.bold);
  EXPECT_FALSE(plain.frame);
  EXPECT_EQ(plain.align, TTextAlign::Left);
  ASSERT_EQ(plain.parts.size(), 1u);
  EXPECT_TRUE(plain.parts[0].variable);
  EXPECT_EQ(plain.parts[0].text, "c1");
  // One blank after the colon is the separator; "[[" is a literal bracket, a lone "]" is text.
  const TTextObject& literal = detail.objects[1];
  // The escaped bracket is collected with the text around it, so there is one part and not
  // several.
  ASSERT_EQ(literal.parts.size(), 1u);
  EXPECT_FALSE(literal.parts[0].variable);
  EXPECT_EQ(literal.parts[0].text, W(" [скобка] и ]"));
}

TEST(ReportTemplateTest, DefaultsWithoutPageLineAndByteOrderMark) {
  // The literal is split after the byte order mark because a hex escape takes in as many hex
  // digits as follow, and the "ba" of "band" would be read as part of it.
  const TReportTemplate t = ParseTemplate("\xEF\xBB\xBF" "band summary height=5\ntext x=0 y=0 w=10 h=5: итог\n", "t.frf");
  EXPECT_EQ(t.pageWidth, 210);
  EXPECT_EQ(t.pageHeight, 297);
  EXPECT_EQ(t.marginLeft, 10);
  ASSERT_TRUE(t.Band(TBandKind::Summary).present);
  EXPECT_EQ(t.Band(TBandKind::Summary).objects[0].parts[0].text, W("итог"));
}

TEST(ReportTemplateTest, EveryFaultNamesTheFileAndTheLine) {
  // Each text has its fault on the given line; reason is a fragment of the message in UTF-8. The
  // layout rows rest on the default page: y=1 with h=5 reaches 6 in a band of 5, and x=185 with
  // w=10 reaches 195 of 190. In the last row 30 + 30 + 21 exceeds the 80 mm between the margins,
  // and the error must name the band's line.
  const struct { const char* text; int line; const char* reason; } cases[] = {
      {"band detail height=5\nband footer height=5\n", 2, "неизвестная полоса \"footer\""},
      {"band detail height=5\ntext x=0 y=0 w=10 h=5: [c1\n", 2, "нет \"]\""},
      {"band detail height=5\ntext x=0 y=0 w=10 h=5: [c1 [c2]\n", 2, "нет \"]\""},
      {"band detail height=5\ntext x=0 y=0 w=10 h=5: []\n", 2, "без имени"},
      {"# ok\nband detail height=5\ntext x=0 y=0 w=10 h=5: \xD0\n", 3, "UTF-8"},
      {"band detail height=5\n\ntext x=0 y=0 w=10 h=5: \xC0\xAF\n", 3, "UTF-8"},   // overlong "/"
      {"band detail height=5\ntext x=0 y=0 w=10 h=5: \xED\xA0\x80\n", 2, "UTF-8"},   // a surrogate
      {"band detail height=5\ntext x=0 y=0 w=10 h=5: \xE4\xB8\xAD\n", 2, "1251"},   // a Chinese letter
      {"band detail height=5\nline x=0\n", 2, "неизвестная команда \"line\""},
      {"text x=0 y=0 w=10 h=5: a\n", 1, "вне полосы"},
      {"band detail height=5\ntext x=0 y=0 w=10 h=5 colour=red: a\n", 2, "неизвестный признак \"colour\""},
      {"band detail height=5\ntext x=0 y=0 w=1,5 h=5: a\n", 2, "не число"},
      {"band detail height=5\ntext x=0 y=0 w=-1 h=5: a\n", 2, "не число"},
      {"band detail height=5\ntext x=0 y=0 w=10: a\n", 2, "x, y, w и h"},
      {"band detail height=5\ntext x=0 y=0 w=10 h=5 a\n", 2, "\":\""},
      {"band detail height=5\ntext x=0 y=1 w=10 h=5: a\n", 2, "за свою полосу"},
      {"band detail height=5\ntext x=185 y=0 w=10 h=5: a\n", 2, "за свою полосу"},
      {"band detail height=5\ntext x=0 y=0 w=10 h=5 size=0: a\n", 2, "размер шрифта"},
      {"band detail height=5\ntext x=0 y=0 w=10 h=5 align=middle: a\n", 2, "выравнивание"},
      {"band detail height=5\ntext x=0 y=0 x=1 w=10 h=5: a\n", 2, "дважды"},
      {"band detail height=5\nband detail height=6\n", 2, "повторена"},
      {"band detail\n", 1, "высоты"},
      {"band detail height=5\npage width=100\n", 2, "до полос"},
      {"page width=100\npage height=100\n", 2, "повторена"},
      {"page width=100 left=50 right=50\n", 1, "поля"},
      {"page height=100 top=10 bottom=10\nband pageheader height=30\nband pagefooter height=30\n"
       "band detail height=21\n", 4, "не помещается"},
  };
  for (const auto& c : cases) {
    try {
      ParseTemplate(c.text, W("шаблон.frf"));
      // Reached only when nothing was thrown; it records a failure and lets the remaining rows
      // run.
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const EReportError& e) {
      EXPECT_EQ(e.FileName(), W("шаблон.frf")) << c.text;
      EXPECT_EQ(e.Line(), c.line) << c.text;
      EXPECT_NE(e.Message().find(W("Шаблон отчёта \"шаблон.frf\", строка ") + std::to_string(c.line) + ": "),
                std::string::npos) << c.text;
      // The fragment is converted because the message is in code page 1251.
      EXPECT_NE(e.Message().find(os::Utf8ToCp1251(c.reason)), std::string::npos) << c.text << " -> " << e.what();
    }
  }
}

// The limits themselves are allowed: 30 + 30 + 20 equals the 80 mm between the margins for each of
// the three bands, and the text is as wide as the default 190 mm and as high as its band.
TEST(ReportTemplateTest, BandsThatJustFitAreTaken) {
  const TReportTemplate t = ParseTemplate(
      "page height=100 top=10 bottom=10\nband pageheader height=30\nband pagefooter height=30\n"
      "band detail height=20\nband title height=20\nband summary height=20\n"
      "text x=0 y=0 w=190 h=20: a\n",
      "t.frf");
  // The text belongs to the summary because that band was opened last.
  EXPECT_EQ(t.Band(TBandKind::Summary).objects.size(), 1u);
}

}  // namespace
}  // namespace report
