// `GSO_dBaseDBF`: one xBase table file in the DBF format.
//
// It reads and keeps the 32-byte header and the field-descriptor area, frames records (a
// deletion byte and the field bytes at fixed positions), reads a record into the current-record
// buffer by number or by a movement code, writes it back, appends, keeps the header's count,
// date, change stamp and user id up to date, takes the table's byte-range locks by one of four
// conventions, and scrambles records and descriptors with a password. It knows fields only as a
// layout; the field layer derives from it, the table handler from that.
//
// The header's record count is written but never trusted: the count is the whole records the
// file holds. A shared table re-reads its header before it appends, before it writes the
// header, when asked for a record beyond the count it knows and when it takes its file lock.
// Opening succeeds whole or raises; bad headers are refused before anything is written.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/disk_file.h"

namespace engine {

class GSobjMemo;
class TgsDBFExpUserLink;

enum class TgsLokProtocol : int32_t { Default = 0, DB4Lock = 1, ClipLock = 2, FoxLock = 3 };

// Subcodes of the table.
inline constexpr int32_t kSubOpenTable = 1204;
inline constexpr int32_t kSubReadRecord = 1207;

// Engine codes of the table.
inline constexpr int32_t kErrorBadHeader = 1001;
inline constexpr int32_t kErrorBeyondEof = 1002;

// Movement codes of `GetRec`.
inline constexpr int32_t kNextRecord = -1;
inline constexpr int32_t kPriorRecord = -2;
inline constexpr int32_t kFirstRecord = -3;
inline constexpr int32_t kLastRecord = -4;
inline constexpr int32_t kSameRecord = -5;

// Codes of `StateChanged`.
inline constexpr int32_t kStateBlanked = 0;
inline constexpr int32_t kStateOpened = 2;
inline constexpr int32_t kStateBeforeRead = 4;
inline constexpr int32_t kStateBeforeWrite = 5;
inline constexpr int32_t kStateAfterRead = 6;
inline constexpr int32_t kStateAfterWrite = 7;
inline constexpr int32_t kStateFlushed = 8;

// Values of the table's state byte.
inline constexpr uint8_t kStateNormal = 1;
inline constexpr uint8_t kStateRekeying = 5;

// Scrambles or unscrambles `count` bytes (the same operation both ways; `direction` is only
// what the caller is doing). An empty key copies. Source and target may be one buffer.
void ScrambleBuffer(std::string_view key, const char* source, char* target, int32_t count, int32_t direction);

// The lock offset, record lock base and lock length of `protocol`, which the table and its memo
// file share; false (values untouched) for a value outside the four conventions.
bool ProtocolLockValues(TgsLokProtocol protocol, int32_t& lock_offset, int32_t& record_lock_base,
                        int32_t& lock_length);

class GSO_dBaseDBF : public GSO_DiskFile {
 public:
  static constexpr int32_t kHeaderSize = 32;
  static constexpr int32_t kDescriptorSize = 32;
  static constexpr int32_t kBacklinkSize = 263;  // after the terminator of a version 0x30 header

  // Opens the table `file_name` (".DBF" added when it has no extension). Raises on every
  // failure: a bad header (1001 with 1204), a header or descriptor area that cannot be read
  // whole (its code with 1204), a password that does not fit (`EDavevadEncryption`).
  GSO_dBaseDBF(std::string_view file_name, std::string_view password, bool read_write, bool shared);
  // Writes a dirty header (after a refresh), frees the memo object, closes the file.
  ~GSO_dBaseDBF() override;

  // GSO_DiskFile
  // Flushes the table and its memo file, then `StateChanged` (8, RecordNumber).
  void Flush() override;
  // Renames the table file and its memo file after it; the rename's result.
  bool Rename(std::string_view new_name) override;
  void StatusUpdate(int32_t stat1, int32_t stat2, int32_t stat3) override;

  // Writes `CurrentRecord` as a new last record followed by the end-of-file byte, under the
  // append lock. When the append lock cannot be had, reports its error (33) and writes nothing.
  virtual void Append();
  // Notification hook around the table's own work (codes kState...); true here. Codes 6 and 7
  // clear RecordChanged and set the state back to normal unless the table is being rekeyed.
  // The constructor's (2, 0) reaches only this class's own: a descendant that wants it calls
  // its hook at the end of its own constructor.
  virtual bool StateChanged(int32_t code, int32_t value);
  // Reads a record into `CurrentRecord`: `code` is a record number (1 and up) or a movement
  // code. A movement past either end reads nothing and sets AtEOF or AtBOF; a number beyond
  // count + 1, or an unknown code, reports 1002 with 1207; a record cut short reports 221.
  virtual void GetRec(int32_t code);
  // The append lock: the append byte, and under Default and FoxLock for a table without index
  // locks also the byte at the lock offset, where other programs lock their appends; true when
  // held.
  virtual bool LockAppend();
  // The file lock of the protocol; while held every other lock request only counts.
  virtual bool LockFile();
  // The file lock over the whole-file region (0, 0x7FFFFFFF).
  virtual bool LockFileFull();
  // Releases one level of the table's lock; ends the file lock (and writes the header that
  // waited) when the count reaches 0. The result of `Unlock`.
  virtual bool UnlockFile();
  // The lock of the current record's region under the protocol.
  virtual bool LockRecord();
  // Writes `CurrentRecord` as record `n`; a number outside 1 to RecordCount appends. No lock.
  virtual void PutRec(int32_t n);
  // Sets the three lock values of `protocol`; another value leaves them as they were.
  virtual void SetLockProtocol(TgsLokProtocol protocol);
  // Whether index files are open; false here.
  virtual bool HasIndexes();
  // Whether record locks take the form of a table with index files: index files are open, or
  // the header marks a production index.
  bool IndexedRecordLocks();

