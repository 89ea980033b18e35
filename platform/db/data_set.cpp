// Opening and closing, the record buffer ring, the cursor position and movement.
#include "platform/db/data_set.h"

#include <algorithm>

#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/rtl/scope_guard.h"

namespace db {

// Keeps a small window of records in a ring of buffers over a cursor that a descendant drives.
// Opening fills the ring, movement shifts the active index or slides the window by one record at
// an edge, and DataEvent reports the outcome to the links of the attached sources. Reads go into
// the buffer just past the counted records, which is then counted in or rotated into place. The
// indexes of the active record and of the cursor's buffer must stay in step with each rotation,
// and the cursor must stand on an edge buffer before a read goes beyond it.
TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // The descendant has closed (its destructor must); only the links are left to detach.
  component_state_ |= csDestroying;
  while (!data_sources_.empty()) data_sources_.back()->SetDataSet(nullptr);
}

void TDataSet::Loaded() {}

void TDataSet::CloseForDestruction() {
  // Must precede Close, because SetActive tests this flag to leave out the close events.
  component_state_ |= csDestroying;
  Close();
}

// --- opening and closing ---

void TDataSet::SetActive(bool value) {
  if (Active() == value) return;
  RecordsChanged();
  if (value) {
    Fire(BeforeOpen);
    {
      // Back to closed, whatever the cursor managed to open, and the links told so; the
      // error goes on unchanged.
      rtl::ScopeFail closed([&] {
        // Assigned directly, so the links are told once, after CloseCursor has freed the buffers.
        state_ = dsInactive;
        CloseCursor();
        DataEvent(deUpdateState);
      });
      OpenCursor();
      SetState(dsBrowse);
    }
    // Outside the guarded block: an exception from this event leaves the data set open.
    Fire(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!(component_state_ & csDestroying)) Fire(BeforeClose);
    SetState(dsInactive);
    CloseCursor();
    if (!(component_state_ & csDestroying)) Fire(AfterClose);
  }
}

void TDataSet::OpenCursor() {
  // Taken before InternalOpen, as field objects made during the opening would fill the list.
  default_fields_ = fields_.empty();
  InternalOpen();
  // The first records are read in the opening state, so that a filter event already applies.
  state_ = dsOpening;
  UpdateBufferCount();
  // Reading the first record cleared bof_, yet the data set opens at its beginning. With no
  // records, eof_ is still true as well.
  bof_ = true;
}

void TDataSet::CloseCursor() {
  ClearBuffers();
  SetBufListSize(0);
  // Back to 0, so that the next opening finds a different count in SetBufferCount and fills the
  // ring.
  buffer_count_ = 0;
  calc_buffer_ = nullptr;
  InternalClose();
  default_fields_ = false;
}

void TDataSet::CheckActive() {
  if (state_ == dsInactive) DatabaseError(msg::DataSetClosed);
}

void TDataSet::CheckStillOpen() const {
  if (buffers_.empty() || state_ == dsInactive) DatabaseError(msg::DataSetClosed);
}

// The opening state passes here and in CheckActive too, although Active() is false during it.
void TDataSet::CheckInactive() {
  if (state_ != dsInactive && state_ != dsOpening) DatabaseError(msg::DataSetOpen);
}

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  modified_ = false;
  DataEvent(deUpdateState);
}

// Raises the same counter as DisableControls, so each call needs its RestoreState or the links
// stay cut off from data events.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState previous = state_;
  state_ = value;
  ++disable_count_;
  return previous;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  // Unlike EnableControls, sends no change event when the counter reaches 0.
  if (disable_count_ > 0) --disable_count_;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  // With nested calls only the outermost one reports, making up for the events dropped meanwhile.
  if (--disable_count_ == 0 && Active()) DataEvent(deDataSetChange);
}

// --- the buffer ring ---

TRecordBuffer TDataSet::TempBuffer() const {
  return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(buffer_count_)];
}

