/*
 * Checks the splitter on a real form through its public face: values at creation, clamping,
 * layout, the cursor zone, drags, proportional resizing and the replacing or freeing of panes. A
 * test usually makes a painted splitter, changes it, forces a paint with Update or Refresh, and
 * then reads bounds or canvas pixels. The forced paint matters because SetPosition only stores the
 * bar's place and the panes follow when the splitter paints. Drags are simulated as a hover, a
 * press, moves and a release, in that order, since the hover is what arms them.
 */
#include "client/AdvSplitter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <limits>

#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/qt_leak_suppressions.h"
#include "testing/ui_input.h"

using namespace ui;

namespace {

// Each test gets its own form, which owns the splitters made on it. Tests that loop over cases
// delete theirs at the end of each round, as Make puts every splitter at the same corner.
class AdvSplitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeQt();
    form = std::make_unique<TForm>(nullptr);
    form->SetClientSize(400, 300);
  }

  // A splitter of the given size on the shown form, painted once.
  TAdvSplitter* Make(int width, int height) {
    auto* s = new TAdvSplitter(form.get());
    s->SetParent(form.get());
    s->SetBounds(0, 0, width, height);
    // Showing the form gives the splitter its window, without which SetPosition would be dropped.
    // The paint that follows lays out the panes and sets the ratio: for a width of 200, 50 / 200 =
    // 0.25.
    form->Show();
    s->Update();
    return s;
  }

  static TRect Bounds(TControl* c) { return c->BoundsRect(); }

  std::unique_ptr<TForm> form;
};

