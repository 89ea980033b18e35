/*
 * Turns an error code, a subcode and an information text into a message and hands failures to a
 * replaceable procedure. `RaiseEngineError` calls whatever `error_proc` holds; at start that is
 * `DefaultErrorHandler`, which builds the text with `EngineErrorMessage` and throws it. Callers
 * must allow for an installed procedure that returns.
 */
#include "engine/files/engine_error.h"

#include "engine/files/engine_exceptions.h"
#include "engine/files/messages.h"

namespace engine {

// The size must match the rows: with fewer, the rest would be filled with code 0 and an empty
// text, and code 0 would then be found.
const std::array<ErrListRec, 29> EngineErrorList = {{
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {32, "File access denied"},
    {33, "Record locked by another user"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write-protected"},
    {152, "Drive not ready"},
    {162, "Hardware failure"},
    {183, "File already exists"},
    {1001, "dBase DBF file header invalid"},
    {1002, "dBase record request beyond EOF"},
    {1003, "dBase field name is invalid"},
    {1004, "dBase field is of incorrect type"},
    {1005, "dBase memo record has format error"},
    {1006, "Formula expression cannot be translated"},
    {1011, "Number too large to fit in field"},
    {1269, LoadMessage(gsPasswordForUnencrypted)},
    {1270, LoadMessage(gsNoPasswordForEncrypted)},
    {1271, LoadMessage(gsInvalidPassword)},
}};

namespace {
EngineErrorProcType error_proc = DefaultErrorHandler;
}

std::string EngineErrorMessage(int32_t code, int32_t subcode, const std::string& info) {
  // A listed code hides the subcode, and an empty `info` still leaves the leading " - ".
  for (const ErrListRec& row : EngineErrorList)
    if (row.code == code) return info + " - " + std::string(row.text);
  std::string message = "Davevad Error " + std::to_string(code);
  if (subcode != kNoSubCode) message += ", SubCode " + std::to_string(subcode);
  message += ".\r";
  // The subcode follows `info` even when it is `kNoSubCode`, so 2112 with "F" gives "Davevad Error
  // 2112.\r F>-7".
  if (!info.empty()) message += " " + info + ">" + std::to_string(subcode);
  return message;
}

void DefaultErrorHandler(int32_t code, int32_t subcode, const std::string& info) {
  throw EDavevadError(EngineErrorMessage(code, subcode, info));
}

EngineErrorProcType EngineErrorProc() { return error_proc; }

EngineErrorProcType SetEngineErrorProc(EngineErrorProcType proc) {
  const EngineErrorProcType old = error_proc;
  // Null becomes the default here, so `RaiseEngineError` can call `error_proc` without a check.
  error_proc = proc != nullptr ? proc : DefaultErrorHandler;
  return old;
}

void RaiseEngineError(int32_t code, int32_t subcode, const std::string& info) {
  error_proc(code, subcode, info);
}

}  // namespace engine
