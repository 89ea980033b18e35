// `TDavevadDataSet`: one DBF table as a data set of the data-access framework.
//
// The framework drives it through its protected operations; it answers them with its table
// object (`DBFObject`, the engine's table handler), which exists exactly while the data set is
// open. Records are read straight into the framework's record buffers: for the length of one
// operation the data set lends a buffer to the handler as its current record, and gives the
// handler its own buffer back before it returns, also when it raises. In the filter state the
// handler's current record is the candidate being examined, and nothing is lent.
//
// A record buffer holds the record image exactly as stored (deletion byte, fields in the table's
// DOS code page), the calculated-field area (a presence byte and the value per field), 8 bytes
// of record information (the physical record number, then the bookmark flag in the sixth byte)
// and the 11-byte bookmark: the record number right-aligned in 10 characters and a zero byte,
// so bookmarks compare as texts in record order. `RecNo` is always the physical record number.
//
// Text fields convert between the table's code page 866 and the program's 1251 (`Translate`)
// unless `TranslateASCII` is off. `TableName` is looked up in the folder that `DatabaseName`
// names: "Default Directory" (the program's folder), an alias of "davevad.cfg", or a folder
// given directly. Engine errors pass through as they are; the data set's own failures are the
// framework's EDatabaseError.
//
// The records come in file order, or in the order of the tag that IndexName selects among the
// tags of the IndexFiles (opened with the table), limited to a key range that ApplyRange sets or
// that a master data set's current record sets through MasterSource and MasterFields.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/dbf_object.h"
#include "engine/table/dbf_table.h"
#include "platform/db/data_set.h"
#include "platform/db/index_defs.h"
#include "platform/db/master_data_link.h"

namespace dataset {

// Progress of a long table operation: (-1, phase, count) at the start of a phase, (phase, done,
// 0) while it runs, (0, 0, 0) at the end.
using TgsStatusReport = std::function<void(int32_t stat1, int32_t stat2, int32_t stat3)>;

inline constexpr int kBookmarkSize = 11;
inline constexpr int kRecInfoSize = 8;
// BuildMasterKey's key while the master inserts a record: no key, the range stays.
inline constexpr std::string_view kNoMasterKey = "\x01";
// Range keys are cut to this many characters.
inline constexpr std::size_t kRangeKeyLength = 255;

class TDavevadDataSet : public db::TDataSet {
 public:
  TDavevadDataSet();
  ~TDavevadDataSet() override;

