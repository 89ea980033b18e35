// An in-memory data set for the framework's tests: a table of rows held in memory, a cursor
// over it that moves like a table handler's (first and last pending, visible rows only, the
// filter event asked for every row it passes), and a log of every virtual operation the
// framework calls, so tests can read the framework's call orders.
//
// Record buffer: the row image (per column a presence byte and the native value), the
// calculated-field area, the physical row number (int32, from 1), the bookmark flag, and the
// bookmark (the row number as int32). Text columns hold code page 866: Translate converts.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <algorithm>

#include "platform/db/blob_field.h"
#include "platform/db/data_set.h"
#include "platform/rtl/rtl_messages.h"
#include "platform/rtl/scope_guard.h"
#include "platform/os/code_pages.h"
#include "platform/os/text_case.h"

namespace db::testing {

struct Column {
  std::string name;
  TFieldType type;
  int size = 0;  // text length for strings
};

// The rows are the stored table; the framework works on copies of them in its record buffers.
// GetRecord moves cursor_ and fills a buffer, field access reads or writes the buffer that
// StateBuffer picks for the present state, and InternalPost copies the buffer back to a row.
// Internally rows are counted from 0, while record numbers and bookmarks count from 1.
class MemDataSet : public TDataSet {
 public:
  // Each column takes a presence byte and its native width. An integer, a string of 10 and a small
  // integer thus start at 0, 5 and 17, and the row takes 20 bytes.
  explicit MemDataSet(std::vector<Column> columns) : columns_(std::move(columns)) {
    int at = 0;
    for (const Column& c : columns_) {
      offsets_.push_back(at);
      at += 1 + NativeSize(c);
    }
    row_size_ = at;
  }
  // Closing has to happen here, while this class's overrides still exist: once the base destructor
  // runs, virtual calls no longer reach InternalClose or FreeRecordBuffer.
  ~MemDataSet() override { CloseForDestruction(); }

  std::vector<std::string> log;  // the calls, in order
  bool logging = true;

  // Adds a row; values by column, in the program's code page for texts. Null leaves it empty.
  void AddRow(const std::vector<rtl::Variant>& values) {
    std::vector<char> image(static_cast<size_t>(row_size_), '\0');
    // Fewer values than columns leave the remaining cells null, as the image starts zeroed;
    // surplus values are ignored.
    for (size_t c = 0; c < columns_.size() && c < values.size(); ++c) PutCell(image.data(), c, values[c]);
    rows_.push_back({std::move(image), false});
  }
  // Counts deleted rows too, since deletion just marks a row and keeps its number.
  int RowCount() const { return static_cast<int>(rows_.size()); }
  bool RowDeleted(int recNo) const { return rows_[static_cast<size_t>(recNo - 1)].deleted; }
  // The cell of a physical row as the program reads it (texts in code page 1251).
  rtl::Variant Cell(int recNo, const std::string& column) const {
    for (size_t c = 0; c < columns_.size(); ++c)
      if (SameFieldName(columns_[c].name, column)) return GetCell(rows_[static_cast<size_t>(recNo - 1)].image.data(), c);
    // An unknown column gives an empty variant, which differs from the Null of a cell without a
    // value.
    return rtl::Variant();
  }
  // Where the cursor stands (physical row number, 0 before the first, Count+1 past the last).
  int CursorRecNo() const { return cursor_ + 1; }
  void Log(const std::string& entry) {
    if (logging) log.push_back(entry);
  }
  // Moves the cursor without telling the framework, as another program's change would.
  void MoveCursorBehindFramework(int recNo) { cursor_ = recNo - 1; }
  bool readOnly = false;
  bool editLocked = false;        // InternalEdit refuses, as a record lock held elsewhere
  bool failNextPost = false;      // InternalPost raises once
  bool failNextDelete = false;    // InternalDelete raises once
  bool foreignErrorOnEdit = false;  // InternalEdit raises an error of another layer
  using TDataSet::ActiveBuffer;
  using TDataSet::BufferCount;
  using TDataSet::BufferedRecords;
  using TDataSet::ActiveRecord;
  using TDataSet::Buffer;
  using TDataSet::Resync;

