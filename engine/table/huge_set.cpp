#include "engine/table/huge_set.h"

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

bool TgsHugeSet::TestBit(int32_t n) const {
  if (n < 0 || n > highest_) return false;
  const auto page = static_cast<std::size_t>(n / kPageBits);
  return (pages_[page][static_cast<std::size_t>((n / 8) % kPageBytes)] >> (n % 8)) & 1u;
}

}  // namespace engine
