/*
 * Carries out positioned file access, share modes, byte-range locks, read-only mappings and
 * renames with Linux system calls. Names are resolved to the system's spelling before a file is
 * opened or renamed. Fail and FailFromErrno store a Win32 number and return false, so a method can
 * return their result directly. An open File keeps one descriptor for its data and share mode and,
 * when opened for reading, tries for a second, writable one that carries its range locks.
 */
#include "platform/os/file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/os/file_names.h"
#include "platform/os/last_error.h"

namespace os {

namespace {

constexpr uint64_t kLargestOffset = uint64_t(std::numeric_limits<int64_t>::max());

bool Fail(int32_t code) {
  SetLastError(code);
  return false;
}

bool FailFromErrno() {
  SetLastErrorFromErrno();
  return false;
}

// Win32 takes the engine's 32-bit values widened with their sign; Linux offsets are signed, so
// such a value stands for its lower 32 bits, where other Linux programs lock the same bytes.
uint64_t MapLockValue(uint64_t value) {
  // 0xFFFFFFFFEFFFFFFF becomes 0xEFFFFFFF, while 0x100000000 stays as it is.
  return (value >> 32) == 0xFFFFFFFFu ? (value & 0xFFFFFFFFu) : value;
}

// The Linux form of a region; false when its start lies beyond the largest offset.
bool MapLockRange(uint64_t offset, uint64_t length, struct flock* lock) {
  offset = MapLockValue(offset);
  length = MapLockValue(length);
  // Tested after the mapping, or a sign-widened offset would be refused, and before the
  // subtraction below, which would wrap. Offset 0x7FFFFFFFFFFFFFF0 leaves 15, so a length of 0x100
  // is cut.
  if (offset > kLargestOffset) return false;
  lock->l_whence = SEEK_SET;
  lock->l_start = off_t(offset);
  // l_len 0 runs to the largest offset: the cut form of a range that would pass it.
  lock->l_len = length > kLargestOffset - offset ? 0 : off_t(length);
  lock->l_pid = 0;
  return true;
}

int OpenDescriptor(const std::string& path, int flags) {
  int fd;
  do {
    // O_CLOEXEC keeps a program started later from inheriting the descriptor, which would hold its
    // locks after this object closes.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void CloseDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

// flock without waiting; a conflict is the Win32 sharing violation.
bool TakeShareMode(int fd, bool shared) {
  int result;
  do {
    result = ::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  return errno == EWOULDBLOCK ? Fail(kErrorSharingViolation) : FailFromErrno();
}

}  // namespace

File::~File() { Close(); }

bool File::Open(std::string_view path, bool read_write, bool shared) {
  // The old descriptor goes first, since its own flock could conflict with the one taken below.
  Close();
  const std::string resolved = ResolveExistingName(path);
  // Without waiting: opening a named pipe for reading would wait for a writer.
  const int fd = OpenDescriptor(resolved, (read_write ? O_RDWR : O_RDONLY) | O_NONBLOCK);
  if (fd < 0) return FailFromErrno();
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    CloseDescriptor(fd);
    return Fail(kErrorAccessDenied);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!TakeShareMode(fd, shared)) {
    const int32_t code = LastError();
    CloseDescriptor(fd);
    return Fail(code);
  }
  // Set only when the file is known to be regular and its share mode is held, so a failed Open
  // leaves the object closed.
  fd_ = fd;
  if (!read_write) {
    // Linux grants a write lock only through a descriptor open for writing. Failing to get one
    // does not fail Open; LockRegion then asks for read locks.
    lock_fd_ = OpenDescriptor(resolved, O_RDWR);
    read_locks_ = lock_fd_ < 0;
  }
  SetLastError(0);
  return true;
}

bool File::CreateEmpty(std::string_view path) {
  // There is no O_TRUNC here: the file may be emptied only once the exclusive flock is held, or a
  // file in use elsewhere would lose its content.
  const int fd = OpenDescriptor(ResolveExistingName(path), O_RDWR | O_CREAT);
  if (fd < 0) return FailFromErrno();
  bool done = TakeShareMode(fd, false);
  if (done && ::ftruncate(fd, 0) != 0) done = FailFromErrno();
  const int32_t code = LastError();
  CloseDescriptor(fd);
  if (!done) return Fail(code);
  SetLastError(0);
  return true;
}

int64_t File::ReadAt(int64_t offset, void* buffer, int64_t count) {
  // Fail returns false, which would convert to 0, a valid count; the comma drops it and returns
  // -1.
  if (offset < 0) return Fail(kErrorNegativeSeek), -1;
  if (count < 0 || (count > 0 && buffer == nullptr)) return Fail(kErrorInvalidParameter), -1;
  auto* bytes = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, bytes + done, size_t(count - done), off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailFromErrno(), -1;
    }
    // Only the end of the file stops the loop early: 16 bytes asked at offset 8 of a 14-byte file
    // give 6, then 0.
    if (n == 0) break;
    done += n;
  }
  SetLastError(0);
  return done;
}

bool File::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  if (offset < 0) return Fail(kErrorNegativeSeek);
  if (count < 0 || (count > 0 && buffer == nullptr)) return Fail(kErrorInvalidParameter);
  const auto* bytes = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, bytes + done, size_t(count - done), off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailFromErrno();
    }
    // Trying again after a write of nothing could loop forever.
    if (n == 0) return Fail(kErrorDiskFull);
    done += n;
  }
  SetLastError(0);
  return true;
}