  // --- the search entry points, as a table data set gives them ---
  bool Locate(const std::string& keyFields, const rtl::Variant& keyValues, TLocateOptions options) override {
    CheckActive();
    CheckBrowseMode();
    const int remembered = cursor_;
    const int found = Search(keyFields, keyValues, options);
    if (found < 0) {
      cursor_ = remembered;
      // Tells the framework that its buffers may no longer match the cursor, so that it positions
      // again before it relies on it.
      CursorPosChanged();
      return false;
    }
    // The cursor must stand on the found row before Resync, which rebuilds the buffers around it.
    cursor_ = found;
    DoBeforeScroll();
    Resync(rmExactCenter);
    DoAfterScroll();
    return true;
  }

  rtl::Variant Lookup(const std::string& keyFields, const rtl::Variant& keyValues,
                      const std::string& resultFields) override {
    CheckActive();
    CheckBrowseMode();
    const int remembered = cursor_;
    const int found = Search(keyFields, keyValues, TLocateOptions{});
    rtl::Variant result = rtl::Variant::Null();
    if (found >= 0) {
      FillBuffer(TempBuffer(), found);
      // In dsCalcFields field reads go to CalcBuffer() and not to the active record, so the result
      // can include calculated fields. The guard puts the state back even when a handler throws,
      // and does so before RecNo() below, which also depends on the state.
      const TDataSetState saved = SetTempState(dsCalcFields);
      rtl::ScopeExit restore([&] { RestoreState(saved); });
      CalculateFields(TempBuffer());
      result = FieldValues(resultFields);
    }
    (void)remembered;
    // Back to the active record, as a table data set returns to RecNo: the framework's idea of
    // where the cursor stands (its last buffer) is then stale.
    cursor_ = RecNo() - 1;
    Log("Lookup " + keyFields + (found >= 0 ? " found #" + std::to_string(found + 1) : " none"));
    return result;
  }

  // Setting the filter re-reads the data set from its first record, also when unchanged.
  void SetFiltered(bool value) override {
    // A closed data set just remembers the flag; there are no records to read again.
    if (!Active()) {
      TDataSet::SetFiltered(value);
      return;
    }
    // Leaves edit or insert mode while the old filter still holds, before the visible rows can
    // change.
    CheckBrowseMode();
    TDataSet::SetFiltered(value);
    First();
  }

  TDataSource* master = nullptr;  // what GetDataSource answers

