// The data set: a cursor over records, with the framework's record buffers, states and events.
//
// `TDataSet` owns the control flow; a descendant supplies the cursor through the protected
// virtual operations (open and close, records into buffers by get mode, bookmarks, field
// values in native form, edit and post). The framework keeps a ring of record buffers, as many
// as the largest `BufferCount` of the data links on its data sources (at least one), plus one
// temporary buffer; the active record is one of them, and data-aware controls read the others
// through their links. It remembers which buffer the descendant's cursor stands on and
// repositions the cursor (by the buffer's bookmark flag) only when that differs, so a
// descendant that moves its cursor behind the framework's back must call `CursorPosChanged`.
//
// Call orders (B = before event, A = after event):
//   Open:    BeforeOpen, InternalOpen, buffers allocated and filled (state opening),
//            state browse, AfterOpen, AfterScroll unless empty.
//   Close:   BeforeClose, state inactive, buffers freed, InternalClose, AfterClose.
//   First:   CheckBrowseMode, BeforeScroll, InternalFirst, GetRecord(next) until the buffers
//            are full, AfterScroll. Last the same with InternalLast and GetRecord(prior).
//   MoveBy:  CheckBrowseMode, BeforeScroll, moves inside the buffers, reading at an edge
//            (cursor put on the edge buffer first), AfterScroll unless already at EOF/BOF in
//            that direction or the distance is 0.
//   Edit:    CheckBrowseMode, BeforeEdit, cursor to the active record, InternalEdit
//            (OnEditError), calculated fields, state edit, AfterEdit.
//   Post:    update-record event, BeforePost, cursor to the active record, InternalPost
//            (OnPostError), state browse, Resync([]), AfterPost.
//   Delete:  BeforeDelete, BeforeScroll, cursor, InternalDelete (OnDeleteError), state browse,
//            Resync([]), AfterDelete, AfterScroll.
// The error events see only EDatabaseError; other exceptions pass through unchanged.
// REQUIRES of a descendant: its destructor calls CloseForDestruction() (a base destructor
// cannot reach the descendant's InternalClose or FreeRecordBuffer).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/blob_stream.h"
#include "platform/db/db_error.h"
#include "platform/db/db_types.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/rtl/variant.h"

namespace db {

class TDataSource;
class TDataLink;

// A bookmark: the bookmark data of one record and the data set it belongs to.
class TBookmark {
 public:
  TBookmark() = default;
  bool Empty() const { return data_.empty(); }
  const char* Data() const { return data_.empty() ? nullptr : data_.data(); }
  const std::string& Bytes() const { return data_; }
  const TDataSet* Owner() const { return owner_; }

 private:
  friend class TDataSet;
  std::string data_;
  const TDataSet* owner_ = nullptr;
};

class TDataSet {
 public:
  using Event = std::function<void(TDataSet&)>;
  using ErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
  using FilterEvent = std::function<void(TDataSet&, bool& accept)>;

  TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;
  virtual ~TDataSet();

  std::string Name;
  int32_t Tag = 0;

  // --- opening and state ---
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  void SetActive(bool value);
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  bool DefaultFields() const { return default_fields_; }
  unsigned ComponentState() const { return component_state_; }
  void SetComponentState(unsigned flags) { component_state_ = flags; }

  // --- movement ---
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Returns the distance moved.
  int MoveBy(int distance);
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  // No active record (closed, or no record passed the cursor).
  bool IsEmpty() const { return active_record_ >= record_count_; }
  // Re-reads the buffers around the cursor's record: exact raises EDatabaseError when the
  // record is gone, centre puts it in the middle of the buffers.
  virtual void Resync(TResyncMode mode);
  // The cursor goes to the active record (when the framework does not know it is there).
  void UpdateCursorPos();
  // Forgets where the cursor stands; the next read repositions it first.
  void CursorPosChanged() { current_record_ = -1; }

  // --- counting, bookmarks ---
  // A counting walk of the descendant may leave its cursor elsewhere: the position is forgotten.
  int RecordCount() {
    const int n = GetRecordCount();
    CursorPosChanged();
    return n;
  }
  int RecNo() { return GetRecNo(); }
  virtual void SetRecNo(int value);
  // Empty when there is no current record.
  TBookmark GetBookmark();
  // EDatabaseError for an empty bookmark or one of another data set.
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const char* bookmark);
  virtual int CompareBookmarks(const char* bookmark1, const char* bookmark2);
  bool BookmarkAvailable();

