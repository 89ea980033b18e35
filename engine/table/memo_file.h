// The memo files of a table: the texts behind its memo fields.
//
// A memo field holds a block number; the text lives in the table's memo file, in one of three
// layouts: `GSobjMemo` (dBase III ".DBT": 512-byte blocks, texts ended by two 0x1A bytes),
// `GSobjMemo4` (dBase IV ".DBT": a block header with the length, freed runs kept in a first-fit
// free list) and `GSobjFXMemo20` (FoxPro ".FPT": a big-endian block header). Each is a disk file
// that belongs to its table: it reports errors through the table, takes the table's lock
// convention and passwords, and is freed with it. A shared memo file is written only under the
// memo lock, retried for about five seconds, so two programs never take the same new blocks;
// reads take no lock. Block numbers and lengths from the file are checked against the file's
// size before anything is read, so a damaged memo file gives code 1005 ("dBase memo record has
// format error") with subcode 6199 and never a read outside a buffer.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/files/disk_file.h"
#include "engine/table/dbf_table.h"

namespace engine {

class GSO_dBaseDBF;

// Subcodes of the memo files' reports.
inline constexpr int32_t kSubMemoLock = 1112;
inline constexpr int32_t kSubMemoOpen = 6101;
inline constexpr int32_t kSubMemoHeader = 6199;
inline constexpr int32_t kCodeMemoFormat = 1005;
// The longest memo read or written: a length beyond is damage (1005), so no read of a damaged
// file allocates or scans more than this.
inline constexpr int32_t kLargestMemo = 16 << 20;

// Whether the memo file of a table of `version` called `table_file_name` exists.
bool MemoFileExists(const std::string& table_file_name, uint8_t version);

// What a memo write does with the memo it replaces. A record that still points at the old memo
// in the file (its new version not written yet) needs it kept: the caller gives its blocks back
// (`ReleaseBlocks`) once the record is written, or the new ones when it is not.
enum class OldMemo {
  Free,       // rewritten in place where it fits (dBase III, FoxPro), else freed
  Keep,       // rewritten in place where it fits, else left as it is
  KeepApart,  // left whole: the text goes to new blocks, and an empty text writes nothing
};

class GSobjMemo : public GSO_DiskFile {
 public:
  // Opens the memo file beside `table_file_name` (its extension replaced by ".DBT" for
  // versions 0x83 and 0x8B, ".FPT" for 0x30 and 0xF5). A missing file reports code 2 with
  // subcode 6101. `table` may be null: errors then go to the engine error routine.
  GSobjMemo(GSO_dBaseDBF* table, const std::string& table_file_name, const std::string& key,
            bool read_write, bool shared, uint8_t version);
  ~GSobjMemo() override;

  // Reads the memo at `block` into `buffer`. On entry `length` is the room in the buffer, on
  // return the bytes placed there (the first `length` bytes of a longer text). Block 0 gives
  // length 0 and a zero byte at buffer[0]; nothing happens when the room is 0.
  void ReadMemo(char* buffer, int32_t block, int32_t& length);

  // Writes `length` bytes of `text` as the memo that starts at `block` (0 for none): in place
  // when it fits the memo's blocks (dBase III, FoxPro), else at new blocks; `block` and the
  // result become the block where the memo now starts. An empty text for no memo writes nothing
  // and gives 0; a memo lock that cannot be had gives 0 and writes nothing. New blocks beyond
  // `largest_block` (what the caller's field can record) are refused with 1011 and 1261
  // before anything is written; a text longer than kLargestMemo is refused with 1005.
  // `old` tells what becomes of the memo the text replaces (`OldMemo`, above).
  int32_t WriteMemo(const char* text, int32_t& block, int32_t& length,
                    int32_t largest_block = std::numeric_limits<int32_t>::max(), OldMemo old = OldMemo::Free);
  // Gives the memo at `block` back to the file's free space, under the memo lock on a shared
  // file: onto the dBase IV free list; the other layouts keep no list, so their blocks stay
  // unused.
  void ReleaseBlocks(int32_t block);

  // The memo's length with its block header (header length for block 0).
  int32_t MemoSize(int32_t block);
  // While held, a block that is no memo is not reported but noted for `FormatErrorHeld`: a
  // reader that may have met another program's rewrite looks again before it reports.
  void HoldFormatReports(bool hold) {
    hold_format_reports_ = hold;
    format_error_held_ = false;
  }
  bool FormatErrorHeld() const { return format_error_held_; }
  // The text length of the memo at `block`: the room `ReadMemo` needs.
  int32_t MemoDataLength(int32_t block);

  // Takes the memo lock, retrying every `LockRetryStep` ms; reports the last error with
  // subcode 1112 and gives false when every attempt failed.
  bool LockMemo();

  // The block layout of each format, in this order.
  virtual void AllocateBlocks(int32_t text_length);
  virtual void FreeBlocks(int32_t block);
  virtual void WriteEndMark(char* at);
  // The memo's length with its block header, from the block buffer; 0 for dBase III, whose
  // length is found by scanning.
  virtual void LengthFromHeader(int32_t& length);
  virtual void SetLockProtocol(TgsLokProtocol protocol);
  // Renames the memo file after the table's new name, keeping its extension; the ".DBT"
  // layouts also write the new base name into the header. Returns whether the rename worked.
  virtual bool RenameWithTable(const std::string& new_table_name);

