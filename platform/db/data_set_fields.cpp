// Field objects of a data set: creation from definitions, binding, lookup by name, field
// values, and the calculated-field pass.
#include <algorithm>

#include "platform/db/blob_field.h"
#include "platform/db/boolean_field.h"
#include "platform/db/data_set.h"
#include "platform/db/date_time_fields.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/string_field.h"
#include "platform/rtl/scope_guard.h"

namespace db {

namespace {

// Gives null for ftUnknown, which CreateFields takes as a column without a field object. Only the
// string field needs the definition's size.
std::unique_ptr<TField> MakeField(const TFieldDef& def) {
  switch (def.DataType) {
    case ftString: return std::make_unique<TStringField>(def.Size);
    case ftSmallint: return std::make_unique<TSmallintField>();
    case ftInteger: return std::make_unique<TIntegerField>();
    case ftLargeint: return std::make_unique<TLargeintField>();
    case ftBoolean: return std::make_unique<TBooleanField>();
    case ftFloat: return std::make_unique<TFloatField>();
    case ftCurrency: return std::make_unique<TCurrencyField>();
    case ftDate: return std::make_unique<TDateField>();
    case ftTime: return std::make_unique<TTimeField>();
    case ftDateTime: return std::make_unique<TDateTimeField>();
    case ftBlob: return std::make_unique<TBlobField>();
    case ftMemo: return std::make_unique<TMemoField>();
    case ftGraphic: return std::make_unique<TGraphicField>();
    case ftUnknown: break;
  }
  return nullptr;
}

// Serves the type mismatch message in BindFields.
const char* TypeName(TFieldType t) {
  switch (t) {
    case ftString: return "String";
    case ftSmallint: return "Smallint";
    case ftInteger: return "Integer";
    case ftLargeint: return "Largeint";
    case ftBoolean: return "Boolean";
    case ftFloat: return "Float";
    case ftCurrency: return "Currency";
    case ftDate: return "Date";
    case ftTime: return "Time";
    case ftDateTime: return "DateTime";
    case ftBlob: return "Blob";
    case ftMemo: return "Memo";
    case ftGraphic: return "Graphic";
    case ftUnknown: break;
  }
  return "Unknown";
}

// A persistent field may be of the definition's type or of a sibling that reads the same
// native value (a currency field over a float, a graphic field over a blob).
bool TypesMatch(TFieldType field, TFieldType def) {
  if (field == def) return true;
  if ((field == ftCurrency && def == ftFloat) || (field == ftFloat && def == ftCurrency)) return true;
  // This pairing goes one way: a graphic field may sit on a blob definition, but a blob field on a
  // graphic definition is a mismatch.
  return field == ftGraphic && def == ftBlob;
}

// Cuts at semicolons and trims spaces and control characters around each name, so "ID; NAME" gives
// "ID" and "NAME". Empty items are kept: "ID;" gives "ID" and "", and the empty name then goes
// through the field lookup like any other.
std::vector<std::string> SplitNames(std::string_view names) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t end = names.find(';', start);
    std::string_view item = names.substr(start, end == std::string_view::npos ? names.npos : end - start);
    while (!item.empty() && static_cast<unsigned char>(item.front()) <= ' ') item.remove_prefix(1);
    while (!item.empty() && static_cast<unsigned char>(item.back()) <= ' ') item.remove_suffix(1);
    out.emplace_back(item);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

TField& TDataSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount())
    throw rtl::ERangeError(W("Индекс поля вне допустимого диапазона"));
  return *fields_[static_cast<size_t>(index)];
}

// Searches in field order and returns the first match, or null when there is none; FieldByName
// turns that null into an error.
TField* TDataSet::FindField(std::string_view name) const {
  for (const auto& f : fields_)
    if (SameFieldName(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (!f) DatabaseErrorFmt(msg::FieldNotFound, {name});
  return *f;
}

// Takes ownership, and only while the data set is closed, since binding happens on opening. The
// returned reference survives later additions because the vector holds pointers, not the fields
// themselves.
TField& TDataSet::AddField(std::unique_ptr<TField> field) {
  CheckInactive();
  if (FindField(field->FieldName())) DatabaseErrorFmt(msg::DuplicateFieldName, {field->FieldName()});
  field->data_set_ = this;
  fields_.push_back(std::move(field));
  return *fields_.back();
}

// Erasing the owning pointer destroys the field, so the caller's pointer is dead afterwards. A
// field that isn't in the list changes nothing.
void TDataSet::RemoveField(TField* field) {
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                               [&](const std::unique_ptr<TField>& f) { return f.get() == field; }),
                fields_.end());
}

