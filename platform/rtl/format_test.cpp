/*
 * Checks the formatter through its public template: one table of patterns with expected texts, and
 * one list of patterns that must raise the conversion error.
 */
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"

namespace {

TEST(Format, FillsTextsAndNumbers) {
  struct Case {
    // Filled while the table is built, so a throwing pattern ends the test before any comparison
    // runs.
    std::string got;
    const char* want;
  };
  // Passed as a `std::string`, while the literals take the `const char*` constructor of
  // `FormatArg`.
  const std::string name = "BASE.DBF";
  const Case cases[] = {
      {rtl::Format("Cannot find file %s", name), "Cannot find file BASE.DBF"},
      {rtl::Format("%s needed for Argument %d of %s", "Number", 2, "STR"), "Number needed for Argument 2 of STR"},
      {rtl::Format("Error %s in Lock of %s", "33", "X.CDX"), "Error 33 in Lock of X.CDX"},
      {rtl::Format("%d%%", -5), "-5%"},
      {rtl::Format("[%5d]", 42), "[   42]"},
      {rtl::Format("[%-5d]", 42), "[42   ]"},
      {rtl::Format("[%.4d]", -42), "[-0042]"},
      {rtl::Format("[%6.3d]", 7), "[   007]"},
      {rtl::Format("[%8s]", "ab"), "[      ab]"},
      {rtl::Format("[%-4s]", "ab"), "[ab  ]"},
      {rtl::Format("[%.2s]", "abcdef"), "[ab]"},
      {rtl::Format("[%*d]", 4, 1), "[   1]"},
      {rtl::Format("%1:s %0:s", "a", "b"), "b a"},
      {rtl::Format("%x %X %.4x", 255, 4096, 10), "FF 1000 000A"},
      {rtl::Format("%u", -1), "4294967295"},
      {rtl::Format("%d", INT64_MIN), "-9223372036854775808"},
      {rtl::Format("no directives"), "no directives"},
      {rtl::Format("%s", ""), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, BadDirectivesRaiseConvertError) {
  EXPECT_THROW(rtl::Format("%d", "text"), rtl::EConvertError);
  EXPECT_THROW(rtl::Format("%s", 5), rtl::EConvertError);
  // The first "%s" uses up the only argument, so the second finds none.
  EXPECT_THROW(rtl::Format("%s %s", "one"), rtl::EConvertError);
  EXPECT_THROW(rtl::Format("%q", 1), rtl::EConvertError);
  EXPECT_THROW(rtl::Format("abc %"), rtl::EConvertError);
  EXPECT_THROW(rtl::Format("%5.", 1), rtl::EConvertError);
  // The fifth digit takes the width to 99999, above the 65535 limit.
  EXPECT_THROW(rtl::Format("%99999d", 1), rtl::EConvertError);
  // Index 3 is accepted at the colon and refused when the value is fetched.
  EXPECT_THROW(rtl::Format("%3:d", 1), rtl::EConvertError);
}

}  // namespace
