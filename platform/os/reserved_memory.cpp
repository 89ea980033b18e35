/*
 * Maps a range of pages once and grows by moving a size mark inside it, so pointers into the data
 * hold until the next `Reserve` or the destructor.
 */
#include "platform/os/reserved_memory.h"

#include <sys/mman.h>

#include <new>

namespace os {

ReservedMemory::~ReservedMemory() { Release(); }

void ReservedMemory::Release() {
  if (data_ != nullptr) munmap(data_, reserved_);
  data_ = nullptr;
  size_ = reserved_ = 0;
}

void ReservedMemory::Reserve(std::size_t bytes) {
  // Released first, so a refused mapping leaves the object empty.
  Release();
  if (bytes == 0) return;
  void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(at);
  reserved_ = bytes;
}

void ReservedMemory::Discard() {
  if (data_ != nullptr && size_ > 0) madvise(data_, size_, MADV_FREE);
}

void ReservedMemory::Resize(std::size_t bytes) {
  if (bytes > reserved_) throw std::bad_alloc();
  size_ = bytes;
}

}  // namespace os
