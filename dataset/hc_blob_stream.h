// `THCBlobStream`: the content of one memo or blob field of a `TDavevadDataSet` record, as a
// stream of the framework.
//
// Made by the data set's `CreateBlobStream` for one read or one write of the field of its current
// record: it loads the memo entry into memory (a memo field's text turned from the table's code
// page into the program's), serves reads, writes and seeks there, and `Commit` hands a changed
// content to the data set as the pending memo of the record being edited: the data set writes it
// to the memo file when it posts the record and drops it when the edit is cancelled, and reads of
// the field during the edit give it. A stream destroyed without a commit stores nothing. Reads and
// writes at a position before the content or, for reads, past it touch nothing; a write past the
// end fills the gap with zero bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/blob_field.h"
#include "platform/db/blob_stream.h"

namespace dataset {

class TDavevadDataSet;

class THCBlobStream : public db::TStream {
 public:
  // EDatabaseError for a write on a read-only field or outside the edit and insert states; the
  // memo file's errors propagate.
  THCBlobStream(db::TBlobField& field, db::TBlobStreamMode mode);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, int origin) override;
  // Keeps a written or truncated content for the post; EDatabaseError when the data set has left
  // the edit and insert states, so that nothing is dropped unseen.
  void Commit() override;

  // Empties the content.
  void Truncate();
  // Loads the field's content of the record the stream was made for.
  void LoadMemo();

  int32_t Size() const { return static_cast<int32_t>(data_.size()); }
  bool Modified() const { return modified_; }

 private:
  db::TBlobField& field_;
  TDavevadDataSet& dataSet_;
  char* recordBuffer_ = nullptr;  // the data set's buffer for its state at creation
  uint32_t fieldNumber_ = 0;
  bool modified_ = false;
  std::string data_;  // the content; std::string keeps a zero byte after it
  int32_t position_ = 0;
};

}  // namespace dataset