  // --- editing ---
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  void Refresh();
  void CheckBrowseMode();
  // Tells the links to store their controls' pending values (EDatabaseError outside edit modes).
  void UpdateRecord();
  // Insert or append, store the values in field order (Empty leaves a field), and hand the
  // record over with InternalAddRecord; a refused value cancels the new record.
  void InsertRecord(const std::vector<rtl::Variant>& values) { AddRecord(values, false); }
  void AppendRecord(const std::vector<rtl::Variant>& values) { AddRecord(values, true); }
  bool CanModify() { return GetCanModify(); }

  // --- fields ---
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // ERangeError outside 0..FieldCount-1.
  TField& Fields(int index) const;
  // By name regardless of case; FieldByName raises EDatabaseError when there is none.
  TField* FindField(std::string_view name) const;
  TField& FieldByName(std::string_view name) const;
  // A persistent field; the data set owns it. EDatabaseError while open or for a taken name.
  TField& AddField(std::unique_ptr<TField> field);
  template <class F, class... Args>
  F& AddField(std::string_view name, Args&&... args) {
    auto field = std::make_unique<F>(std::forward<Args>(args)...);
    field->SetFieldName(name);
    F& ref = *field;
    AddField(std::move(field));
    return ref;
  }
  // One value, or an array of values for a ';'-separated list of names.
  rtl::Variant FieldValues(std::string_view names) const;
  void SetFieldValues(std::string_view names, const rtl::Variant& values);
  TFieldDefs& FieldDefs() { return field_defs_; }
  // Fills FieldDefs from the cursor unless they are up to date, also while the data set is
  // closed (the descendant then reads them without opening), as a form designer asks.
  void UpdateFieldDefs();
  int CalcFieldsSize() const { return calc_fields_size_; }
  int BookmarkSize() const { return bookmark_size_; }

  // --- filters and search ---
  bool Filtered() const { return filtered_; }
  const std::string& Filter() const { return filter_text_; }
  TFilterOptions FilterOptions() const { return filter_options_; }
  virtual void SetFiltered(bool value) {
    filtered_ = value;
    RecordsChanged();
  }
  virtual void SetFilterText(const std::string& value) {
    filter_text_ = value;
    RecordsChanged();
  }
  virtual void SetFilterOptions(TFilterOptions value) {
    filter_options_ = value;
    RecordsChanged();
  }
  // Moves on whenever the records this data set holds may have changed: opened or closed,
  // filtered again, a record posted or deleted, refreshed. Remembered lookup results are good
  // only while it stays the same.
  uint64_t RecordsEpoch() const { return records_epoch_; }
  void RecordsChanged() { ++records_epoch_; }
  // Goes to the first record whose fields hold the values; the base finds nothing.
  // REQUIRES of an override: a search that moves the cursor and puts it back (not found) calls
  // CursorPosChanged, as does Lookup below, so the next read does not continue from there.
  virtual bool Locate(const std::string& keyFields, const rtl::Variant& keyValues,
                      TLocateOptions options);
  // The result fields of the record whose fields hold the values, without moving; Null when
  // there is none. The base finds nothing.
  virtual rtl::Variant Lookup(const std::string& keyFields, const rtl::Variant& keyValues,
                              const std::string& resultFields);
  // The records form one sequence that RecNo numbers.
  virtual bool IsSequenced() { return true; }