  // Bookmarks are row numbers, so they order by physical position; a null one sorts before any
  // other and equals another null.
  int CompareBookmarks(const char* a, const char* b) override {
    if (!a && !b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    const int32_t x = ReadInt(a), y = ReadInt(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }

  bool BookmarkValid(const char* bookmark) override {
    CheckActive();
    if (!bookmark) return false;
    const int32_t n = ReadInt(bookmark);
    // A deleted row still passes, because its number stays taken; reading there with gmCurrent
    // moves on to the next visible row.
    return n > 0 && n <= RowCount();
  }

  void SetRecNo(int value) override {
    CheckBrowseMode();
    Log("SetRecNo " + std::to_string(value));
    cursor_ = value - 1;
    // With a pending flag left on, GetRecord would answer gmCurrent with grError and Resync could
    // not read the chosen row.
    first_pending_ = last_pending_ = false;
    DoBeforeScroll();
    Resync(rmExactCenter);
    DoAfterScroll();
  }

 protected:
  bool IsCursorOpen() const override { return open_; }
  // The order matters: the field definitions feed CreateFields, and the fields must be bound
  // before CalcFieldsSize() is used for the layout. With a row of 20 bytes and 9 bytes of
  // calculated fields, the record information starts at 29 and the buffer takes 38 bytes: 4 for
  // the row number, 1 for the flag and 4 for the bookmark.
  void InternalOpen() override {
    Log("InternalOpen");
    InternalInitFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    SetBookmarkSize(4);
    record_size_ = row_size_;
    calc_offset_ = record_size_;
    info_offset_ = calc_offset_ + CalcFieldsSize();
    buf_size_ = info_offset_ + 5 + 4;
    open_ = true;
    cursor_ = -1;
    InternalFirst();
  }
  // Fields are unbound before the default ones are destroyed; fields that were not created by
  // default stay alive for the next opening.
  void InternalClose() override {
    Log("InternalClose");
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }
  void InternalInitFieldDefs() override {
    // Field numbers are column indexes plus one, which leaves numbers below 1 for fields without a
    // column. GetFieldData and SetFieldData rely on this to choose between the row image and the
    // calculated area.
    FieldDefs().Clear();
    for (size_t c = 0; c < columns_.size(); ++c)
      FieldDefs().Add(columns_[c].name, columns_[c].type, columns_[c].size, false, static_cast<int>(c) + 1);
  }
  TRecordBuffer AllocRecordBuffer() override {
    Log("AllocRecordBuffer");
    // The trailing parentheses zero the buffer, so its cells begin as null.
    return new char[static_cast<size_t>(buf_size_)]();
  }
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    Log("FreeRecordBuffer");
    delete[] buffer;
    buffer = nullptr;
  }
  uint16_t GetRecordSize() override { return static_cast<uint16_t>(record_size_); }

  // Moves the cursor by the mode, then fills the buffer if it landed on a visible row. With five
  // rows, the fourth deleted and the cursor on #3, gmNext gives #5; another gmNext gives grEOF and
  // leaves the cursor past the end, from where gmPrior returns to #5.
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override {
    TGetResult result = grOK;
    switch (mode) {
      case gmCurrent:
        // After InternalFirst or InternalLast the cursor stands at an edge and not on a row, so
        // there is no current record to give.
        if (first_pending_ || last_pending_) {
          result = grError;
          break;
        }
        // The same row again; a row that is no longer visible gives the next visible one.
        cursor_ = NextVisible(cursor_ - 1);
        if (cursor_ >= RowCount()) result = grEOF;
        break;
      case gmNext:
        cursor_ = NextVisible(first_pending_ ? -1 : cursor_);
        first_pending_ = last_pending_ = false;
        if (cursor_ >= RowCount()) result = grEOF;
        break;
      case gmPrior:
        cursor_ = PriorVisible(last_pending_ ? RowCount() : cursor_);
        last_pending_ = false;
        if (cursor_ < 0) result = grBOF;
        break;
    }
    // Both tables are indexed by the enumeration values, so their order must follow TGetMode and
    // TGetResult.
    static const char* kMode[] = {"current", "next", "prior"};
    static const char* kResult[] = {"ok", "bof", "eof", "error"};
    if (logging)
      Log(std::string("GetRecord ") + kMode[mode] + " " + kResult[result] +
          (result == grOK ? " #" + std::to_string(cursor_ + 1) : ""));
    if (result == grOK) {
      // The row goes in first, because calculated fields are worked out from its values.
      FillBuffer(buffer, cursor_);
      GetCalcFields(buffer);
    } else if (result == grError && doCheck) {
      DatabaseError("Record request beyond range of table");
    }
    return result;
  }

  // The bookmark lies after the 4-byte row number and the flag byte, hence the 5.
  void GetBookmarkData(TRecordBuffer buffer, void* data) override {
    std::memcpy(data, buffer + info_offset_ + 5, 4);
  }
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override {
    std::memcpy(buffer + info_offset_ + 5, data, 4);
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
    return static_cast<TBookmarkFlag>(buffer[info_offset_ + 4]);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override {
    buffer[info_offset_ + 4] = static_cast<char>(value);
  }
  void InternalGotoBookmark(const void* bookmark) override {
    const int32_t n = ReadInt(static_cast<const char*>(bookmark));
    Log("InternalGotoBookmark #" + std::to_string(n));
    if (n < 1 || n > RowCount()) DatabaseError("Bookmark is invalid for table");
    cursor_ = n - 1;
    first_pending_ = last_pending_ = false;
  }
  // The buffer's own bookmark leads back to its row. Logging pauses so that the nested
  // InternalGotoBookmark adds no second entry.
  void InternalSetToRecord(TRecordBuffer buffer) override {
    Log("InternalSetToRecord #" + std::to_string(ReadInt(buffer + info_offset_ + 5)));
    const bool saved = logging;
    logging = false;
    InternalGotoBookmark(buffer + info_offset_ + 5);
    logging = saved;
  }
  // Just sets the flag: the next gmNext then starts before row 0, wherever cursor_ happens to be.
  void InternalFirst() override {
    Log("InternalFirst");
    first_pending_ = true;
    last_pending_ = false;
  }
  void InternalLast() override {
    Log("InternalLast");
    // The cursor goes to the last visible row, yet the flag makes the next gmPrior search from the
    // end, so that same row is delivered and not the one before it.
    cursor_ = PriorVisible(RowCount());
    last_pending_ = true;
  }

  // Counts by walking, as an exact count does, and returns to the active record.
  int GetRecordCount() override {
    CheckActive();
    int n = 0;
    for (int i = 0; i < RowCount(); ++i)
      if (Visible(i)) ++n;
    // Without an active record RecNo() is 0, which puts the cursor at -1, before the first row.
    cursor_ = RecNo() - 1;
    return n;
  }
  int GetRecNo() override {
    CheckActive();
    // While fields are calculated, the number comes from the record being calculated, which need
    // not be the active one. A new record answers 0, since InternalInitRecord clears the number.
    TRecordBuffer b = State() == dsCalcFields ? CalcBuffer() : IsEmpty() ? nullptr : ActiveBuffer();
    return b ? ReadInt(b + info_offset_) : 0;
  }

  // The result false means null. A caller that passes no output buffer learns just whether there
  // is a value.
  bool GetFieldData(TField& field, void* out) override {
    const char* buffer = StateBuffer();
    if (!buffer) return false;
    const char* cell = nullptr;
    int size = field.DataSize();
    if (field.FieldNo() < 1) {
      // The filter state is refused because StateBuffer then gives a bare row image, which has no
      // calculated area behind it; reading at calc_offset_ would run past its end.
      if (State() != dsBrowse && State() != dsEdit && State() != dsInsert && State() != dsCalcFields)
        return false;
      cell = buffer + calc_offset_ + field.Offset();
    } else {
      const size_t c = static_cast<size_t>(field.FieldNo() - 1);
      cell = buffer + offsets_[c];
      size = std::min(size, NativeSize(columns_[c]));
    }
    if (!cell[0]) return false;
    if (out) {
      // Clearing the whole output first covers a field wider than its column: a field of 21 bytes
      // over a column of 11 gets 11 bytes and then zeros.
      std::memset(out, 0, static_cast<size_t>(field.DataSize()));
      std::memcpy(out, cell + 1, static_cast<size_t>(size));
    }
    return true;
  }

  void SetFieldData(TField& field, const void* in) override {
    const TDataSetState s = State();
    if (s != dsEdit && s != dsInsert && s != dsSetKey && s != dsCalcFields && s != dsFilter && s != dsNewValue)
      DatabaseError(msg::NotEditing);
    char* buffer = const_cast<char*>(StateBuffer());
    if (!buffer) DatabaseError(msg::NotEditing);
    if (field.FieldNo() < 1) {
      char* cell = buffer + calc_offset_ + field.Offset();
      cell[0] = in ? 1 : 0;
      if (in) std::memcpy(cell + 1, in, static_cast<size_t>(field.DataSize()));
    } else {
      // Stored columns are closed to writing while fields are calculated; the calculated area
      // handled above stays open.
      if (s == dsCalcFields) DatabaseError(msg::NotEditing);
      if (field.ReadOnly && s != dsSetKey && s != dsFilter) DatabaseErrorFmt(msg::FieldReadOnly, {field.DisplayName()});
      // Validation comes before the cell is touched, so a value refused by an exception leaves the
      // old one in place.
      field.Validate(in);
      const size_t c = static_cast<size_t>(field.FieldNo() - 1);
      char* cell = buffer + offsets_[c];
      const int size = NativeSize(columns_[c]);
      // Clears the presence byte and the data together: a null input needs nothing more, and a
      // shorter text keeps no tail of the longer one before it.
      std::memset(cell, 0, static_cast<size_t>(size) + 1);
      if (in) {
        cell[0] = 1;
        std::memcpy(cell + 1, in, static_cast<size_t>(std::min(size, field.DataSize())));
        // Data starts at cell + 1, so cell[size] is its last byte. For a text length of 10 the
        // native size is 11 and cell[11] becomes the terminator.
        if (columns_[c].type == ftString) cell[size] = 0;
      }
    }
    // Of the states let through above, this leaves dsEdit and dsInsert, where the record itself
    // changed. Key, filter and calculated values are not announced.
    if (s != dsSetKey && s != dsCalcFields && s != dsFilter && s != dsNewValue)
      DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&field));
  }