  // Re-reads the header of a shared table: the count (from the file size) and change stamp.
  void RefreshHeader();
  // Writes the header when ReadWrite, dirty and the file lock is not held; the record count of
  // a shared table only while this object holds the append lock.
  void WriteHeader();
  // Counts one more level while the file lock is held; else `LockRegion`.
  bool LockBytes(int32_t offset, int32_t length);
  // The memo file object, made on first use; null for a table without memo.
  GSobjMemo* MemoObject();
  bool IsRecordDeleted() const;
  void SetUserID(int32_t id) { user_id_ = id; }
  void ScrambleTableData(std::string_view key, const char* source, char* target, int32_t count,
                         int32_t direction) {
    ScrambleBuffer(key, source, target, count, direction);
  }

  int32_t RecordCount() const { return record_count_; }
  int32_t HeaderLength() const { return header_length_; }
  int32_t RecordLength() const { return record_length_; }
  int32_t FieldCount() const { return field_count_; }
  int32_t RecordNumber() const { return record_number_; }
  // Records this object has written whole to the file (`PutRec`, `Append`), counted as soon as
  // the bytes are there: a caller whose write raised learns whether the record got through.
  uint64_t RecordsWritten() const { return records_written_; }
  uint8_t Version() const { return version_; }
  bool Scrambled() const { return scrambled_; }
  bool HasMemo() const { return has_memo_; }
  bool FileLocked() const { return file_locked_; }
  bool HeaderDirty() const { return header_dirty_; }
  int32_t ChangeStamp() const { return change_stamp_; }
  int32_t UserID() const { return user_id_; }
  uint8_t State() const { return state_; }
  void SetState(uint8_t state) { state_ = state; }
  TgsLokProtocol LockProtocol() const { return lock_protocol_; }
  const std::array<uint8_t, kHeaderSize>& HeaderImage() const { return header_; }

  // The record buffer in use: the table's own, or one lent by a caller (at least RecordLength
  // bytes, kept by the caller); null restores the own buffer. While a record is on loan for
  // reading (`LendRecord`), this first copies it into the buffer and ends the loan, so that
  // what the caller writes lands in the buffer and never in the lender's bytes.
  char* CurrentRecord() {
    if (view_record_ != current_record_) TakeLentRecord();
    return current_record_;
  }
  // The record that reads see: the record on loan while there is one, else the buffer.
  const char* RecordView() const { return view_record_; }
  bool RecordOnLoan() const { return view_record_ != current_record_; }
  void SetCurrentRecord(char* buffer) {
    current_record_ = buffer != nullptr ? buffer : OwnRecord();
    view_record_ = current_record_;
  }
  char* OwnRecord() { return own_record_.data(); }
  const char* OldRecord() const {
    SettleOldRecord();
    return old_record_.data();
  }
  // The same copy for writing (RecordLength bytes): a record made from scratch gives it old
  // values of its own, and a caller may lend it as the current record to read those values.
  char* WritableOldRecord() {
    SettleOldRecord();
    return old_record_.data();
  }
  // Copies the old record from the bytes a reader named in TakeRecordRead, when it has not been
  // copied yet; the reader calls it before those bytes change or go.
  void SettleOldRecord() const {
    if (old_source_ != nullptr) CopyOldRecord();
  }
  // The descriptor area as read and unscrambled; the field layer fills in offsets and numbers.
  char* Descriptors() { return descriptors_.data(); }
  int32_t DescriptorAreaLength() const { return static_cast<int32_t>(descriptors_.size()); }
  // The changed flags: byte 0 the deletion mark, then a byte a field. Whoever takes the pointer
  // may set them, so the next clearing zeroes them again; a walk that never does pays no fill.
  char* ChangedFields() {
    changed_flags_reached_ = true;
    return changed_fields_.data();
  }

  bool AtEOF = false;
  bool AtBOF = true;
  bool UseDeleted = true;
  bool ExactMatch = false;
  bool AutoFlush = false;
  bool RecordChanged = false;
  // Header byte 28 bits 0 to 2.
  bool ProductionIndex = false;
  bool MemoFlag = false;
  bool ThirdFlag = false;
  std::string ReadKey;
  std::string WriteKey;

