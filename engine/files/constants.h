// Constants shared by the whole engine.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

// A logical value given as text is true when its first character is one of these; a true value
// is written as the first of them, a false one as the first of `FalseLetters`.
inline constexpr std::string_view TrueLetters = "TtYyJj";
inline constexpr std::string_view FalseLetters = "FfNn";

// Written after the last record of a table and at the end of dBase III memo texts.
inline constexpr char EofMark = 0x1A;

// Memo and index file locks are tried every `LockRetryStep` ms for `LockRetryTotal` ms.
inline constexpr uint16_t LockRetryTotal = 5000;
inline constexpr uint16_t LockRetryStep = 50;

}  // namespace engine
