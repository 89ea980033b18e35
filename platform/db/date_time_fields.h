// The date and time fields.
//
// Native values: a date field keeps a 4-byte day number (1 January of year 1 is day 1), a time
// field the 4-byte milliseconds since midnight, a date-time field an 8-byte double of
// milliseconds since the day before 1 January of year 1. The typed accessors speak the class
// library's date-time (days from 30 December 1899, the time as fraction); texts follow the
// format settings (short date, long time).
#pragma once

#include "platform/db/field.h"

namespace db {

class TDateTimeField : public TField {
 public:
  TDateTimeField() : TField(ftDateTime, 0) {}

  int DataSize() const override { return 8; }
  // The value as a date-time; false when the field is null.
  bool GetValue(double& value) const;

  double AsDateTime() const override;
  void SetAsDateTime(double value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  rtl::Variant AsVariant() const override;

 protected:
  explicit TDateTimeField(TFieldType type) : TField(type, 0) {}
  void SetVarValue(const rtl::Variant& value) override;
  // What the field keeps of a date-time: the whole value, its date, its time.
  virtual std::string Format(double value) const;
};

class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(ftDate) {}
  int DataSize() const override { return 4; }

 protected:
  std::string Format(double value) const override;
};

class TTimeField : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(ftTime) {}
  int DataSize() const override { return 4; }

 protected:
  std::string Format(double value) const override;
};

}  // namespace db
