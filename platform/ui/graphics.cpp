/*
 * Turns the class library's colours, fonts, cursors and rectangles into their Qt counterparts. The
 * functions keep no state; `ToQColor` resolves system colours through `ColorToRGB` before
 * splitting the channels.
 */
#include "platform/ui/graphics.h"

#include <algorithm>
#include <array>

namespace ui {

namespace {

// The classic desktop scheme, by system colour number, as 0x00BBGGRR.
constexpr std::array<TColor, 31> kSystemColors = {
    0xC8D0D4, 0x808000, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC0C0C0,
    0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC0C0C0, 0x000000,
    0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0x6A240A, 0xC0C0C0};

}  // namespace

// A top byte of 0xFF marks a system colour: clWindow is 0xFF000005, so entry 5 gives 0xFFFFFF.
// Numbers past the table give black. For other values the top byte is dropped.
TColor ColorToRGB(TColor color) {
  const auto bits = static_cast<uint32_t>(color);
  if ((bits & 0xFF000000u) == 0xFF000000u) {
    const uint32_t index = bits & 0xFFu;
    return index < kSystemColors.size() ? kSystemColors[index] : 0;
  }
  return static_cast<TColor>(bits & 0x00FFFFFFu);
}

QColor ToQColor(TColor color) {
  const auto rgb = static_cast<uint32_t>(ColorToRGB(color));
  // Red sits in the lowest byte, so 0x0000FF becomes (255, 0, 0).
  return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

QFont ToQFont(const TFont& font) {
  QFont q(kApplicationFontFamily);
  // Size wins over Height. A Height of -11 gives 11 pixels; a cell height of 16 gives 16 * 4 / 5 =
  // 12. A height of 1 would round down to 0, which Qt rejects, so 1 is the least. With both at 0
  // Qt's default size stays.
  if (font.Size > 0) {
    q.setPointSize(font.Size);
  } else if (font.Height < 0) {
    q.setPixelSize(-font.Height);
  } else if (font.Height > 0) {
    q.setPixelSize(font.Height * 4 / 5 > 0 ? font.Height * 4 / 5 : 1);  // cell height includes the leading
  }
  q.setBold(font.Style & fsBold);
  q.setItalic(font.Style & fsItalic);
  q.setUnderline(font.Style & fsUnderline);
  q.setStrikeOut(font.Style & fsStrikeOut);
  return q;
}

QRect ClipToBounds(int64_t left, int64_t top, int64_t right, int64_t bottom, const QRect& bounds) {
  left = std::max<int64_t>(left, bounds.left());
  top = std::max<int64_t>(top, bounds.top());
  // `QRect::right()` is the last pixel inside, hence the + 1. With bounds 100 wide from 0, an area
  // from -10 to 30 is cut to left 0 and width 30.
  right = std::min<int64_t>(right, int64_t(bounds.right()) + 1);
  bottom = std::min<int64_t>(bottom, int64_t(bounds.bottom()) + 1);
  if (right <= left || bottom <= top) return QRect();
  // The casts lose nothing: the values now lie within `bounds`.
  return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

QCursor ToQCursor(TCursor cursor) {
  switch (cursor) {
    case crNone: return QCursor(Qt::BlankCursor);
    case crCross: return QCursor(Qt::CrossCursor);
    case crIBeam: return QCursor(Qt::IBeamCursor);
    case crSizeNS: return QCursor(Qt::SizeVerCursor);
    case crSizeWE: return QCursor(Qt::SizeHorCursor);
    case crHourGlass: return QCursor(Qt::WaitCursor);
    case crNo: return QCursor(Qt::ForbiddenCursor);
    case crHSplit: return QCursor(Qt::SplitHCursor);
    case crVSplit: return QCursor(Qt::SplitVCursor);
    case crHandPoint: return QCursor(Qt::PointingHandCursor);
    case crSizeAll: return QCursor(Qt::SizeAllCursor);
    // Takes in crDefault and crArrow as well as unknown numbers.
    default: return QCursor(Qt::ArrowCursor);
  }
}

}  // namespace ui