  // --- properties ---
  const std::string& DatabaseName() const { return databaseName_; }
  // An alias name, "Default Directory" (any case) or a folder, which is stored upper-cased
  // without one trailing separator and becomes an alias of itself. EDatabaseError while open,
  // and then the alias list is left as it was.
  void SetDatabaseName(std::string_view value);
  const std::string& TableName() const { return tableName_; }
  // EDatabaseError while open; a different name clears IndexFiles (unless read from a form or
  // designed).
  void SetTableName(std::string_view value);
  const std::string& EncryptionKey() const { return encryptionKey_; }
  void SetEncryptionKey(std::string_view value);  // EDatabaseError while open
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value) { exclusive_ = value; }
  // While open: true when set true or when the table could only be opened for reading.
  bool ReadOnly() const;
  void SetReadOnly(bool value);
  // Deleted records stay visible; passed at once to an open table (the buffers are not read
  // again).
  bool UseDeleted() const { return useDeleted_; }
  void SetUseDeleted(bool value);
  bool AutoFlush() const { return autoFlush_; }
  void SetAutoFlush(bool value);
  int32_t UserID() const { return userID_; }
  void SetUserID(int32_t value);
  engine::TgsLokProtocol LockProtocol() const { return lockProtocol_; }
  void SetLockProtocol(engine::TgsLokProtocol value);
  // RecordCount counts by walking the table through its filters instead of by the file size.
  bool ExactCount = false;
  bool TranslateASCII = true;
  // Index file names, one an entry: a name without an extension gets ".NDX", one without a
  // folder is looked up in the table's folder. Setting the list is a change of it (see
  // IndexFilesChanged); on an open data set the files are then opened anew, IndexName is
  // selected and the data set goes to its first record. EDatabaseError "Cannot find file %s",
  // "Index file %s already open" or "Error getting %s"; the handler's errors propagate.
  const std::vector<std::string>& IndexFiles() const { return indexFiles_; }
  void SetIndexFiles(std::vector<std::string> files);
  // The tag that orders the records; empty for file order. On an open data set the current
  // record stays current when the new order holds it, else the data set goes to its first
  // record. EDavevadError "Cannot find index tag %s" for an unknown name (the order stays).
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(std::string_view value);
  // One definition for every open tag, in the handler's tag order.
  db::TIndexDefs& IndexDefs() { return indexDefs_; }
  void SetIndexDefs(const db::TIndexDefs& defs) { indexDefs_.Assign(defs); }
  void UpdateIndexDefs() override;
  // Over all open index files, n from 1; the data set must be open. Name and expression are
  // empty for a number that names no tag.
  int32_t GetIndexTagCount();
  std::string GetIndexTagName(int32_t n);
  std::string GetIndexTagExpression(int32_t n);
  // Limits the records to the keys from low to high of the tag IndexName selects (texts in the
  // program's code page, at most 255 characters of each are used; an empty key leaves that side
  // open) and goes to the first record when the range changed.
  void ApplyRange(std::string_view low, std::string_view high);
  // As ApplyRange with the handler's three bound flags as given; always goes to the first record.
  void ApplyRangeEx(std::string_view low, std::string_view high, bool flag1, bool flag2, bool flag3);
  // The active check, passed over while the index definitions are being rebuilt.
  void CheckActive() override;
  // Whether the handler reads ahead in blocks; off unless set (then passed at once to an open
  // table). Selecting an order later switches it as the order needs.
  bool ReadCache() const { return readCache_; }
  void SetReadCache(bool value);
  db::TDataSource* MasterSource() const { return masterLink_->DataSource(); }
  // EDatabaseError for a source that leads back to this data set.
  void SetMasterSource(db::TDataSource* source);
  // The master's field names, ';' between them: the i-th gives the value of the i-th field of
  // the detail's master tag key.
  const std::string& MasterFields() const { return masterLink_->FieldNames(); }
  void SetMasterFields(const std::string& names) { masterLink_->SetFieldNames(names); }
  TgsStatusReport OnStatus;

  // The record buffer layout, fixed at open.
  uint16_t RecordSize() const { return recordSize_; }
  uint16_t RecInfoOffset() const { return recInfoOffset_; }
  uint16_t BookmarkOffset() const { return bookmarkOffset_; }
  uint16_t RecBufSize() const { return recBufSize_; }

  // The open table; null while closed.
  DBFObject* TableObject() const { return table_.get(); }
  // The folder TableName is looked up in, ending in a separator; empty for the current folder.
  std::string GetTableDirectory() const;

  // --- filters and search ---
  // Switches the table's filter (the event and the Filter expression) and goes to the first
  // record, also when the value does not change: so a filter event that follows another data
  // set shows the new set.
  void SetFiltered(bool value) override;
  void SetFilterText(const std::string& value) override;
  void SetFilterOptions(db::TFilterOptions value) override;
  // While open and filtered, sets the table's expression (translated to the table's code page)
  // and goes to the first record; then stores text and options. A text the expression layer
  // refuses raises and leaves Filter, FilterOptions and the table's expression as they were.
  void SetFilterData(const std::string& text, db::TFilterOptions options);
  // The first record, in the present order and through the filters, whose fields hold the
  // values (texts translated to the table's code page); positions there. Not found: false and
  // the data set stays where it was.
  bool Locate(const std::string& keyFields, const rtl::Variant& keyValues, db::TLocateOptions options) override;
  // The result fields of the record Locate would find (exactly, case counting), without moving;
  // Null when there is none.
  rtl::Variant Lookup(const std::string& keyFields, const rtl::Variant& keyValues,
                      const std::string& resultFields) override;
  // File order and no filter.
  bool IsSequenced() override;
  // The text of string field `field` in the record field access reads now (in the filter state
  // the record examined), as the table stores it: the bytes AsString gives before their
  // translation, viewed in the record for as long as it stays. Empty for any other field. With
  // `TableText` of a text, a filter event tests what a name holds without a copy a record.
  std::string_view StoredText(db::TField& field);
  // `text` (the program's code page) as string field `field` stores it. The code pages map byte
  // to byte both ways, so AsString holds a text exactly when StoredText holds its TableText.
  std::string TableText(const db::TField& field, std::string_view text) const;
  // The stream of a memo or blob field of the current record; EInvalidCast for another field.
  std::unique_ptr<db::TStream> CreateBlobStream(db::TField& field, db::TBlobStreamMode mode) override;

