// The edit cycle: edit, insert, append, post, cancel, delete, refresh and the browse check.
#include "platform/db/data_set.h"
#include "platform/rtl/scope_guard.h"

namespace db {

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(msg::DataSetReadOnly);
}

// Runs the operation with the cursor on the active record and lets the error event decide what a
// failure means. The cursor is placed again on each pass, because a failed attempt may have moved
// it. Only EDatabaseError reaches the event; other exceptions go straight to the caller.
void TDataSet::CheckOperation(void (TDataSet::*operation)(), const ErrorEvent& onError) {
  for (;;) {
    try {
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (EDatabaseError& e) {
      // Without a handler, or with one that leaves the action alone, daFail holds and the original
      // exception is thrown on.
      TDataAction action = daFail;
      if (onError) onError(*this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) rtl::Abort();
      // daRetry: once more from the cursor position
    }
  }
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Field controls hand over pending input first, since that input can itself set modified_
      // and so turn a cancel into a post.
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
    DatabaseError(msg::NotEditing);
  DataEvent(deUpdateRecord);
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // With no record to edit, the call becomes an insert. A closed data set also has a count of 0
  // and gets its error from the CheckBrowseMode inside Insert.
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  // A handler may have closed the data set and freed its buffers, so the check follows the event
  // before anything touches a buffer.
  CheckStillOpen();
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Fire(AfterEdit);
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  DoBeforeScroll();
  CheckStillOpen();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  {
    // If OnNewRecord throws, the half-made record is dropped and the buffers are read again in
    // browse state. When the handler closed the data set there is nothing left to restore.
    rtl::ScopeFail back_to_browse([&] {
      if (buffers_.empty() || state_ == dsInactive) return;
      UpdateCursorPos();
      SetState(dsBrowse);
      Resync(rmNone);
    });
    Fire(OnNewRecord);
    CheckStillOpen();
  }
  // Values set by OnNewRecord don't count as changes, so moving off an otherwise untouched new
  // record cancels it instead of posting it.
  modified_ = false;
  DataEvent(deDataSetChange);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // The record before which the new one goes; its bookmark places the cursor for the insert.
  const TBookmark before = GetBookmark();
  // The spare buffer behind the filled ones moves to the active position. With 3 of 3 rows filled
  // and row 1 active, buffer 3 becomes row 1, the old row 2 drops out of view and the count stays
  // 3.
  MoveBuffer(record_count_, active_record_);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (record_count_ == 0)
    SetBookmarkFlag(buffer, bfBOF);
  else if (!before.Empty())
    SetBookmarkData(buffer, before.Data());
  if (record_count_ < buffer_count_) ++record_count_;
  // The buffer under the cursor moved; where it stands is no longer known.
  CursorPosChanged();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  // The flag stands in for a bookmark: it sends the cursor to the end of the data, from where
  // GetPriorRecords fills the rows above.
  SetBookmarkFlag(buffer, bfEOF);
  record_count_ = 1;
  bof_ = false;
  GetPriorRecords();
  // Reading the prior records moved the cursor backwards, so it returns to the end before the
  // insert state begins.
  InternalLast();
  EndInsertAppend();
}

void TDataSet::Post() {
  // Comes before the state test so that posting in browse raises NotEditing; dsSetKey passes it
  // and then returns without storing a record.
  UpdateRecord();
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Fire(BeforePost);
  CheckStillOpen();
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  RecordsChanged();
  // Reached only when InternalPost succeeded; after a failure the data set stays in edit or insert
  // with its values.
  SetState(dsBrowse);
  Resync(rmNone);
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Fire(BeforeCancel);
  // Remembered now because SetState below erases it. Only dropping a new record changes the
  // current record, so only that case fires scroll events.
  const bool scrolls = state_ == dsInsert;
  if (scrolls) DoBeforeScroll();
  CheckStillOpen();
  UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  Resync(rmNone);
  Fire(AfterCancel);
  if (scrolls) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // A new record that was never posted has nothing to delete in the data; cancelling it is enough.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError(msg::DataSetEmpty);
  CheckCanModify();
  DataEvent(deCheckBrowseMode);
  Fire(BeforeDelete);
  DoBeforeScroll();
  CheckStillOpen();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  RecordsChanged();
  SetState(dsBrowse);
  Resync(rmNone);
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::Refresh() {
  Fire(BeforeRefresh);
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  RecordsChanged();
  Resync(rmNone);
  Fire(AfterRefresh);
}

void TDataSet::PutRecordValues(const std::vector<rtl::Variant>& values) {
  const size_t n = std::min(values.size(), fields_.size());
  for (size_t i = 0; i < n; ++i) {
    // An empty variant skips its field, while a Null is written. Skipped fields still use up a
    // position, so values line up with the field order.
    if (values[i].IsEmpty()) continue;
    TField& field = *fields_[i];
    if (field.FieldKind() == fkData || field.FieldKind() == fkInternalCalc)
      field.SetAsVariant(values[i]);
  }
}

// Takes no arguments so that CheckOperation can call it through a member pointer; the append flag
// travels in appending_.
void TDataSet::AddActiveRecord() { InternalAddRecord(ActiveBuffer(), appending_); }

void TDataSet::AddRecord(const std::vector<rtl::Variant>& values, bool append) {
  if (append)
    Append();
  else
    Insert();
  {
    // A refused value, a throwing handler or a failed add drops the new record. If the handler
    // closed the data set, Cancel sees dsInactive and does nothing.
    rtl::ScopeFail cancel([&] { Cancel(); });
    PutRecordValues(values);
    UpdateRecord();
    DataEvent(deCheckBrowseMode);
    Fire(BeforePost);
    CheckStillOpen();
    // The new record goes to the cursor in one call instead of a post.
    appending_ = append;
    CheckOperation(&TDataSet::AddActiveRecord, OnPostError);
  }
  SetState(dsBrowse);
  Resync(rmNone);
  Fire(AfterPost);
}

}  // namespace db
