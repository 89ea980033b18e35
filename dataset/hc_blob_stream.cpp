#include "dataset/hc_blob_stream.h"

#include <algorithm>
#include <cstring>

#include "dataset/davevad_data_set.h"
#include "engine/files/messages.h"

namespace dataset {
namespace {

TDavevadDataSet& DataSetOf(db::TBlobField& field) {
  auto* ds = dynamic_cast<TDavevadDataSet*>(field.DataSet());
  if (ds == nullptr) db::DatabaseErrorFmt(db::msg::FieldHasNoDataSet, {field.DisplayName()});
  return *ds;
}

bool Editing(const TDavevadDataSet& ds) { return ds.State() == db::dsEdit || ds.State() == db::dsInsert; }

}  // namespace

THCBlobStream::THCBlobStream(db::TBlobField& field, db::TBlobStreamMode mode)
    : field_(field), dataSet_(DataSetOf(field)), fieldNumber_(static_cast<uint32_t>(std::max(field.FieldNo(), 0))) {
  recordBuffer_ = dataSet_.GetActiveRecBuf();
  if (recordBuffer_ == nullptr) return;
  if (mode != db::bmRead) {
    if (field.ReadOnly) db::DatabaseErrorFmt(db::msg::FieldReadOnly, {field.DisplayName()});
    if (!Editing(dataSet_)) db::DatabaseError(engine::LoadMessage(engine::gsNotInEditMode));
  }
  if (mode == db::bmWrite)
    Truncate();
  else
    LoadMemo();
}

void THCBlobStream::LoadMemo() {
  if (recordBuffer_ == nullptr) return;
  if (const TDavevadDataSet::PendingMemo* pending = dataSet_.PendingMemoOf(recordBuffer_, static_cast<int32_t>(fieldNumber_))) {
    data_ = pending->shown;
    position_ = 0;
    return;
  }
  TDavevadDataSet::LentBuffer lend(dataSet_, recordBuffer_);
  // A browsed row may have been read long before, from the read cache, and is seldom the
  // table's current record: the table is told which record it holds, so that on a shared table
  // the row is read afresh with the memo it points at.
  const int32_t row = dataSet_.State() == db::dsBrowse ? dataSet_.BufferRecNo(recordBuffer_) : 0;
  std::string content;
  dataSet_.TableObject()->MemoTextN(static_cast<int32_t>(fieldNumber_), content, row);
  if (content.empty()) return;
  if (field_.Transliterate) dataSet_.TranslateBytes(content.data(), content.size(), false);
  data_ = std::move(content);
  position_ = 0;
}

int32_t THCBlobStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || position_ < 0 || position_ >= Size()) return 0;
  const int32_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

int32_t THCBlobStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || position_ < 0) return 0;
  // A write ends the content; a gap before it is filled with zero bytes.
  data_.resize(static_cast<std::size_t>(position_), '\0');
  data_.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
  position_ += count;
  modified_ = true;
  return count;
}

int32_t THCBlobStream::Seek(int32_t offset, int origin) {
  switch (origin) {
    case db::soFromBeginning: position_ = offset; break;
    case db::soFromCurrent: position_ = static_cast<int32_t>(int64_t{position_} + offset); break;
    case db::soFromEnd: position_ = static_cast<int32_t>(int64_t{Size()} + offset); break;
    default: break;
  }
  return position_;
}

void THCBlobStream::Truncate() {
  data_.clear();
  position_ = 0;
  modified_ = true;
}

void THCBlobStream::Commit() {
  if (!modified_) return;
  if (!Editing(dataSet_)) db::DatabaseError(engine::LoadMessage(engine::gsNotInEditMode));
  // The memo file is written when the record is posted: a cancelled edit leaves the stored memo.
  std::string stored = data_;
  if (field_.Transliterate) dataSet_.TranslateBytes(stored.data(), stored.size(), true);
  dataSet_.KeepPendingMemo(fieldNumber_, data_, std::move(stored));
  modified_ = false;
  field_.Modified = true;
  dataSet_.DataEvent(db::deFieldChange, reinterpret_cast<intptr_t>(&field_));
}

}  // namespace dataset