  // --- controls ---
  void DisableControls() { ++disable_count_; }
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ > 0; }

  // --- operations descendants answer and users call ---
  // Converts a zero-terminated text between the program's and the data's code page, from src
  // to dest (which may be the same buffer); the base copies.
  virtual int Translate(const char* src, char* dest, bool toOem);
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);
  // Copies the active record's image into buffer; false when there is none.
  virtual bool GetCurrentRecord(TRecordBuffer buffer);
  virtual void UpdateIndexDefs() {}
  // Tells the framework and the links what happened (deFieldChange with the field as info,
  // deDataSetChange ...); a data set's own helpers, such as its blob streams, call it too.
  void DataEvent(TDataEvent event, intptr_t info = 0);
  // This data set reaches source through its chain of master sources (a circle if it followed
  // source).
  bool IsLinkedTo(const TDataSource* source) const;
  // The data set is open; EDatabaseError otherwise.
  virtual void CheckActive();
  void CheckInactive();

  // --- events ---
  Event BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
      AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete,
      BeforeScroll, AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  FilterEvent OnFilterRecord;
  ErrorEvent OnEditError, OnPostError, OnDeleteError;
  bool AutoCalcFields = true;

 protected:
  // --- the cursor a descendant supplies ---
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual uint16_t GetRecordSize() = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, void* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) = 0;
  virtual void InternalGotoBookmark(const void* bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual bool GetFieldData(TField& field, void* buffer) = 0;
  virtual void SetFieldData(TField& field, const void* buffer) = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalPost() = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalHandleException() = 0;

  // --- hooks with a framework default ---
  virtual bool GetCanModify() { return true; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void ClearCalcFields(TRecordBuffer buffer) { (void)buffer; }
  virtual void InternalEdit() {}
  virtual void InternalCancel() {}
  virtual void InternalInsert() {}
  virtual void InternalRefresh() {}
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual bool GetIsIndexField(TField& field) { (void)field; return false; }
  virtual TDataSource* GetDataSource() { return nullptr; }
  // Makes the field objects of the definitions (default fields).
  virtual void CreateFields();
  virtual void Loaded();

  // --- services for descendants ---
  // Null while no buffer holds the active record; in line, as every field read asks for it.
  TRecordBuffer ActiveBuffer() const {
    if (active_record_ < 0 || active_record_ >= static_cast<int>(buffers_.size())) return nullptr;
    return buffers_[static_cast<size_t>(active_record_)];
  }
  TRecordBuffer TempBuffer() const;
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  // Switches state without events; returns the previous state for RestoreState.
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetState(TDataSetState value);
  void SetModified(bool value) { modified_ = value; }
  void DoBeforeScroll() { Fire(BeforeScroll); }
  void DoAfterScroll() { Fire(AfterScroll); }
  // Runs the calculated and lookup fields of buffer in the calc-fields state.
  void GetCalcFields(TRecordBuffer buffer);
  void CalculateFields(TRecordBuffer buffer);
  void DestroyFields();
  // Binding gives data fields their definition's number (EDatabaseError for a persistent
  // field without a definition or of another type) and calculated fields an offset in the
  // calculated-field area, whose size it computes.
  void BindFields(bool binding);
  void SetBookmarkSize(int size) { bookmark_size_ = size; }
  int BufferCount() const { return buffer_count_; }
  TRecordBuffer Buffer(int index) const;
  int ActiveRecord() const { return active_record_; }
  int BufferedRecords() const { return record_count_; }
  void ClearBuffers();
  // Closes without the close events and marks the data set as going; for destructors.
  void CloseForDestruction();
  // Puts the cursor on the record of buffer index (by its bookmark flag) unless the framework
  // knows it is there.
  void SetCurrentRecord(int index);

 private:
  friend class TDataLink;
  friend class TDataSource;
  friend class TField;

  void Fire(const Event& e) { if (e) e(*this); }
  void OpenCursor();
  void CloseCursor();
  void SetBufListSize(int value);
  void SetBufferCount(int value);
  void UpdateBufferCount();
  void ActivateBuffers();
  void MoveBuffer(int from, int to);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void CheckOperation(void (TDataSet::*operation)(), const ErrorEvent& onError);
  // After a user's event: an event that closed the data set ends the operation with the
  // closed data set's error instead of working on freed buffers.
  void CheckStillOpen() const;
  void CheckCanModify();
  void InitRecord(TRecordBuffer buffer);
  void BeginInsertAppend();
  void EndInsertAppend();
  void PutRecordValues(const std::vector<rtl::Variant>& values);
  void AddRecord(const std::vector<rtl::Variant>& values, bool append);
  void AddActiveRecord();
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void RemoveField(TField* field);
  template <class F> void ForEachLink(F f);

  TDataSetState state_ = dsInactive;
  bool modified_ = false;
  bool default_fields_ = false;
  unsigned component_state_ = 0;
  std::vector<TRecordBuffer> buffers_;  // buffer_count_ records + the temporary buffer
  int buffer_count_ = 0;
  int record_count_ = 0;    // buffers holding records
  int active_record_ = 0;
  int current_record_ = -1;  // the buffer the cursor stands on; -1 unknown
  bool bof_ = true;
  bool eof_ = true;
  TRecordBuffer calc_buffer_ = nullptr;
  int calc_fields_size_ = 0;
  int bookmark_size_ = 0;
  int disable_count_ = 0;
  bool appending_ = false;  // the kind of record AddActiveRecord hands over
  int lookup_depth_ = 0;     // lookup fields of this data set asking their lookup data sets
  uint64_t records_epoch_ = 0;
  bool filtered_ = false;
  std::string filter_text_;
  TFilterOptions filter_options_;
  TFieldDefs field_defs_;
  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<TDataSource*> data_sources_;
};

}  // namespace db
