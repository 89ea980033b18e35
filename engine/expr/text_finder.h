// Search of one text in another, in time linear in their lengths.
//
// The operators and built-ins that look for a text ($, the partial compare, AT, ATC, STRTRAN)
// may meet long operands (memo fields, long literals), where a plain search of a long pattern
// costs the product of the two lengths. `TextFinder` uses the library's search for short
// patterns, which allocates nothing, and a prefix table (made once per finder) for long ones.
// Bytes are compared as they are; an empty pattern is found at the start position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class TextFinder {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  // Keeps a view of `pattern`, which must outlive the finder.
  explicit TextFinder(std::string_view pattern);
  explicit TextFinder(std::string&&) = delete;

  // Index of the first occurrence that starts at or after `from`, or npos.
  std::size_t Find(std::string_view text, std::size_t from = 0) const;
  // Index of the n-th occurrence (n from 1), overlapping occurrences counted; npos when there
  // are fewer than n or n is below 1.
  std::size_t FindNth(std::string_view text, int64_t n) const;

 private:
  // Patterns at least this long are searched with the prefix table.
  static constexpr std::size_t kLongPattern = 32;

  std::string_view pattern_;
  // For each prefix of the pattern, the length of its longest proper border; long patterns only.
  std::vector<std::size_t> border_;
};

}  // namespace engine
