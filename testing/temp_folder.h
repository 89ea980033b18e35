// Temporary files of the tests: under $TMPDIR when it is set, else under /tmp.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace engine::testing {

// The pattern of a temporary name beginning with `prefix`, for mkdtemp and mkstemp.
inline std::string TempPattern(std::string_view prefix) {
  return (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
}

// A fresh folder whose name begins with `prefix`; empty when none can be made.
inline std::string MakeTempFolder(std::string_view prefix) {
  std::string pattern = TempPattern(prefix);
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace engine::testing
