// `GSO_dBHandler`: the engine's table as the rest of the system sees it.
//
// A DBF table with typed fields that moves through its records in a chosen order and hides what
// the caller must not see: deleted records (unless `UseDeleted`), records outside the filter
// expression's bit set when the filter is active, records outside the master index tag, and
// records that the acceptance hook `AcceptRecord` rejects. Every relative movement goes through
// `GetRec`; a record read by its number is always positioned on, and `OutOfView` then tells
// whether it lies in the present order.
//
// The read cache holds one block of whole records (32768 bytes rounded down to records) read
// ahead in file order; writes through this object keep it in step, other programs' changes are
// seen when a block is read again. The filter bit set is a snapshot too: it is built once per
// expression and kept up to date for the records this object writes. Records of a shared table
// are read until two reads agree while no other program holds their record locks, so that a
// record another program is writing is never served half written.
//
// The handler owns its index files (slots 1 to 63) and its master tag belongs to one of them;
// every open index file is locked, in slot order, for the length of each record write and
// append, and brought up to date after it. One thread per handler.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/dbf_field.h"
#include "platform/os/file.h"

namespace rtl {
class Variant;
}

namespace engine {

class GSobjIndexFile;
class GSobjIndexKeyData;
class GSobjIndexTag;
class TgsExpHandler;
class TgsHugeSet;

inline constexpr int32_t kIndexFileSlots = 63;
inline constexpr int32_t kReadCacheBytes = 32768;
// Reads of a shared table that may follow the first until two agree, and the waits of 1 ms for
// another program's record lock to go before two alike are taken all the same.
inline constexpr int kSettleAttempts = 100;
inline constexpr int kSettleWaits = 20;

class GSO_dBHandler : public GSO_dBaseFld {
 public:
  // Opens the table (errors of the open propagate); cache off, no index file, no filter.
  GSO_dBHandler(std::string_view file_name, std::string_view key, bool read_write, bool shared);
  ~GSO_dBHandler() override;

  // Reads through the read cache when it is on; a record is served whole or not at all (a
  // record cut short is a short read, 221).
  int32_t Read(int32_t offset, void* buffer, int32_t count) override;
  // Writes, then copies the bytes into the cached block when it holds them.
  void Write(int32_t offset, const void* buffer, int32_t count) override;
  // Appends with every open index file locked.
  void Append() override;
  // After a write (7): the record's filter bit, its index keys and `OutOfView`; after a flush
  // (8): the master tag's path rebuilt. Returns the inherited result.
  bool StateChanged(int32_t code, int32_t value) override;
  // The locks, after which a read of what they hold goes past the read cache: a record read
  // under its lock is the record as stored now, never the block's older copy.
  bool LockRecord() override;
  bool LockFile() override;
  bool LockFileFull() override;
  bool LockAppend() override;
  // Moves by a movement code, or reads a record by its number (see the class comment).
  void GetRec(int32_t code) override;
  // Writes the current record as record `n` with every open index file locked.
  void PutRec(int32_t n) override;

  // Moves `count` visible records forward or back; 0 re-reads the current record.
  virtual void Skip(int32_t count);
  // Asked for every candidate of a relative movement; true here. A subclass that decides
  // acceptance here answers `DecidesAcceptance` with true.
  virtual bool AcceptRecord();

