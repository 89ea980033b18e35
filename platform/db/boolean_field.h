// The Boolean field: a 2-byte native value, 0 for false and anything else for true.
//
// Its texts are DisplayValues' two parts ("True;False" unless set); a text is read as
// whichever part it begins, ignoring case.
#pragma once

#include "platform/db/field.h"

namespace db {

class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean, 0) {}

  int DataSize() const override { return 2; }
  // The value; false when the field is null.
  bool GetValue(bool& value) const;

  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  void SetAsInteger(int32_t value) override { SetAsBoolean(value != 0); }
  rtl::Variant AsVariant() const override;

  // "TrueText;FalseText"; an empty text stands for "True;False".
  std::string DisplayValues;

 protected:
  void SetVarValue(const rtl::Variant& value) override { SetAsBoolean(value.AsBoolean()); }

 private:
  std::string TextOf(bool value) const;
};

}  // namespace db
