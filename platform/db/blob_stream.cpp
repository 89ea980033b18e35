/*
 * Builds whole-content helpers on the Read, Write and Seek that a concrete stream supplies.
 */
#include "platform/db/blob_stream.h"

#include <cstdint>

#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/exceptions.h"

namespace db {

int32_t TStream::Size() {
  const int32_t at = Position();
  const int32_t size = Seek(0, soFromEnd);
  Seek(at, soFromBeginning);
  return size;
}

std::string TStream::ReadAll() {
  std::string out;
  char chunk[4096];
  // A short read does not end the loop, only a count of 0 or less: 5000 bytes may arrive as 4096,
  // then 904, then 0.
  for (;;) {
    const int32_t n = Read(chunk, static_cast<int32_t>(sizeof chunk));
    if (n <= 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

void TStream::WriteAll(const std::string& bytes) {
  // Counts are signed 32-bit: a larger content is refused, never cut or wrapped.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw rtl::ERangeError(W("Слишком большое содержимое"));
  if (!bytes.empty()) Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace db
