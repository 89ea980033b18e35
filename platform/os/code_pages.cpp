/*
 * Converts text between the OEM and ANSI code pages and between code page 1251 and UTF-8. The OEM
 * and ANSI functions share Translate, a byte-for-byte table lookup that keeps the length and has a
 * faster path for ASCII. The UTF-8 functions go character by character through Unicode, so the
 * length may change. A byte sequence or character that cannot be converted to 1251 becomes the
 * caller's replacement character.
 */
#include "platform/os/code_pages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace os {

namespace {

constexpr bool KeepsAscii(const std::array<uint8_t, 256>& table) {
  for (std::size_t i = 0; i < 0x80; ++i)
    if (table[i] != i) return false;
  return true;
}
// Checked at compile time, because a table that changed any byte below 0x80 would give different
// results in the fast and the slow path.
static_assert(KeepsAscii(kOemToAnsi) && KeepsAscii(kAnsiToOem), "the fast path below copies ASCII as it is");

// Source and target may be the same buffer. Lengths below 16 go straight to the plain loop at the
// end.
void Translate(const std::array<uint8_t, 256>& table, const char* source, char* target,
               std::size_t length) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes without a high bit map to themselves: copied, or left alone in place.
  for (; i + 16 <= length; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    // The mask collects the top bit of each byte, so zero means all sixteen are ASCII. One high
    // byte sends the whole chunk through the table.
    if (_mm_movemask_epi8(chunk) != 0) {
      for (std::size_t j = i; j < i + 16; ++j) target[j] = static_cast<char>(table[static_cast<uint8_t>(source[j])]);
    } else if (target != source) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), chunk);
    }
  }
  // For length 20 the loop has done bytes 0 to 15 and this takes 4 to 19. The length check keeps
  // the read from starting before the buffer.
  if (i < length && length >= 16) {
    // The last sixteen bytes, overlapping those done: all ASCII, they are their own image.
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + length - 16));
    if (_mm_movemask_epi8(last) == 0) {
      if (target != source) _mm_storeu_si128(reinterpret_cast<__m128i*>(target + length - 16), last);
      return;
    }
  }
#endif
  // Starts at i, not at the overlap, so that in place no byte goes through the table twice.
  for (; i < length; ++i) target[i] = static_cast<char>(table[static_cast<uint8_t>(source[i])]);
}

// Six bits go into each continuation byte: U+041F becomes 0xD0 0x9F.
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
  // Two bytes suit Cyrillic letters; characters that need three just make the string grow.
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
    // A stray continuation byte, 0x80 to 0xBF, also gets 0 here and is refused by `valid` below.
    std::size_t extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // Strips the length marker from the lead byte: 0xD0 has extra 1 and mask 0x1F, leaving 0x10.
    // With 0x9F next, ch becomes 0x41F.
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
      // Steps over one byte only, so a good character right after a broken sequence is not lost.
      // Each leftover continuation byte gives a replacement of its own.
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
