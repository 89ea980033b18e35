// The stream base of the framework's blob access.
//
// A data set answers `CreateBlobStream` with a `TStream` over one blob or memo field of its
// current record; the framework reads or writes it once, commits what it wrote, and destroys
// it. A changed content is stored by `Commit`, which can report a failure as a destructor
// cannot: a stream destroyed without a commit stores nothing. Origins are plain integers because a stream
// must leave its position alone for an origin it does not know.
#pragma once

#include <cstdint>
#include <string>

namespace db {

inline constexpr int soFromBeginning = 0;
inline constexpr int soFromCurrent = 1;
inline constexpr int soFromEnd = 2;

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Up to count bytes into buffer; returns how many were read (0 at the end).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Returns how many bytes were written.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Returns the new position.
  virtual int32_t Seek(int32_t offset, int origin) = 0;
  // Stores what was written; nothing here (a stream with nothing to store).
  virtual void Commit() {}

  int32_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int32_t position) { Seek(position, soFromBeginning); }
  // The size, measured by seeking to the end; the position is kept.
  int32_t Size();
  // Everything from the current position to the end.
  std::string ReadAll();
  void WriteAll(const std::string& bytes);
};

}  // namespace db