bool SameRect(TRect a, TRect b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// The splitter has no parent here, so no layout or clamp has touched the fields and the position
// is the bare initial 50. The loop also ties the index, counted from 0, to the Tag, counted from
// 1.
TEST_F(AdvSplitterTest, CreationValues) {
  auto* s = new TAdvSplitter(form.get());
  EXPECT_EQ(s->Width(), 100);
  EXPECT_EQ(s->Height(), 100);
  EXPECT_TRUE(s->AllowResize);
  EXPECT_FALSE(s->AutoUpdate());
  EXPECT_EQ(s->BorderStyle(), bsNone);
  EXPECT_EQ(s->Position(), 50);
  EXPECT_EQ(s->Orientation(), soVertical);
  EXPECT_EQ(s->SplitterColor(), clBtnFace);
  EXPECT_EQ(s->SplitterStyle, ssCheckered);
  EXPECT_EQ(s->Thickness(), 2);
  EXPECT_EQ(s->Color(), clWindow);
  EXPECT_EQ(s->LastTrack().X, -1);
  EXPECT_EQ(s->LastTrack().Y, -1);
  for (int i = 0; i < 2; ++i) {
    TAdvPane* p = s->Pane(i);
    EXPECT_EQ(p->Tag, i + 1);
    EXPECT_EQ(p->MinSize, 10);
    EXPECT_EQ(p->FrameStyle(), ftLowered);
    EXPECT_EQ(p->BevelInner(), bvLowered);
    EXPECT_EQ(p->BevelOuter(), bvLowered);
    EXPECT_EQ(p->Parent(), s);
  }
  EXPECT_TRUE(s->Pane1()->Selected());
  EXPECT_FALSE(s->Pane2()->Selected());
}

TEST_F(AdvSplitterTest, FrameStylesSetTheBevels) {
  auto* s = new TAdvSplitter(form.get());
  const struct { TAdvFrameStyle style; TBevelCut inner, outer; } cases[] = {
      {ftNone, bvNone, bvNone}, {ftRaised, bvRaised, bvRaised}, {ftLowered, bvLowered, bvLowered},
      {ftCarved, bvRaised, bvLowered}, {ftBump, bvLowered, bvRaised}};
  // Each style differs from the one before it, starting from ftLowered at creation, so
  // SetFrameStyle never takes its early return and the bevels are set anew each round.
  for (const auto& c : cases) {
    s->Pane1Setting().SetFrameStyle(c.style);
    EXPECT_EQ(s->Pane1()->BevelInner(), c.inner) << c.style;
    EXPECT_EQ(s->Pane1()->BevelOuter(), c.outer) << c.style;
  }
}

// Clamping by the panes' minimum sizes and frames, and by the splitter's own border.
TEST_F(AdvSplitterTest, ClampsBetweenThePanesLimits) {
  // High is the client extent less the thickness of 2, the minimum of 10 and pane 2's reserve.
  // Frameless panes reserve 1, giving 100 - 2 - 10 - 1 = 87. Wide frames give low 10 + 4 x 2 = 18
  // and high 100 - 2 - 10 - 4 x 3 = 76. The client edge leaves an extent of 96, hence 80, and the
  // plain border leaves 98, hence 85.
  const struct {
    const char* name;
    TAdvFrameStyle frame1, frame2;
    uint16_t width1, width2;
    TBorderStyle border;
    bool ctl3d;
    int low, high;
  } cases[] = {
      {"creation values", ftLowered, ftLowered, 1, 1, bsNone, true, 14, 84},
      {"both without frame", ftNone, ftNone, 1, 1, bsNone, true, 10, 87},
      {"wide frames", ftRaised, ftCarved, 2, 3, bsNone, true, 18, 76},
      {"client edge", ftLowered, ftLowered, 1, 1, bsSingle, true, 14, 80},
      {"plain border", ftNone, ftNone, 1, 1, bsSingle, false, 10, 85},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* s = Make(100, 100);
    s->SetCtl3D(c.ctl3d);
    s->SetBorderStyle(c.border);
    s->Pane1Setting().SetFrameStyle(c.frame1);
    s->Pane2Setting().SetFrameStyle(c.frame2);
    s->Pane1Setting().SetFrameWidth(c.width1);
    s->Pane2Setting().SetFrameWidth(c.width2);
    // 5 and 95 lie outside the limits of every case and 40 lies inside them, so each case shows
    // both cuts and one value kept.
    s->SetPosition(5);
    EXPECT_EQ(s->Position(), c.low);
    s->SetPosition(95);
    EXPECT_EQ(s->Position(), c.high);
    s->SetPosition(40);
    EXPECT_EQ(s->Position(), 40);
    delete s;
  }
}

// Low is 10 + 4 = 14 here, and high works out at 14 as well, so the 20 asked for comes back as 14.
TEST_F(AdvSplitterTest, HighLimitWinsWhenTheLimitsCross) {
  auto* s = Make(30, 30);
  s->SetPosition(20);
  EXPECT_EQ(s->Position(), 30 - 2 - 10 - 4);   // below the low limit of 14
}

// The form is neither loading nor shown at the first call, so SetPosition takes neither of its
// branches. The same call works once Show has created the window.
TEST_F(AdvSplitterTest, PositionSetBeforeTheWindowExistsIsDropped) {
  auto* s = new TAdvSplitter(form.get());
  s->SetPosition(30);
  EXPECT_EQ(s->Position(), 50);
  s->SetParent(form.get());
  form->Show();
  s->SetPosition(30);
  EXPECT_EQ(s->Position(), 30);
}

TEST_F(AdvSplitterTest, LaysThePanesOutAroundTheBar) {
  auto* s = Make(200, 120);
  s->SetPosition(60);
  s->Update();
  EXPECT_TRUE(SameRect(Bounds(s->Pane1()), {0, 0, 60, 120}));
  EXPECT_TRUE(SameRect(Bounds(s->Pane2()), {62, 0, 200, 120}));
  // The number 60 carries over to the other axis, so a new position is set before the bounds are
  // checked.
  s->SetOrientation(soHorizontal);
  s->SetPosition(50);
  s->Update();
  EXPECT_TRUE(SameRect(Bounds(s->Pane1()), {0, 0, 200, 50}));
  EXPECT_TRUE(SameRect(Bounds(s->Pane2()), {0, 52, 200, 120}));
  EXPECT_DOUBLE_EQ(s->Ratio(), 50.0 / 120.0);
  // Needs no Update, unlike SetPosition, because SetThickness lays the panes out itself: pane 2
  // now starts at 50 + 5 = 55.
  s->SetThickness(5);
  EXPECT_TRUE(SameRect(Bounds(s->Pane2()), {0, 55, 200, 120}));
}

TEST_F(AdvSplitterTest, PaneResizeEventFollowsEveryLayout) {
  auto* s = Make(200, 120);
  int fired = 0;
  TComponent* sender = nullptr;
  s->OnPaneResize = [&](TComponent* from) { ++fired, sender = from; };
  s->SetPosition(70);
  s->Update();
  // Only a lower bound is checked, because the panes' own resize events raise OnPaneResize in
  // addition to the layout. OnResize is different: one change of height must raise it exactly
  // once.
  EXPECT_GE(fired, 1);
  EXPECT_EQ(sender, s);
  int resized = 0;
  s->OnResize = [&](TComponent*) { ++resized; };
  s->SetHeight(150);
  EXPECT_EQ(resized, 1);
}

TEST_F(AdvSplitterTest, OnePaneVisibleFillsTheClientArea) {
  auto* s = Make(200, 120);
  s->Pane2()->Hide();
  s->Refresh();
  EXPECT_TRUE(SameRect(Bounds(s->Pane1()), {0, 0, 200, 120}));
  // The mouse is exactly at the position, at distance 0, and would arm a drag if both panes were
  // visible.
  test::MouseMove(s->Pane1(), s->Position(), 10);
  EXPECT_FALSE(s->DragArmed());
  EXPECT_NE(s->Pane1()->Widget()->cursor().shape(), Qt::SplitHCursor);
  s->Pane2()->Show();
  s->Pane1()->Hide();
  s->Refresh();
  EXPECT_TRUE(SameRect(Bounds(s->Pane2()), {0, 0, 200, 120}));
}

// The expected red is the control's own Color; the bar's colour keeps its creation value, so a
// mix-up of the two would show. Sampling every seventh pixel covers the whole area cheaply.
TEST_F(AdvSplitterTest, NoPaneVisibleFillsWithTheSplittersColour) {
  auto* s = Make(200, 120);
  s->SetColor(clRed);
  s->Pane1()->Hide();
  s->Pane2()->Hide();
  s->Refresh();
  const QImage& image = s->Canvas().Image();
  const QRgb red = ToQColor(clRed).rgb();
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7) ASSERT_EQ(image.pixel(x, y), red) << x << "," << y;
}

