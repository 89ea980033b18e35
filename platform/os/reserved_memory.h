// Large working memory that grows in place.
//
// `ReservedMemory` reserves address space for up to a given number of bytes and lets the
// first `Size` of them be used; growing never moves what is held. Plain pages: large ones
// asked for cost a search for free large pages on first touch, several times the zeroing of
// plain ones on a busy machine. Bytes are zero when first used; after `Discard` they are
// unknown. The key sorter keeps its loads in it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

class ReservedMemory {
 public:
  ReservedMemory() = default;
  ReservedMemory(const ReservedMemory&) = delete;
  ReservedMemory& operator=(const ReservedMemory&) = delete;
  ~ReservedMemory();

  // Reserves `bytes` of address space (none is used yet); what was held is released. Raises
  // std::bad_alloc when the system refuses.
  void Reserve(std::size_t bytes);
  // Makes the first `bytes` usable; raises std::bad_alloc beyond the reservation.
  void Resize(std::size_t bytes);
  // Lets the system take back the pages of the first `Size` bytes whenever it needs them, with
  // their contents; pages it has not taken are used again without the cost of a fresh page.
  void Discard();

  uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  std::size_t Reserved() const { return reserved_; }

 private:
  void Release();

  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t reserved_ = 0;
};

}  // namespace os