  int Translate(const char* src, char* dest, bool toOem) override {
    if (!dest) return 0;
    if (!src) {
      *dest = 0;
      return 0;
    }
    // The length is taken before converting, so src and dest may be the same buffer, as the string
    // field passes them. Both code pages use one byte per character, so the length holds
    // afterwards.
    const size_t n = std::strlen(src);
    if (toOem)
      os::AnsiToOemBuff(src, dest, n);
    else
      os::OemToAnsiBuff(src, dest, n);
    dest[n] = 0;
    return static_cast<int>(n);
  }

  void ClearCalcFields(TRecordBuffer buffer) override {
    std::memset(buffer + calc_offset_, 0, static_cast<size_t>(CalcFieldsSize()));
  }
  void InternalInitRecord(TRecordBuffer buffer) override {
    Log("InternalInitRecord");
    // A zeroed image makes every column null, and the zeroed row number marks a record that has no
    // row yet.
    std::memset(buffer, 0, static_cast<size_t>(record_size_));
    std::memset(buffer + info_offset_, 0, 4);
  }
  bool GetCanModify() override { return !readOnly; }
  void InternalEdit() override {
    Log("InternalEdit #" + std::to_string(cursor_ + 1));
    // The two switches raise different exception types, so a test can tell how the framework
    // treats a database error and one from elsewhere. The attempt is logged before either.
    if (editLocked) DatabaseError("Record is locked by another user");
    if (foreignErrorOnEdit) throw rtl::EConvertError("not mine");
  }
  void InternalPost() override {
    Log(std::string("InternalPost ") + (State() == dsEdit ? "edit #" + std::to_string(cursor_ + 1) : "insert"));
    if (failNextPost) {
      // The switch goes off before raising, so a second post can succeed.
      failNextPost = false;
      DatabaseError("Post failed");
    }
    // An edit overwrites the row under cursor_, so the cursor must already stand on the active
    // record. An insert becomes the last row, wherever it was begun.
    if (State() == dsEdit) {
      std::memcpy(rows_[static_cast<size_t>(cursor_)].image.data(), ActiveBuffer(), static_cast<size_t>(record_size_));
    } else {
      AppendFrom(ActiveBuffer());
    }
    first_pending_ = last_pending_ = false;
  }
  void InternalCancel() override { Log("InternalCancel"); }
  void InternalInsert() override { Log("InternalInsert"); }
  void InternalAddRecord(TRecordBuffer buffer, bool append) override {
    // Append and insert differ just in the log entry; both add the row at the end.
    Log(append ? "InternalAddRecord append" : "InternalAddRecord insert");
    AppendFrom(buffer);
  }
  void InternalDelete() override {
    Log("InternalDelete #" + std::to_string(cursor_ + 1));
    if (failNextDelete) {
      failNextDelete = false;
      DatabaseError("Cannot delete the record");
    }
    // The row is marked and not erased, so later rows keep their numbers and bookmarks. Deleting
    // #3 of three visible rows finds nothing after it and steps back to #2; with no visible row
    // left the cursor becomes -1.
    rows_[static_cast<size_t>(cursor_)].deleted = true;
    // On to the next visible row; past the end, back to the last one with EOF.
    cursor_ = NextVisible(cursor_);
    if (cursor_ >= RowCount()) cursor_ = PriorVisible(RowCount());
  }
  void InternalRefresh() override { Log("InternalRefresh #" + std::to_string(cursor_ + 1)); }
  void InternalHandleException() override {}
  void DoAfterInsert() override {
    Log("DoAfterInsert");
    TDataSet::DoAfterInsert();
  }
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  TDataSource* GetDataSource() override { return master; }

