// Small helpers of the tests that read the project's fixtures and compare bytes.
#pragma once

#include <string>
#include <string_view>

namespace engine::testing {

// The path of a file of testdata/.
inline std::string Fixture(const std::string& name) { return std::string(KV_TESTDATA) + "/" + name; }

// The bytes as lower-case hex digits, two a byte.
inline std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace engine::testing
