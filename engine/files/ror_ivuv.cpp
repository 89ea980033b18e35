/*
 * Forwards each request to platform/os with its arguments in the same order and returns the answer
 * unchanged. It keeps no state and checks nothing first, so preconditions on buffers, lengths and
 * ranges rest with the caller.
 */
#include "engine/files/ror_ivuv.h"

#include "platform/os/code_pages.h"
#include "platform/os/last_error.h"
#include "platform/os/system.h"
#include "platform/os/text_case.h"

namespace engine {

std::string SysLowerCase(std::string_view text) { return os::AnsiLowerCase(text); }
std::string SysUpperCase(std::string_view text) { return os::AnsiUpperCase(text); }
// Works in place on exactly the given number of bytes, so the buffer must hold at least that many.
void SysLowerBuffer(char* buffer, std::size_t length) { os::CharLowerBuff(buffer, length); }
void SysUpperBuffer(char* buffer, std::size_t length) { os::CharUpperBuff(buffer, length); }
std::string SysUpperCaseAscii(std::string_view text) { return os::UpperCaseAscii(text); }

void SysAnsiToOem(const char* source, char* target, std::size_t length) {
  os::AnsiToOemBuff(source, target, length);
}

void SysOemToAnsi(const char* source, char* target, std::size_t length) {
  os::OemToAnsiBuff(source, target, length);
}

void SysSleep(uint32_t milliseconds) { os::Sleep(milliseconds); }

bool SysLockRegion(os::File& handle, uint64_t offset, uint64_t length) {
  return handle.LockRegion(offset, length);
}

// CloseAllFiles calls this with the offset and length stored in the file object, so the range
// released is the one recorded there.
bool SysUnlockRegion(os::File& handle, uint64_t offset, uint64_t length) {
  return handle.UnlockRegion(offset, length);
}

os::File::LockHolder SysFindLock(os::File& handle, uint64_t offset, uint64_t length) {
  return handle.FindLock(offset, length);
}

// Read this straight after the failing call, since a later system call may replace the value.
int32_t SysLastError() { return os::LastError(); }
void SysSetLastError(int32_t code) { os::SetLastError(code); }

bool SysFlushFile(os::File& handle) { return handle.Flush(); }

bool SysTruncateHere(os::File& handle, int64_t position) { return handle.Truncate(position); }

std::string SysWindowsDirectory() { return os::WindowsDirectory(); }

}  // namespace engine
