// Colours, fonts, cursors and the small geometry types of the class library.
//
// `TColor` keeps the class library's encoding: 0x00BBGGRR for a plain colour, 0xFF0000nn for the
// system colour number nn; `ColorToRGB` resolves system colours to the classic desktop scheme,
// so a window looks the same on every Linux desktop. `TFont` holds a name, a height (negative:
// character height in pixels, as the class library writes it) or a size in points, a colour
// and a style; every family is shown in the application font, which has Cyrillic letters.
#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QRect>
#include <cstdint>
#include <string>

namespace ui {

using TColor = int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;

inline constexpr TColor SystemColor(int index) { return static_cast<TColor>(0xFF000000u | uint32_t(index)); }
inline constexpr TColor clWindow = SystemColor(5);
inline constexpr TColor clWindowText = SystemColor(8);
inline constexpr TColor clHighlight = SystemColor(13);
inline constexpr TColor clHighlightText = SystemColor(14);
inline constexpr TColor clBtnFace = SystemColor(15);
inline constexpr TColor clBtnShadow = SystemColor(16);
inline constexpr TColor clBtnText = SystemColor(18);
inline constexpr TColor clBtnHighlight = SystemColor(20);
inline constexpr TColor cl3DDkShadow = SystemColor(21);
inline constexpr TColor cl3DLight = SystemColor(22);

// The 0x00BBGGRR value of a colour, system colours resolved.
TColor ColorToRGB(TColor color);
QColor ToQColor(TColor color);

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;   // negative: pixel height of the characters; positive: cell height
  int Size = 0;       // points; used instead of Height when not 0
  TColor Color = clWindowText;
  uint8_t Style = 0;  // TFontStyle bits
};

// The family every window uses; it must hold Cyrillic letters.
inline constexpr const char* kApplicationFontFamily = "DejaVu Sans";
QFont ToQFont(const TFont& font);

using TCursor = int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crVSplit = -15;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;

QCursor ToQCursor(TCursor cursor);

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
};

// Left, top inclusive; right, bottom exclusive, as the class library's rectangles.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
};

// The part of the area from (left, top) to (right, bottom), both excluded, that lies in `bounds`,
// worked out in 64 bits so that no coordinate overflows; empty when they do not meet.
QRect ClipToBounds(int64_t left, int64_t top, int64_t right, int64_t bottom, const QRect& bounds);

}  // namespace ui
