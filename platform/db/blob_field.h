// The blob fields: binary content (blob, graphic) and text content (memo) of any length.
//
// A blob field has no native value in the record buffer beyond what the data set keeps to find
// the content; `GetData` only tells whether there is one. The content travels through the data
// set's blob stream (`CreateBlobStream`), made for one read or one write and destroyed at once,
// which is when a written content is stored. A memo's stream converts its text between the
// data's and the program's code page (Transliterate), a blob's does not.
#pragma once

#include "platform/db/blob_stream.h"
#include "platform/db/field.h"

namespace db {

class TBlobField : public TField {
 public:
  TBlobField() : TBlobField(ftBlob) {}

  // The content through a read stream; empty when there is none.
  std::string AsString() const override;
  // Replaces the content through a write stream (EDatabaseError outside edit and insert).
  void SetAsString(std::string_view value) override;
  rtl::Variant AsVariant() const override;
  // "(BLOB)" when there is a content, "(blob)" when not; "(MEMO)"/"(memo)" for memos,
  // "(GRAPHIC)"/"(graphic)" for graphics.
  std::string DisplayText() const override;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

  bool Transliterate = false;
  bool Modified = false;

 protected:
  explicit TBlobField(TFieldType type) : TField(type, 0) {}
};

class TMemoField : public TBlobField {
 public:
  TMemoField() : TBlobField(ftMemo) { Transliterate = true; }
};

class TGraphicField : public TBlobField {
 public:
  TGraphicField() : TBlobField(ftGraphic) {}
};

}  // namespace db
