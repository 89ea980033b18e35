/*
 * Keeps the list of index definitions in the order they were added, with lookup by position or
 * name and a flag that is cleared and copied together with the list.
 */
#include "platform/db/index_defs.h"

#include "platform/db/field_defs.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/exceptions.h"

namespace db {

void TIndexDefs::Clear() {
  defs_.clear();
  Updated = false;
}

TIndexDef& TIndexDefs::Add(std::string_view name, std::string_view fields, TIndexOptions options) {
  // Names are not checked for duplicates, so Find returns the first match.
  defs_.push_back(TIndexDef{std::string(name), std::string(fields), options});
  return defs_.back();
}

const TIndexDef& TIndexDefs::operator[](int index) const {
  if (index < 0 || index >= Count())
    throw rtl::ERangeError(W("Индекс определения индекса вне допустимого диапазона"));
  return defs_[static_cast<size_t>(index)];
}

const TIndexDef* TIndexDefs::Find(std::string_view name) const {
  for (const TIndexDef& d : defs_)
    if (SameFieldName(d.Name, name)) return &d;
  return nullptr;
}

void TIndexDefs::Assign(const TIndexDefs& other) {
  if (&other == this) return;
  defs_ = other.defs_;
  // The flag travels with the list, unlike in TFieldDefs::Assign, which copies only the
  // definitions.
  Updated = other.Updated;
}

}  // namespace db
