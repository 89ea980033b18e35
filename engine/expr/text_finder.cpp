/*
 * Finds a byte pattern with the library's search while `border_` is empty and with a
 * Knuth-Morris-Pratt scan otherwise, so the constructor's length test decides for both searches.
 */
#include "engine/expr/text_finder.h"

namespace engine {

TextFinder::TextFinder(std::string_view pattern) : pattern_(pattern) {
  if (pattern_.size() < kLongPattern) return;
  border_.assign(pattern_.size(), 0);
  std::size_t k = 0;
  for (std::size_t i = 1; i < pattern_.size(); ++i) {
    while (k > 0 && pattern_[i] != pattern_[k]) k = border_[k - 1];
    if (pattern_[i] == pattern_[k]) ++k;
    // A pattern starting "abab" gets 0, 0, 1, 2.
    border_[i] = k;
  }
}

std::size_t TextFinder::Find(std::string_view text, std::size_t from) const {
  if (border_.empty()) return text.find(pattern_, from);
  const std::size_t m = pattern_.size();
  std::size_t k = 0;
  // `i` never moves back; a mismatch only shortens `k`. A `from` past the end skips the loop and
  // gives npos.
  for (std::size_t i = from; i < text.size(); ++i) {
    while (k > 0 && text[i] != pattern_[k]) k = border_[k - 1];
    if (text[i] == pattern_[k]) ++k;
    if (k == m) return i + 1 - m;
  }
  return npos;
}

std::size_t TextFinder::FindNth(std::string_view text, int64_t n) const {
  if (n < 1) return npos;
  if (border_.empty()) {
    std::size_t at = text.find(pattern_);
    while (at != npos && --n > 0) at = text.find(pattern_, at + 1);
    return at;
  }
  // One pass: after a match the scan goes on from the match's longest border, so overlapping
  // occurrences are all seen.
  const std::size_t m = pattern_.size();
  std::size_t k = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != pattern_[k]) k = border_[k - 1];
    if (text[i] == pattern_[k]) ++k;
    if (k == m) {
      if (--n == 0) return i + 1 - m;
      // `k` must fall below `m` here, or the next step would read past the pattern's end.
      k = border_[m - 1];
    }
  }
  return npos;
}

}  // namespace engine
