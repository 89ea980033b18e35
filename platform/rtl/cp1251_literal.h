// The compile-time text literal of code page 1251.
//
// Sources are UTF-8; the program's texts are code page 1251 bytes. `"Клиент"_w` turns the UTF-8
// literal into those bytes while compiling, so Russian texts read naturally in the source. A
// character that code page 1251 lacks stops the build.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/os/code_pages.h"

namespace rtl {

template <std::size_t N>
struct Cp1251Literal {
  char bytes[N] = {};   // converted text, zero-terminated
  std::size_t size = 0;

  consteval Cp1251Literal(const char (&utf8)[N]) {
    std::size_t i = 0;
    while (i + 1 < N) {
      const auto lead = static_cast<unsigned char>(utf8[i]);
      char32_t ch = 0;
      std::size_t extra = 0;
      if (lead < 0x80) {
        ch = lead;
      } else if ((lead & 0xE0) == 0xC0) {
        ch = lead & 0x1F;
        extra = 1;
      } else if ((lead & 0xF0) == 0xE0) {
        ch = lead & 0x0F;
        extra = 2;
      } else {
        throw "UTF-8 sequence outside code page 1251";
      }
      for (std::size_t k = 1; k <= extra; ++k) {
        if (i + k + 1 >= N) throw "truncated UTF-8 sequence";
        ch = (ch << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
      }
      const int byte = os::UnicodeToCp1251(ch);
      if (byte < 0) throw "character outside code page 1251";
      bytes[size++] = static_cast<char>(byte);
      i += extra + 1;
    }
  }
};

template <Cp1251Literal L>
struct Cp1251Storage {
  static constexpr Cp1251Literal<sizeof(L.bytes)> value = L;
};

namespace literals {

// "Текст"_w: a std::string_view of code page 1251 bytes with static storage.
template <Cp1251Literal L>
constexpr std::string_view operator""_w() {
  return std::string_view(Cp1251Storage<L>::value.bytes, Cp1251Storage<L>::value.size);
}

}  // namespace literals

// W("Текст"): the same as a std::string, for places that want one.
#define W(utf8) (std::string(::rtl::literals::operator""_w<utf8>()))

}  // namespace rtl
