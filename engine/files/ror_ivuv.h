// The engine's thin layer of operating-system calls.
//
// Case and code-page conversion, sleeping, byte-range locks, flushing, truncating, the last
// error and the Windows directory, each one call of the OS layer. None of them raises: they
// answer by their results and the thread's last error (a Win32 number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/file.h"

namespace engine {

// Case by the Windows code page (1251).
std::string SysLowerCase(std::string_view text);
std::string SysUpperCase(std::string_view text);
void SysLowerBuffer(char* buffer, std::size_t length);
void SysUpperBuffer(char* buffer, std::size_t length);

// Windows code page to DOS code page (866) and back; source and target may be one buffer.
void SysAnsiToOem(const char* source, char* target, std::size_t length);
void SysOemToAnsi(const char* source, char* target, std::size_t length);

void SysSleep(uint32_t milliseconds);

// Byte-range locks of 64-bit offset and length; they never wait.
bool SysLockRegion(os::File& handle, uint64_t offset, uint64_t length);
bool SysUnlockRegion(os::File& handle, uint64_t offset, uint64_t length);

int32_t SysLastError();
void SysSetLastError(int32_t code);

bool SysFlushFile(os::File& handle);

// Ends the file at `position`, where the caller has placed the handle.
bool SysTruncateHere(os::File& handle, int64_t position);

std::string SysWindowsDirectory();

}  // namespace engine
