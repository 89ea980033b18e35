/*
 * Holds one error number per thread and maps errno values to the Win32 numbers that the layer
 * reports.
 */
#include "platform/os/last_error.h"

#include <cerrno>

namespace os {

namespace {
thread_local int32_t last_error = 0;
}

int32_t LastError() { return last_error; }

void SetLastError(int32_t code) { last_error = code; }

int32_t ErrnoToWin32(int error) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case EEXIST: return kErrorAlreadyExists;
    case EROFS: return kErrorWriteProtect;
    case EIO: return kErrorReadFault;
    case ENOSPC: return kErrorDiskFull;
    default: return kErrorAccessDenied;
  }
}

int32_t SetLastErrorFromErrno() {
  // errno is read first, before another library call can change it; ENOSPC, for example, is stored
  // and returned as 112.
  const int32_t code = ErrnoToWin32(errno);
  last_error = code;
  return code;
}

}  // namespace os
