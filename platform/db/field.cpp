/*
 * Implements the untyped base of a field. Native reads and writes go to the owning data set, and
 * the layout setters ask it first whether changes are allowed. Typed accessors mostly raise here,
 * so a subclass overrides those it supports, and variants reach them through SetAsVariant and
 * SetVarValue. While OnValidate runs, reads are diverted to the value about to be stored. Lookup
 * fields are filled by CalcLookupValue, which can keep results by key until the records of either
 * data set change.
 */
#include "platform/db/field.h"

#include <cstring>
#include <vector>

#include "platform/db/data_set.h"
#include "platform/db/db_error.h"
#include "platform/rtl/scope_guard.h"

namespace db {

TField::TField(TFieldType type, int size) : data_type_(type), size_(size) {}

void TField::CheckInactive() const {
  if (data_set_) data_set_->CheckInactive();
}

void TField::SetFieldName(std::string_view name) {
  CheckInactive();
  if (data_set_) {
    // Finding this very field is no clash, so it may be renamed to a name that still matches
    // itself.
    TField* other = data_set_->FindField(name);
    if (other && other != this) DatabaseErrorFmt(msg::DuplicateFieldName, {name});
  }
  field_name_ = std::string(name);
}

void TField::SetFieldKind(TFieldKind kind) {
  CheckInactive();
  field_kind_ = kind;
}

void TField::SetSize(int size) {
  CheckInactive();
  if (size < 0) throw rtl::ERangeError(W("Неверный размер поля"));
  size_ = size;
}

TDataSet& TField::CheckedDataSet() const {
  if (!data_set_) DatabaseErrorFmt(msg::FieldHasNoDataSet, {DisplayName()});
  return *data_set_;
}

bool TField::GetData(void* buffer) const {
  TDataSet& ds = CheckedDataSet();
  // The data set still holds the old value at this point, so the pending buffer answers instead. A
  // null pending buffer means that "no value" is being stored.
  if (is_validating_) {
    // OnValidate reads the value being stored.
    if (!validating_) return false;
    // The copy is DataSize() bytes, which the base gives as 0, so a subclass must report its real
    // size.
    if (buffer) std::memcpy(buffer, validating_, static_cast<size_t>(DataSize()));
    return true;
  }
  return ds.GetFieldData(const_cast<TField&>(*this), buffer);
}

void TField::SetData(const void* buffer) { CheckedDataSet().SetFieldData(*this, buffer); }

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  validating_ = buffer;
  is_validating_ = true;
  // The reset also runs when OnValidate throws to refuse the value. Otherwise later reads would
  // keep using the caller's buffer, which is only borrowed for this call.
  rtl::ScopeExit done([&] {
    is_validating_ = false;
    validating_ = nullptr;
  });
  OnValidate(*this);
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

namespace {

// The remembered results' key: each value's type and text, so that 1 and "1" stay apart.
// False for keys with no value (null, empty), which are looked up every time.
bool CacheKey(const rtl::Variant& keys, std::string& out) {
  if (keys.IsArray()) {
    for (int32_t i = keys.LowBound(); i <= keys.HighBound(); ++i)
      if (!CacheKey(keys[i], out)) return false;
    return true;
  }
  // One missing value makes the whole key unusable, but parts of earlier array elements may
  // already be in out.
  if (keys.IsNull() || keys.IsEmpty()) return false;
  const std::string text = keys.AsString();
  // The length marks where the text ends, so text containing digits and colons cannot pass for the
  // next value: "ab" is added as its type, then ":2:ab".
  out += std::to_string(int(keys.Type())) + ':' + std::to_string(text.size()) + ':' + text;
  return true;
}

}  // namespace

void TField::CalcLookupValue() {
  TDataSet* lookup = LookupDataSet;
  if (!lookup || !lookup->Active()) return;
  TDataSet& own = CheckedDataSet();
  // A lookup that comes back to a data set already looking up (its own lookup fields, or a
  // chain of them) would recurse without end and reuse its temporary buffer.
  if (lookup->lookup_depth_ > 0 || lookup == &own) DatabaseError(msg::CircularDataLink);
  const rtl::Variant keys = own.FieldValues(KeyFields);
  std::string cache_key;
  if (LookupCache && CacheKey(keys, cache_key)) {
    // The epochs are noted before the search. If either data set's records change during it, the
    // next cached call sees a difference and drops the result.
    if (cached_lookup_ != lookup || cached_own_epoch_ != own.RecordsEpoch() ||
        cached_lookup_epoch_ != lookup->RecordsEpoch()) {
      lookup_results_.clear();
      cached_lookup_ = lookup;
      cached_own_epoch_ = own.RecordsEpoch();
      cached_lookup_epoch_ = lookup->RecordsEpoch();
    }
    if (auto hit = lookup_results_.find(cache_key); hit != lookup_results_.end()) {
      SetAsVariant(hit->second);
      return;
    }
  } else {
    // Removes any partial key, since an empty key is what later prevents storing.
    cache_key.clear();
  }
  // Marks this data set as looking up, so that a chain leading back to it is caught by the depth
  // check above.
  ++own.lookup_depth_;
  rtl::Variant value;
  {
    // The lookup data set's own Lookup may have moved its cursor and put it back; the framework
    // must not trust the position it remembered.
    rtl::ScopeExit done([&] {
      --own.lookup_depth_;
      lookup->CursorPosChanged();
    });
    value = lookup->Lookup(LookupKeyFields, keys, LookupResultField);
  }
  // A Null result is remembered like any other.
  if (!cache_key.empty()) lookup_results_.emplace(std::move(cache_key), value);
  SetAsVariant(value);
}

// Never returns, which is why the accessors below need no return statement.
void TField::AccessError(std::string_view typeName) const {
  DatabaseErrorFmt(msg::FieldAccessError, {DisplayName(), typeName});
}

void TField::RangeError(std::string_view valueText) const {
  DatabaseErrorFmt(msg::FieldRangeError, {valueText, DisplayName()});
}

std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(std::string_view) { AccessError("String"); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
// Currency goes through the float accessors, so a subclass that overrides only those gets currency
// as well.
rtl::Currency TField::AsCurrency() const { return rtl::Currency::FromDouble(AsFloat()); }
void TField::SetAsCurrency(rtl::Currency value) { SetAsFloat(value.ToDouble()); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
double TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(double) { AccessError("DateTime"); }

rtl::Variant TField::AsVariant() const {
  if (IsNull()) return rtl::Variant::Null();
  return rtl::Variant(AsString());
}

void TField::SetAsVariant(const rtl::Variant& value) {
  if (value.IsNull() || value.IsEmpty())
    Clear();
  else
    SetVarValue(value);
}

void TField::SetVarValue(const rtl::Variant& value) { SetAsString(value.AsString()); }

}  // namespace db
