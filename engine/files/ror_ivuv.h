// RorIvuv: the engine's one road to the operating system.
//
// Every system call the engine makes other than opening, reading, writing and naming its disk
// files goes through here: case and code-page conversion, sleeping, byte-range locks and the
// search for another program's lock, flushing, truncating, the last error and the Windows
// directory, each one call of platform/os. No other engine file calls those functions of
// platform/os; the disk file keeps using its files, names and types. None of them raises: they
// answer by their results and the thread's last error (a Win32 number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/file.h"
#include "platform/os/text_case.h"

namespace engine {

// Case by the Windows code page (1251).
std::string SysLowerCase(std::string_view text);
std::string SysUpperCase(std::string_view text);
void SysLowerBuffer(char* buffer, std::size_t length);
void SysUpperBuffer(char* buffer, std::size_t length);
inline char SysUpperChar(char c) { return os::AnsiUpperChar(c); }
inline char SysLowerChar(char c) { return os::AnsiLowerChar(c); }
// Only a to z changed, as the date format and the logical constants are read.
std::string SysUpperCaseAscii(std::string_view text);

// Windows code page to DOS code page (866) and back; source and target may be one buffer.
void SysAnsiToOem(const char* source, char* target, std::size_t length);
void SysOemToAnsi(const char* source, char* target, std::size_t length);

void SysSleep(uint32_t milliseconds);

// Byte-range locks of 64-bit offset and length; they never wait.
bool SysLockRegion(os::File& handle, uint64_t offset, uint64_t length);
bool SysUnlockRegion(os::File& handle, uint64_t offset, uint64_t length);
// A lock that another file object or program holds over part of the range; empty when none.
os::File::LockHolder SysFindLock(os::File& handle, uint64_t offset, uint64_t length);

int32_t SysLastError();
void SysSetLastError(int32_t code);

bool SysFlushFile(os::File& handle);

// Ends the file at `position`, where the caller has placed the handle.
bool SysTruncateHere(os::File& handle, int64_t position);

std::string SysWindowsDirectory();

}  // namespace engine