  // The questions that choose the filter build. The build walks every record; when it may, it
  // walks the read cache's blocks themselves, with none of a read's copies and notices (no
  // `Read`, no `StateChanged`, no old record kept). A subclass answers for what it adds:
  //
  // `WatchesReads`: true when the subclass must see each record of the build arrive by `GetRec`
  // (it overrides `Read`, `GetRec` or `StateChanged` to follow reads); the build then walks by
  // GetRec. The steps of a master tag's walk on a table opened exclusively ask it too: they copy
  // each record from the mapping of the file with no `Read` and no notices unless it is true.
  // False here.
  //
  // `DecidesAcceptance`: true when `AcceptRecord` may reject records. The walk over the cache
  // then asks `AcceptRecord` once for every record GetRec's walk would offer (deleted ones only
  // under `UseDeleted`), in file order, and evaluates the filter only for the records it
  // accepts, as GetRec's walk does. During that call the record is lent, not read: the hook may
  // read the record's fields and memo texts (GetText, GetNumberN, `RecordView` and the like),
  // `RecordNumber`, `IsRecordDeleted`, `FieldAt`, and AtEOF and AtBOF (both false). It must not
  // move the table (GetRec, Skip, LocateFields), write or append, switch the cache or the
  // filter, or change the index files. A hook that stores into a field, or calls
  // `CurrentRecord`, gets the record copied into the table's buffer first: what it writes is
  // seen by the filter for that record and by nothing else, and never reaches the cache; the
  // next record is lent afresh. False here: a subclass that overrides `AcceptRecord` and answers
  // false has its hook skipped by the build.
  virtual bool WatchesReads() const { return false; }
  virtual bool DecidesAcceptance() const { return false; }
  // Locks every open index file in slot order; on a failure unlocks those locked before it.
  virtual bool LockIndexes();
  // Unlocks every open index file in slot order; true.
  bool UnlockIndexes();

  // Sets the filter expression and rebuilds its bit set. Raises EDavevadExpression for a text
  // that does not parse and EDavevadError 65251 for one that is not logical; the filter then
  // stays inactive with a cleared set.
  void SetFilterExpression(std::string_view text, bool case_insensitive, bool partial_compare);
  // Movement uses the bit set when `on` and a non-empty expression exists.
  void SetFilterActive(bool on);
  // Rebuilds the bit set of an active filter; nothing when the filter is not active.
  void RefreshFilter();
  void SetReadCache(bool on);

  // Goes to the first record, in the present order and through the present filters, whose
  // fields (names separated by ";") show the values; true when found. Not found: the handler
  // stands where the scan ended (at the end after a full scan). A scan in file order walks the
  // read cache's blocks as the filter build does (see `DecidesAcceptance`, whose rules hold for
  // the hook here too) and asks the acceptance hook only about records whose fields show the
  // values: the record found is the one the scan by GetRec finds, for a hook that decides by the
  // record it is shown.
  bool LocateFields(std::string_view fields, const rtl::Variant& values, bool case_insensitive,
                    bool partial);

  // Index files. `OpenIndexList` closes every index file, opens those of a list (names apart by
  // blanks, "," or ";"; a double-quoted name may hold them) and makes `tag_name` the master tag:
  // 0 when every file opened, 1 when the list named none, else the failing OpenIndexFile result.
  int32_t OpenIndexList(std::string_view names, std::string_view tag_name);
  // Opens one index file into the first free slot: 0 opened, -1 for an empty name or a file
  // already open, else the code of the failure reported (2 not found or of an unknown kind,
  // 2112 found but unreadable, 4 every slot taken).
  int32_t OpenIndexFile(std::string_view name);
  // The full upper-case name an index file is known by: in the table's folder when the name
  // names none, ".NDX" when it has no extension.
  std::string IndexFileName(std::string_view name) const;
  // The slot of the open index file of that name (its part after the last folder), 0 when none.
  int32_t FindIndexFile(std::string_view name) const;
  // Stores the file in the first free slot and gives its number; -1 (the file freed) when every
  // slot is taken.
  int32_t AddIndexFile(std::unique_ptr<GSobjIndexFile> file);
  // Frees every index file; file order. Range, read cache and position stay.
  void CloseIndexes();
  // The n-th tag over the open index files (slot 1's first, in their file's order), from 1;
  // null outside.
  GSobjIndexTag* TagByNumber(int32_t n) const;
  // Any index file open: record locks then take the indexed form.
  bool HasIndexes() override;
  // The table's and the memo file's protocol, and every open index file's.
  void SetLockProtocol(TgsLokProtocol protocol) override;