  void ReportError(int32_t code, int32_t subcode, const std::string& info) override;
  // Inside `WriteMemo`, before the text is written, keeps the bytes each write replaces.
  void Write(int32_t offset, const void* buffer, int32_t count) override;

  // Set by the table when it makes its memo object.
  void SetScrambled(bool scrambled) { scrambled_ = scrambled; }
  void SetKeys(const std::string& read_key, const std::string& write_key) {
    read_key_ = read_key;
    write_key_ = write_key;
  }

  int32_t BlockSize() const { return block_size_; }
  int32_t CurrentBlock() const { return current_block_; }
  int32_t BlocksInUse() const { return blocks_in_use_; }
  uint8_t Version() const { return version_; }

 protected:
  // Reports a damaged memo file (1005 with 6199).
  void ReportFormatError();
  // Blocks of `bytes`, rounded up.
  int32_t BlocksFor(int64_t bytes) const;
  // The file offset of `block`; raises EIntOverflow beyond 2 GB.
  int32_t BlockOffset(int32_t block) const;
  // Blocks the file holds now, a partly filled last block included.
  int32_t FileBlocks();
  // A block above 0 that lies in the 512 bytes of the header.
  bool InsideHeader(int32_t block) const;
  // The common rule of dBase III and FoxPro: in place when `needed` blocks fit the memo's
  // blocks, else at the header's next free block, which then moves on.
  void TakeBlocksAtNextFree(int32_t needed, bool big_endian);
  // Reads `count` (at most 32) bytes at `offset` into the block buffer, zero-filling the rest.
  void ReadBlockBuffer(int32_t offset, int32_t count);
  // Reads a 32-bit value of the file at `offset`.
  uint32_t ReadU32(int32_t offset, bool big_endian);
  void WriteU32(int32_t offset, uint32_t value, bool big_endian);
  // Sets the block size read from the header; a size that no block layout allows is refused.
  void SetBlockSizeFromHeader(int64_t size, int32_t smallest);

  bool HasReadPassword() const { return !read_key_.empty(); }
  bool HasWritePassword() const { return !write_key_.empty(); }

  GSO_dBaseDBF* table_;                 // owner; errors go through it
  uint8_t version_;                     // the table's version byte
  int32_t current_block_ = 0;           // first block of the memo last read or written
  int32_t blocks_in_use_ = 0;           // blocks the memo being written may occupy in place
  int32_t block_size_ = 512;
  std::array<uint8_t, 32> block_buffer_{};  // header or block header read or to be written
  TgsLokProtocol lock_protocol_ = TgsLokProtocol::Default;
  int32_t record_lock_base_ = 0;
  int32_t lock_offset_ = 0;
  int32_t lock_length_ = 0;
  int32_t header_length_ = 0;           // bytes before the text in a memo block
  bool scrambled_ = false;
  std::string read_key_;
  std::string write_key_;

 private:
  // The text length of a dBase III memo: the bytes before its first 0x1A, or to the file's end.
  int32_t ScanForEndMark(int32_t block);
  // Puts back the bytes the journal kept, last first; LastError stays the failure's.
  void UndoJournal();
  struct JournalEntry {
    int32_t offset;
    std::vector<char> bytes;
  };
  std::vector<JournalEntry> journal_;
  bool journal_on_ = false;
  int32_t journal_size_ = -1;  // the file's size when the journal began
  std::string extension_;  // ".DBT" or ".FPT"
  bool last_size_sound_ = true;  // the last MemoSize found a memo where it looked
  bool hold_format_reports_ = false;
  bool format_error_held_ = false;
};

class GSobjMemo4 : public GSobjMemo {
 public:
  GSobjMemo4(GSO_dBaseDBF* table, const std::string& table_file_name, const std::string& key,
             bool read_write, bool shared, uint8_t version);

  void AllocateBlocks(int32_t text_length) override;
  // Puts the memo's run at the head of the free list (after its new text is written).
  void FreeBlocks(int32_t block) override;
  void WriteEndMark(char* at) override;
  void LengthFromHeader(int32_t& length) override;

  // First fit over the free list for `count` blocks, else the file's end; returns the first
  // block taken.
  int32_t TakeFreeBlocks(int32_t count);
};

class GSobjFXMemo20 : public GSobjMemo {
 public:
  GSobjFXMemo20(GSO_dBaseDBF* table, const std::string& table_file_name, const std::string& key,
                bool read_write, bool shared, uint8_t version);

  void AllocateBlocks(int32_t text_length) override;
  void FreeBlocks(int32_t block) override;
  void WriteEndMark(char* at) override;
  void LengthFromHeader(int32_t& length) override;
  // Renames the file only: the FoxPro header holds no table name.
  bool RenameWithTable(const std::string& new_table_name) override;
};

}  // namespace engine
