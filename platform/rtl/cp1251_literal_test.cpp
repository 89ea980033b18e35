/*
 * Checks that a UTF-8 literal becomes one byte per character at compile time and converts back to
 * the same text.
 */
#include "platform/rtl/cp1251_literal.h"

#include <gtest/gtest.h>

namespace {

using namespace rtl::literals;

TEST(Cp1251Literal, ConvertsUtf8WhileCompiling) {
  constexpr std::string_view client = "Клиент"_w;
  static_assert(client.size() == 6);
  EXPECT_EQ(client, "\xCA\xEB\xE8\xE5\xED\xF2");
  EXPECT_EQ(W("Ёж №1"), "\xA8\xE6 \xB9" "1");
  EXPECT_EQ(os::Cp1251ToUtf8(client), "Клиент");
}

}  // namespace