// The zone reaches Thickness pixels from Position towards either pane, both included.
TEST_F(AdvSplitterTest, CursorZoneReachesThicknessEitherSide) {
  for (TSplitterOrientation o : {soVertical, soHorizontal}) {
    auto* s = Make(200, 200);
    s->SetOrientation(o);
    s->SetPosition(80);
    s->Update();
    const Qt::CursorShape split = o == soVertical ? Qt::SplitHCursor : Qt::SplitVCursor;
    // Runs from 77 to 84, past both ends of the zone of 78 to 82. The bar itself covers only 80
    // and 81, so the mouse is over pane 1 below that and over pane 2 above it, and the splitter
    // must still arm the drag from there.
    for (int d = -3; d <= 4; ++d) {
      const int along = 80 + d;
      TControl* over = along < 80 ? static_cast<TControl*>(s->Pane1())
                       : along < 82 ? static_cast<TControl*>(s) : static_cast<TControl*>(s->Pane2());
      // The mouse helper takes coordinates of the control it is given, so the splitter's point
      // goes through screen coordinates into those of the pane.
      const TPoint at = over->ScreenToClient(s->ClientToScreen(o == soVertical ? TPoint{along, 30} : TPoint{30, along}));
      test::MouseMove(over, at.X, at.Y);
      const bool inZone = d >= -2 && d <= 2;
      EXPECT_EQ(s->DragArmed(), inZone) << "orientation " << o << " offset " << d;
      EXPECT_EQ(over->Widget()->cursor().shape() == split, inZone) << "orientation " << o << " offset " << d;
    }
    // At distance 0 only AllowResize can stop the drag from being armed.
    s->AllowResize = false;
    test::MouseMove(s, o == soVertical ? 80 : 30, o == soVertical ? 30 : 80);
    EXPECT_FALSE(s->DragArmed());
    delete s;
  }
}