  // Removes the deletion mark of the active record and shows the buffers anew.
  // EDatabaseError "Cannot recall the record" when the mark cannot be written.
  void RecallRecord();

  // Called by the table object.
  void DoStatus(int32_t stat1, int32_t stat2, int32_t stat3);
  // Asks OnFilterRecord, in the filter state, about the record the handler examines, when the
  // data set is not inactive and Filtered is on; otherwise accept stays as it is.
  virtual void DoFilterRecord(bool& accept);
  // DoFilterRecord would ask OnFilterRecord.
  bool FiltersRecords() const;

  // --- framework operations answered here ---
  int Translate(const char* src, char* dest, bool toOem) override;
  // Translate for `length` bytes in place, zero bytes included (a memo may hold them).
  void TranslateBytes(char* text, std::size_t length, bool toOem) const;
  bool BookmarkValid(const char* bookmark) override;
  int CompareBookmarks(const char* bookmark1, const char* bookmark2) override;
  // Reads record n by its number and shows it centred in the buffers.
  void SetRecNo(int value) override;
  bool GetCurrentRecord(db::TRecordBuffer buffer) override;

 protected:
  bool IsCursorOpen() const override { return table_ != nullptr; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  db::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(db::TRecordBuffer& buffer) override;
  db::TGetResult GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool doCheck) override;
  uint16_t GetRecordSize() override { return recordSize_; }
  void GetBookmarkData(db::TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(db::TRecordBuffer buffer, const void* data) override;
  db::TBookmarkFlag GetBookmarkFlag(db::TRecordBuffer buffer) override;
  void SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag value) override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalSetToRecord(db::TRecordBuffer buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  bool GetFieldData(db::TField& field, void* buffer) override;
  void SetFieldData(db::TField& field, const void* buffer) override;
  void InternalInitRecord(db::TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(db::TRecordBuffer buffer, bool append) override;
  void InternalRefresh() override;
  // Never called by the framework: exceptions reach the event guard's report.
  void InternalHandleException() override {}
  void DoAfterInsert() override;
  void ClearCalcFields(db::TRecordBuffer buffer) override;
  bool GetCanModify() override { return !ReadOnly(); }
  int GetRecordCount() override;
  int GetRecNo() override;
  db::TDataSource* GetDataSource() override { return masterLink_->DataSource(); }
  // The field is named in the master tag's key expression.
  bool GetIsIndexField(db::TField& field) override;

  // --- index files, order and the master link ---
  // Selects `name` as the master tag (empty: file order); with keepPosition on an open data set
  // the record current before is read again, so that it stays current when the new order holds
  // it. The handler's result: the slot of the tag's file, 0 for file order or no table.
  int32_t SelectIndexTag(std::string_view name, bool keepPosition);
  // The list changed: the index files are opened anew on the table (opened for the length of
  // this call when the data set was closed, its failure to open ignored); an empty list
  // empties IndexName. EDatabaseError "Index file %s already open" for a name listed twice.
  void IndexFilesChanged();
  // The detail's key for the master's current record; kNoMasterKey while the master inserts.
  // EDatabaseError 65253 without a master tag, 65254 for more master fields than key fields.
  std::string BuildMasterKey();
  // The master moved: the detail shows the records of its key (range and first record).
  void MasterChanged();
  // The master closed or gives no fields: the range is lifted.
  void MasterDisabled();
  // The master's key as the range, without moving the framework (at open, after IndexName).
  void ApplyMasterRange();

  // Makes the table object of TableName in GetTableDirectory. EDatabaseError "Table name
  // missing" or "Cannot find file %s"; the table's own errors propagate.
  virtual void CreateTableObject(bool readWrite, bool shared);
  // The field definition of table field n (from 1); a type without one adds nothing.
  virtual void AddFieldDef(int32_t n);
  // Fixes RecordSize, RecInfoOffset, BookmarkOffset and RecBufSize; ERangeError when a buffer
  // would pass 65535 bytes.
  void CalcRecordLayout();

  // Points the handler's current record at buffer (not in the filter state; a null buffer
  // changes nothing); returns the buffer it replaced.
  char* UseRecordBuffer(char* buffer);
  // Points the handler back at `previous` (its own buffer when null), not in the filter state.
  void RestoreTableBuffer(char* previous = nullptr);
  // The buffer field access uses in the present state; null when the state has none. In the
  // filter state it is the handler's current record, taken into its buffer.
  char* GetActiveRecBuf();

 private:
  friend class THCBlobStream;
  // A framework buffer lent to the handler as its current record for the length of a scope.
  class LentBuffer {
   public:
    LentBuffer(TDavevadDataSet& owner, char* buffer) : owner_(owner), previous_(owner.UseRecordBuffer(buffer)) {}
    ~LentBuffer() { owner_.RestoreTableBuffer(previous_); }
    LentBuffer(const LentBuffer&) = delete;
    LentBuffer& operator=(const LentBuffer&) = delete;

   private:
    TDavevadDataSet& owner_;
    char* previous_;
  };

  int32_t BufferRecNo(const char* buffer) const;
  void PutRecNo(char* buffer, int32_t recNo) const;
  // Text compared with the table's text: in its code page when TranslateASCII is on.
  std::string ToTableText(std::string_view text) const;
  rtl::Variant ToTableValues(const rtl::Variant& values) const;
  void ApplyFilterExpression(const std::string& text, db::TFilterOptions options);
  // The record number of a bookmark text; false when it is not a number.
  static bool BookmarkNumber(const char* bookmark, int32_t& number);
  void CheckHasTable() const;
  // Opens every listed index file into the handler; a file already open raises when `listChanged`,
  // else it is passed over.
  void OpenListedIndexFiles(bool listChanged);
  // SetIndexFiles' opening step, also InternalOpen's: the files, the definitions and IndexName.
  void OpenIndexFilesOfList();
  // After a write: the record written is not in the master tag's order (or its range). Reads
  // it again with the handler's own buffer.
  bool PostLeftTheOrder();
  // The table fields the master tag's key expression names, in their order; none without one.
  std::vector<std::string> MasterKeyFieldNames() const;
  // The master data set when the link has an open, non-empty one; else null.
  db::TDataSet* LinkedMaster() const;
  // The handler's range on the master tag from two texts in the program's code page.
  bool SetTableRange(std::string_view low, std::string_view high, bool flag1, bool flag2, bool flag3);
  // Locks the record the handler stands on and reads it again into the lent buffer.
  void LockAndReread(int32_t recNo, std::string_view lockedMessage);
  void UnlockRecord();
  bool ReadTableField(db::TField& field, char* record, void* buffer);
  void WriteTableField(db::TField& field, const void* buffer);

  // A memo committed by a blob stream during an edit or insert: kept here until Post writes it to
  // the memo file, so that Cancel leaves the stored memo untouched.
  struct PendingMemo {
    std::string shown;   // as the program reads it
    std::string stored;  // in the table's code page where the field is translated
  };
  void KeepPendingMemo(uint32_t fieldNumber, std::string shown, std::string stored);
  // The pending memo of the field in `buffer`, the record being edited; null when none.
  const PendingMemo* PendingMemoOf(const char* buffer, int32_t fieldNumber) const;
  // Writes the pending memos and then the handler's current record (the lent buffer being
  // posted): appended, or over its own record. A failure of either leaves the stored record and
  // its memos as they were, the buffer as it was and the memos pending.
  void WriteWithPendingMemos(bool append);
  void DropPendingMemos();

  std::string databaseName_;
  std::unique_ptr<DBFObject> table_;
  bool firstPending_ = false;
  bool lastPending_ = false;
  bool exclusive_ = false;
  uint16_t recordSize_ = 0;
  uint16_t bookmarkOffset_ = 0;
  uint16_t recInfoOffset_ = 0;
  uint16_t recBufSize_ = 0;
  db::TIndexDefs indexDefs_;
  std::vector<std::string> indexFiles_;
  std::string indexName_;
  bool readOnly_ = false;
  std::string tableName_;
  bool useDeleted_ = false;
  bool autoFlush_ = false;
  std::string encryptionKey_;
  bool readCache_ = false;
  engine::TgsLokProtocol lockProtocol_ = engine::TgsLokProtocol::Default;
  int32_t userID_ = 0;
  bool recordLocked_ = false;
  // The record an insert put in the file before its post raised (its index, its header): the
  // next post writes that record again instead of appending another on the same memo blocks.
  int32_t insertStored_ = 0;
  bool updatingIndexDefs_ = false;
  std::map<uint32_t, PendingMemo> pendingMemos_;
  const char* pendingMemoBuffer_ = nullptr;  // the buffer the pending memos belong to
  std::unique_ptr<db::TMasterDataLink> masterLink_;
};

}  // namespace dataset
