/*
 * Moves a blob's whole content between the field and a string or another stream. Reads test for
 * null, then drain a read stream; writes open a write stream, hand over the bytes and finish with
 * Commit, without which nothing is stored. AsVariant and SaveToStream build on AsString, so the
 * content sits in memory in one piece.
 */
#include "platform/db/blob_field.h"

#include <memory>

#include "platform/db/data_set.h"
#include "platform/rtl/rtl_messages.h"

namespace db {

namespace {

std::unique_ptr<TStream> OpenStream(const TBlobField& field, TBlobStreamMode mode) {
  TDataSet* ds = field.DataSet();
  if (!ds) DatabaseErrorFmt(msg::FieldHasNoDataSet, {field.DisplayName()});
  // The cast lets const readers such as AsString share this helper with the writers.
  std::unique_ptr<TStream> stream = ds->CreateBlobStream(const_cast<TBlobField&>(field), mode);
  if (!stream) throw rtl::EInvalidCast(std::string(rtl::kSInvalidCast));
  return stream;
}

}  // namespace

std::string TBlobField::AsString() const {
  if (IsNull()) return std::string();
  return OpenStream(*this, bmRead)->ReadAll();
}

void TBlobField::SetAsString(std::string_view value) {
  std::unique_ptr<TStream> stream = OpenStream(*this, bmWrite);
  stream->WriteAll(std::string(value));
  stream->Commit();
}

rtl::Variant TBlobField::AsVariant() const {
  if (IsNull()) return rtl::Variant::Null();
  return rtl::Variant(AsString());
}

std::string TBlobField::DisplayText() const {
  const char* name = DataType() == ftMemo ? "MEMO" : DataType() == ftGraphic ? "GRAPHIC" : "BLOB";
  std::string text = std::string("(") + name + ")";
  if (IsNull())
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// Reads from the source's current position, and before the target is opened, so a read that throws
// leaves the stored content alone.
void TBlobField::LoadFromStream(TStream& stream) {
  const std::string bytes = stream.ReadAll();
  std::unique_ptr<TStream> target = OpenStream(*this, bmWrite);
  target->WriteAll(bytes);
  target->Commit();
}

void TBlobField::SaveToStream(TStream& stream) const { stream.WriteAll(AsString()); }

}  // namespace db
