// A picture of a window as the client builds them: a tool bar, a splitter with two panes,
// Cyrillic labels and a string grid, grabbed to a PNG and checked for real Cyrillic text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QRawFont>
#include <QTemporaryDir>

#include "client/AdvSplitter.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/label.h"
#include "platform/ui/panel.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/speed_button.h"
#include "platform/ui/string_grid.h"
#include "platform/ui/tool_bar.h"

using namespace ui;

namespace {

// x and y are used only when the parent does not place its children itself; under a parent that
// does, they are ignored.
TLabel* MakeLabel(TComponent* owner, TWinControl* parent, int x, int y, const std::string& caption, TFont font) {
  auto* label = new TLabel(owner);
  label->SetParent(parent);
  label->SetFont(font);
  label->SetCaption(caption);
  if (!parent->PlacesChildren()) {
    label->SetLeft(x);
    label->SetTop(y);
  }
  return label;
}

// Pixels of `area` that differ clearly from the colour of its top-left corner.
int Ink(const QImage& image, QRect area) {
  area &= image.rect();
  // The corner pixel stands for the background, so the area must not begin on a letter or a line.
  const QColor ground = image.pixelColor(area.topLeft());
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The three channel differences are added, so the limit of 150 is out of 765: grey 180 on
      // grey 240 gives 3 * 60 = 180 and counts, grey 200 gives 120 and does not. Faint smoothing
      // around the letters thus stays out.
      if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 150)
        ++ink;
    }
  return ink;
}

// The text drawn in `font`, and the same number of characters no font has (empty boxes).
QImage Render(const QString& text, const QFont& font, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignTop, text);
  return image;
}

TEST(MainWindowPictureTest, CyrillicCaptionsAreDrawnWithRealLetters) {
  InitializeQt();
  auto form = std::make_unique<TForm>(nullptr);
  form->SetCaption(W("Клиент"));
  form->SetClientSize(760, 420);

  auto* bar = new TToolBar(form.get());
  bar->SetParent(form.get());
  bar->SetEdgeBorders(ebBottom);
  bar->SetButtonHeight(24);
  for (const char* hint : {"Поиск", "Составление заявки", "Помощь"}) {
    auto* b = new TSpeedButton(form.get());
    b->SetParent(bar);
    b->SetFlat(true);
    b->SetWidth(90);
    b->SetCaption(FromQt(QString::fromUtf8(hint)));
  }
  TFont indicator;
  indicator.Height = -19;
  indicator.Style = fsBold;
  indicator.Color = clMaroon;
  auto* order = MakeLabel(form.get(), bar, 0, 0, W("  Заполнение заявки"), indicator);

  auto* bottom = new TPanel(form.get());
  bottom->SetParent(form.get());
  bottom->SetHeight(21);
  bottom->SetAlign(alBottom);
  bottom->SetBevelOuter(bvLowered);
  TFont bold;
  bold.Style = fsBold;
  bold.Height = -12;
  auto* price = MakeLabel(form.get(), bottom, 4, 4, W("Цена : 1 234,50р."), bold);

  auto* splitter = new TAdvSplitter(form.get());
  splitter->SetParent(form.get());
  splitter->SetAlign(alClient);
  splitter->ProportionalResize = true;
  splitter->Pane1Setting().SetFrameStyle(ftNone);
  splitter->Pane2Setting().SetFrameStyle(ftNone);
  TFont plain;
  plain.Height = -13;
  auto* maker = MakeLabel(form.get(), splitter->Pane1(), 8, 8, W("Производитель"), plain);
  auto* category = MakeLabel(form.get(), splitter->Pane1(), 8, 32, W("Категория: Фильтры, свечи, ремни"), plain);

  auto* grid = new TStringGrid(form.get());
  grid->SetParent(splitter->Pane2());
  grid->SetAlign(alClient);
  grid->SetColCount(2);
  grid->SetRowCount(4);
  grid->SetColWidths(0, 330);
  grid->SetColWidths(1, 90);
  grid->SetOptions(goVertLine | goHorzLine | goRowSelect);
  const char* rows[][2] = {{"Наименование", "Цена"}, {"Фильтр масляный", "245,00р."}, {"Свеча зажигания", "98,40р."},
                           {"Ремень ГРМ", "1 120,00р."}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 2; ++c) grid->SetCells(c, r, FromQt(QString::fromUtf8(rows[r][c])));

  form->Show();
  splitter->SetPosition(224);
  // Showing and resizing post events, and handling these can post more, so a few rounds run before
  // the picture is taken; a single one could leave the layout half done.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  splitter->Update();
  const QImage picture = form->Widget()->grab().toImage();

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString png = dir.filePath("main_window.png");
  ASSERT_TRUE(picture.save(png));
  // The temporary folder is removed at the end of the test, so the variable can name a folder to
  // keep a copy in. A failed copy does not fail the test.
  if (const QByteArray keep = qgetenv("KV_KEEP_PICTURES"); !keep.isEmpty()) picture.save(QDir(keep).filePath("main_window.png"));
  // The checks use the file read back, so they cover the saved PNG as well as the window. The size
  // agrees only at one image pixel per screen unit: at a scale of two, 760 by 420 would become
  // 1520 by 840.
  QImage loaded(png);
  ASSERT_EQ(loaded.size(), QSize(760, 420));

  EXPECT_EQ(splitter->Pane1()->Width(), 224);
  for (TLabel* label : {order, price, maker, category}) {
    SCOPED_TRACE(FromQt(static_cast<QWidget*>(label->Widget())->property("text").toString()));
    // The labels lie in different parents, so each place is mapped to the form, whose picture is
    // being read.
    const QRect area(label->Widget()->mapTo(form->Widget(), QPoint(0, 0)), label->Widget()->size());
    const int ink = Ink(loaded, area);
    // More than one pixel in 40 must be ink: an area of 100 by 20 has 2000 pixels and needs more
    // than 50.
    EXPECT_GT(ink, area.width() * area.height() / 40) << "no text in the label's area";
    // Every letter has a glyph of its own in the font used, so no letter is an empty box...
    const QString text = ToQt(label->Caption());
    const QFont font = label->Widget()->font();
    // QRawFont is the one font itself, without the fallback fonts Qt may borrow missing letters
    // from, so a borrowed letter fails here.
    const QRawFont raw = QRawFont::fromFont(font);
    for (const QChar ch : text) {
      if (!ch.isSpace()) {
        EXPECT_TRUE(raw.supportsCharacter(ch)) << int(ch.unicode());
      }
    }
    // ...and the caption drawn does not look like a row of empty boxes.
    const QString boxes(text.size(), QChar(0xE000));
    EXPECT_NE(Render(text, font, area.size()), Render(boxes, font, area.size()));
  }
  // geometry() is relative to the grid's parent, so the place of pane 2 in the form is added.
  const QRect header = grid->Widget()->geometry().translated(splitter->Pane2()->Widget()->mapTo(form->Widget(), QPoint(0, 0)));
  // The probe starts 4 pixels in, off the grid's edge, and is 300 wide, so it ends inside the
  // first column of 330.
  EXPECT_GT(Ink(loaded, QRect(header.topLeft() + QPoint(4, 4), QSize(300, 60))), 100) << "no text in the grid";
}

}  // namespace
