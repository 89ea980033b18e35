// A bit set over record numbers, kept in pages of 16384 bytes (131072 bits).
//
// Bit n lives in page n / 131072, byte (n / 8) % 16384 of it, under the mask 1 << (n % 8).
// Pages are added, zeroed, only as higher bits are first set, and kept until the set is
// destroyed; `ClearAll` zeroes them for reuse. The table handler keeps its filter results in
// one. Negative bit numbers are outside the set: setting one changes nothing, testing one
// gives false.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class TgsHugeSet {
 public:
  static constexpr int32_t kPageBytes = 16384;
  static constexpr int32_t kPageBits = kPageBytes * 8;

  TgsHugeSet() = default;
  TgsHugeSet(const TgsHugeSet&) = delete;
  TgsHugeSet& operator=(const TgsHugeSet&) = delete;

  // Zeroes every page (they stay allocated); no bit is touched afterwards.
  void ClearAll();
  // Mode 0 clears bit n, 1 sets it, 2 inverts it, any other changes nothing; in every case the
  // pages up to n's exist afterwards and n counts as touched.
  void SetBit(int32_t n, int32_t mode);
  // False above the highest bit touched; otherwise the bit.
  bool TestBit(int32_t n) const;
  // The lowest set bit at or above `from` (below 0 counts as 0); -1 when there is none.
  int32_t NextSetBit(int32_t from) const;
  // The highest set bit at or below `from`; -1 when there is none (or `from` is negative).
  int32_t PriorSetBit(int32_t from) const;

  int32_t HighestBit() const { return highest_; }  // -1 when none
  int32_t PageCount() const { return static_cast<int32_t>(pages_.size()); }

 private:
  // Byte `byte` of the set, counted over every page; its page must exist.
  uint8_t ByteAt(int64_t byte) const;

  std::vector<std::unique_ptr<uint8_t[]>> pages_;
  int32_t highest_ = -1;
};

}  // namespace engine
