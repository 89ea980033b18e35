// `GSO_DiskFile`: the engine's one file object, under every table, memo file and index file.
//
// It keeps the file's full upper-case name (the name compared and shown in messages) beside the
// name as its caller spelled it (the one handed to the OS), the access and sharing chosen when
// it was made, and one byte-range lock region with a nesting count. Every operation takes an
// explicit offset. Failures go through `ReportError` (code, subcode, file name), which with the
// default error procedure raises `EDavevadError`; when a replaced procedure returns, the
// operation carries on and answers with its failure result and `LastError`. Lock failures are
// never reported, only returned.
//
// One region per object: locking the region held again only counts; another region fails at
// once with 33 without asking the OS. The region may have a companion, taken with it and let go
// with it, where another program guards the same thing at other bytes. A file opened without `Shared` is kept from every other
// open by its share mode, so its locks only count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/file.h"

namespace engine {

// Subcodes of the file operations.
inline constexpr int32_t kSubRead = 1101;
inline constexpr int32_t kSubWrite = 1102;
inline constexpr int32_t kSubSize = 1105;
inline constexpr int32_t kSubRename = 1106;
inline constexpr int32_t kSubOpen = 1107;
inline constexpr int32_t kSubCreate = 1108;
inline constexpr int32_t kSubTruncate = 1109;
inline constexpr int32_t kSubFlush = 1111;

// The engine code of a read that returned fewer bytes than asked.
inline constexpr int32_t kErrorShortRead = 221;

// The region of the whole-file lock; `HasExclusiveAccess` of a shared file needs exactly it.
inline constexpr int32_t kWholeFileLength = 0x7FFFFFFF;

// The full form of `name`: "/" starts a full name, anything else is expanded against the
// current folder ("\" counts as "/").
std::string FullFileName(std::string_view name);

class GSO_DiskFile {
 public:
  // Keeps the name (full, cut to 255 characters and upper-cased by the Windows code page) and
  // notes whether the file exists; does not open it.
  GSO_DiskFile(std::string_view file_name, bool read_write, bool shared);
  virtual ~GSO_DiskFile();
  GSO_DiskFile(const GSO_DiskFile&) = delete;
  GSO_DiskFile& operator=(const GSO_DiskFile&) = delete;

  // Releases a held region whatever its nesting, leaves the registry, closes; true.
  virtual bool Close();
  virtual void ReportError(int32_t code, int32_t subcode, const std::string& info);
  // The size in bytes; -1 on failure (1105), also for a file of 2 GB or more.
  virtual int32_t FileSize();
  // Writes the OS buffers to disk (1111); nothing when closed.
  virtual void Flush();
  // `LockRegion` (0, 0x7FFFFFFF) when shared; true at once otherwise.
  virtual bool LockWholeFile();
  // Takes or counts the one region; never waits, never reports.
  virtual bool LockRegion(int32_t offset, int32_t length);
  // `LockRegion` with a companion region that is held as long as the region: both are taken,
  // the region first, or neither (33 when either is held elsewhere).
  bool LockRegionWith(int32_t offset, int32_t length, int32_t companion_offset, int32_t companion_length);
  // Reads `count` bytes at `offset` (1101 on failure); a short read leaves last error 221
  // without a report. Returns the bytes read, -1 on failure.
  virtual int32_t Read(int32_t offset, void* buffer, int32_t count);
  // Closes, renames to the full form of `new_name` without replacing a file, opens again
  // under the name that then holds (1106 after reopening when the rename failed).
  virtual bool Rename(std::string_view new_name);
  // Opens the existing file in the object's mode (1107) and joins the registry.
  virtual void Open();
  // Creates the file empty (1108), then `Open`.
  virtual void CreateFile();
  // A progress hook; empty here.
  virtual void StatusUpdate(int32_t stat1, int32_t stat2, int32_t stat3);
  // Ends the file at `new_size`; needs `ReadWrite` and exclusive access, else 5 with 1109.
  virtual void Truncate(int32_t new_size);
  // Releases one level of the region; the OS lock at the last. True when last error is 0.
  virtual bool Unlock();
  // Writes all `count` bytes at `offset`; 1102 on failure, a write cut short included.
  virtual void Write(int32_t offset, const void* buffer, int32_t count);

  // When `code` is not 0: sets the OS last error to it and reports it with the file name.
  void CheckError(int32_t code, int32_t subcode);
  // Not shared, or holding exactly the whole-file region.
  bool HasExclusiveAccess() const;
  // Counts one more level of the held region without an OS call.
  void AddLockCount() { ++lock_count_; }
  // The body of `Close`.
  bool CloseFile();

  const std::string& FileName() const { return file_name_; }
  const std::string& SpelledName() const { return spelled_name_; }
  int32_t LastError() const { return last_error_; }
  bool Exists() const { return exists_; }
  int32_t Position() const { return position_; }
  bool Shared() const { return shared_; }
  bool ReadWrite() const { return read_write_; }
  int32_t BytesMoved() const { return bytes_moved_; }
  int32_t LockCount() const { return lock_count_; }
  // Writes and truncations made through this object so far: what was read from it before is
  // as stored while the count stays.
  int64_t WriteCount() const { return write_count_; }
  int64_t LockOffset() const { return lock_offset_; }
  int64_t LockLength() const { return lock_length_; }
  int64_t CompanionOffset() const { return companion_offset_; }
  int64_t CompanionLength() const { return companion_length_; }  // 0: none held
  bool Written() const { return written_; }
  bool Closed() const { return closed_; }
  os::File& Handle() { return handle_; }

 protected:
  void SetLastError(int32_t code) { last_error_ = code; }

 private:
  friend void CloseAllFiles();
  // Reports the OS error of a failed call with `subcode`.
  void CheckOsError(int32_t subcode);
  // Open without the report: false, with the OS error kept, when the file cannot be opened.
  bool OpenHandle();

  os::File handle_;
  int32_t last_error_ = 0;
  bool exists_ = false;
  std::string file_name_;     // full, upper case: compared and shown in messages
  std::string spelled_name_;  // full, as the caller spelled it: handed to the OS
  int32_t position_ = 0;
  bool shared_ = false;
  bool read_write_ = false;
  int32_t bytes_moved_ = 0;
  int32_t lock_count_ = 0;
  int64_t write_count_ = 0;
  int64_t lock_offset_ = 0;
  int64_t lock_length_ = 0;
  int64_t companion_offset_ = 0;
  int64_t companion_length_ = 0;
  bool written_ = false;
  bool closed_ = true;
};

}  // namespace engine
