// The drawing surface of a control, with the few Win32 drawing calls the controls use.
//
// Qt paints only inside a paint event, so a control's canvas draws into a backing image that
// the control's widget shows. Drawing inside the control's `Paint` is clipped to the area that
// was invalid, as on the original platform; drawing outside it (the splitter's track line)
// changes the image at once. `PatBlt` with DSTINVERT and PATINVERT (through a pattern brush
// made from a monochrome bitmap) inverts pixels of the image, so drawing the same thing twice
// leaves the image exactly as before. Inverted areas are also shown above the control's child
// widgets, where the original drew straight onto the screen.
#pragma once

#include <QImage>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/graphics.h"

namespace ui {

enum TPenStyle { psSolid, psDash, psDot, psClear };
enum TBrushStyle { bsSolid, bsClear };

struct TPen {
  TColor Color = clBlack;
  TPenStyle Style = psSolid;
  int Width = 1;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

// Graphics objects handed around by handle, freed by `DeleteObject`.
struct GdiObject {
  virtual ~GdiObject() = default;
};
using HGDIOBJ = GdiObject*;
using HBITMAP = GdiObject*;
using HBRUSH = GdiObject*;

// A monochrome bitmap (planes 1, bits 1) of width <= 16 whose rows are 16-bit words; other
// forms give nullptr.
HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitCount, const void* bits);
// A brush repeating the bitmap: bit 0 draws black, bit 1 white (the canvas's text and background).
HBRUSH CreatePatternBrush(HBITMAP bitmap);
bool DeleteObject(HGDIOBJ object);

inline constexpr uint32_t DSTINVERT = 0x00550009;
inline constexpr uint32_t PATINVERT = 0x005A0049;

class TCanvas {
 public:
  TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen Pen;
  TBrush Brush;
  TFont Font;
  // Runs after each drawing call, so the control can show the changed image.
  std::function<void()> OnChanged;

  // Draws the outline with the pen and fills with the brush; right and bottom are excluded.
  void Rectangle(int x1, int y1, int x2, int y2);
  void FillRect(const TRect& rect);
  void Polyline(const std::vector<TPoint>& points);
  void TextOut(int x, int y, const std::string& text);
  // Selects a pattern brush for PATINVERT; returns the one selected before (nullptr: none).
  HBRUSH SelectObject(HBRUSH brush);
  // Inverts the rectangle (DSTINVERT) or XORs it with the selected pattern (PATINVERT).
  bool PatBlt(int x, int y, int width, int height, uint32_t rop);

  const QImage& Image() const { return image_; }
  // Areas inverted by PatBlt and not yet restored, shown above the child widgets.
  const QRegion& InvertedRegion() const { return inverted_; }

  // For the control: size of the image (new parts are filled with `fill`), paint clip.
  void Resize(int width, int height, TColor fill);
  void SetClip(const QRegion& clip) { clip_ = clip; }
  void ClearClip() { clip_ = QRegion(); }
  void Fill(const QRegion& region, TColor color);

 private:
  template <class F>
  void Draw(F&& draw);

  QImage image_;
  QRegion clip_;       // empty: no clip
  QRegion inverted_;
  HBRUSH pattern_ = nullptr;
};

}  // namespace ui
