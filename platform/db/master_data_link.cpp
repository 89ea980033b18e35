/*
 * Resolves the master's field names to field pointers and turns the master's events into the
 * detail's callbacks. ActiveChanged rebuilds fields_, and RecordChanged then uses that list to
 * decide which changes concern the detail.
 */
#include "platform/db/master_data_link.h"

#include <algorithm>

#include "platform/db/data_set.h"
#include "platform/db/data_source.h"

namespace db {

void TMasterDataLink::SetFieldNames(const std::string& names) {
  if (names == field_names_) return;
  field_names_ = names;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active() && !field_names_.empty()) {
    TDataSet& master = *DataSet();
    size_t start = 0;
    for (;;) {
      const size_t end = field_names_.find(';', start);
      // Names are trimmed and empty pieces skipped, so "ID; ;CODE" gives the fields ID and CODE.
      std::string name = field_names_.substr(start, end == std::string::npos ? std::string::npos : end - start);
      while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.erase(0, 1);
      while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
      if (!name.empty()) fields_.push_back(&master.FieldByName(name));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  if (!detail_ || !detail_->Active() || (detail_->ComponentState() & csDestroying)) return;
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_ && detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  // In dsSetKey the master is taking search key values, not changing its record, so the detail
  // stays put.
  if (!DataSource() || DataSource()->State() == dsSetKey) return;
  if (!detail_ || !detail_->Active() || fields_.empty()) return;
  // A null field stands for the whole record and passes; a named one must be a link field.
  if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange();
}

}  // namespace db