  // Selects the order: an empty name for file order (0), else the tag of that name in the
  // first slot that has it (the slot's number). An unknown name raises "Cannot find index tag
  // %s" and keeps the order. Without `keep_position` on the first record of the new order;
  // with it on the current record, or on the first when the new order does not show it.
  int32_t SetMasterTag(std::string_view tag_name, bool keep_position);
  // Seeks `key` in the master tag and stands on the first visible record at or after it; true
  // when that record's key is the key (or begins with it, with ExactMatch off). Not found: on
  // the last record of the order with AtEOF set.
  bool Find(std::string_view key);
  // The record under `key` in the tag of that name, without moving and with ExactMatch held on
  // for the lookup: 0 when absent, -1 when no open index file has the tag.
  int32_t FindInTag(std::string_view tag_name, std::string_view key);
  // Sets the master tag's range (empty texts leave a side open; see GSobjIndexTag::RangeSet for
  // the flags) and goes to its first record; true when the range changed. A range holding no
  // key leaves a blank record buffer.
  bool SetRange(std::string_view low, std::string_view high, bool low_inclusive, bool high_flag, bool partial);
  void ClearRange();

  // Renames the table and its memo file, then every open index file named as the table (its
  // own extension kept); other index files keep their names. False, with nothing of the index
  // files renamed, when the table's rename failed; false too when an index file's new name was
  // taken (that file keeps its old name and stays in use).
  bool Rename(std::string_view new_name) override;

  // Re-scrambles the table's records, memo texts, field descriptors and index files under
  // `new_key` (empty: stored plain from now on). A shared table reports code 5 (2105) and
  // changes nothing; the same key changes nothing. When the work fails part-way, everything
  // already re-scrambled is put back under the old key before the error goes on (a write
  // refused under an error procedure that returns is put back the same way, with no raise); a
  // crash part-way leaves a table that neither key reads whole.
  void ChangeKey(std::string_view new_key);
  // The current record's memo texts read with the memo file's read key and written back with
  // its write key, their new block numbers stored in the record (not written). With `kept`, a
  // memo that moves keeps its old blocks, listed there for `SettleMemoMoves` after the record's
  // write; without, they are freed.
  void RewriteMemos(std::vector<MemoMove>* kept = nullptr);

  GSobjIndexTag* MasterTag() const { return master_tag_; }
  // The index file in `slot` (1 to 63), null for an empty slot or a number outside.
  GSobjIndexFile* IndexFileSlot(int32_t slot) const;

  bool CacheOn() const { return cache_on_; }
  int32_t CacheStart() const { return cache_start_; }
  int32_t CacheEnd() const { return cache_end_; }
  int32_t CacheSize() const { return cache_size_; }
  bool Found() const { return found_; }
  bool OutOfView() const { return out_of_view_; }
  TgsHugeSet* FilterSet() const { return filter_set_.get(); }
  TgsExpHandler* FilterExpression() const { return filter_expression_.get(); }
  const std::string& FilterText() const { return filter_text_; }
  bool FilterRequested() const { return filter_requested_; }
  bool FilterActive() const { return filter_active_; }

 protected:
  // The record's bit in the filter set; false without a set.
  bool FilterBit(int32_t record_number) const;

  GSobjIndexTag* master_tag_ = nullptr;  // orders the table; null for file order
  std::array<std::unique_ptr<GSobjIndexFile>, kIndexFileSlots> index_files_;  // slot n at n - 1
  bool found_ = false;
  bool out_of_view_ = false;
  // Find's key, its buffer kept from one seek to the next.
  std::unique_ptr<GSobjIndexKeyData> find_key_;