// Pixels of `after` equal `before` outside `line`; inside, each is `before` inverted where the
// checker (or every pixel, for the solid line) says so.
void ExpectLine(const QImage& before, const QImage& after, QRect line, bool checkered) {
  ASSERT_EQ(before.size(), after.size());
  for (int y = 0; y < before.height(); ++y) {
    for (int x = 0; x < before.width(); ++x) {
      // The mask drops the alpha byte, so only colours are compared.
      const QRgb b = before.pixel(x, y) & 0xFFFFFF, a = after.pixel(x, y) & 0xFFFFFF;
      // The checker's parity counts from the canvas's corner, not from the line's. At x = 60 in
      // row 0 the sum is even and the pixel stays, while x = 61 is inverted.
      const bool inverted = line.contains(x, y) && (!checkered || (x + y) % 2 == 1);
      ASSERT_EQ(a, inverted ? (~b & 0xFFFFFF) : b) << x << "," << y;
    }
  }
}

TEST_F(AdvSplitterTest, DragWithoutAutoUpdateTracksALineAndMovesOnRelease) {
  auto* s = Make(200, 120);
  s->SetPosition(60);
  s->Refresh();
  // A deep copy, because the canvas goes on drawing into its own image during the drag.
  const QImage before = s->Canvas().Image().copy();

  // The hover must come first: a press alone starts no drag.
  test::MouseMove(s, 60, 40);
  ASSERT_TRUE(s->DragArmed());
  test::MousePress(s, 60, 40);
  EXPECT_EQ(GetCapture(), s);
  ExpectLine(before, s->Canvas().Image(), QRect(60, 0, 2, 120), true);

  test::MouseMove(s, 100, 40, Qt::LeftButton);
  EXPECT_EQ(s->Position(), 100);
  EXPECT_EQ(s->LastTrack().X, 100);
  // The line at 60 was drawn a second time, which restored those pixels exactly.
  ExpectLine(before, s->Canvas().Image(), QRect(100, 0, 2, 120), true);
  EXPECT_EQ(s->Pane1()->Width(), 60);   // the panes wait for the release

  // The mouse limit is 200 - 10 = 190, so 500 is dropped before any tracking. 185 gets through and
  // is then cut to 184 by pane 2's frame reserve.
  test::MouseMove(s, 500, 40, Qt::LeftButton);   // beyond pane 2's minimum size: ignored
  EXPECT_EQ(s->Position(), 100);
  test::MouseMove(s, 185, 40, Qt::LeftButton);   // clamped to the high limit
  EXPECT_EQ(s->Position(), 200 - 2 - 10 - 4);

  // The release erases the line, which the empty inverted region confirms, and only then do the
  // panes take the new position: pane 2 starts at 184 + 2 = 186.
  test::MouseRelease(s, 185, 40);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_FALSE(s->DragArmed());
  EXPECT_EQ(s->LastTrack().X, -1);
  EXPECT_TRUE(s->Canvas().InvertedRegion().isEmpty());
  EXPECT_TRUE(SameRect(Bounds(s->Pane1()), {0, 0, 184, 120}));
  EXPECT_TRUE(SameRect(Bounds(s->Pane2()), {186, 0, 200, 120}));
}

TEST_F(AdvSplitterTest, SolidOrBlackTrackLineInvertsEveryPixel) {
  // Either condition alone, the solid style or a black bar, must lead to the full inversion, so
  // each case sets just one of them.
  const struct { TSplitterStyle style; TColor color; } cases[] = {{ssSolid, clBtnFace}, {ssCheckered, clBlack}};
  for (const auto& c : cases) {
    auto* s = Make(200, 120);
    s->SetOrientation(soHorizontal);
    s->SplitterStyle = c.style;
    s->SetSplitterColor(c.color);
    s->SetPosition(50);
    s->Refresh();
    const QImage before = s->Canvas().Image().copy();
    test::MouseMove(s, 20, 50);
    test::MousePress(s, 20, 50);
    ExpectLine(before, s->Canvas().Image(), QRect(0, 50, 200, 2), false);
    test::MouseMove(s, 20, 70, Qt::LeftButton);
    ExpectLine(before, s->Canvas().Image(), QRect(0, 70, 200, 2), false);
    test::MouseRelease(s, 20, 70);
    EXPECT_EQ(s->Pane1()->Height(), 70);
    delete s;
  }
}