TRecordBuffer TDataSet::Buffer(int index) const {
  if (index < 0 || index >= static_cast<int>(buffers_.size()))
    throw rtl::ERangeError(W("Индекс буфера записи вне допустимого диапазона"));
  return buffers_[static_cast<size_t>(index)];
}

void TDataSet::SetBufListSize(int value) {
  // One more than asked for the temporary buffer: 10 records take 11 buffers, while 0 frees them
  // all.
  const size_t want = value > 0 ? static_cast<size_t>(value) + 1 : 0;
  while (buffers_.size() > want) {
    TRecordBuffer b = buffers_.back();
    buffers_.pop_back();
    FreeRecordBuffer(b);
  }
  // Reserved first, so that push_back cannot fail on growth and lose a buffer just allocated.
  buffers_.reserve(want);
  while (buffers_.size() < want) buffers_.push_back(AllocRecordBuffer());
}

// Resets only the positions; the buffers stay allocated for the next read.
void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

// Rotates the pointers, not the record data: moving 0 to 3 turns A B C D into B C D A, and 3 to 0
// turns it into D A B C. The callers correct the indexes.
void TDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  auto b = buffers_.begin();
  if (from < to)
    std::rotate(b + from, b + from + 1, b + to + 1);
  else
    std::rotate(b + to, b + from, b + from + 1);
}

template <class F>
void TDataSet::ForEachLink(F f) {
  for (TDataSource* source : data_sources_)
    for (TDataLink* link : source->links_) f(*link);
}

void TDataSet::UpdateBufferCount() {
  // Asks the cursor rather than Active(), since the first fill runs in the opening state.
  if (!IsCursorOpen()) return;
  int wanted = 1;
  ForEachLink([&](TDataLink& link) {
    if (link.active_ && link.buffer_count_ > wanted) wanted = link.buffer_count_;
  });
  SetBufferCount(wanted);
}

void TDataSet::SetBufferCount(int value) {
  if (value == buffer_count_) return;
  if (value < buffer_count_ && record_count_ > 0) {
    // Keep the window that the links show and that holds the active record.
    int delta = active_record_;
    ForEachLink([&](TDataLink& link) {
      if (link.active_ && link.first_record_ < delta) delta = link.first_record_;
    });
    // Drops enough leading records for the active one to fit. Going from 5 buffers to 3 with
    // record 4 active and a link starting at 2, delta is 2 and the active record becomes 2.
    delta = std::max(delta, active_record_ - value + 1);
    std::rotate(buffers_.begin(), buffers_.begin() + delta, buffers_.end());
    active_record_ -= delta;
    if (current_record_ != -1) current_record_ -= delta;
    // The cursor's buffer fell out of the window, so its position counts as unknown.
    if (current_record_ < -1 || current_record_ >= value) current_record_ = -1;
    record_count_ = std::min(record_count_ - delta, value);
    ForEachLink([&](TDataLink& link) {
      if (link.active_) link.first_record_ = std::max(0, link.first_record_ - delta);
    });
  }
  SetBufListSize(value);
  buffer_count_ = value;
  if (component_state_ & csDestroying) return;
  GetNextRecords();
  if (record_count_ < buffer_count_) {
    // Records read in front push the others down; the links' first rows move by the same number to
    // keep showing the same records.
    const int added = GetPriorRecords();
    ForEachLink([&](TDataLink& link) {
      if (link.active_) link.first_record_ += added;
    });
  }
}

// --- the cursor position ---

