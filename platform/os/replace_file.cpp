#include "platform/os/replace_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/file_names.h"
#include "platform/os/last_error.h"

namespace os {

namespace {

std::function<int(ReplaceStep)>& FaultHook() {
  static std::function<int(ReplaceStep)> hook;
  return hook;
}

// True when the seam makes `step` fail; the last error is then set.
bool Faulted(ReplaceStep step) {
  const auto& hook = FaultHook();
  if (!hook) return false;
  const int code = hook(step);
  if (code == 0) return false;
  SetLastError(code);
  return true;
}

bool WriteAll(int fd, std::string_view content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      return false;
    }
    if (n == 0) {
      SetLastError(kErrorDiskFull);
      return false;
    }
    done += size_t(n);
  }
  return true;
}

bool SyncDescriptor(int fd) {
  if (::fsync(fd) == 0) return true;
  SetLastErrorFromErrno();
  return false;
}

// The target's system name: the existing entry that matches it, else the caller's spelling.
std::string TargetName(std::string_view path) {
  const std::string existing = ResolveExistingName(path);
  return ::access(existing.c_str(), F_OK) == 0 ? existing : ResolveNewName(path);
}

std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

}  // namespace

bool ReplaceFile(std::string_view path, std::string_view content) {
  const std::string target = TargetName(path);
  std::string temporary = target + ".XXXXXX";
  if (Faulted(ReplaceStep::kCreate)) return false;
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    // Only the folder can be missing when a file is made anew.
    SetLastError(errno == ENOENT ? kErrorPathNotFound : ErrnoToWin32(errno));
    return false;
  }
  // mkstemp makes the file private; the saved file keeps the old one's mode.
  struct stat old {};
  ::fchmod(fd, ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
  bool done = !Faulted(ReplaceStep::kWrite) && WriteAll(fd, content);
  done = done && !Faulted(ReplaceStep::kSync) && SyncDescriptor(fd);
  int32_t code = LastError();
  if (::close(fd) != 0 && done) {
    done = false;
    code = SetLastErrorFromErrno();
  }
  if (done && Faulted(ReplaceStep::kRename)) {
    done = false;
    code = LastError();
  } else if (done && ::rename(temporary.c_str(), target.c_str()) != 0) {
    done = false;
    code = SetLastErrorFromErrno();
  }
  if (!done) {
    ::unlink(temporary.c_str());
    SetLastError(code);
    return false;
  }
  // The rename is durable only once the folder's entry is on disk.
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  SetLastError(0);
  return true;
}

void SetReplaceFault(std::function<int(ReplaceStep)> hook) { FaultHook() = std::move(hook); }

}  // namespace os
