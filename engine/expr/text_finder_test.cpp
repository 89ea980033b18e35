/*
 * Checks the finder against a plain search on random texts, then on long runs with known
 * positions.
 */
#include "engine/expr/text_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace engine {
namespace {

// The plain search, one start position after the other.
std::size_t NaiveNth(std::string_view text, std::string_view pattern, int64_t n) {
  if (n < 1) return TextFinder::npos;
  // Written as a sum because a difference of unsigned sizes would wrap when the pattern is longer
  // than the text.
  for (std::size_t at = 0; at + pattern.size() <= text.size(); ++at) {
    if (text.substr(at, pattern.size()) == pattern && --n == 0) return at;
  }
  return TextFinder::npos;
}

TEST(TextFinderTest, ShortAndLongPatternsAgreeWithThePlainSearch) {
  // The fixed seed repeats the same cases on each run.
  std::mt19937 random(1221);
  const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  for (int round = 0; round < 3000; ++round) {
    // Two or three letters make long borders and many overlapping occurrences.
    const char letters[] = {'a', 'b', static_cast<char>(0xE0)};
    const std::size_t alphabet = 2 + below(2);
    std::string text(below(300), 'a');
    for (char& c : text) c = letters[below(alphabet)];
    // Even rounds take lengths 1 to 8, odd ones 1 to 70, which covers both sides of the limit of
    // 32.
    const std::size_t length = 1 + below(round % 2 == 0 ? 8 : 70);
    std::string pattern;
    if (!text.empty() && below(3) > 0) {
      // About two patterns in three are cut from the text, so they do occur; near its end the cut
      // is shorter.
      pattern = text.substr(below(text.size()), length);
    } else {
      pattern.assign(length, 'a');
      for (char& c : pattern) c = letters[below(alphabet)];
    }
    SCOPED_TRACE(text + " / " + pattern);
    const TextFinder finder(pattern);
    // Reaches one past the text's size, where even an empty remainder no longer exists.
    const std::size_t from = below(text.size() + 2);
    EXPECT_EQ(finder.Find(text, from), std::string_view(text).find(pattern, from));
    for (const int64_t n : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{2}, static_cast<int64_t>(1 + below(40)), int64_t{1} << 62}) {
      EXPECT_EQ(finder.FindNth(text, n), NaiveNth(text, pattern, n)) << n;
    }
  }
}

TEST(TextFinderTest, LongRunsOfOneLetter) {
  const std::string text(5000, 'a');
  const std::string forty(40, 'a');
  const TextFinder run(forty);
  EXPECT_EQ(run.Find(text), 0u);
  // The last start is 5000 - 40 = 4960, which makes it occurrence 4961.
  EXPECT_EQ(run.Find(text, 4960), 4960u);
  EXPECT_EQ(run.Find(text, 4961), TextFinder::npos);
  EXPECT_EQ(run.FindNth(text, 4961), 4960u);
  EXPECT_EQ(run.FindNth(text, 4962), TextFinder::npos);
  const std::string tail = std::string(39, 'a') + "b";
  const TextFinder ending(tail);
  EXPECT_EQ(ending.Find(text), TextFinder::npos);
  // The text now has 5001 bytes, so the match starts at 5001 - 40 = 4961.
  EXPECT_EQ(ending.Find(text + "b"), 4961u);
}

}  // namespace
}  // namespace engine
