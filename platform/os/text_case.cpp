/*
 * Changes case byte by byte, so a text keeps its length; the string forms work on a copy.
 */
#include "platform/os/text_case.h"

namespace os {

// Works in place by the given length, so a zero byte does not end it.
void CharUpperBuff(char* buffer, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) buffer[i] = AnsiUpperChar(buffer[i]);
}

void CharLowerBuff(char* buffer, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) buffer[i] = AnsiLowerChar(buffer[i]);
}

std::string AnsiUpperCase(std::string_view text) {
  std::string out(text);
  CharUpperBuff(out.data(), out.size());
  return out;
}

std::string AnsiLowerCase(std::string_view text) {
  std::string out(text);
  CharLowerBuff(out.data(), out.size());
  return out;
}

std::string UpperCaseAscii(std::string_view text) {
  std::string out(text);
  // Code page 1251 letters lie above 127, outside this range, and stay as they are.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string LowerCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace os