 private:
  // Slot `slot` holds an index file whose disk file is open.
  bool IndexFileOpen(int32_t slot) const;
  // Under ClipLock, where seeks and tag moves hold the index locks: LockIndexes, reporting a
  // refusal (33); true at once under the other protocols.
  bool LockIndexesToRead();
  // UnlockIndexes after LockIndexesToRead; nothing under the other protocols.
  void UnlockIndexesAfterRead();
  // Find's seek of a key value in the master tag (`search`'s tag field is set to -1).
  bool SeekKey(GSobjIndexKeyData& search);
  // ChangeKey's passes: every record (its memo texts first) written again, read with ReadKey and
  // written with WriteKey; `done` counts the records written. Then the descriptor area; then
  // the index files, `done` counting the slots re-scrambled.
  void RewriteRecords(int32_t& done, int32_t last);
  void WriteDescriptors();
  // Memo texts at these blocks read with the read key and written back in place with the write
  // key.
  void RewriteMemoBlocks(const std::vector<int32_t>& blocks);
  void RescrambleIndexes(int32_t& done, int32_t last_slot);
  // Read and write keys of the table and its memo object.
  void UseKeys(const std::string& read_key, const std::string& write_key, bool scrambled);
  // The tag a locate of `fields` (names ending with ";") can seek in: the master tag or else the
  // first by number without a FOR condition whose key's leading fields are those; null when none.
  GSobjIndexTag* TagKeyedOn(std::string_view fields) const;
  // Unlocks the open index files of the slots below `slot`, in slot order.
  void UnlockIndexesBefore(int32_t slot);
  // The record number of the next set bit in the direction of `code` (see GetRec), 0 when none.
  int32_t ScanFilter(int32_t code) const;
  // LocateFields' search: the fields' numbers and wanted display texts (upper-cased for a search
  // ignoring case), the last one's text a prefix when partial.
  struct LocateKey {
    std::vector<int32_t> numbers;
    std::vector<std::string> wanted;
    bool case_insensitive = false;
    bool partial = false;
  };
  // The display text GetDisplayTextN gives of the record read or lent, viewed in it where it
  // can be, else in `scratch`.
  std::string_view DisplayTextView(int32_t number, std::string& scratch);
  // The record read or lent shows the key's values.
  bool RecordShows(const LocateKey& key);
  // LocateFields' scan straight over the read cache's blocks, where the filter build may walk
  // them: `found` when a record passed, the handler then standing on it; the last record scanned,
  // 0 when none, -1 when the case does not apply. It stops before a record the cache cannot
  // serve whole.
  int32_t ScanCachedRecords(const LocateKey& key, bool& found);
  // Evaluates the filter expression on the current record: true only for a true boolean.
  bool FilterPasses();
  // Walks the present order from the first record and sets the bit of every record that passes.
  void BuildFilterSet();
  // BuildFilterSet's walk straight over the read cache's blocks, for the case where nothing can
  // tell it from the walk by GetRec (see the definition and `DecidesAcceptance`); the last record
  // it walked, 0 when it walked none, -1 when the case does not apply. It stops before a record
  // the cache cannot serve whole.
  int32_t WalkCachedRecords();
  // Whether a walk straight over the read cache's blocks can stand for the walk by GetRec: no
  // subclass watching reads, the normal state, no master tag, the cache on, plain records.
  bool CacheWalkable();
  // Puts the handler where the walk by GetRec would stand after a walk over the cache that
  // returned `walked` (see WalkCachedRecords), and takes the next record; the first when none.
  void ContinueAfterCachedWalk(int32_t walked);
  // The record at `offset` in the read cache, the block refilled as `Read` would; null when the
  // file does not hold it whole.
  const char* CachedRecord(int32_t offset);
  // Reads `record` again after a walk; nothing when there was no record (0).
  void ReturnTo(int32_t record);
  // Runs `walk` in file order through the read cache, or along the master tag when it has a
  // range; the tag and the cache switch come back afterwards.
  template <typename Walk>
  void InFileOrder(Walk walk);
  // Empties the read cache's block when `locked`; `locked`.
  bool DropCacheIf(bool locked);
  // Reads the cache block that starts at `offset`.
  void RefillCache(int32_t offset);
  // RefillCache unless the block holds the record at `offset` before its last whole-record
  // position.
  void RefillCacheUnlessHeld(int32_t offset);
  // `Read` of a record the cache does not hold whole, or with the cache off.
  int32_t ReadPastCache(int32_t offset, void* buffer, int32_t count);
  // The read of a table opened exclusively that a master tag orders: a copy from the mapping of
  // the file, a plain read past it.
  int32_t MappedRead(int32_t offset, void* buffer, int32_t count);
  // Asks the memory for the records the master tag's next moves in the direction of `code` will
  // read from the mapping, so that their cache misses overlap with this move's work.
  void PrefetchAhead(int32_t code) const;
  // PrefetchAhead on a table opened exclusively whose file is mapped.
  void PrefetchRecords(int32_t code) const;
  // Whether a step of the master tag's walk (kNextRecord, kPriorRecord) may copy its record from
  // the mapping itself, with none of a read's notices: no subclass watching reads, the normal
  // state, no filter, no index locks to take, a plain table opened exclusively and mapped.
  bool StepsPlainly() const {
    return master_tag_ != nullptr && !filter_active_ && State() == kStateNormal &&
           LockProtocol() != TgsLokProtocol::ClipLock && !Shared() && !Scrambled() && mapping_.Size() != 0 &&
           !WatchesReads();
  }
  // That step: the records the tag gives, each copied whole from the mapping, until one is
  // accepted or the tag runs off an end. GetRec's loop takes over for a record the mapping
  // does not hold, and after a hook that changed what a step must do.
  void StepInTag(int32_t code);
  // GetRec's loop; `moved`, when given, is the record a move by `code` has just given, which
  // the loop takes instead of its first move.
  void MoveOrRead(int32_t code, const int32_t* moved);
  // The record read past the cache (settled as every shared read), and the cached block's copy
  // of it brought up to date.
  bool ReadRecordAfresh(int32_t record, char* into) override;
  // `StateChanged` after a write and after a flush, ending with the inherited hook; apart, so
  // that the notices around every read cost only two comparisons.
  bool AfterWriteChanged(int32_t value);
  bool FlushedChanged(int32_t value);
  // The plain read; for a shared table repeated until two reads agree while no other program
  // holds a lock of the records read (see the definition).
  int32_t SettledRead(int32_t offset, void* buffer, int32_t count);
  // A lock another file object holds of the records in these bytes, or the file lock.
  os::File::LockHolder RecordLockOfOthers(int32_t offset, int32_t count);

  int32_t cache_start_ = -1;            // file offset of the first cached byte; -1 when empty
  int32_t cache_end_ = 0;               // file offset just past the last cached byte
  std::vector<uint8_t> cache_buffer_;   // empty while the cache is off
  int32_t cache_size_ = 0;
  bool cache_on_ = false;
  std::unique_ptr<TgsHugeSet> filter_set_;
  std::unique_ptr<TgsExpHandler> filter_expression_;
  std::string filter_text_;
  bool filter_requested_ = false;
  bool filter_active_ = false;
  std::vector<uint8_t> settle_buffer_;  // the second read of a shared table
  std::vector<int32_t> rewritten_in_place_;  // memo blocks RewriteMemos wrote where they were
  // A table opened exclusively is read through a mapping of its file while a master tag orders
  // it: a record read is a copy, with no system call. It views the file as long as it was when
  // last mapped (made again when this object makes the file longer); no other program may
  // shorten a file opened exclusively.
  os::ReadMapping mapping_;
  os::File::LockHolder lock_held_long_;  // another program's lock that outlasted the waits
};

}  // namespace engine
