/*
 * Converts between code page 1251 and QString by way of UTF-8, passing explicit sizes so neither
 * direction relies on a terminating zero.
 */
#include "platform/ui/qt_text.h"

#include "platform/os/code_pages.h"

namespace ui {

QString ToQt(std::string_view cp1251) {
  const std::string utf8 = os::Cp1251ToUtf8(cp1251);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQt(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return os::Utf8ToCp1251(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace ui
