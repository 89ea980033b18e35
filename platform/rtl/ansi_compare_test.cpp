/*
 * Pins the collation by tables of code page 1251 texts and by properties of the weight table. The
 * first two tests run the compare functions over the same data, so that these functions cannot
 * drift apart. The last two look at single-byte weights, which the letter order and the pairing of
 * cases rest on.
 */
#include "platform/rtl/ansi_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/cp1251_literal.h"

namespace {

TEST(AnsiCompare, OrdersSignsDigitsLatinThenCyrillic) {
  // Each text sorts strictly before the next, with case ignored and with case.
  const std::vector<std::string> order = {
      "",     "\x01", " ",    "!",    "_",    "~",     "\xB9" /* № */, "0",   "9",
      "A",    "a1",   "B",    "z",    W("А"), W("б"),  W("Е"),          W("ё"), W("Ё1"),
      W("Ж"), W("я"), W("яя"),
  };
  // Each text meets all later ones, not just its neighbour, so an order that is not transitive
  // shows up too.
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    for (std::size_t j = i + 1; j < order.size(); ++j) {
      EXPECT_EQ(rtl::AnsiCompareText(order[i], order[j]), -1) << i << " " << j;
      EXPECT_EQ(rtl::AnsiCompareText(order[j], order[i]), 1) << i << " " << j;
      EXPECT_EQ(rtl::AnsiCompareStr(order[i], order[j]), -1) << i << " " << j;
      EXPECT_EQ(rtl::CompareStringA(rtl::NORM_IGNORECASE, order[i], order[j]), rtl::CSTR_LESS_THAN);
      EXPECT_EQ(rtl::CompareStringA(0, order[j], order[i]), rtl::CSTR_GREATER_THAN);
    }
  }
}

TEST(AnsiCompare, CaseBlindFormsEqualUpperAndLower) {
  struct Case {
    std::string a, b;
    int text, str;  // AnsiCompareText, AnsiCompareStr
  };
  // Case counts only when the letters tie over the whole text: "ab" sorts before "AB1" by length
  // although its case differs. In a tie the first differing case decides, so "Ab" is greater than
  // "aB".
  const Case cases[] = {
      {"abc", "ABC", 0, -1},          {"ABC", "abc", 0, 1},        {"abc", "abc", 0, 0},
      {W("Ёлка"), W("ёЛКА"), 0, 1},   {"Ab", "aB", 0, 1},          {"a", "B", -1, -1},
      {"B", "a", 1, 1},               {"ab", "AB1", -1, -1},       {W("Ђ"), W("ђ"), 0, 1},
      {"FIELD_1", "field_1", 0, 1},   {"Z", W("а"), -1, -1},       {W("е"), W("Ё"), -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::AnsiCompareText(c.a, c.b), c.text) << c.a << " " << c.b;
    EXPECT_EQ(rtl::AnsiCompareStr(c.a, c.b), c.str) << c.a << " " << c.b;
    EXPECT_EQ(rtl::AnsiStrIComp(c.a.c_str(), c.b.c_str()), c.text);
    EXPECT_EQ(rtl::AnsiStrComp(c.a.c_str(), c.b.c_str()), c.str);
    // Adding 2 maps -1, 0 and 1 to the three CSTR results 1, 2 and 3.
    EXPECT_EQ(rtl::CompareStringA(rtl::NORM_IGNORECASE, c.a, c.b), c.text + 2);
  }
}

TEST(AnsiCompare, EveryByteHasAWeightAndOnlyCasePairsShareOne) {
  std::vector<int> seen(512, 0);
  int pairs = 0;
  for (int b = 0; b < 256; ++b) {
    const uint16_t w = rtl::AnsiSortWeight(uint8_t(b));
    ASSERT_GT(w, 0);
    ASSERT_LT(w, 512);
    // A pair is counted once, when its second byte arrives; a third byte on one weight fails the
    // maximum check below.
    if (++seen[w] == 2) ++pairs;
  }
  EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 2);
  EXPECT_EQ(pairs, 26 + 47);  // Latin letters and the cased letters of the page beyond ASCII
}

TEST(AnsiCompare, RussianAlphabetInOrder) {
  const std::string upper = W("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
  const std::string lower = W("абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
  // One byte per letter keeps both strings aligned, so one index serves both cases.
  for (std::size_t i = 0; i + 1 < upper.size(); ++i) {
    EXPECT_LT(rtl::AnsiSortWeight(uint8_t(upper[i])), rtl::AnsiSortWeight(uint8_t(upper[i + 1]))) << i;
    EXPECT_EQ(rtl::AnsiSortWeight(uint8_t(upper[i])), rtl::AnsiSortWeight(uint8_t(lower[i]))) << i;
  }
}

}  // namespace
