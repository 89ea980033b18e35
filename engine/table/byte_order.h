// Multi-byte integers of the engine's files: little-endian in DBF headers, dBase memo files and
// most index files; big-endian in FoxPro memo files and CDX branch entries.
#pragma once

#include <cstdint>

namespace engine {

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t GetU32(const uint8_t* p, bool big_endian = false) {
  if (big_endian)
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

inline void PutU32(uint8_t* p, uint32_t v, bool big_endian = false) {
  for (int i = 0; i < 4; ++i) {
    const int shift = big_endian ? 24 - 8 * i : 8 * i;
    p[i] = static_cast<uint8_t>(v >> shift);
  }
}

}  // namespace engine
