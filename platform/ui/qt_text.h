// The one crossing of text between the program and Qt.
//
// The program keeps every text as code page 1251 bytes; Qt wants Unicode. Every caption, cell,
// message and typed text passes through these two functions and nowhere else, so a character
// that code page 1251 lacks (typed or pasted by the user) becomes '?' in exactly one place.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace ui {

QString ToQt(std::string_view cp1251);
std::string FromQt(const QString& text);

}  // namespace ui
