/*
 * Implements a paged bit set in which setting a bit grows the page list and reading one does not.
 * The highest touched bit ties the methods together: `SetBit` raises it, even when clearing, and
 * only after the page exists, and `ClearAll` resets it. Tests and scans stay at or below it, which
 * is why they can index pages without checking that they are there.
 */
#include "engine/table/huge_set.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace engine {

void TgsHugeSet::ClearAll() {
  for (auto& page : pages_) std::memset(page.get(), 0, kPageBytes);
  highest_ = -1;
}

void TgsHugeSet::SetBit(int32_t n, int32_t mode) {
  if (n < 0) return;
  const auto page = static_cast<std::size_t>(n / kPageBits);
  while (pages_.size() <= page) pages_.push_back(std::make_unique<uint8_t[]>(kPageBytes));
  uint8_t& byte = pages_[page][static_cast<std::size_t>((n / 8) % kPageBytes)];
  const auto mask = static_cast<uint8_t>(1u << (n % 8));
  switch (mode) {
    case 0: byte = static_cast<uint8_t>(byte & ~mask); break;
    case 1: byte = static_cast<uint8_t>(byte | mask); break;
    case 2: byte = static_cast<uint8_t>(byte ^ mask); break;
    default: break;
  }
  if (n > highest_) highest_ = n;
}

uint8_t TgsHugeSet::ByteAt(int64_t byte) const {
  return pages_[static_cast<std::size_t>(byte / kPageBytes)][static_cast<std::size_t>(byte % kPageBytes)];
}

bool TgsHugeSet::TestBit(int32_t n) const {
  if (n < 0 || n > highest_) return false;
  const auto page = static_cast<std::size_t>(n / kPageBits);
  return (pages_[page][static_cast<std::size_t>((n / 8) % kPageBytes)] >> (n % 8)) & 1u;
}

// Both scans step over eight zero bytes at a time, so that a sparse set of a million records
// is crossed in microseconds.
int32_t TgsHugeSet::NextSetBit(int32_t from) const {
  if (from < 0) from = 0;
  if (from > highest_) return -1;
  const int64_t end_byte = int64_t{highest_} / 8 + 1;  // past the byte of the highest bit
  int64_t at = from / 8;
  // The first byte, without the bits below `from`.
  const auto first = static_cast<uint8_t>(ByteAt(at) & (0xFFu << (from % 8)));
  if (first != 0) return static_cast<int32_t>(at * 8 + std::countr_zero(first));
  for (++at; at < end_byte;) {
    const int64_t page_end = std::min<int64_t>((at / kPageBytes + 1) * kPageBytes, end_byte);
    const uint8_t* page = pages_[static_cast<std::size_t>(at / kPageBytes)].get();
    // Pages are separate allocations, so a word must end within its page. A word that is not zero
    // ends this loop and the byte loop below finds the bit, so byte order does not matter.
    for (; at + 8 <= page_end; at += 8) {
      uint64_t word = 0;
      std::memcpy(&word, page + at % kPageBytes, sizeof word);
      if (word != 0) break;
    }
    for (; at < page_end; ++at) {
      const uint8_t byte = page[at % kPageBytes];
      if (byte != 0) return static_cast<int32_t>(at * 8 + std::countr_zero(byte));
    }
  }
  return -1;
}

int32_t TgsHugeSet::PriorSetBit(int32_t from) const {
  if (from < 0 || highest_ < 0) return -1;
  if (from > highest_) from = highest_;
  int64_t at = from / 8;
  // For `from` 3 the shift is 4 and the mask 0x0F.
  const auto first = static_cast<uint8_t>(ByteAt(at) & (0xFFu >> (7 - from % 8)));
  if (first != 0) return static_cast<int32_t>(at * 8 + 7 - std::countl_zero(first));
  for (--at; at >= 0;) {
    const int64_t page_start = at / kPageBytes * kPageBytes;
    const uint8_t* page = pages_[static_cast<std::size_t>(at / kPageBytes)].get();
    // The word covers bytes `at` - 7 to `at`, so the condition asks that the lowest of them is
    // still in the page.
    for (; at - 8 >= page_start - 1; at -= 8) {
      uint64_t word = 0;
      std::memcpy(&word, page + (at - 7) % kPageBytes, sizeof word);
      if (word != 0) break;
    }
    for (; at >= page_start; --at) {
      const uint8_t byte = page[at % kPageBytes];
      if (byte != 0) return static_cast<int32_t>(at * 8 + 7 - std::countl_zero(byte));
    }
  }
  return -1;
}

}  // namespace engine
