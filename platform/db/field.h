// A field of a data set: one column of its current record, seen through typed accessors.
//
// A `TField` holds no value of its own. Every read asks its data set (`GetFieldData`, in the
// data set's native form for the field's type) for the buffer of the data set's present state,
// and every write hands the native value to `SetFieldData`. The subclasses (string, integer,
// float, Boolean, date and time, blob) convert between that native form and the typed
// accessors; an accessor a class does not support raises EDatabaseError. Calculated and lookup
// fields live in the data set's calculated-field area; a lookup field takes its value from
// another data set through that data set's `Lookup`, without moving it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/db/db_types.h"
#include "platform/rtl/variant.h"

namespace db {

class TDataSet;

class TField {
 public:
  TField(TFieldType type, int size);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;
  virtual ~TField() = default;

  // Identity and layout. FieldNo is the data set's field number (from 1) for a data field
  // bound to a definition, -1 for calculated and lookup fields, 0 while unbound.
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string_view name);  // EDatabaseError while the data set is open
  TDataSet* DataSet() const { return data_set_; }
  TFieldType DataType() const { return data_type_; }
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind kind);  // EDatabaseError while the data set is open
  int FieldNo() const { return field_no_; }
  int Size() const { return size_; }
  void SetSize(int size);  // EDatabaseError while the data set is open
  // Bytes of the native value in a record buffer.
  virtual int DataSize() const { return 0; }
  int Offset() const { return offset_; }  // in the calculated-field area
  bool Calculated() const { return field_kind_ == fkCalculated; }
  bool Lookup() const { return field_kind_ == fkLookup; }
  // DisplayLabel when set, else FieldName.
  std::string DisplayName() const { return DisplayLabel.empty() ? field_name_ : DisplayLabel; }

  // Native access: GetData copies the native value into buffer (which may be null) and tells
  // whether the field has a value; SetData(nullptr) stores "no value".
  bool GetData(void* buffer) const;
  void SetData(const void* buffer);
  bool IsNull() const { return !GetData(nullptr); }
  void Clear() { SetData(nullptr); }

  // Typed access. A null field reads as an empty text, 0, false or Null.
  virtual std::string AsString() const;
  virtual void SetAsString(std::string_view value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual rtl::Currency AsCurrency() const;
  virtual void SetAsCurrency(rtl::Currency value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual double AsDateTime() const;
  virtual void SetAsDateTime(double value);
  virtual rtl::Variant AsVariant() const;
  // Null and Empty clear the field; other values go through the typed setters.
  void SetAsVariant(const rtl::Variant& value);
  rtl::Variant Value() const { return AsVariant(); }
  void SetValue(const rtl::Variant& value) { SetAsVariant(value); }
  // The text shown in controls (currency and date formats applied); empty when null.
  virtual std::string DisplayText() const { return AsString(); }
  std::string Text() const { return AsString(); }
  void SetText(std::string_view text) { SetAsString(text); }

  // Called by the data set before it stores a value: runs OnValidate, during which the field
  // reads as the value being stored.
  void Validate(const void* buffer);
  // Called by the data set after the field changed: runs OnChange.
  void Change();
  // Fills a lookup field of the data set's calculation buffer from LookupDataSet.
  void CalcLookupValue();
  // Forgets the lookup results that LookupCache remembered.
  void RefreshLookupList() { lookup_results_.clear(); }

  // Plain properties.
  std::string DisplayLabel;
  bool ReadOnly = false;
  bool Required = false;
  bool Visible = true;
  int32_t Tag = 0;
  // Lookup fields: this data set's KeyFields are looked up as LookupKeyFields of
  // LookupDataSet, whose LookupResultField is the value.
  std::string KeyFields;
  TDataSet* LookupDataSet = nullptr;
  std::string LookupKeyFields;
  std::string LookupResultField;
  // Remembers each key's lookup result while neither this data set's nor LookupDataSet's
  // records change (see TDataSet::RecordsEpoch), so that rows asking for the same key do not
  // search the lookup data set again.
  bool LookupCache = false;
  std::function<void(TField&)> OnChange;
  std::function<void(TField&)> OnValidate;

 protected:
  // Typed setters of variants for each class; the base converts through the text.
  virtual void SetVarValue(const rtl::Variant& value);
  [[noreturn]] void AccessError(std::string_view typeName) const;
  [[noreturn]] void RangeError(std::string_view valueText) const;
  TDataSet& CheckedDataSet() const;

 private:
  friend class TDataSet;
  void CheckInactive() const;

  std::string field_name_;
  TDataSet* data_set_ = nullptr;
  TFieldType data_type_;
  TFieldKind field_kind_ = fkData;
  int size_;
  int field_no_ = 0;
  int offset_ = 0;
  bool default_field_ = false;            // made by the data set from its definitions
  const void* validating_ = nullptr;     // the value being validated
  bool is_validating_ = false;
  std::map<std::string, rtl::Variant> lookup_results_;  // by the keys' text, with their type
  const TDataSet* cached_lookup_ = nullptr;             // the data set they came from
  uint64_t cached_own_epoch_ = 0;
  uint64_t cached_lookup_epoch_ = 0;
};

}  // namespace db
