// The search window met as a user meets it: opened by the main window's button over a copy of
// the catalogue, the text typed key by key, the found parts read from the grid and the texts
// below it while the cursor is moved by keys, parts added to an open order, help, a picture.
#include "client/Unit2.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QTableView>
#include <QTextBrowser>
#include <map>
#include <set>

#include "client/Unit1.h"
#include "client/Unit4.h"
#include "dataset/davevad_data_set.h"
#include "platform/help/help_viewer.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/ui/qt_text.h"
#include "testing/client_program.h"

using namespace rtl::literals;
using namespace client_test;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

QString Cell(const ui::TDBGrid* grid, int row, int column = 0) {
  const QAbstractItemModel* model = grid->View()->model();
  return model->data(model->index(row, column)).toString();
}

QString Current(const ui::TDBGrid* grid, int column = 0) {
  const int row = grid->CurrentRow();
  return row < 0 ? QString() : Cell(grid, row, column);
}

void ClickRow(ui::TDBGrid* grid, int row, bool twice = false) {
  QTableView* view = grid->View();
  const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
  ui::test::SendMouse(view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  ui::test::SendMouse(view->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  if (twice) ui::test::SendMouse(view->viewport(), QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
  Settle();
}

void Press(ui::TControl* button) {
  ui::test::Click(button, button->Width() / 2, button->Height() / 2);
  Settle();
}

void Down(ui::TDBGrid* grid) {
  ui::test::Key(ui::test::FocusOf(grid->Widget()), Qt::Key_Down);
  Settle();
}

QString Shown(const ui::TControl* control) { return Text(control->Widget()); }

// What a plain walk of the whole catalogue says: the makers' and categories' names by number,
// and every live part with its maker and category.
struct Catalogue {
  struct Part { QString name; int maker, category; };
  explicit Catalogue(const std::string& file) {
    dataset::TDavevadDataSet ds;
    ds.SetTableName(file);
    ds.TranslateASCII = true;
    ds.SetUseDeleted(false);
    ds.Open();
    for (ds.First(); !ds.Eof(); ds.Next()) {
      const QString name = ui::ToQt(ds.FieldByName("naim").AsString());
      const int maker = ds.FieldByName("id_str").AsInteger(), category = ds.FieldByName("id_kateg").AsInteger();
      if (ds.FieldByName("str").AsBoolean()) makers[maker] = name;
      if (ds.FieldByName("kateg").AsBoolean()) categories[category] = name;
      if (ds.FieldByName("detali").AsBoolean()) parts.push_back({name, maker, category});
    }
  }
  std::vector<Part> Holding(const QString& text) const {
    std::vector<Part> found;
    for (const Part& p : parts)
      if (p.name.contains(text, Qt::CaseSensitive)) found.push_back(p);
    return found;
  }
  std::map<int, QString> makers, categories;
  std::vector<Part> parts;
};

// The parts found, counted by a walk (the count of a filtered data set is the table's), the
// cursor put back on the first.
int Found() {
  db::TDataSet& parts = *Form1->dbf4;
  int n = 0;
  for (parts.First(); !parts.Eof(); parts.Next()) ++n;
  parts.First();
  Settle();
  return n;
}

// Opens the search window by the main window's button.
void OpenSearch() {
  Press(Form1->SpeedButton1);
}

void Search(const QString& text) {
  Form2->Edit1->SetText("");
  Type(Form2->Edit1, text);
  PressEnter(Form2->Edit1);
  Settle();
}

using SearchWindowTest = ProgramTest;

TEST_F(SearchWindowTest, TypedLettersAreUpperCasedAndEnterListsThePartsWithMakerCategoryAndPrice) {
  const Catalogue catalogue("base.dbf");
  RunProgram([&] {
    OpenSearch();
    ASSERT_TRUE(Form2->Visible());
    EXPECT_TRUE(Form2->Widget()->isMaximized());
    EXPECT_EQ(Form2->Widget()->windowTitle(), U("Поиск"));
    EXPECT_EQ(Text(Form2->Button1->Widget()), U("Поиск"));
    Type(Form2->Edit1, U("ё"));
    EXPECT_EQ(Text(Form2->Edit1->Widget()), U("Ё"));
    Form2->Edit1->SetText("");
    Type(Form2->Edit1, U("гбц"));
    EXPECT_EQ(Text(Form2->Edit1->Widget()), U("ГБЦ"));
    EXPECT_EQ(Form2->DBGrid1->View()->model()->rowCount(), 0) << "found before Enter";
    PressEnter(Form2->Edit1);
    Settle();
    const auto expected = catalogue.Holding(U("ГБЦ"));
    ASSERT_EQ(expected.size(), 72u);
    std::set<int> makers;
    for (const auto& p : expected) makers.insert(p.maker);
    EXPECT_EQ(makers.size(), 17u);
    EXPECT_EQ(ui::ToQt(Form2->SearchText()), U("ГБЦ"));
    EXPECT_TRUE(Form1->dbf4->Filtered());
    EXPECT_EQ(Found(), 72);
    // A click on each visible found part: its name in the grid and the maker, category and
    // price below are those of the catalogue, the main window staying on its first maker.
    const int rows = Form2->DBGrid1->View()->model()->rowCount();
    ASSERT_GT(rows, 10);
    for (int i = 0; i < rows && i < int(expected.size()); ++i) {
      SCOPED_TRACE(i);
      ClickRow(Form2->DBGrid1, i);
      EXPECT_EQ(Current(Form2->DBGrid1), expected[size_t(i)].name);
      EXPECT_EQ(Shown(Form2->DBText1), catalogue.makers.at(expected[size_t(i)].maker));
      EXPECT_EQ(Shown(Form2->DBText2), catalogue.categories.at(expected[size_t(i)].category));
      EXPECT_EQ(Shown(Form2->DBText3), Current(Form2->DBGrid1, 1));
      EXPECT_FALSE(Shown(Form2->DBText3).isEmpty());
    }
    EXPECT_EQ(Current(Form1->DBGrid1), U("Автомаш"));
    Form2->Close();
    Form1->Close();
  });
  EXPECT_TRUE(services.dialogs.exceptions.empty());
}

TEST_F(SearchWindowTest, TheSearchIsCaseSensitiveAndAnEmptyTextFindsNothing) {
  const Catalogue catalogue("base.dbf");
  RunProgram([&] {
    OpenSearch();
    struct Case { const char* typed; int found; };
    const Case cases[] = {
        {"ШРУС", 247}, {"АМ-7855", 0},  // held only by a deleted part's name
        {"LUX", 0},                      // "Lux" is in many names, never in capitals
        {"", 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      Search(U("ГБЦ"));
      ASSERT_GT(Found(), 0);
      Search(U(c.typed));
      EXPECT_EQ(Found(), c.found);
      EXPECT_EQ(Form2->DBGrid1->View()->model()->rowCount() > 0, c.found > 0);
      EXPECT_EQ(int(catalogue.Holding(U(c.typed)).size()), c.typed[0] ? c.found : int(catalogue.parts.size()));
    }
    EXPECT_GT(catalogue.Holding(U("Lux")).size(), 800u);
    Form2->Close();
    Form1->Close();
  });
}

// While the search window is up the main window takes no click, key or wheel; afterwards it
// does, its makers scroll once each past the lookups' searches, and the search is kept.
TEST_F(SearchWindowTest, TheMainWindowWaitsAndTheSearchIsKeptBetweenShowings) {
  const Catalogue catalogue("base.dbf");
  RunProgram([&] {
    OpenSearch();
    Search(U("ГБЦ"));
    EXPECT_FALSE(Form1->Widget()->isEnabled());
    ClickRow(Form1->DBGrid1, 1);
    ui::test::Key(ui::test::FocusOf(Form1->DBGrid1->Widget()), Qt::Key_Down);
    ui::test::Wheel(Form1->DBGrid1->View()->viewport(), QPoint(20, 20), -360);
    Settle();
    EXPECT_EQ(Current(Form1->DBGrid1), U("Автомаш"));
    Form2->Close();
    Settle();
    EXPECT_TRUE(Form1->Widget()->isEnabled());
    QStringList seen{Current(Form1->DBGrid1)};
    for (size_t i = 1; i < catalogue.makers.size(); ++i) {
      Down(Form1->DBGrid1);
      seen << Current(Form1->DBGrid1);
    }
    QStringList all;
    for (const auto& [id, name] : catalogue.makers) all << name;
    QStringList sorted = seen;
    sorted.sort();
    all.sort();
    EXPECT_EQ(sorted, all) << "a maker shown twice or missed: " << seen.join(", ").toStdString();
    OpenSearch();
    EXPECT_EQ(Text(Form2->Edit1->Widget()), U("ГБЦ"));
    EXPECT_EQ(Found(), 72);
    EXPECT_FALSE(Shown(Form2->DBText1).isEmpty());
    Form2->Close();
    Form1->Close();
  });
}

TEST_F(SearchWindowTest, APartIsAddedToAnOpenOrderAndTheOrderWindowReturnsHere) {
  RunProgram([&] {
    OpenSearch();
    Search(U("ШРУС"));
    ClickRow(Form2->DBGrid1, 0, true);
    PressEnter(Form2->DBGrid1);
    EXPECT_TRUE(services.dialogs.queries.empty()) << "asked with no order open";
    Form2->Close();
    Form4->Show();
    Settle();
    OpenSearch();
    EXPECT_EQ(Text(Form2->Label2->Widget()), U("  Заполнение заявки"));
    services.dialogs.typed = {std::string("2"), std::string("3")};
    ClickRow(Form2->DBGrid1, 1, true);
    const QString second = Cell(Form2->DBGrid1, 1);
    ASSERT_EQ(services.dialogs.queries.size(), 1u);
    EXPECT_EQ(ui::ToQt(services.dialogs.queries[0].caption), second);
    EXPECT_EQ(ui::ToQt(Form4->StringGrid1->Cells(0, 1)), second);
    EXPECT_EQ(Form4->StringGrid1->Cells(2, 1), "2");
    ClickRow(Form2->DBGrid1, 2);
    PressEnter(Form2->DBGrid1);
    Settle();
    ASSERT_EQ(services.dialogs.queries.size(), 2u);
    EXPECT_EQ(ui::ToQt(Form4->StringGrid1->Cells(0, 2)), Cell(Form2->DBGrid1, 2));
    EXPECT_EQ(Form4->StringGrid1->Cells(2, 2), "3");
    // "Добавить" brings the search window back.
    Form2->Hide();
    Press(Form4->BitBtn1);
    EXPECT_TRUE(Form2->Visible());
    services.dialogs.answers = {ui::IDOK};
    Form4->Close();
    Settle();
    EXPECT_EQ(Text(Form2->Label2->Widget()), QString());
    Form2->Close();
    Form1->Close();
  });
}

TEST_F(SearchWindowTest, HelpAndThePictureWithItsCyrillicTexts) {
  RunProgram([&] {
    OpenSearch();
    help::THelpViewer& viewer = help::InstallHelpViewer();
    Press(Form2->SpeedButton5);
    EXPECT_TRUE(viewer.Window()->isVisible());
    EXPECT_EQ(viewer.Browser()->documentTitle(), U("Поиск деталей"));
    viewer.Window()->hide();
    Search(U("ГБЦ"));
    const QImage picture = Picture(Form2->Widget(), "search_window");
    // The texts below the grid are short in wide boxes: their first letters must be drawn.
    for (const ui::TControl* text : std::initializer_list<const ui::TControl*>{Form2->DBText1, Form2->DBText2, Form2->DBText3, Form2->Edit1}) {
      SCOPED_TRACE(Shown(text).toStdString());
      QRect start = AreaIn(text);
      start.setWidth(40);
      EXPECT_GT(Ink(picture, start), start.width() * start.height() / 40) << "no text at the start of the box";
    }
    ExpectInk(picture, Form2->Label1);
    const QRect grid = AreaIn(Form2->DBGrid1);
    EXPECT_GT(Ink(picture, grid), grid.width() * grid.height() / 200);
    Form2->Close();
    Form1->Close();
  });
}

// A maker's name longer than the string field's default 20 characters shows whole.
TEST_F(SearchWindowTest, ALongMakerNameShowsWhole) {
  const std::string longName(W("Автомобильный завод запасных частей"));
  {
    dataset::TDavevadDataSet ds;
    ds.SetTableName("base.dbf");
    ds.TranslateASCII = true;
    ds.Open();
    // The maker of the first part found, so that its name shows at once.
    int maker = 0;
    for (ds.First(); !ds.Eof() && maker == 0; ds.Next())
      if (ds.FieldByName("detali").AsBoolean() && ds.FieldByName("naim").AsString().find("ГБЦ"_w) != std::string::npos)
        maker = ds.FieldByName("id_str").AsInteger();
    for (ds.First(); !ds.Eof(); ds.Next())
      if (ds.FieldByName("str").AsBoolean() && ds.FieldByName("id_str").AsInteger() == maker) break;
    ASSERT_FALSE(ds.Eof());
    ds.Edit();
    ds.FieldByName("naim").SetAsString(longName);
    ds.Post();
  }
  RunProgram([&] {
    OpenSearch();
    Search(U("ГБЦ"));
    EXPECT_EQ(Shown(Form2->DBText1), ui::ToQt(longName));
    Form2->Close();
    Form1->Close();
  });
}

}  // namespace