void TDataSet::SetCurrentRecord(int index) {
  if (current_record_ == index) return;
  TRecordBuffer buffer = buffers_[static_cast<size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (record_count_ > 0) {
    SetCurrentRecord(record_count_ - 1);
    // An inserted record not yet posted stands where the cursor is: read that record.
    if (state_ == dsInsert && current_record_ == active_record_ &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  // The slot at record_count_ is free in a partly filled ring and is the temporary buffer in a
  // full one.
  const bool ok = GetRecord(buffers_[static_cast<size_t>(record_count_)], mode, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else if (record_count_ < buffer_count_) {
      ++record_count_;
    } else {
      // The oldest record's buffer becomes the temporary one. active_record_ keeps its value and
      // so now names the following record, which MoveBy relies on.
      MoveBuffer(0, record_count_);
    }
    current_record_ = record_count_ - 1;
  } else {
    // After a failed read the cursor may stand past the edge, so the next read must reposition it.
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  const bool ok = GetRecord(buffers_[static_cast<size_t>(record_count_)], gmPrior, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else {
      // In a full ring the last record drops out into the temporary buffer; otherwise the active
      // index grows by one to stay on its record.
      MoveBuffer(record_count_, 0);
      if (record_count_ < buffer_count_) {
        ++record_count_;
        ++active_record_;
      }
    }
    current_record_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++n;
  return n;
}

// --- movement ---

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  CheckStillOpen();
  ClearBuffers();
  {
    rtl::ScopeExit at_first([&] {
      bof_ = true;
      DataEvent(deDataSetChange);
    });
    // Must leave the cursor before the first record, because the read that follows asks for the
    // next one.
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  }
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  CheckStillOpen();
  ClearBuffers();
  {
    rtl::ScopeExit at_last([&] {
      eof_ = true;
      DataEvent(deDataSetChange);
    });
    InternalLast();
    // Each earlier record goes in at the front: reading C, B, A yields A B C with the active index
    // at 2, the last record.
    GetPriorRecord();
    GetPriorRecords();
  }
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  // Also ends the move when BeforeScroll closed the data set, since ClearBuffers set both edge
  // flags.
  if (!((distance > 0 && !eof_) || (distance < 0 && !bof_))) return 0;
  // Only a failed read sets an edge flag again: Next on the last record returns 0 and sets eof_,
  // while arriving on that record does not.
  bof_ = false;
  eof_ = false;
  const int oldRecordCount = record_count_;
  int scrolled = 0;  // how far the buffers shifted under the links
  auto notify = [&] {
    if (record_count_ != oldRecordCount)
      DataEvent(deDataSetChange);
    else
      DataEvent(deDataSetScroll, scrolled);
  };
  // The links hear of the move also when a read fails on the way; a guard object here would ask
  // for the exceptions in flight twice on every step of a walk.
  try {
    while (distance > 0) {
      if (active_record_ < record_count_ - 1) {
        ++active_record_;
      } else {
        // Taken before the read, which may change record_count_. With 3 full buffers and the last
        // one active, MoveBy(2) leaves the active index at 2 and scrolled at -2.
        const int shift = record_count_ < buffer_count_ ? 0 : 1;
        if (!GetNextRecord()) {
          eof_ = true;
          break;
        }
        scrolled -= shift;
        if (shift == 0) ++active_record_;
      }
      --distance;
      ++moved;
    }
    while (distance < 0) {
      if (active_record_ > 0) {
        --active_record_;
      } else {
        const int shift = record_count_ < buffer_count_ ? 0 : 1;
        if (!GetPriorRecord()) {
          bof_ = true;
          break;
        }
        scrolled += shift;
        // GetPriorRecord put the new record at 0 and moved the old ones down by one.
        active_record_ = 0;
      }
      ++distance;
      --moved;
    }
  } catch (...) {
    // An error from the links must not replace the read error being passed on.
    try {
      notify();
    } catch (...) {
    }
    throw;
  }
  notify();
  DoAfterScroll();
  return moved;
}

void TDataSet::Resync(TResyncMode mode) {
  CheckActive();
  TRecordBuffer spare = buffers_[static_cast<size_t>(record_count_)];
  if (mode.exact) {
    CursorPosChanged();
    // The descendant's cursor must already stand on the wanted record, as the read asks for the
    // current one.
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(msg::RecordNotFound);
  } else if (GetRecord(spare, gmCurrent, false) != grOK &&
             GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // How many records to place ahead: with 10 buffers centring asks for 4, otherwise the record
  // keeps its row.
  int before = mode.center ? (buffer_count_ - 1) / 2 : active_record_;
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  rtl::ScopeExit told([&] { DataEvent(deDataSetChange); });
  while (before > 0 && GetPriorRecord()) --before;
  GetNextRecords();
  // Near the end too few records follow, so earlier ones fill the rest. With 5 buffers, centring
  // on the last record puts it at index 4.
  GetPriorRecords();
}

// --- counting and bookmarks ---

void TDataSet::SetRecNo(int value) { (void)value; }

bool TDataSet::BookmarkValid(const char* bookmark) {
  (void)bookmark;
  return false;
}

int TDataSet::CompareBookmarks(const char* bookmark1, const char* bookmark2) {
  (void)bookmark1;
  (void)bookmark2;
  return 0;
}

bool TDataSet::BookmarkAvailable() {
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  TBookmark b;
  if (!BookmarkAvailable() || bookmark_size_ <= 0) return b;
  // Sized beforehand, because GetBookmarkData writes straight into this storage.
  b.data_.assign(static_cast<size_t>(bookmark_size_), '\0');
  GetBookmarkData(ActiveBuffer(), b.data_.data());
  b.owner_ = this;
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  CheckActive();
  if (bookmark.Empty()) DatabaseError(msg::RecordNotFound);
  // Refused before CheckBrowseMode and BeforeScroll, so a foreign bookmark disturbs neither a
  // pending edit nor the position.
  if (bookmark.owner_ != this || static_cast<int>(bookmark.data_.size()) != bookmark_size_)
    DatabaseError(msg::ForeignBookmark);
  CheckBrowseMode();
  DoBeforeScroll();
  CheckStillOpen();
  InternalGotoBookmark(bookmark.Data());
  Resync(rmExactCenter);
  DoAfterScroll();
}

// --- search entry points ---

bool TDataSet::Locate(const std::string& keyFields, const rtl::Variant& keyValues,
                      TLocateOptions options) {
  (void)keyFields;
  (void)keyValues;
  (void)options;
  CheckActive();
  return false;
}

rtl::Variant TDataSet::Lookup(const std::string& keyFields, const rtl::Variant& keyValues,
                              const std::string& resultFields) {
  (void)keyFields;
  (void)keyValues;
  (void)resultFields;
  CheckActive();
  return rtl::Variant::Null();
}

// --- data events ---

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  TField* field = event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr;
  if (field) {
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
    // Values entered as a search key neither recalculate fields nor raise the field's change,
    // though modified_ is already set.
    if (state_ != dsSetKey) {
      if (calc_fields_size_ > 0 && AutoCalcFields && field->FieldKind() == fkData && ActiveBuffer())
        GetCalcFields(ActiveBuffer());
      // Comes after the recalculation, so a change handler reads up-to-date calculated fields.
      field->Change();
    }
  }
  // State changes always reach the links, so that they know whether the data set is open.
  if (ControlsDisabled() && event != deUpdateState) return;
  // A source may leave while its links react: walk by index, never past the end.
  for (size_t i = 0; i < data_sources_.size(); ++i) data_sources_[i]->DataEvent(event, info);
}

void TDataSet::AddDataSource(TDataSource* source) {
  data_sources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  data_sources_.erase(std::remove(data_sources_.begin(), data_sources_.end(), source),
                     data_sources_.end());
  // In the base destructor the descendant is gone, and UpdateBufferCount would call the pure
  // virtual IsCursorOpen.
  if (!(component_state_ & csDestroying)) UpdateBufferCount();
}

// --- descendants' defaults ---

int TDataSet::Translate(const char* src, char* dest, bool toOem) {
  (void)toOem;
  if (!dest) return 0;
  if (!src) {
    *dest = 0;
    return 0;
  }
  // The terminator is copied too, so dest needs length + 1 characters: "abc" copies 4 and returns
  // 3.
  if (src != dest) std::copy(src, src + std::char_traits<char>::length(src) + 1, dest);
  return static_cast<int>(std::char_traits<char>::length(dest));
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  (void)field;
  (void)mode;
  // The base has no blob streams; callers must expect null.
  return nullptr;
}

bool TDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  (void)buffer;
  return false;
}

}  // namespace db
