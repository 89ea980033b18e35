// TEMPORARY: stand-ins until platform/rtl and text_utils land. Never to be landed.
#pragma once
#include <chrono>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
namespace rtl {
// Each "%s" takes the next argument in order. Once the arguments run out, a further "%s" is copied
// as it stands, and surplus arguments are dropped: "a%s%s" with {"1"} gives "a1%s".
inline std::string Format(std::string_view f, std::initializer_list<std::string> args) {
  std::string out;
  auto it = args.begin();
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 's' && it != args.end()) { out += *it++; ++i; }
    else out += f[i];
  }
  return out;
}
struct DateTimeParts { int year, month, day, hour, minute, second, millisecond; };
inline double Now() { return 0; }
// The argument is not read: the parts are the local time at the moment of the call.
inline DateTimeParts DecodeDateTime(double) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
}
}  // namespace rtl
namespace engine {
inline std::string AddDefaultExtension(std::string_view name, std::string_view ext) {
  auto slash = name.rfind('/');
  auto dot = name.rfind('.');
  // A dot counts only after the last slash, so "dir.d/file" still gets the extension and
  // "dir/a.dbf" does not.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) return std::string(name);
  return std::string(name) + std::string(ext);
}
}  // namespace engine