int64_t File::Size() {
  struct stat info;
  if (::fstat(fd_, &info) != 0) return FailFromErrno(), -1;
  SetLastError(0);
  return int64_t(info.st_size);
}

bool File::Flush() {
  if (::fsync(fd_) != 0) return FailFromErrno();
  SetLastError(0);
  return true;
}

bool File::Truncate(int64_t size) {
  if (size < 0) return Fail(kErrorNegativeSeek);
  int result;
  do {
    result = ::ftruncate(fd_, off_t(size));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return FailFromErrno();
  SetLastError(0);
  return true;
}

bool File::SetLock(short type, uint64_t offset, uint64_t length) {
  // Must come before the mapping, because a Linux length of 0 would lock everything from the
  // offset on.
  if (length == 0) return SetLastError(0), true;
  struct flock lock = {};
  if (!MapLockRange(offset, length, &lock)) return Fail(kErrorInvalidParameter);
  lock.l_type = type;
  if (::fcntl(LockDescriptor(), F_OFD_SETLK, &lock) != 0) {
    const int error = errno;
    if (error == EAGAIN || error == EACCES || error == EDEADLK || error == ENOLCK)
      return Fail(kErrorLockViolation);
    return Fail(ErrnoToWin32(error));
  }
  SetLastError(0);
  return true;
}

bool File::LockRegion(uint64_t offset, uint64_t length) {
  return SetLock(read_locks_ ? F_RDLCK : F_WRLCK, offset, length);
}

bool File::UnlockRegion(uint64_t offset, uint64_t length) { return SetLock(F_UNLCK, offset, length); }

File::LockHolder File::FindLock(uint64_t offset, uint64_t length) {
  LockHolder holder;
  struct flock lock = {};
  if (length == 0 || !MapLockRange(offset, length, &lock)) return holder;
  // Asking for a write lock finds read locks as well as write locks. The kernel overwrites the
  // structure with a conflicting lock, or sets F_UNLCK when there is none; locks taken through
  // this same descriptor do not count.
  lock.l_type = F_WRLCK;
  if (::fcntl(LockDescriptor(), F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return holder;
  holder.found = true;
  holder.write = lock.l_type == F_WRLCK;
  holder.offset = lock.l_start;
  holder.length = lock.l_len;
  return holder;
}

bool File::Close() {
  CloseDescriptor(lock_fd_);
  lock_fd_ = -1;
  read_locks_ = false;
  if (fd_ < 0) return true;
  const int result = ::close(fd_);
  // Cleared before the result is looked at: Linux gives the number up even when close fails, so a
  // second close could hit another file.
  fd_ = -1;
  if (result != 0 && errno != EINTR) return FailFromErrno();
  return true;
}

ReadMapping::~ReadMapping() { Unmap(); }

bool ReadMapping::Map(const File& file, int64_t length) {
  Unmap();
  if (file.fd_ < 0 || length <= 0) return false;
  // MAP_SHARED makes later writes to the file visible in the view, which does not need the
  // descriptor once made.
  void* at = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, file.fd_, 0);
  if (at == MAP_FAILED) return false;
  data_ = static_cast<const uint8_t*>(at);
  size_ = length;
  return true;
}

void ReadMapping::Unmap() {
  if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), static_cast<std::size_t>(size_));
  data_ = nullptr;
  size_ = 0;
}

bool RenameFile(std::string_view from, std::string_view to) {
  const std::string source = ResolveExistingName(from);
  const std::string target = ResolveNewName(to);
  // A name is taken when an entry matches it ignoring case, as on Windows; only the file itself
  // may be renamed to another spelling of its own name.
  struct stat taken {};
  struct stat own {};
  if (::stat(ResolveExistingName(to).c_str(), &taken) == 0 &&
      !(::stat(source.c_str(), &own) == 0 && own.st_dev == taken.st_dev && own.st_ino == taken.st_ino)) {
    // Set by hand so that FailFromErrno reports the same number as a refusal by the system.
    errno = EEXIST;
    return FailFromErrno();
  }
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return SetLastError(0), true;
  if (errno != EINVAL && errno != ENOSYS) return FailFromErrno();
  // A file system without RENAME_NOREPLACE: link refuses an existing target as well.
  if (::link(source.c_str(), target.c_str()) != 0) return FailFromErrno();
  // The old name goes last, so the file has a name throughout.
  if (::unlink(source.c_str()) != 0) return FailFromErrno();
  SetLastError(0);
  return true;
}

}  // namespace os
