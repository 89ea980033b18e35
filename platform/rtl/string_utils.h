// Trimming of texts as the class library does it: every byte up to the blank (0x00..0x20)
// counts as white space.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

}  // namespace rtl
