#include "platform/db/master_data_link.h"

#include <algorithm>

#include "platform/db/data_set.h"
#include "platform/db/data_source.h"

namespace db {

void TMasterDataLink::SetFieldNames(const std::string& names) {
  if (names == fieldNames_) return;
  fieldNames_ = names;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active() && !fieldNames_.empty()) {
    TDataSet& master = *DataSet();
    size_t start = 0;
    for (;;) {
      const size_t end = fieldNames_.find(';', start);
      std::string name = fieldNames_.substr(start, end == std::string::npos ? std::string::npos : end - start);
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
  if (!DataSource() || DataSource()->State() == dsSetKey) return;
  if (!detail_ || !detail_->Active() || fields_.empty()) return;
  if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange();
}

}  // namespace db