  // Lends `record` (RecordLength bytes, plain text, left unchanged by the lender until the loan
  // ends) as record `number`, for reading only: field reads see it and RecordNumber is `number`,
  // while the buffer and the old record stay as they were; nothing is read, no notice is given.
  // `CurrentRecord`, `GetRec` and every write end the loan; so does `EndLoan`, after which the
  // buffer is the record again. The handler's filter build and the index builds read so.
  void LendRecord(int32_t number, const char* record) {
    view_record_ = record;
    record_number_ = number;
  }
  void EndLoan() { view_record_ = current_record_; }
  // Marks the header to be written by the next WriteHeader (an index file sets a flag in it).
  void SetHeaderDirty(bool dirty) { header_dirty_ = dirty; }

 protected:
  // For the field layer: whether 1 plus the field lengths (a "C" field byte 16 + 256 × byte 17,
  // another byte 16) equals RecordLength, as a fitting password gives for a scrambled table.
  bool FieldLengthsFitRecord() const;
  // Whether records (and header byte 15) count as scrambled; for re-scrambling under a new key.
  void SetScrambled(bool scrambled) { scrambled_ = scrambled; }
  // The file offset of record `n`; raises `rtl::EIntOverflow` past 2 GB.
  int32_t RecordOffset(int32_t n) const;
  // Copies the current record into the old-record buffer.
  void KeepOldRecord();
  // Zeroes the changed flags, unless nobody has reached them since they were last zeroed.
  void ZeroChangedFields() {
    if (changed_flags_reached_) ZeroReachedFields();
  }
  // The end of GetRec's read of record `number`, for a reader that has copied the record's plain
  // bytes from `source` into the buffer itself while the state is normal and no one watches the
  // notices: the number and RecordChanged as GetRec leaves them, and the old record, which is
  // copied from `source` only when asked for. Until then the reader keeps those bytes as they
  // are, or calls SettleOldRecord first.
  void TakeRecordRead(int32_t number, const char* source) {
    record_number_ = number;
    RecordChanged = false;
    old_source_ = source;
  }

 private:
  void ReadHeader();
  void ReadDescriptors();
  // A field of type M or G among the descriptors.
  bool HasMemoFields() const;
  void CheckPassword(std::string_view password);
  void MakeBuffers();
  // Reports an open failure and raises; opening never goes on after one, whatever the error
  // procedure does. `Refuse` only raises, for a failure reported already.
  [[noreturn]] void ReportAndRefuse(int32_t code, int32_t subcode);
  [[noreturn]] void Refuse(int32_t code, int32_t subcode);
  bool AppendLocked();
  // After a failed append write: the file ends where it ended before, with its end-of-file
  // byte; LastError keeps the write's error.
  void CutFailedAppend(int32_t offset);
  void KeepError(int32_t error);
  // The header that waited for the file lock, refreshed and written with its count when the
  // append lock can be had at once.
  void WriteWaitingHeader();
  int32_t CountRecords(int32_t file_size) const;
  bool TakeFileLock(int32_t offset, int32_t length);
  const char* RecordToWrite();
  // Copies the record on loan into the buffer and ends the loan.
  void TakeLentRecord();
  void CopyOldRecord() const;
  void ZeroReachedFields();
  // The memo seam: the memo layer makes, flushes, renames and frees the object here.
  std::unique_ptr<GSobjMemo> MakeMemoObject();
  void FlushMemo();
  void RenameMemo();
  void SetMemoLockProtocol();
  void FreeMemoObject();

  std::array<uint8_t, kHeaderSize> header_{};
  bool header_dirty_ = false;
  uint8_t state_ = kStateNormal;
  int32_t record_count_ = 0;
  int32_t header_length_ = 0;
  int32_t record_length_ = 0;
  int32_t field_count_ = 0;
  std::vector<char> descriptors_;
  int32_t record_number_ = 0;
  uint64_t records_written_ = 0;
  char* current_record_ = nullptr;
  const char* view_record_ = nullptr;  // current_record_, or the record on loan
  std::vector<char> own_record_;
  // The old record is copied on demand from `old_source_` while that is set (see TakeRecordRead),
  // which the const readers may do.
  mutable std::vector<char> old_record_;
  mutable const char* old_source_ = nullptr;
  std::vector<char> scramble_;
  std::vector<char> changed_fields_;
  bool changed_flags_reached_ = false;  // ChangedFields() handed out since the last zeroing
  uint8_t version_ = 0;
  bool file_locked_ = false;
  int32_t change_stamp_ = 0;
  bool scrambled_ = false;
  int32_t user_id_ = 0;
  bool has_memo_ = false;
  bool memo_by_fields_ = false;  // 0x30 with memo fields but no memo bit
  int32_t lock_offset_ = 0;
  int32_t record_lock_base_ = 0;
  int32_t lock_length_ = 0;
  TgsLokProtocol lock_protocol_ = TgsLokProtocol::Default;
  std::unique_ptr<GSobjMemo> memo_;
};

}  // namespace engine
