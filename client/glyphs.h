// The glyphs of the client's buttons, drawn by the program itself.
#pragma once

#include <QImage>

enum class TGlyph { Customer, Help, About, Order, Add, Remove, Save, Load, Print, Done, Search };

QImage DrawGlyph(TGlyph glyph, int size = 20);
