// The numeric fields: small integer (2 bytes), integer (4), large integer (8), float (a double)
// and currency (a float shown in the currency format).
//
// Each keeps its native value in the data set's record in the named width. Storing a value
// outside the field's range raises EDatabaseError; a float stored into an integer field rounds
// halves to the even neighbour. Texts use the run-time library's format settings.
#pragma once

#include <cstdint>

#include "platform/db/field.h"

namespace db {

// The integer fields share their conversions; the native width is the subclass's.
class TIntegerField : public TField {
 public:
  TIntegerField() : TIntegerField(ftInteger, INT32_MIN, INT32_MAX) {}

  int DataSize() const override { return 4; }
  // The value; false when the field is null.
  virtual bool GetValue(int64_t& value) const;

  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  rtl::Variant AsVariant() const override;
  // Stores value after the range check.
  virtual void SetAsLargeInt(int64_t value);
  int64_t AsLargeInt() const;

 protected:
  TIntegerField(TFieldType type, int64_t min, int64_t max) : TField(type, 0), min_(min), max_(max) {}
  virtual void StoreValue(int64_t value);
  void SetVarValue(const rtl::Variant& value) override;

 private:
  int64_t min_, max_;
};

class TSmallintField : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(ftSmallint, INT16_MIN, INT16_MAX) {}
  int DataSize() const override { return 2; }
  bool GetValue(int64_t& value) const override;

 protected:
  void StoreValue(int64_t value) override;
};

class TLargeintField : public TIntegerField {
 public:
  TLargeintField() : TIntegerField(ftLargeint, INT64_MIN, INT64_MAX) {}
  int DataSize() const override { return 8; }
  bool GetValue(int64_t& value) const override;
  rtl::Variant AsVariant() const override;

 protected:
  void StoreValue(int64_t value) override;
};

class TFloatField : public TField {
 public:
  TFloatField() : TField(ftFloat, 0) {}

  int DataSize() const override { return 8; }
  // The value; false when the field is null.
  bool GetValue(double& value) const;

  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  rtl::Currency AsCurrency() const override;
  rtl::Variant AsVariant() const override;
  // The currency format when Currency is set, else the general form with Precision digits.
  std::string DisplayText() const override;

  bool Currency = false;
  int Precision = 15;

 protected:
  explicit TFloatField(TFieldType type) : TField(type, 0) {}
  void SetVarValue(const rtl::Variant& value) override;
};

class TCurrencyField : public TFloatField {
 public:
  TCurrencyField() : TFloatField(ftCurrency) { Currency = true; }
};

}  // namespace db
