// `DBFObject`: the table handler of one open `TDavevadDataSet`.
//
// It is the engine's `GSO_dBHandler` with the data set as its owner, and it answers the two
// operations through which the engine calls upward: record acceptance asks the owner's filter
// event, progress reports go to the owner's status event. Without an owner it behaves exactly as
// the handler. The engine's constructors call neither operation, so the owner is set right after
// the handler has opened the table.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/handler/db_handler.h"

namespace dataset {

class TDavevadDataSet;

class DBFObject : public engine::GSO_dBHandler {
 public:
  // Opens the table as the handler does (its errors propagate); `owner` may be null.
  DBFObject(std::string_view file_name, std::string_view key, bool read_write, bool shared,
            TDavevadDataSet* owner);

  TDavevadDataSet* Owner() const { return owner_; }

  // With an owner: its DoStatus; without: the table's own.
  void StatusUpdate(int32_t stat1, int32_t stat2, int32_t stat3) override;
  // The owner's DoFilterRecord may refuse the candidate; then the handler's answer.
  bool AcceptRecord() override;
  // True while the owner's filter event would be asked, so that a filter build over the read
  // cache asks it too.
  bool DecidesAcceptance() const override;

 private:
  TDavevadDataSet* owner_ = nullptr;
};

}  // namespace dataset