 private:
  struct Row {
    std::vector<char> image;
    bool deleted;
  };

  // Width of a cell's data without its presence byte; the constructor's offsets and the copies in
  // field access are computed from it. Strings include their terminator.
  static int NativeSize(const Column& c) {
    switch (c.type) {
      case ftString: return c.size + 1;
      case ftSmallint:
      case ftBoolean: return 2;
      case ftInteger:
      case ftDate:
      case ftTime: return 4;
      case ftMemo:
      case ftBlob:
      case ftGraphic: return 4;  // index into memos_, 0 for none
      default: return 8;
    }
  }
  static int32_t ReadInt(const char* p) {
    int32_t v = 0;
    // Copied bytewise because row numbers and memo indexes may lie at unaligned addresses in the
    // buffer.
    std::memcpy(&v, p, 4);
    return v;
  }

  void PutCell(char* image, size_t c, const rtl::Variant& v) {
    if (v.IsNull() || v.IsEmpty()) return;
    char* cell = image + offsets_[c];
    cell[0] = 1;
    char* data = cell + 1;
    switch (columns_[c].type) {
      case ftString: {
        const std::string oem = os::AnsiToOem(v.AsString());
        // A longer text is cut to the column's length; the terminator comes from the image, which
        // AddRow zeroes beforehand.
        std::memcpy(data, oem.data(), std::min(oem.size(), static_cast<size_t>(columns_[c].size)));
        break;
      }
      case ftSmallint: { const int16_t x = static_cast<int16_t>(v.AsInteger()); std::memcpy(data, &x, 2); break; }
      case ftBoolean: { const int16_t x = v.AsBoolean() ? 1 : 0; std::memcpy(data, &x, 2); break; }
      case ftInteger: { const int32_t x = v.AsInteger(); std::memcpy(data, &x, 4); break; }
      case ftDate: { const int32_t x = static_cast<int32_t>(v.AsInteger() + 693594); std::memcpy(data, &x, 4); break; }
      case ftLargeint: { const int64_t x = v.AsInt64(); std::memcpy(data, &x, 8); break; }
      default: { const double x = v.AsDouble(); std::memcpy(data, &x, 8); break; }
    }
  }
  rtl::Variant GetCell(const char* image, size_t c) const {
    const char* cell = image + offsets_[c];
    if (!cell[0]) return rtl::Variant::Null();
    const char* data = cell + 1;
    switch (columns_[c].type) {
      case ftString: return rtl::Variant(os::OemToAnsi(std::string(data)));
      case ftSmallint:
      case ftBoolean: { int16_t x; std::memcpy(&x, data, 2); return columns_[c].type == ftBoolean ? rtl::Variant(x != 0) : rtl::Variant(int32_t{x}); }
      case ftInteger: { int32_t x; std::memcpy(&x, data, 4); return rtl::Variant(x); }
      case ftLargeint: { int64_t x; std::memcpy(&x, data, 8); return rtl::Variant(x); }
      default: { double x; std::memcpy(&x, data, 8); return rtl::Variant(x); }
    }
  }

