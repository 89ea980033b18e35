#include "platform/rtl/string_utils.h"

#include <gtest/gtest.h>

namespace {

TEST(StringUtils, TrimDropsEveryByteUpToBlank) {
  const std::string text("\x01\t \r\nab c\x03 \x1F", 12);
  EXPECT_EQ(rtl::Trim(text), "ab c");
  EXPECT_EQ(rtl::TrimLeft(text), std::string("ab c\x03 \x1F"));
  EXPECT_EQ(rtl::TrimRight(text), std::string("\x01\t \r\nab c"));
  EXPECT_EQ(rtl::Trim(std::string("\0 \0", 3)), "");
  EXPECT_EQ(rtl::Trim("  "), "");
  EXPECT_EQ(rtl::Trim(""), "");
  // Bytes above 0x7F (Cyrillic letters, the no-break space 0xA0) are not white space.
  EXPECT_EQ(rtl::Trim("\xA0\xC0 "), "\xA0\xC0");
}

}  // namespace
