// Large working memory that grows in place.
//
// `ReservedMemory` reserves address space for up to a given number of bytes and lets the
// first `Size` of them be used; growing never moves what is held, and the memory is asked for
// in large pages where the system offers them, so that filling hundreds of megabytes costs
// few page faults. Bytes are zero when first used. The key sorter keeps its loads in it.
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
