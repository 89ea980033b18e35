// The master data link: how a detail data set follows the current record of its master.
//
// It holds the master's field names (';'-separated) and, while active, the master's fields of
// those names. It calls OnMasterChange when it becomes active with fields and whenever the
// master's record changes (a scroll, or a change of one of those fields), and OnMasterDisable
// when the master closes or the names give no fields. Browse-mode checks of the master also
// check the detail.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/data_link.h"

namespace db {

class TMasterDataLink : public TDataLink {
 public:
  // detail: the data set that follows the master.
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(const std::string& names);
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* detail_;
  std::string field_names_;
  std::vector<TField*> fields_;
};

}  // namespace db
