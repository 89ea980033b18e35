// File-name parts, zero-terminated buffer helpers, the engine's text compares and its
// collation table.
//
// Names are split at "/" and "\" (names from files and settings may use either) and after a
// leading drive ("C:"); the extension is the part from the last "." after the last of them.
// `CollationTable` maps each byte of a text to its sorting weight for key compares; it is empty
// in this system, so keys compare byte by byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

using TCollationTable = std::array<uint8_t, 256>;

// Empty when the engine starts; nothing in the system sets it.
inline const TCollationTable* CollationTable = nullptr;

// The extension with its dot ("" when there is none; "." for a name ending in one).
std::string_view ExtractFileExt(std::string_view name);
// The name without its folder.
std::string_view ExtractFileName(std::string_view name);

// `name` as it is when it has an extension, else with `extension` (given with its dot) added.
std::string AddDefaultExtension(std::string_view name, std::string_view extension);
// The name without its folder and without its extension.
std::string FileNameOnly(std::string_view name);

// Appends `fill` to the zero-terminated text in `buffer` until it is `length` characters long
// and terminates it; a longer text keeps its length. REQUIRES a terminator within `capacity`
// bytes and length + 1 <= capacity, else rtl::ERangeError and nothing is written.
void PadBuffer(char* buffer, std::size_t capacity, char fill, int32_t length);
// Drops the trailing blanks of a zero-terminated text.
void TrimRightBuffer(char* buffer);

// The locale-aware compares of zero-terminated texts, with and without regard to case.
int32_t StrCompareAnsi(const char* a, const char* b);
int32_t StrCompareAnsiNoCase(const char* a, const char* b);

}  // namespace engine
