// The string field: a text of at most Size bytes.
//
// Its native value is the text zero-terminated in Size + 1 bytes. With Transliterate on (the
// default) the data set's `Translate` turns the stored text into the program's code page after
// reading and back before writing, so controls see code page 1251 while the data keeps its own.
// A longer text is cut to Size bytes when stored.
#pragma once

#include "platform/db/field.h"

namespace db {

class TStringField : public TField {
 public:
  explicit TStringField(int size = 20) : TField(ftString, size) {}

  int DataSize() const override { return Size() + 1; }
  // The value; false when the field is null.
  bool GetValue(std::string& value) const;

  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  double AsDateTime() const override;
  void SetAsDateTime(double value) override;
  rtl::Variant AsVariant() const override;

  bool Transliterate = true;

 private:
  struct TextBuffer;
  bool ReadText(TextBuffer& storage, std::string_view& text) const;
};

}  // namespace db