TEST_F(AdvSplitterTest, DragWithAutoUpdateMovesThePanesAtOnce) {
  auto* s = Make(200, 120);
  s->SetAutoUpdate(true);
  s->SetPosition(60);
  s->Refresh();
  const QImage before = s->Canvas().Image().copy();
  // One pixel off the bar's start is still inside the zone. The press itself then moves the
  // position to 61, and no line is drawn.
  test::MouseMove(s, 61, 40);
  test::MousePress(s, 61, 40);
  EXPECT_TRUE(s->Canvas().InvertedRegion().isEmpty());
  test::MouseMove(s, 90, 40, Qt::LeftButton);
  EXPECT_EQ(s->Position(), 90);
  EXPECT_TRUE(SameRect(Bounds(s->Pane1()), {0, 0, 90, 120}));
  // This mode never records a track, so the release has nothing to erase; the panes have already
  // moved by then.
  EXPECT_EQ(s->LastTrack().X, -1);
  test::MouseRelease(s, 90, 40);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(SameRect(Bounds(s->Pane2()), {92, 0, 200, 120}));
  EXPECT_TRUE(s->Canvas().InvertedRegion().isEmpty());
}

TEST_F(AdvSplitterTest, LoadedSplitterKeepsItsProportionWhenResized) {
  form->BeginLoading();
  auto* s = new TAdvSplitter(form.get());
  s->SetParent(form.get());
  s->SetBounds(0, 0, 688, 300);
  s->ProportionalResize = true;
  s->Pane1Setting().SetFrameStyle(ftNone);
  s->Pane2Setting().SetFrameStyle(ftNone);
  // While loading, the value is stored unclamped and the ratio becomes 224 / 688 from the width
  // set above. The bounds must therefore be set before the position.
  s->SetPosition(224);
  EXPECT_EQ(s->Position(), 224);
  // Loading has to end before the form is shown, or the layout would be skipped and pane 1 would
  // not get its 224 pixels.
  form->EndLoading();
  form->SetClientSize(1100, 300);
  form->Show();
  EXPECT_EQ(s->Pane1()->Width(), 224);
  s->SetWidth(1000);
  EXPECT_EQ(s->Position(), 326);   // 1000 x 224 / 688 = 325.58
  s->Update();
  EXPECT_EQ(s->Pane1()->Width(), 326);
}

TEST_F(AdvSplitterTest, ProportionalResizeRoundsHalvesToEven) {
  auto* s = Make(200, 100);
  s->ProportionalResize = true;
  // Without frames the low limit is 10, so the expected 12 survives the clamp. With the frames of
  // creation it would be 14 and hide the rounding.
  s->Pane1Setting().SetFrameStyle(ftNone);
  s->Pane2Setting().SetFrameStyle(ftNone);
  s->SetPosition(25);
  s->Update();   // ratio 0.125
  s->SetWidth(100);
  EXPECT_EQ(s->Position(), 12);   // 12.5
  s->SetWidth(200);
  // The shrink to 100 has replaced the ratio with 12 / 100, so a new position and a paint are
  // needed to set it to 60 / 200 = 0.3.
  s->SetPosition(60);
  s->Update();   // ratio 0.3
  s->SetWidth(305);
  EXPECT_EQ(s->Position(), 92);   // 91.5
}

