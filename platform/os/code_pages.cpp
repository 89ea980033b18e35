#include "platform/os/code_pages.h"

namespace os {

namespace {

void Translate(const std::array<uint8_t, 256>& table, const char* source, char* target,
               std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    target[i] = static_cast<char>(table[static_cast<uint8_t>(source[i])]);
}

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

}  // namespace

void OemToAnsiBuff(const char* source, char* target, std::size_t length) {
  Translate(kOemToAnsi, source, target, length);
}

void AnsiToOemBuff(const char* source, char* target, std::size_t length) {
  Translate(kAnsiToOem, source, target, length);
}

std::string OemToAnsi(std::string_view text) {
  std::string out(text.size(), '\0');
  OemToAnsiBuff(text.data(), out.data(), text.size());
  return out;
}

std::string AnsiToOem(std::string_view text) {
  std::string out(text.size(), '\0');
  AnsiToOemBuff(text.data(), out.data(), text.size());
  return out;
}

std::string Cp1251ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) AppendUtf8(out, Cp1251ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::string Utf8ToCp1251(std::string_view utf8, char replacement) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    std::size_t extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t ch = extra == 0 ? lead : lead & (0x3F >> extra);
    bool valid = lead < 0x80 || extra > 0;
    for (std::size_t k = 1; valid && k <= extra; ++k) {
      if (i + k >= utf8.size()) { valid = false; break; }
      const auto next = static_cast<uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) { valid = false; break; }
      ch = (ch << 6) | (next & 0x3F);
    }
    if (!valid) {
      out.push_back(replacement);
      ++i;
      continue;
    }
    const int byte = UnicodeToCp1251(ch);
    out.push_back(byte < 0 ? replacement : static_cast<char>(byte));
    i += extra + 1;
  }
  return out;
}

}  // namespace os
