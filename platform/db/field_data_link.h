// The field data link: how a control that shows one field (a data-aware text) follows it.
//
// It finds its field by name whenever the link becomes active or the data set's layout
// changes, and calls OnDataChange when the record or that field changed. Field() is null
// while inactive or when the data set has no field of that name.
#pragma once

#include <functional>
#include <string>

#include "platform/db/data_link.h"

namespace db {

class TFieldDataLink : public TDataLink {
 public:
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& name);
  TField* Field() const { return field_; }

  std::function<void()> OnDataChange;
  std::function<void()> OnActiveChange;
  std::function<void()> OnEditingChange;
  std::function<void()> OnUpdateData;

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void EditingChanged() override;
  void UpdateData() override;

 private:
  void UpdateField();

  std::string field_name_;
  TField* field_ = nullptr;
};

}  // namespace db
