// The last error of the calling thread, as a Win32 error number.
//
// Every operation of the OS layer that fails leaves its reason here; the engine reads it as the
// code of its error report. errno is translated once, where a system call fails, so that later
// C library calls cannot overwrite the reason.
#pragma once

#include <cstdint>

namespace os {

// Win32 error numbers the layer produces.
inline constexpr int32_t kErrorFileNotFound = 2;
inline constexpr int32_t kErrorPathNotFound = 3;
inline constexpr int32_t kErrorTooManyOpenFiles = 4;
inline constexpr int32_t kErrorAccessDenied = 5;
inline constexpr int32_t kErrorWriteProtect = 19;
inline constexpr int32_t kErrorReadFault = 30;
inline constexpr int32_t kErrorSharingViolation = 32;
inline constexpr int32_t kErrorLockViolation = 33;
inline constexpr int32_t kErrorInvalidParameter = 87;
inline constexpr int32_t kErrorDiskFull = 112;
inline constexpr int32_t kErrorNegativeSeek = 131;
inline constexpr int32_t kErrorAlreadyExists = 183;
inline constexpr int32_t kErrorFileTooLarge = 223;

int32_t LastError();
void SetLastError(int32_t code);

// The Win32 number of an errno value; an errno without its own number gives 5.
int32_t ErrnoToWin32(int error);

// Sets the last error from errno; returns the Win32 number.
int32_t SetLastErrorFromErrno();

}  // namespace os
