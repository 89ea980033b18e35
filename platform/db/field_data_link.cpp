/*
 * Keeps a control's field pointer in step with its data set: activation, layout and name changes
 * all resolve the name again, and data set events are passed to the callbacks that are set.
 */
#include "platform/db/field_data_link.h"

#include "platform/db/data_set.h"

namespace db {

void TFieldDataLink::SetFieldName(const std::string& name) {
  if (name == field_name_) return;
  field_name_ = name;
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  TField* found = Active() && !field_name_.empty() ? DataSet()->FindField(field_name_) : nullptr;
  // OnDataChange is called from here only when the field was gained, lost or replaced.
  if (found == field_) return;
  field_ = found;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::LayoutChanged() {
  UpdateField();
  TDataLink::LayoutChanged();
}

void TFieldDataLink::RecordChanged(TField* field) {
  // A null field stands for the whole record.
  if ((!field || field == field_) && OnDataChange) OnDataChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::UpdateData() {
  if (OnUpdateData) OnUpdateData();
}

}  // namespace db
