// What the handler's tests share: a handler with an acceptance hook, an error recorder, and
// walks that collect record numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/expr/test_records.h"
#include "engine/files/engine_error.h"
#include "engine/handler/db_handler.h"

namespace engine::testing {

// A handler whose acceptance hook is a function (all records when none is set), as the data
// set's filter event is.
class HookedHandler : public GSO_dBHandler {
 public:
  using GSO_dBHandler::GSO_dBHandler;

  std::function<bool(HookedHandler&)> hook;
  int64_t asked = 0;  // candidates offered to the hook

  bool AcceptRecord() override {
    ++asked;
    return hook ? hook(*this) : GSO_dBHandler::AcceptRecord();
  }
};

// Notes the code and subcode of every engine error while it lives, then raises as usual.
class ErrorRecorder {
 public:
  ErrorRecorder() { previous_ = SetEngineErrorProc(&Record); }
  ~ErrorRecorder() { SetEngineErrorProc(previous_); }
  ErrorRecorder(const ErrorRecorder&) = delete;
  ErrorRecorder& operator=(const ErrorRecorder&) = delete;

  static int32_t Code() { return last().code; }
  static int32_t SubCode() { return last().subcode; }

 private:
  struct Reported {
    int32_t code = 0;
    int32_t subcode = 0;
  };
  static Reported& last() {
    static Reported reported;
    return reported;
  }
  static void Record(int32_t code, int32_t subcode, const std::string& info) {
    last() = {code, subcode};
    DefaultErrorHandler(code, subcode, info);
  }
  EngineErrorProcType previous_;
};

// Record numbers met by `first` and then `step` until the matching end flag.
inline std::vector<int32_t> Walk(GSO_dBHandler& table, bool forward = true) {
  std::vector<int32_t> seen;
  table.GetRec(forward ? kFirstRecord : kLastRecord);
  while (!(forward ? table.AtEOF : table.AtBOF)) {
    seen.push_back(table.RecordNumber());
    table.GetRec(forward ? kNextRecord : kPriorRecord);
  }
  return seen;
}

inline std::vector<int32_t> Reversed(std::vector<int32_t> v) { return {v.rbegin(), v.rend()}; }

}  // namespace engine::testing