  // The buffer that field access uses in the present state.
  const char* StateBuffer() const {
    // A null result makes GetFieldData answer null and SetFieldData raise NotEditing. The filter
    // state reads the examined row straight from the table, without filling a record buffer.
    switch (State()) {
      case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
      case dsEdit:
      case dsInsert:
      case dsNewValue: return ActiveBuffer();
      case dsCalcFields: return CalcBuffer();
      case dsFilter: return rows_[static_cast<size_t>(examined_)].image.data();
      default: return nullptr;
    }
  }

  // Takes a row index from 0 and stores the number from 1, as row number and as bookmark: index 4
  // is written as 5. The calculated area is left for the caller to fill.
  void FillBuffer(TRecordBuffer buffer, int row) {
    std::memcpy(buffer, rows_[static_cast<size_t>(row)].image.data(), static_cast<size_t>(record_size_));
    const int32_t recNo = row + 1;
    std::memcpy(buffer + info_offset_, &recNo, 4);
    buffer[info_offset_ + 4] = bfCurrent;
    std::memcpy(buffer + info_offset_ + 5, &recNo, 4);
  }

  void AppendFrom(const char* buffer) {
    // Copies record_size_ bytes, so the calculated area and the record information stay out of the
    // stored row.
    rows_.push_back({std::vector<char>(buffer, buffer + record_size_), false});
    cursor_ = RowCount() - 1;
  }

