// An open file of the OS layer: positioned reads and writes, size, flush, truncate, byte-range
// locks and share modes, on Linux descriptors.
//
// Every operation reports failure by its result and leaves a Win32 error number as the thread's
// last error (last_error.h); none throws. Share modes follow Win32: a file opened without
// sharing takes flock(LOCK_EX) and one opened shared takes flock(LOCK_SH), both without
// waiting, so an exclusive open and any other open keep each other out (error 32). Byte-range
// locks are open-file-description locks: they belong to this object, not to the process, so two
// objects of one process on one file conflict as two Win32 handles do. No call ever waits for a
// lock. A file opened for reading only locks through a second descriptor opened for writing
// where the file allows it, else takes read locks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace os {

class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file by `path` (resolved case-blind); false when it cannot, when it is no
  // regular file (5, without waiting on a pipe), or when the share mode conflicts with another
  // open (32).
  bool Open(std::string_view path, bool read_write, bool shared);

  // Creates `path` or empties the existing file, with no sharing, and closes it at once: a file
  // that another object holds open is left untouched (32).
  static bool CreateEmpty(std::string_view path);

  bool IsOpen() const { return fd_ >= 0; }

  // Reads up to `count` bytes at `offset`; returns the bytes read (fewer only at the end of the
  // file) or -1 on failure.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count);

  // Writes all `count` bytes at `offset`; a write that cannot finish (a full disk) fails.
  bool WriteAt(int64_t offset, const void* buffer, int64_t count);

  // The size in bytes, -1 on failure.
  int64_t Size();

  bool Flush();

  // Ends the file at `size` bytes.
  bool Truncate(int64_t size);

  // Locks `length` bytes at `offset` (64-bit values as Win32 takes them) without waiting;
  // a conflict is error 33. A value whose upper 32 bits are all ones stands for its lower 32
  // bits; a range past the largest offset is cut there; length 0 succeeds without locking.
  bool LockRegion(uint64_t offset, uint64_t length);
  bool UnlockRegion(uint64_t offset, uint64_t length);

  // Another object's lock that overlaps the region, as the Linux range actually held.
  struct LockHolder {
    bool found = false;
    bool write = false;
    int64_t offset = 0;
    int64_t length = 0;  // 0: to the end of every possible file
  };
  LockHolder FindLock(uint64_t offset, uint64_t length);

  // Closes the file (releasing its locks); true also when it was not open. A mapping of it
  // stays readable.
  bool Close();

 private:
  friend class ReadMapping;
  int LockDescriptor() const { return lock_fd_ >= 0 ? lock_fd_ : fd_; }
  bool SetLock(short type, uint64_t offset, uint64_t length);

  int fd_ = -1;
  int lock_fd_ = -1;         // second descriptor for write locks of a read-only file, or -1
  bool read_locks_ = false;  // read-only and no descriptor for writing: locks are read locks
};

// A read-only view of the first bytes of an open file, which follows the file's writes through
// any descriptor of this machine. Only for a file no other program may shorten: a byte of the
// view past the file's end cannot be read.
class ReadMapping {
 public:
  ReadMapping() = default;
  ~ReadMapping();
  ReadMapping(const ReadMapping&) = delete;
  ReadMapping& operator=(const ReadMapping&) = delete;

  // Views the first `length` bytes of `file` (the previous view ends); false, with no view, when
  // the file cannot be mapped or `length` is 0.
  bool Map(const File& file, int64_t length);
  void Unmap();
  const uint8_t* Data() const { return data_; }
  int64_t Size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
};

// Renames `from` to `to`; never replaces an existing file (183).
bool RenameFile(std::string_view from, std::string_view to);

}  // namespace os
