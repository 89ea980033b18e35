/*
 * Ties the engine's table handler to its data set: progress and record acceptance are forwarded to
 * the owner, with the engine's behaviour as fallback.
 */
#include "dataset/dbf_object.h"

#include "dataset/davevad_data_set.h"

namespace dataset {

DBFObject::DBFObject(std::string_view file_name, std::string_view key, bool read_write, bool shared,
                     TDavevadDataSet* owner)
    : GSO_dBHandler(file_name, key, read_write, shared), owner_(owner) {}

void DBFObject::StatusUpdate(int32_t stat1, int32_t stat2, int32_t stat3) {
  if (owner_ == nullptr) {
    GSO_dBaseDBF::StatusUpdate(stat1, stat2, stat3);
    return;
  }
  owner_->DoStatus(stat1, stat2, stat3);
}

bool DBFObject::AcceptRecord() {
  bool accept = true;
  if (owner_ != nullptr) owner_->DoFilterRecord(accept);
  // A refusal by the owner short-circuits, so the handler's test runs only for candidates still
  // accepted.
  return accept && GSO_dBHandler::AcceptRecord();
}

bool DBFObject::DecidesAcceptance() const { return owner_ != nullptr && owner_->FiltersRecords(); }

}  // namespace dataset