  // A row is visible when it is not deleted and the filter event accepts it; the event reads
  // the examined row in the filter state.
  bool Visible(int row) {
    if (rows_[static_cast<size_t>(row)].deleted) return false;
    if (State() == dsInactive || !Filtered() || !OnFilterRecord) return true;
    // The event handler may itself lead to another row being examined, so the previous row and
    // state are kept and put back, also when the handler throws.
    const int savedExamined = examined_;
    examined_ = row;
    const TDataSetState saved = SetTempState(dsFilter);
    bool accept = true;
    try {
      OnFilterRecord(*this, accept);
    } catch (...) {
      RestoreState(saved);
      examined_ = savedExamined;
      throw;
    }
    RestoreState(saved);
    examined_ = savedExamined;
    return accept;
  }
  int NextVisible(int from) {
    // Starts at the row after from; -1 examines row 0 first, and a result of RowCount() means
    // there is none.
    int i = std::max(from, -1) + 1;
    while (i < RowCount() && !Visible(i)) ++i;
    return std::min(i, RowCount());
  }
  int PriorVisible(int from) {
    // The mirror of NextVisible: RowCount() examines the last row first, and -1 means there is
    // none.
    int i = std::min(from, RowCount()) - 1;
    while (i >= 0 && !Visible(i)) --i;
    return std::max(i, -1);
  }
  // Returns the index of the first visible row whose fields all match, or -1, without moving
  // cursor_ itself. Values are compared as texts, so a number matches by its written form.
  int Search(const std::string& keyFields, const rtl::Variant& values, TLocateOptions options) {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
      const size_t end = keyFields.find(';', start);
      names.push_back(keyFields.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    for (int i = NextVisible(-1); i < RowCount(); i = NextVisible(i)) {
      const int savedExamined = examined_;
      examined_ = i;
      // The filter state makes FieldByName read row i in place. It is undone before NextVisible
      // runs again, since Visible switches the state for itself.
      const TDataSetState saved = SetTempState(dsFilter);
      bool match = true;
      for (size_t k = 0; k < names.size() && match; ++k) {
        // An array gives one value for each name in order; a single value is compared with every
        // named field.
        const rtl::Variant want = values.IsArray() ? values[static_cast<int32_t>(k)] : values;
        std::string have = FieldByName(names[k]).AsString();
        std::string text = rtl::VarToStr(want);
        if (options.caseInsensitive) {
          have = os::AnsiUpperCase(have);
          text = os::AnsiUpperCase(text);
        }
        // With partialKey the wanted text need only be a prefix: "Iv" finds "Ivanov". An empty
        // text then matches any value.
        match = options.partialKey ? have.compare(0, text.size(), text) == 0 : have == text;
      }
      RestoreState(saved);
      examined_ = savedExamined;
      if (match) return i;
    }
    return -1;
  }

  friend class MemBlobStream;
  // Memo cells hold indexes into this list, and entry 0 is the empty content. Commit appends an
  // entry and leaves old ones alone, so after a cancelled edit the stored row still points at its
  // former text.
  std::vector<std::string> memos_{std::string()};
  std::vector<Column> columns_;
  std::vector<int> offsets_;
  int row_size_ = 0;
  std::vector<Row> rows_;
  bool open_ = false;
  // Index from 0; -1 is before the first row and RowCount() past the last.
  int cursor_ = -1;
  // The row that field reads use in the filter state.
  int examined_ = 0;
  bool first_pending_ = false;
  bool last_pending_ = false;
  int record_size_ = 0, calc_offset_ = 0, info_offset_ = 0, buf_size_ = 0;
};

// The content of a memo or blob cell, held in memory and stored when the stream goes.
class MemBlobStream : public TStream {
 public:
  MemBlobStream(MemDataSet& ds, TField& field, TBlobStreamMode mode) : ds_(ds), field_(field) {
    if (mode != bmRead) {
      if (ds.State() != dsEdit && ds.State() != dsInsert) DatabaseError(msg::NotEditing);
      if (field.ReadOnly) DatabaseErrorFmt(msg::FieldReadOnly, {field.DisplayName()});
    }
    // Write mode ignores the old content and counts as modified at once, so a commit without any
    // Write empties the cell.
    if (mode == bmWrite) {
      modified_ = true;
      return;
    }
    // Without a buffer for the present state, or with a null cell, the stream starts empty.
    if (const char* buffer = ds.StateBuffer()) {
      const char* cell = buffer + ds.offsets_[static_cast<size_t>(field.FieldNo() - 1)];
      if (cell[0]) data_ = ds.memos_[static_cast<size_t>(MemDataSet::ReadInt(cell + 1))];
    }
    if (static_cast<TBlobField&>(field).Transliterate) data_ = os::OemToAnsi(data_);
  }
  void Commit() override {
    if (!modified_) return;
    if (ds_.State() != dsEdit && ds_.State() != dsInsert) DatabaseError(msg::NotEditing);
    modified_ = false;
    if (static_cast<TBlobField&>(field_).Transliterate) data_ = os::AnsiToOem(data_);
    // Just the active record buffer receives the new index; the table row gets it when
    // InternalPost copies the buffer.
    char* cell = ds_.ActiveBuffer() + ds_.offsets_[static_cast<size_t>(field_.FieldNo() - 1)];
    const int32_t index = static_cast<int32_t>(ds_.memos_.size());
    ds_.memos_.push_back(data_);
    // Empty content is stored as null.
    cell[0] = data_.empty() ? 0 : 1;
    std::memcpy(cell + 1, &index, 4);
    static_cast<TBlobField&>(field_).Modified = true;
    ds_.DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&field_));
  }
  int32_t Read(void* buffer, int32_t count) override {
    if (position_ < 0) return 0;
    // Limits the count to what is left: at position 8 of 10 bytes, a request for 5 gives 2. At or
    // past the end it gives 0.
    const int32_t left = std::max<int32_t>(0, static_cast<int32_t>(data_.size()) - position_);
    const int32_t n = std::clamp(count, 0, left);
    if (n > 0) std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  int32_t Write(const void* buffer, int32_t count) override {
    if (count <= 0) return 0;
    // Writing cuts off whatever followed the position: "abcdef" at position 2 with "XY" written
    // becomes "abXY". A position past the end is first filled up with zero bytes.
    data_.resize(static_cast<size_t>(std::max(position_, 0)));
    data_.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
    position_ = static_cast<int32_t>(data_.size());
    modified_ = true;
    return count;
  }
  // The position is not limited here; Read and Write deal with one that is negative or past the
  // end.
  int32_t Seek(int32_t offset, int origin) override {
    if (origin == soFromBeginning) position_ = offset;
    else if (origin == soFromCurrent) position_ += offset;
    else if (origin == soFromEnd) position_ = static_cast<int32_t>(data_.size()) + offset;
    return position_;
  }

 private:
  MemDataSet& ds_;
  TField& field_;
  std::string data_;
  int32_t position_ = 0;
  bool modified_ = false;
};

inline std::unique_ptr<TStream> MemDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  // MemBlobStream casts the field to TBlobField without a check of its own, so other field types
  // must be turned away here.
  if (!dynamic_cast<TBlobField*>(&field)) throw rtl::EInvalidCast(std::string(rtl::kSInvalidCast));
  return std::make_unique<MemBlobStream>(*this, field, mode);
}

}  // namespace db::testing
