/*
 * Wraps one OS file with 32-bit offsets, counted region locks and a common way of reporting
 * errors. Construction only settles the names; `Open` or `CreateFile` then gets the handle and
 * enters the object in the file registry, and `CloseFile` undoes both. Reads, writes and locks
 * leave their outcome in `last_error_`, and failures other than refused locks and short reads also
 * go through `CheckError`. The lock count and the remembered region link locking, unlocking,
 * truncation and closing.
 */
#include "engine/files/disk_file.h"

#include <limits>

#include "engine/files/engine_error.h"
#include "engine/files/file_coll.h"
#include "engine/files/ror_ivuv.h"
#include "platform/os/file_names.h"
#include "platform/os/last_error.h"
#include "platform/rtl/checked_math.h"

namespace engine {

namespace {

constexpr std::size_t kNameLimit = 255;

// The position after moving `count` bytes at `offset`, which must stay a signed 32-bit value.
int32_t EndOf(int32_t offset, int32_t count) { return rtl::CheckedAdd(offset, count > 0 ? count : 0); }

}  // namespace

std::string FullFileName(std::string_view name) { return os::FullFileName(name); }

GSO_DiskFile::GSO_DiskFile(std::string_view file_name, bool read_write, bool shared)
    : shared_(shared), read_write_(read_write) {
  spelled_name_ = FullFileName(file_name);
  // The cut applies to the engine's own name only: the OS is always given the whole name, so
  // that a long name never opens another file.
  file_name_ = spelled_name_.substr(0, kNameLimit);
  SysUpperBuffer(file_name_.data(), file_name_.size());
  // Noted at construction; `Open` and `CreateFile` do not update it.
  exists_ = os::FileExists(spelled_name_);
}

GSO_DiskFile::~GSO_DiskFile() { CloseFile(); }

bool GSO_DiskFile::Close() { return CloseFile(); }

bool GSO_DiskFile::CloseFile() {
  if (closed_) return true;
  if (lock_count_ > 0) {
    // Nested locks are cut down to one, so that the single `Unlock` below really releases the
    // region. The qualified call keeps to this class's own version, whatever a derived class
    // defines.
    lock_count_ = 1;
    GSO_DiskFile::Unlock();
  }
  last_error_ = 0;
  if (GSobjFileColl* registry = FileRegistry()) {
    const int32_t index = registry->IndexOf(this);
    // `Delete` takes the entry out without freeing it, which matters because the entry is this
    // object.
    if (index >= 0) registry->Delete(index);
  }
  handle_.Close();
  lock_count_ = 0;  // closing the handle has released whatever the unlock could not
  companion_length_ = 0;
  closed_ = true;
  position_ = 0;
  return true;
}

void GSO_DiskFile::ReportError(int32_t code, int32_t subcode, const std::string& info) {
  RaiseEngineError(code, subcode, info);
}

// Code 0 means no error. The code is stored before the report, which may throw; callers still
// return right after this call, since an installed error procedure may let the report come back.
void GSO_DiskFile::CheckError(int32_t code, int32_t subcode) {
  if (code == 0) return;
  last_error_ = code;
  SysSetLastError(code);
  ReportError(code, subcode, file_name_);
}

void GSO_DiskFile::CheckOsError(int32_t subcode) { CheckError(SysLastError(), subcode); }

int32_t GSO_DiskFile::FileSize() {
  const int64_t size = handle_.Size();
  if (size < 0) {
    CheckOsError(kSubSize);
    return -1;
  }
  // Offsets are signed 32-bit values, so a size above 2,147,483,647 is reported as an error and
  // not cut down.
  if (size > std::numeric_limits<int32_t>::max()) {
    CheckError(os::kErrorFileTooLarge, kSubSize);
    return -1;
  }
  last_error_ = 0;
  return static_cast<int32_t>(size);
}

void GSO_DiskFile::Flush() {
  if (closed_) return;
  written_ = false;
  if (!SysFlushFile(handle_)) {
    CheckOsError(kSubFlush);
    return;
  }
  last_error_ = 0;
}

bool GSO_DiskFile::LockWholeFile() { return shared_ ? LockRegion(0, kWholeFileLength) : true; }

bool GSO_DiskFile::LockRegion(int32_t offset, int32_t length) { return LockRegionWith(offset, length, 0, 0); }

bool GSO_DiskFile::LockRegionWith(int32_t offset, int32_t length, int32_t companion_offset,
                                  int32_t companion_length) {
  // Widened with their sign: other programs sharing these files lock the same bytes.
  const int64_t wide_offset = offset;
  const int64_t wide_length = length;
  const int64_t wide_companion = companion_length > 0 ? companion_offset : 0;
  const int64_t wide_companion_length = companion_length > 0 ? companion_length : 0;
  // A file opened exclusively needs no OS lock. The count and region are still kept, so that
  // `Unlock` calls pair up the same way in both modes.
  if (!shared_) {
    last_error_ = 0;
    ++lock_count_;
    lock_offset_ = wide_offset;
    lock_length_ = wide_length;
    companion_offset_ = wide_companion;
    companion_length_ = wide_companion_length;
    return true;
  }
  // The first lock takes the main region and then the companion. Either both are held or neither:
  // when the companion is refused the main region is given back and the count stays 0.
  if (lock_count_ <= 0) {
    lock_offset_ = wide_offset;
    lock_length_ = wide_length;
    companion_offset_ = wide_companion;
    companion_length_ = wide_companion_length;
    if (!SysLockRegion(handle_, uint64_t(wide_offset), uint64_t(wide_length))) {
      last_error_ = SysLastError();
      companion_length_ = 0;
      return false;
    }
    if (wide_companion_length > 0 &&
        !SysLockRegion(handle_, uint64_t(wide_companion), uint64_t(wide_companion_length))) {
      last_error_ = SysLastError();
      SysUnlockRegion(handle_, uint64_t(wide_offset), uint64_t(wide_length));
      companion_length_ = 0;
      // The unlock may have changed the system's last error, so the reason for the refusal is put
      // back.
      SysSetLastError(last_error_);
      return false;
    }
    last_error_ = 0;
    lock_count_ = 1;
    return true;
  }
  // The same region asked for again only raises the count; a request without a companion also
  // matches a lock that has one. Any other region is refused as a lock violation without asking
  // the OS, since one object remembers one lock.
  if (wide_offset == lock_offset_ && wide_length == lock_length_ &&
      (wide_companion_length == 0 ||
       (wide_companion == companion_offset_ && wide_companion_length == companion_length_))) {
    last_error_ = 0;
    ++lock_count_;
    return true;
  }
  last_error_ = os::kErrorLockViolation;
  SysSetLastError(last_error_);
  return false;
}

int32_t GSO_DiskFile::Read(int32_t offset, void* buffer, int32_t count) {
  EndOf(offset, count);  // raises rtl::EIntOverflow for a read that would end past 2 GB
  const int64_t moved = handle_.ReadAt(offset, buffer, count);
  if (moved < 0) {
    bytes_moved_ = -1;
    CheckOsError(kSubRead);
    return -1;
  }
  bytes_moved_ = static_cast<int32_t>(moved);
  position_ = offset + bytes_moved_;
  last_error_ = 0;
  // A short read is noted but not reported, so callers must compare the result with `count`.
  // Asking for 50 bytes at 100 and getting 20 returns 20 and leaves the position at 120.
  if (bytes_moved_ < count) {
    last_error_ = kErrorShortRead;
    SysSetLastError(last_error_);
  }
  return bytes_moved_;
}

void GSO_DiskFile::Write(int32_t offset, const void* buffer, int32_t count) {
  // Counts attempts: it is raised before the range check and before the write can fail.
  ++write_count_;
  // Worked out before the write, so an end past the 32-bit range raises before any byte reaches
  // the file.
  const int32_t end = EndOf(offset, count);
  if (!handle_.WriteAt(offset, buffer, count)) {
    bytes_moved_ = -1;
    CheckOsError(kSubWrite);
    return;
  }
  bytes_moved_ = count;
  position_ = end;
  written_ = true;
  last_error_ = 0;
}

bool GSO_DiskFile::Rename(std::string_view new_name) {
  last_error_ = 0;
  // The handle is closed before the file is renamed, which also drops any lock and the registry
  // entry.
  CloseFile();
  const std::string new_full = FullFileName(new_name);
  const bool renamed = os::RenameFile(spelled_name_, new_full);
  if (renamed) {
    spelled_name_ = new_full;
    file_name_ = SysUpperCase(new_full);
    Open();
    return true;
  }
  // The file is opened again under its old name; when that fails too, the rename's error is
  // the one reported, as it tells why (the file then stays closed).
  const int32_t code = SysLastError();
  // `code` was saved first because this open can change the system's last error. `OpenHandle` is
  // used since it reports nothing itself.
  OpenHandle();
  CheckError(code, kSubRename);
  return false;
}

void GSO_DiskFile::Open() {
  if (!OpenHandle()) CheckOsError(kSubOpen);
}

bool GSO_DiskFile::OpenHandle() {
  if (!closed_) CloseFile();
  if (!handle_.Open(spelled_name_, read_write_, shared_)) return false;
  position_ = 0;
  last_error_ = 0;
  // Registered only after the handle is open, so a failed open leaves no entry behind.
  MakeFileRegistry().Add(this);
  closed_ = false;
  return true;
}

void GSO_DiskFile::CreateFile() {
  if (!closed_) CloseFile();
  if (!os::File::CreateEmpty(spelled_name_)) {
    CheckOsError(kSubCreate);
    return;
  }
  // The new file is opened the ordinary way, so it gets the object's own access mode and its
  // registry entry.
  Open();
}

void GSO_DiskFile::StatusUpdate(int32_t, int32_t, int32_t) {}

void GSO_DiskFile::Truncate(int32_t new_size) {
  ++write_count_;
  // Cutting the file needs write access and sole use: either an exclusive open or a held lock on
  // the whole file.
  if (!read_write_ || !HasExclusiveAccess()) {
    CheckError(os::kErrorAccessDenied, kSubTruncate);
    return;
  }
  if (!SysTruncateHere(handle_, new_size)) {
    CheckOsError(kSubTruncate);
    return;
  }
  position_ = new_size;
  last_error_ = 0;
}

bool GSO_DiskFile::Unlock() {
  last_error_ = 0;
  if (lock_count_ <= 0) return true;
  // Only the last of the nested unlocks reaches the OS: with a count of 2 the first call just
  // lowers it to 1. When the main region cannot be released the count stays at 1, so the lock
  // still counts as held.
  if (shared_ && lock_count_ == 1) {
    if (!SysUnlockRegion(handle_, uint64_t(lock_offset_), uint64_t(lock_length_))) {
      last_error_ = SysLastError();
      return false;
    }
    if (companion_length_ > 0) SysUnlockRegion(handle_, uint64_t(companion_offset_), uint64_t(companion_length_));
  }
  if (lock_count_ == 1) companion_length_ = 0;
  --lock_count_;
  return true;
}

bool GSO_DiskFile::HasExclusiveAccess() const {
  // A lock on part of a shared file is not enough; it must start at 0 and have the full length
  // that `LockWholeFile` uses.
  return !shared_ || (lock_count_ > 0 && lock_offset_ == 0 && lock_length_ == kWholeFileLength);
}

}  // namespace engine