void TDataSet::UpdateFieldDefs() {
  if (field_defs_.Updated) return;
  InternalInitFieldDefs();
  // Set only after the definitions were read, so a read that throws is tried again on the next
  // call.
  field_defs_.Updated = true;
}

void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_.Count(); ++i) {
    const TFieldDef& def = field_defs_[i];
    std::unique_ptr<TField> field = MakeField(def);
    if (!field) continue;
    field->field_name_ = def.Name;
    field->Required = def.Required;
    // The mark by which DestroyFields later tells these generated fields from those added through
    // AddField.
    field->default_field_ = true;
    field->data_set_ = this;
    fields_.push_back(std::move(field));
  }
}

// Removes only the generated fields; the ones added by hand stay, with their settings, for the
// next opening.
void TDataSet::DestroyFields() {
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                               [](const std::unique_ptr<TField>& f) { return f->default_field_; }),
                fields_.end());
}

// Ties fields to the definitions, or unties them by zeroing number and offset. Calculated and
// lookup fields have no definition and get space in a separate area instead, whose total size is
// summed up afresh on each call.
void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  for (const auto& f : fields_) {
    TField& field = *f;
    if (!binding) {
      field.field_no_ = 0;
      field.offset_ = 0;
      continue;
    }
    if (field.field_kind_ == fkCalculated || field.field_kind_ == fkLookup) {
      if (field.field_kind_ == fkLookup &&
          (!field.LookupDataSet || field.KeyFields.empty() || field.LookupKeyFields.empty() ||
           field.LookupResultField.empty()))
        DatabaseErrorFmt(msg::LookupInfoError, {field.DisplayName()});
      if (field.field_kind_ == fkLookup && field.LookupDataSet == this) DatabaseError(msg::CircularDataLink);
      // Minus one sets these fields apart from unbound ones, which carry 0, and from stored ones,
      // which carry their definition's number.
      field.field_no_ = -1;
      field.offset_ = calc_fields_size_;
      // Each field takes its data size plus one byte. Sizes 21 and 4 give offsets 0 and 22 and a
      // total of 27.
      calc_fields_size_ += field.DataSize() + 1;
      continue;
    }
    const TFieldDef* def = field_defs_.Find(field.field_name_);
    if (!def) DatabaseErrorFmt(msg::FieldNotFound, {field.DisplayName()});
    // Checked here because a field added by hand may have been declared with a type that the data
    // doesn't deliver.
    if (!TypesMatch(field.data_type_, def->DataType))
      DatabaseErrorFmt(msg::FieldTypeMismatch,
                       {field.DisplayName(), TypeName(field.data_type_), TypeName(def->DataType)});
    field.field_no_ = def->FieldNo;
  }
}

// One name gives the plain value; a list gives a variant array in the order of the names, even
// where some names repeat.
rtl::Variant TDataSet::FieldValues(std::string_view names) const {
  if (names.find(';') == std::string_view::npos) return FieldByName(names).AsVariant();
  std::vector<rtl::Variant> values;
  for (const std::string& name : SplitNames(names)) values.push_back(FieldByName(name).AsVariant());
  return rtl::VarArrayOf(std::move(values));
}

void TDataSet::SetFieldValues(std::string_view names, const rtl::Variant& values) {
  if (names.find(';') == std::string_view::npos) {
    FieldByName(names).SetAsVariant(values);
    return;
  }
  const std::vector<std::string> list = SplitNames(names);
  // Values are assigned one by one, so when a later name or value raises an error, the fields
  // before it keep their new values.
  for (size_t i = 0; i < list.size(); ++i)
    FieldByName(list[i]).SetAsVariant(values[static_cast<int32_t>(i)]);
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  // Without calculated or lookup fields the whole pass is skipped, and OnCalcFields doesn't fire.
  if (calc_fields_size_ <= 0) return;
  // The state is switched only for the duration of the pass and comes back even when a lookup or
  // the event throws.
  rtl::ScopedValue<TDataSetState> calculating(state_, dsCalcFields);
  CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calc_buffer_ = buffer;
  // Cleared first, so that a lookup without a result can't leave the value of the record that used
  // this buffer before.
  ClearCalcFields(buffer);
  for (const auto& f : fields_)
    if (f->field_kind_ == fkLookup) f->CalcLookupValue();
  // Fires after the lookups, so the handler can build on the values they found.
  Fire(OnCalcFields);
}

}  // namespace db
