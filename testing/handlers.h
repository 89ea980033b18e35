// What the handler's tests share: a handler with an acceptance hook, reports recorded for a
// scope, and walks that collect record numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/records.h"
#include "engine/files/engine_error.h"
#include "engine/handler/db_handler.h"
#include "engine/index/cdx_index.h"
#include "engine/index/mdx_index.h"
#include "engine/index/ndx_index.h"
#include "engine/index/ntx_index.h"

namespace engine::testing {

// A new index file of the kind its extension names (ntx, ndx, mdx, else cdx), opened exclusively
// for writing on `table`, for a test to add its tags to.
inline std::unique_ptr<GSobjIndexFile> NewIndexFile(GSO_dBaseFld* table, const std::string& path) {
  const std::string kind = path.substr(path.size() - 3);
  if (kind == "ntx") return std::make_unique<GSobjNTXFile>(table, path, true, false, true, true);
  if (kind == "ndx") return std::make_unique<GSobjNDXFile>(table, path, true, false, true, true);
  if (kind == "mdx") return std::make_unique<GSobjMDXFile>(table, path, true, false, true, true);
  return std::make_unique<GSobjCDXFile>(table, path, true, false, true, true);
}

// A handler whose acceptance hook is a function (all records when none is set), as the data
// set's filter event is; it says it watches reads when `watch_reads` is set, so that its filter
// build walks by GetRec.
class HookedHandler : public GSO_dBHandler {
 public:
  using GSO_dBHandler::GSO_dBHandler;

  std::function<bool(HookedHandler&)> hook;
  int64_t asked = 0;  // candidates offered to the hook
  bool watch_reads = false;

  bool AcceptRecord() override {
    ++asked;
    return hook ? hook(*this) : GSO_dBHandler::AcceptRecord();
  }
  bool DecidesAcceptance() const override { return true; }
  bool WatchesReads() const override { return watch_reads; }
};

// A handler whose first index slot holds a file the test opens, so that its writes lock the
// file and keep its tags in step.
class SlotHandler : public GSO_dBHandler {
 public:
  using GSO_dBHandler::GSO_dBHandler;

  template <typename File, typename... Args>
  File* OpenIndex(Args&&... args) {
    index_files_[0] = std::make_unique<File>(this, std::forward<Args>(args)...);
    return static_cast<File*>(index_files_[0].get());
  }
};

// Installs the error procedure that records reports and returns, for the length of a scope.
class ReportsRecorded {
 public:
  ReportsRecorded() {
    Reports().clear();
    previous_ = SetEngineErrorProc(&RecordReport);
  }
  ~ReportsRecorded() { SetEngineErrorProc(previous_); }
  ReportsRecorded(const ReportsRecorded&) = delete;
  ReportsRecorded& operator=(const ReportsRecorded&) = delete;

 private:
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
