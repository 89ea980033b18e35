/*
 * Keeps an ordered list of field definitions that Add holds free of names differing only in case,
 * and supplies the name comparison that the index definitions use too.
 */
#include "platform/db/field_defs.h"

#include "platform/db/db_error.h"
#include "platform/os/text_case.h"

namespace db {

bool SameFieldName(std::string_view a, std::string_view b) {
  // Sizes can be compared first because code page 1251 has one byte per character.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (os::AnsiUpperChar(a[i]) != os::AnsiUpperChar(b[i])) return false;
  return true;
}

void TFieldDefs::Clear() {
  defs_.clear();
  Updated = false;
}

TFieldDef& TFieldDefs::Add(std::string_view name, TFieldType type, int size, bool required,
                           int fieldNo) {
  if (IndexOf(name) >= 0) DatabaseErrorFmt(msg::DuplicateFieldName, {name});
  TFieldDef def;
  def.Name = std::string(name);
  def.DataType = type;
  def.Size = size;
  def.Required = required;
  // The new definition is not in the list yet, hence the + 1: with two present, the third gets 3.
  def.FieldNo = fieldNo > 0 ? fieldNo : Count() + 1;
  defs_.push_back(std::move(def));
  // The reference points into the vector, so a later Add or Clear may invalidate it.
  return defs_.back();
}

const TFieldDef& TFieldDefs::operator[](int index) const {
  if (index < 0 || index >= Count())
    throw rtl::ERangeError(W("Индекс определения поля вне допустимого диапазона"));
  return defs_[static_cast<size_t>(index)];
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < defs_.size(); ++i)
    if (SameFieldName(defs_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

const TFieldDef* TFieldDefs::Find(std::string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : &defs_[static_cast<size_t>(i)];
}

}  // namespace db