TEST_F(AdvSplitterTest, SizedToNothingKeepsItsRatio) {
  for (TSplitterOrientation o : {soVertical, soHorizontal}) {
    auto* s = Make(688, 400);
    s->SetOrientation(o);
    s->ProportionalResize = true;
    s->SetPosition(224);
    s->Update();
    // Taken after the paint, which set it to 224 / 688 or 224 / 400. A layout at extent 0 clamps
    // the position but must leave the ratio alone, and growing back multiplies it by the old
    // extent to give 224 again.
    const double ratio = s->Ratio();
    if (o == soVertical) s->SetWidth(0);
    else s->SetHeight(0);
    s->Refresh();
    EXPECT_DOUBLE_EQ(s->Ratio(), ratio);
    test::MouseMove(s, 0, 0);
    if (o == soVertical) s->SetWidth(688);
    else s->SetHeight(400);
    s->Update();
    EXPECT_EQ(s->Position(), 224);
    delete s;
  }
}

TEST_F(AdvSplitterTest, PaneReadFromAFormTakesThePlaceOfItsNumber) {
  auto* s = Make(200, 100);
  auto* read = new TAdvPane(s);
  read->Tag = 2;
  read->SetFrameStyle(ftNone);
  // Takes the slot of the pane made at creation, which is freed, so the old Pane2 pointer must not
  // be used after this.
  read->ReadState(s);
  EXPECT_EQ(s->Pane2(), read);
  s->Refresh();
  EXPECT_TRUE(SameRect(Bounds(read), {s->Position() + 2, 0, 200, 100}));
  auto* stray = new TAdvPane(s);
  stray->Tag = 3;
  // The Tag is checked before any slot is touched, so both places stay as they were. The stray
  // pane remains owned by the splitter.
  EXPECT_THROW(stray->ReadState(s), rtl::Exception);
  EXPECT_EQ(s->Pane1()->Tag, 1);
  std::vector<TComponent*> children;
  s->GetChildren([&](TComponent* c) { children.push_back(c); });
  EXPECT_EQ(children, (std::vector<TComponent*>{s->Pane1(), read}));
}

TEST_F(AdvSplitterTest, SelectedPaneShowsItsDottedFrameInTheDesigner) {
  auto* s = Make(200, 100);
  // Pane 1 is selected from creation, so the designer flag is all that its Paint still needs to
  // draw the frame.
  s->Pane1()->SetDesigning(true);
  s->Pane1()->Refresh();
  const QImage& image = s->Pane1()->Canvas().Image();
  // Frame along the client rectangle shrunk by BevelWidth + 1 = 2; dots every other pixel.
  int shadow = 0;
  for (int x = 2; x < image.width() - 2; ++x)
    if ((image.pixel(x, 2) & 0xFFFFFF) == (ToQColor(clBtnShadow).rgb() & 0xFFFFFF)) ++shadow;
  EXPECT_GT(shadow, 10);
}

}  // namespace

