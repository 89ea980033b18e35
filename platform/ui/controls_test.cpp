/*
 * Drives the controls through a real form and checks the Qt side of each: widget text, fonts,
 * palettes, cursors, tool tips and painted pixels. Most tests share a fixture that starts Qt and
 * builds a fresh form, then put controls on it, change properties and read the result back. Input
 * goes through the `test::` helpers to a shown form, so handlers run as they would for a user.
 * Painting tests show the form, call `Update` and only then read the canvas image, because the
 * pixels exist only after a paint.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QRawFont>
#include <QToolButton>

#include "platform/rtl/cp1251_literal.h"
#include "platform/ui/application.h"
#include "platform/ui/bevel.h"
#include "platform/ui/edit.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/panel.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/speed_button.h"
#include "testing/ui_input.h"
#include "platform/ui/tool_bar.h"

namespace ui {
namespace {

using namespace rtl::literals;

class ControlsTest : public ::testing::Test {
 protected:
  // Qt has to be running before the form creates its widget. The 400 by 300 client area is what
  // the tool bar test measures against.
  void SetUp() override {
    InitializeQt();
    form = std::make_unique<TForm>(nullptr);
    form->SetClientSize(400, 300);
  }
  // Makes the form both owner and parent. Controls that belong inside a panel or tool bar are
  // built by hand instead, with the form as owner and the container as parent.
  template <class T>
  T* Put() {
    auto* c = new T(form.get());
    c->SetParent(form.get());
    return c;
  }
  std::unique_ptr<TForm> form;
};

TEST(QtTextTest, CodePage1251CrossesIntoQtAndBack) {
  const std::string caption = W("Клиент №1 — «Ёж»");
  const QString shown = ToQt(caption);
  EXPECT_EQ(shown, QString::fromUtf8("Клиент №1 — «Ёж»"));
  EXPECT_EQ(FromQt(shown), caption);
  // Each character that has no code in the page becomes one question mark, so two characters give
  // two.
  EXPECT_EQ(FromQt(QString::fromUtf8("日本")), "??");   // characters the page lacks
}

// The application font must draw Cyrillic: without it every Russian caption is empty boxes.
TEST(FontTest, ApplicationFontHasCyrillicLetters) {
  InitializeQt();
  EXPECT_TRUE(QFontDatabase::families().contains(kApplicationFontFamily));
  const QFont font = ToQFont(TFont{});
  // `QFontInfo` reports the font Qt really matched, while `QFont` would only repeat the family
  // asked for and hide a substitution.
  EXPECT_EQ(QFontInfo(font).family(), kApplicationFontFamily);
  const QRawFont raw = QRawFont::fromFont(font);
  ASSERT_TRUE(raw.isValid());
  for (const QChar ch : QString::fromUtf8("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя№"))
    EXPECT_TRUE(raw.supportsCharacter(ch)) << int(ch.unicode());
}

TEST_F(ControlsTest, LabelShowsItsCaptionAndSizesToIt) {
  auto* label = Put<TLabel>();
  label->SetCaption(W("Цена : "));
  EXPECT_EQ(static_cast<QLabel*>(label->Widget())->text(), QString::fromUtf8("Цена : "));
  // The second caption begins with the first, so it must come out wider whatever font is in use.
  const int narrow = label->Width();
  label->SetCaption(W("Цена : очень длинная"));
  EXPECT_GT(label->Width(), narrow);
  TFont bold;
  // A negative height is a size in pixels: -19 must reach the widget as pixel size 19.
  bold.Height = -19;
  bold.Style = fsBold;
  bold.Color = clMaroon;
  label->SetFont(bold);
  EXPECT_TRUE(label->Widget()->font().bold());
  EXPECT_EQ(label->Widget()->font().pixelSize(), 19);
  EXPECT_EQ(label->Widget()->palette().color(QPalette::WindowText), ToQColor(clMaroon));
  label->SetFontColor(clYellow);
  EXPECT_EQ(label->Widget()->palette().color(QPalette::WindowText), ToQColor(clYellow));
}

// Controls follow their parent's font until they are given one of their own.
TEST_F(ControlsTest, FontsComeFromTheParentUnlessSet) {
  auto* panel = Put<TPanel>();
  auto* inherits = new TLabel(form.get());
  inherits->SetParent(panel);
  auto* own = new TLabel(form.get());
  own->SetParent(panel);
  TFont big;
  big.Height = -16;
  big.Style = fsBold;
  // Set before the form's font changes, so the later change has a chance to overwrite it and must
  // not.
  own->SetFont(big);
  TFont formFont;
  formFont.Height = -13;
  formFont.Color = clAqua;
  // The new font has to pass two levels, form to panel to label, though nothing is set on the
  // panel itself.
  form->SetFont(formFont);
  EXPECT_EQ(inherits->Font().Height, -13);
  EXPECT_EQ(inherits->Widget()->font().pixelSize(), 13);
  EXPECT_EQ(inherits->Widget()->palette().color(QPalette::WindowText), ToQColor(clAqua));
  EXPECT_EQ(own->Font().Height, -16);
  // Created after the change, so it can only get the colour by taking the panel's font when it is
  // parented.
  auto* late = new TLabel(form.get());
  late->SetParent(panel);
  EXPECT_EQ(late->Font().Color, clAqua);
}

TEST_F(ControlsTest, NamedColoursKeepTheirValues) {
  // Maroon and navy differ only in which end holds 128, so swapped red and blue would show here.
  // The greys and white below read the same in either order.
  EXPECT_EQ(ToQColor(clMaroon), QColor(128, 0, 0));
  EXPECT_EQ(ToQColor(clNavy), QColor(0, 0, 128));
  EXPECT_EQ(ToQColor(clAqua), QColor(0, 255, 255));
  EXPECT_EQ(ToQColor(clFuchsia), QColor(255, 0, 255));
  EXPECT_EQ(ColorToRGB(clBtnFace), 0xC0C0C0);
  EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFF);
  EXPECT_EQ(ColorToRGB(clBtnShadow), 0x808080);
}

// One key event per character: the edit takes Cyrillic, and upper-cases it by code page 1251
// while its key-press handler still sees what was typed.
TEST_F(ControlsTest, EditTakesTypedCyrillicInUpperCase) {
  auto* edit = Put<TEdit>();
  edit->SetCharCase(ecUpperCase);
  std::string seen;
  edit->OnKeyPress = [&](TComponent*, char& key) { seen += key; };
  form->Show();
  edit->SetFocus();
  test::Type(edit->Widget(), QString::fromUtf8("фильтр ё1"));
  EXPECT_EQ(edit->Text(), W("ФИЛЬТР Ё1"));
  // Compared before Backspace is sent, since that key also reaches handlers, as character 8.
  EXPECT_EQ(seen, W("фильтр ё1"));
  test::Key(edit->Widget(), Qt::Key_Backspace, "\b");
  EXPECT_EQ(edit->Text(), W("ФИЛЬТР Ё"));
}

TEST_F(ControlsTest, EditContextMenuIsRussian) {
  auto* edit = Put<TEdit>();
  edit->SetText("abc");
  form->Show();
  QStringList items;
  // Queued before the request because the menu holds up the `emit` below until it closes. The
  // timer fires while the menu is open, collects the items and closes it, so `items` is filled by
  // the time it is compared.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) items << a->text();
    menu->close();
  });
  emit static_cast<QLineEdit*>(edit->Widget())->customContextMenuRequested(QPoint(2, 2));
  EXPECT_EQ(items, (QStringList{QString::fromUtf8("&Отменить"), QString::fromUtf8("&Вырезать"),
                                QString::fromUtf8("&Копировать"), QString::fromUtf8("Вст&авить"),
                                QString::fromUtf8("&Удалить"), QString::fromUtf8("Выделить &все")}));
}

TEST_F(ControlsTest, KeyPressHandlerCanDropAKey) {
  auto* edit = Put<TEdit>();
  edit->OnKeyPress = [](TComponent*, char& key) {
    // Setting the key to 0 swallows it: of "axb" only "ab" arrives.
    if (key == 'x') key = 0;
  };
  form->Show();
  edit->SetFocus();
  test::Type(edit->Widget(), "axb");
  EXPECT_EQ(edit->Text(), "ab");
}

TEST_F(ControlsTest, SpeedButtonClicksAndShowsItsHint) {
  auto* button = Put<TSpeedButton>();
  button->SetFlat(true);
  button->SetHint(W("Поиск"));
  button->SetShowHint(true);
  int clicks = 0;
  button->OnClick = [&](TComponent*) { ++clicks; };
  form->Show();
  test::Click(button, 5, 5);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->Widget()->toolTip(), QString::fromUtf8("Поиск"));
  EXPECT_TRUE(static_cast<QToolButton*>(button->Widget())->autoRaise());
}

TEST_F(ControlsTest, LabelClickAndCursor) {
  auto* label = Put<TLabel>();
  label->SetCaption("www.example.com");
  label->SetCursor(crHandPoint);
  int clicks = 0;
  label->OnClick = [&](TComponent*) { ++clicks; };
  form->Show();
  test::MouseMove(label, 2, 2);
  EXPECT_EQ(label->Widget()->cursor().shape(), Qt::PointingHandCursor);
  test::Click(label, 2, 2);
  test::MousePress(label, 2, 2);
  // x = 500 lies beyond even the 400 wide form. The count stays at 1, from the complete click
  // before it.
  test::MouseRelease(label, 500, 2);   // released elsewhere: no click
  EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsTest, ToolBarPlacesItsControlsLeftToRight) {
  auto* bar = Put<TToolBar>();
  bar->SetEdgeBorders(ebBottom);
  bar->SetButtonHeight(24);
  std::vector<TSpeedButton*> buttons;
  for (int i = 0; i < 3; ++i) {
    auto* b = new TSpeedButton(form.get());
    b->SetParent(bar);
    buttons.push_back(b);
  }
  auto* label = new TLabel(form.get());
  label->SetParent(bar);
  // No bounds were set: the top position and full width come from the bar's own alignment. The
  // buttons follow without gaps, so with a width of 23 they would start at 0, 23 and 46, and the
  // label at 69.
  EXPECT_EQ(bar->Top(), 0);
  EXPECT_EQ(bar->Width(), 400);
  EXPECT_EQ(buttons[0]->Left(), 0);
  EXPECT_EQ(buttons[1]->Left(), buttons[0]->Width());
  EXPECT_EQ(buttons[2]->Height(), 24);
  EXPECT_EQ(label->Left(), 3 * buttons[0]->Width());
  form->Show();
  bar->Update();
  const QImage& image = bar->Canvas().Image();
  // Column 399 is the last of 400, so the edge must run the full width.
  EXPECT_EQ(image.pixel(399, image.height() - 2), ToQColor(clBtnShadow).rgb());   // the bottom edge
}

TEST_F(ControlsTest, PanelDrawsItsBevels) {
  // Lowered and raised swap the same two colours between the corners; without a bevel the corners
  // match the face.
  const struct { TBevelCut outer; TColor topLeft, bottomRight; } cases[] = {
      {bvLowered, clBtnShadow, clBtnHighlight}, {bvRaised, clBtnHighlight, clBtnShadow}, {bvNone, clBtnFace, clBtnFace}};
  for (const auto& c : cases) {
    auto* panel = Put<TPanel>();
    panel->SetBounds(0, 0, 50, 20);
    panel->SetBevelOuter(c.outer);
    form->Show();
    panel->Update();
    const QImage& image = panel->Canvas().Image();
    // In a 50 by 20 panel the far corner is (49, 19), and (25, 10) lies well inside any bevel.
    EXPECT_EQ(image.pixel(0, 0), ToQColor(c.topLeft).rgb()) << c.outer;
    EXPECT_EQ(image.pixel(49, 19), ToQColor(c.bottomRight).rgb()) << c.outer;
    EXPECT_EQ(image.pixel(25, 10), ToQColor(clBtnFace).rgb()) << c.outer;
    // Removed so the next case draws alone at the same bounds; the form stays in use.
    delete panel;
  }
}

TEST_F(ControlsTest, BevelLineAndImagePicture) {
  auto* bevel = Put<TBevel>();
  // Two pixels wide, one column for the shadow and one for the highlight beside it.
  bevel->SetBounds(0, 0, 2, 24);
  bevel->SetShape(bsLeftLine);
  form->Show();
  bevel->Update();
  EXPECT_EQ(bevel->Canvas().Image().pixel(0, 10), ToQColor(clBtnShadow).rgb());
  EXPECT_EQ(bevel->Canvas().Image().pixel(1, 10), ToQColor(clBtnHighlight).rgb());
  auto* image = Put<TImage>();
  // Unequal sides would reveal a swapped width and height, and PNG is lossless, so pixels can be
  // compared exactly.
  QImage logo(193, 161, QImage::Format_RGB32);
  logo.fill(Qt::blue);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The path passes through code page 1251 and back, so it must contain only characters of that
  // page.
  const std::string file = FromQt(dir.filePath("logo.png"));
  ASSERT_TRUE(logo.save(ToQt(file)));
  ASSERT_TRUE(image->LoadFromFile(file));
  EXPECT_EQ(image->Picture().size(), QSize(193, 161));
  EXPECT_EQ(image->Picture().pixel(100, 80), logo.pixel(100, 80));
  EXPECT_FALSE(image->LoadFromFile("/nonexistent/logo.png"));   // the old picture stays
  EXPECT_EQ(image->Picture().size(), QSize(193, 161));
}

}  // namespace
}  // namespace ui
