#include "platform/ui/canvas.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/ui/application.h"

namespace ui {
namespace {

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeQt();
    canvas.Resize(40, 30, clWhite);
    // A picture with some variety, so an inversion that loses bits would show.
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) const_cast<QImage&>(canvas.Image()).setPixel(x, y, qRgb(x * 6, y * 8, (x * y) & 0xFF));
    brush = CreatePatternBrush(bitmap = CreateBitmap(8, 8, 1, 1, kRows));
  }
  void TearDown() override {
    DeleteObject(brush);
    DeleteObject(bitmap);
  }

  static constexpr uint16_t kRows[8] = {0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA};
  TCanvas canvas;
  HBITMAP bitmap = nullptr;
  HBRUSH brush = nullptr;
};

TEST_F(CanvasTest, InvertingTwiceRestoresEveryPixel) {
  canvas.SelectObject(brush);
  const QImage before = canvas.Image().copy();
  for (uint32_t rop : {DSTINVERT, PATINVERT}) {
    ASSERT_TRUE(canvas.PatBlt(5, 3, 17, 20, rop));
    EXPECT_NE(canvas.Image(), before);
    EXPECT_FALSE(canvas.InvertedRegion().isEmpty());
    ASSERT_TRUE(canvas.PatBlt(5, 3, 17, 20, rop));
    EXPECT_EQ(canvas.Image(), before) << rop;
    EXPECT_TRUE(canvas.InvertedRegion().isEmpty());
  }
}

TEST_F(CanvasTest, DstInvertInvertsEveryPixelOfTheRectangleOnly) {
  const QImage before = canvas.Image().copy();
  canvas.PatBlt(10, 10, 4, 3, DSTINVERT);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 10 && x < 14 && y >= 10 && y < 13;
      const QRgb b = before.pixel(x, y) & 0xFFFFFF;
      ASSERT_EQ(canvas.Image().pixel(x, y) & 0xFFFFFF, inside ? (~b & 0xFFFFFF) : b) << x << "," << y;
    }
}

// Rows 0x5555 and 0xAAAA: the first pixel of row 0 stays, the second flips, and each row shifts
// by one; the pattern is anchored to the canvas, not to the rectangle.
TEST_F(CanvasTest, CheckerPatternFlipsAlternatePixels) {
  canvas.SelectObject(brush);
  const QImage before = canvas.Image().copy();
  canvas.PatBlt(3, 0, 6, 6, PATINVERT);
  for (int y = 0; y < 6; ++y)
    for (int x = 3; x < 9; ++x) {
      const QRgb b = before.pixel(x, y) & 0xFFFFFF;
      const bool flips = (x + y) % 2 == 1;
      ASSERT_EQ(canvas.Image().pixel(x, y) & 0xFFFFFF, flips ? (~b & 0xFFFFFF) : b) << x << "," << y;
    }
}

TEST_F(CanvasTest, RefusesWhatItCannotDraw) {
  EXPECT_FALSE(canvas.PatBlt(0, 0, 5, 5, PATINVERT));   // no pattern selected
  EXPECT_FALSE(canvas.PatBlt(0, 0, 5, 5, 0x00CC0020));   // SRCCOPY is not offered
  EXPECT_EQ(CreateBitmap(8, 8, 1, 8, kRows), nullptr);
  EXPECT_EQ(CreatePatternBrush(nullptr), nullptr);
  EXPECT_TRUE(canvas.PatBlt(-100, -100, 5, 5, DSTINVERT));   // wholly outside: nothing to do
}

TEST_F(CanvasTest, RectangleExcludesRightAndBottom) {
  canvas.Pen.Color = clRed;
  canvas.Brush.Color = clBlue;
  canvas.Rectangle(2, 2, 8, 6);
  const QImage& image = canvas.Image();
  EXPECT_EQ(image.pixel(2, 2), ToQColor(clRed).rgb());
  EXPECT_EQ(image.pixel(7, 5), ToQColor(clRed).rgb());
  EXPECT_EQ(image.pixel(4, 4), ToQColor(clBlue).rgb());
  EXPECT_NE(image.pixel(8, 4), ToQColor(clRed).rgb());
  EXPECT_NE(image.pixel(4, 6), ToQColor(clRed).rgb());
}

// Coordinates far beyond the image: the visible part is drawn as it would be, edges outside
// stay outside, and no size overflows.
TEST_F(CanvasTest, FarOffCoordinatesDrawTheirVisiblePart) {
  const int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  canvas.Pen.Color = clRed;
  canvas.Brush.Color = clBlue;
  canvas.Rectangle(kMin, 2, kMax, 6);
  const QImage& image = canvas.Image();
  EXPECT_EQ(image.pixel(0, 2), ToQColor(clRed).rgb());
  EXPECT_EQ(image.pixel(39, 5), ToQColor(clRed).rgb());
  EXPECT_EQ(image.pixel(0, 3), ToQColor(clBlue).rgb());   // the left edge lies far outside
  EXPECT_EQ(image.pixel(39, 4), ToQColor(clBlue).rgb());
  canvas.FillRect({kMin, kMin, kMax, kMax});
  EXPECT_EQ(image.pixel(20, 20), ToQColor(clBlue).rgb());
  const QImage before = image.copy();
  ASSERT_TRUE(canvas.PatBlt(kMax - 1, 0, kMax, 30, DSTINVERT));   // wholly to the right
  ASSERT_TRUE(canvas.PatBlt(10, -5, 5, kMax, DSTINVERT));
  ASSERT_TRUE(canvas.PatBlt(15, kMax, -5, kMin, DSTINVERT));     // the same columns, reached backwards
  EXPECT_EQ(canvas.Image(), before);
}

TEST_F(CanvasTest, DottedPolylineLeavesGaps) {
  canvas.Resize(0, 0, clWhite);
  canvas.Resize(30, 10, clWhite);
  canvas.Pen.Color = clBlack;
  canvas.Pen.Style = psDot;
  canvas.Polyline({{0, 5}, {29, 5}});
  int ink = 0;
  for (int x = 0; x < 30; ++x) ink += canvas.Image().pixel(x, 5) != ToQColor(clWhite).rgb();
  EXPECT_GT(ink, 5);
  EXPECT_LT(ink, 25);
}

}  // namespace
}  // namespace ui