namespace {

// A pane freed by code leaves its place empty: the other pane fills the splitter, the freed one's
// setting reads defaults and changes nothing, and nothing touches the freed pane again.
TEST_F(AdvSplitterTest, FreedPaneLeavesItsPlaceEmpty) {
  for (int gone : {0, 1}) {
    SCOPED_TRACE(gone);
    auto* s = Make(200, 100);
    delete s->Pane(gone);
    EXPECT_EQ(s->Pane(gone), nullptr);
    // A setting holds the index, not the pane, so it can still be used after the pane is freed.
    TAdvPaneSetting& setting = gone == 0 ? s->Pane1Setting() : s->Pane2Setting();
    setting.SetMinSize(50);
    setting.SetFrameStyle(ftRaised);
    setting.SetColor(clRed);
    EXPECT_EQ(setting.GetMinSize(), 0);
    EXPECT_EQ(setting.GetFrameStyle(), ftNone);
    // With pane 1 gone the low limit is 0 and 1 is accepted; with pane 2 gone it is cut to 14. The
    // remaining pane fills the area in both cases.
    s->SetPosition(1);
    s->Refresh();
    TAdvPane* kept = s->Pane(1 - gone);
    EXPECT_TRUE(SameRect(Bounds(kept), {0, 0, 200, 100}));
    // The mouse is in the bar's zone, but a missing pane counts as hidden, so nothing is armed.
    test::MouseMove(s, s->Position(), 50);
    EXPECT_FALSE(s->DragArmed());
    std::vector<TComponent*> children;
    s->GetChildren([&](TComponent* c) { children.push_back(c); });
    EXPECT_EQ(children, std::vector<TComponent*>{kept});
    delete s;
  }
}

// A pane renumbered and read again moves to its new place, freeing the pane there, and leaves
// its old place empty rather than holding one pane twice.
TEST_F(AdvSplitterTest, RenumberedPaneMovesToItsNewPlace) {
  auto* s = Make(200, 100);
  TAdvPane* first = s->Pane1();
  first->Tag = 2;
  first->ReadState(s);
  EXPECT_EQ(s->Pane2(), first);
  EXPECT_EQ(s->Pane1(), nullptr);
  s->Refresh();
  EXPECT_TRUE(SameRect(Bounds(first), {0, 0, 200, 100}));
  // A pane that served another splitter leaves it when read into this one.
  auto* other = Make(100, 100);
  TAdvPane* moved = other->Pane1();
  // The pane's Tag is still 1 and that place is empty here, so nothing is freed. Its owner stays
  // the other splitter, which is why deleting that one below also frees this pane, and its
  // destructor then clears the slot in s.
  moved->ReadState(s);
  EXPECT_EQ(s->Pane1(), moved);
  EXPECT_EQ(other->Pane1(), nullptr);
  EXPECT_EQ(moved->Parent(), s);
  delete other;   // its panes go with their owner, the moved one too
  EXPECT_EQ(s->Pane1(), nullptr);
  s->Refresh();
  EXPECT_TRUE(SameRect(Bounds(first), {0, 0, 200, 100}));
  delete s;
}

}  // namespace

namespace {

// Values far outside sense are clamped and drawn without an overflow anywhere (the sanitizer
// run checks the arithmetic): layout, painting, the cursor and a whole drag.
TEST_F(AdvSplitterTest, ExtremeValuesLayOutPaintAndDragSafely) {
  const int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  // For the smallest thickness on a height of 120, high is 120 + 2147483648 - 10 - 4 = 2147483754,
  // which wraps to -2147483542 in 32 bits. For the largest minimum and frame, low is 65535 + 4 x
  // 65535 = 327675, far beyond the extent.
  const struct { int32_t thickness; uint16_t minSize, frameWidth; TSplitterOrientation o; } cases[] = {
      {kMax, 10, 1, soVertical}, {kMin, 10, 1, soHorizontal}, {-7, 10, 1, soVertical},
      {2, 65535, 65535, soHorizontal}, {kMax - 1, 65535, 65535, soVertical}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thickness);
    auto* s = Make(200, 120);
    s->SetOrientation(c.o);
    s->SetThickness(c.thickness);
    for (auto* setting : {&s->Pane1Setting(), &s->Pane2Setting()}) {
      setting->SetMinSize(c.minSize);
      setting->SetFrameWidth(c.frameWidth);
    }
    for (int32_t wanted : {kMin, -1, 0, 60, kMax}) {
      s->SetPosition(wanted);
      s->Refresh();
    }
    s->SplitterStyle = ssSolid;
    // Read after the loop, so it is where the largest request ended up. The first drag tracks a
    // solid line and the second moves the bar at once, which covers both paths of TrackSplitter
    // when the hover arms them.
    const int along = s->Position();
    test::MouseMove(s, along, along);
    test::MousePress(s, along, along);
    test::MouseMove(s, 100, 60, Qt::LeftButton);
    test::MouseRelease(s, 100, 60);
    s->SetAutoUpdate(true);
    test::MouseMove(s, along, along);
    test::MousePress(s, along, along);
    test::MouseMove(s, 90, 50, Qt::LeftButton);
    test::MouseRelease(s, 90, 50);
    s->Refresh();
    // However the position was clamped, no inverted line may be left behind after the last
    // release.
    EXPECT_TRUE(s->Canvas().InvertedRegion().isEmpty());
    delete s;
  }
}

}  // namespace
