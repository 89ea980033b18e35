// The one engine error routine and its replaceable procedure.
//
// Every engine file object reports a failure as a code (an operating-system error number or an
// engine code), a subcode (the operation under way; -7 for none) and an information text (as a
// rule the file's full name) to `RaiseEngineError`, which calls the procedure held in
// `EngineErrorProc`. The default procedure never returns: it raises `EDavevadError` with the
// text of the code from `EngineErrorList`, or a "Davevad Error" text for a code without a row.
// A program may install a procedure that returns; the file operations then carry on and
// report the failure by their results.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

inline constexpr int32_t kNoSubCode = -7;

using EngineErrorProcType = void (*)(int32_t code, int32_t subcode, const std::string& info);

struct ErrListRec {
  int32_t code;
  std::string_view text;
};

// Searched from the first row; 1269 to 1271 carry the message table's password texts.
extern const std::array<ErrListRec, 29> EngineErrorList;

// Raises `EDavevadError` (see above); never returns.
[[noreturn]] void DefaultErrorHandler(int32_t code, int32_t subcode, const std::string& info);

// The message `DefaultErrorHandler` raises for the three values.
std::string EngineErrorMessage(int32_t code, int32_t subcode, const std::string& info);

// The procedure in use; `DefaultErrorHandler` at start.
EngineErrorProcType EngineErrorProc();

// Installs `proc` (null restores the default); returns the procedure it replaces.
EngineErrorProcType SetEngineErrorProc(EngineErrorProcType proc);

// Passes the three values unchanged to `EngineErrorProc`.
void RaiseEngineError(int32_t code, int32_t subcode, const std::string& info);

}  // namespace engine
