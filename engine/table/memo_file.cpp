#include "engine/table/memo_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/files/constants.h"
#include "engine/files/ror_ivuv.h"
#include "engine/table/byte_order.h"
#include "engine/table/dbf_field.h"
#include "engine/table/dbf_table.h"
#include "engine/table/text_utils.h"
#include "platform/rtl/checked_math.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_utils.h"

namespace engine {

namespace {

constexpr int32_t kDbt3BlockSize = 512;
// The header of every layout fills the first 512 bytes, whatever the block size.
constexpr int32_t kHeaderArea = 512;
// Below the header's size a free run's link would land inside the header; every writer uses
// multiples of 512.
constexpr int32_t kSmallestDbt4Block = kHeaderArea;
constexpr int32_t kLargestBlock = 65536;
// The bytes a header needs to hold its own fields: the dBase IV block size ends at 24, the
// FoxPro one at 8.
constexpr int32_t kDbt4HeaderFields = 24;
constexpr int32_t kFptHeaderFields = 8;
// dBase III memos are scanned for their end mark this many bytes at a time.
constexpr int32_t kScanChunk = 16 * kDbt3BlockSize;
// The byte of the memo file that other programs lock for every memo write.
constexpr int32_t kMemoWriterByte = 0;

bool IsDbtVersion(uint8_t version) { return version == 0x83 || version == 0x8B; }

// The table's file name with its extension replaced, spelled as the caller spelled it: a
// table "base.dbf" has the memo file "base.dbt" (found whatever its case when it exists).
std::string MemoFileName(std::string_view table_file_name, std::string_view extension) {
  const std::string trimmed = rtl::Trim(table_file_name);
  std::string_view name = trimmed;
  const std::string_view table_extension = ExtractFileExt(name);
  const bool lower = std::any_of(table_extension.begin(), table_extension.end(),
                                 [](char c) { return c >= 'a' && c <= 'z'; });
  name.remove_suffix(table_extension.size());
  std::string result(name);
  for (char c : extension)
    result += lower && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return result;
}

}  // namespace

bool MemoFileExists(const std::string& table_file_name, uint8_t version) {
  return GSO_DiskFile(MemoFileName(table_file_name, IsDbtVersion(version) ? ".DBT" : ".FPT"), false, true).Exists();
}

namespace {

// The base name written into a ".DBT" header: upper case a to z, at most 8 characters.
std::string HeaderBaseName(std::string_view table_name) {
  std::string name = FileNameOnly(table_name);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (name.size() > 8) name.resize(8);
  return name;
}

void Scramble(const std::string& key, char* data, int32_t count) {
  if (key.empty() || count <= 0) return;
  ScrambleBuffer(key, data, data, count, 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// GSobjMemo

GSobjMemo::GSobjMemo(GSO_dBaseDBF* table, const std::string& table_file_name,
                     const std::string& key, bool read_write, bool shared, uint8_t version)
    : GSO_DiskFile(MemoFileName(table_file_name, IsDbtVersion(version) ? ".DBT" : ".FPT"),
                   read_write, shared),
      table_(table),
      version_(version),
      read_key_(key),
      write_key_(key),
      extension_(IsDbtVersion(version) ? ".DBT" : ".FPT") {
  SetLockProtocol(TgsLokProtocol::Default);
  if (!Exists()) CheckError(2, kSubMemoOpen);
  Open();
  block_size_ = kDbt3BlockSize;
  current_block_ = 0;
  header_length_ = 0;
  scrambled_ = !key.empty();
}

GSobjMemo::~GSobjMemo() = default;

void GSobjMemo::ReportError(int32_t code, int32_t subcode, const std::string& info) {
  if (table_ != nullptr)
    table_->ReportError(code, subcode, info);
  else
    GSO_DiskFile::ReportError(code, subcode, info);
}

void GSobjMemo::ReportFormatError() {
  last_size_sound_ = false;
  if (hold_format_reports_) {
    format_error_held_ = true;
    return;
  }
  CheckError(kCodeMemoFormat, kSubMemoHeader);
}

int32_t GSobjMemo::BlocksFor(int64_t bytes) const {
  const int64_t blocks = (bytes + block_size_ - 1) / block_size_;
  if (blocks > std::numeric_limits<int32_t>::max()) rtl::RaiseIntOverflow();
  return static_cast<int32_t>(blocks);
}

int32_t GSobjMemo::BlockOffset(int32_t block) const {
  const int64_t offset = int64_t{block} * block_size_;
  if (offset > std::numeric_limits<int32_t>::max() || offset < 0)
    rtl::RaiseIntOverflow();
  return static_cast<int32_t>(offset);
}

int32_t GSobjMemo::FileBlocks() {
  const int32_t size = FileSize();
  // A last block that its writer did not fill up still holds a memo's tail: it counts.
  return size <= 0 ? 0 : BlocksFor(size);
}

void GSobjMemo::SetBlockSizeFromHeader(int64_t size, int32_t smallest) {
  if (size < smallest || size > kLargestBlock) {
    ReportFormatError();
    return;  // a procedure that returns keeps the default size
  }
  block_size_ = static_cast<int32_t>(size);
}

void GSobjMemo::ReadBlockBuffer(int32_t offset, int32_t count) {
  block_buffer_.fill(0);
  count = std::clamp(count, 0, static_cast<int32_t>(block_buffer_.size()));
  if (count > 0) Read(offset, block_buffer_.data(), count);
}

uint32_t GSobjMemo::ReadU32(int32_t offset, bool big_endian) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  Read(offset, bytes, 4);
  return GetU32(bytes, big_endian);
}

void GSobjMemo::WriteU32(int32_t offset, uint32_t value, bool big_endian) {
  uint8_t bytes[4];
  PutU32(bytes, value, big_endian);
  Write(offset, bytes, 4);
}

void GSobjMemo::ReadMemo(char* buffer, int32_t block, int32_t& length) {
  if (length <= 0) return;
  current_block_ = block;
  blocks_in_use_ = 0;
  if (block == 0) {
    length = 0;
    buffer[0] = 0;
    return;
  }
  const int32_t text_length = std::max(MemoSize(block) - header_length_, 0);
  const int32_t count = std::min(text_length, length);
  length = count;
  if (count == 0) return;
  const bool prefixed = header_length_ == 0 && HasReadPassword();
  const int32_t start = prefixed ? 4 : header_length_;
  const int32_t got = Read(BlockOffset(block) + start, buffer, count);
  if (got < count) {
    // The length was checked against the file; a file cut meanwhile gives what is there.
    length = std::max(got, 0);
  }
  if (scrambled_) Scramble(read_key_, buffer, length);
}

int32_t GSobjMemo::MemoSize(int32_t block) {
  last_size_sound_ = true;
  if (block == 0) return header_length_;
  const int32_t file_size = FileSize();
  if (block < 0 || InsideHeader(block) || int64_t{block} * block_size_ >= file_size) {
    ReportFormatError();
    return header_length_;
  }
  const int32_t offset = BlockOffset(block);
  ReadBlockBuffer(offset, static_cast<int32_t>(std::min<int64_t>(32, int64_t{file_size} - offset)));
  int32_t length = 0;
  LengthFromHeader(length);
  if (header_length_ > 0) {
    // A length below its own block header, or one running past the file, is damage.
    if (length < header_length_ || int64_t{offset} + length > file_size ||
        length - header_length_ > kLargestMemo) {
      ReportFormatError();
      return header_length_;
    }
    return length;
  }
  if (HasReadPassword()) {
    const uint32_t stored = GetU32(block_buffer_.data(), false);
    if (int64_t{offset} + 4 + stored > file_size || stored > uint32_t{kLargestMemo}) {
      ReportFormatError();
      return 0;
    }
    return static_cast<int32_t>(stored);
  }
  return ScanForEndMark(block);
}

int32_t GSobjMemo::ScanForEndMark(int32_t block) {
  std::vector<char> chunk(kScanChunk);
  const int32_t start = BlockOffset(block);
  int32_t length = 0;
  // A damaged file can hold a sparse hole without end marks: no scan goes past one memo's
  // ceiling, so no read of a memo costs more than that in time or memory.
  while (length <= kLargestMemo) {
    const int32_t got = Read(start + length, chunk.data(), kScanChunk);
    if (got <= 0) return length;  // no end mark before the file's end: the text runs to it
    const void* mark = std::memchr(chunk.data(), EofMark, static_cast<std::size_t>(got));
    if (mark != nullptr) {
      length += static_cast<int32_t>(static_cast<const char*>(mark) - chunk.data());
      break;
    }
    length += got;
    if (got < kScanChunk) break;
  }
  if (length > kLargestMemo) {
    ReportFormatError();
    return 0;
  }
  return length;
}

int32_t GSobjMemo::MemoDataLength(int32_t block) {
  return std::max(MemoSize(block) - header_length_, 0);
}

bool GSobjMemo::LockMemo() {
  int32_t offset = record_lock_base_ - 1;
  int32_t length = 1;
  if (lock_protocol_ == TgsLokProtocol::DB4Lock) {
    length = 2;
  } else if (lock_protocol_ == TgsLokProtocol::ClipLock) {
    offset = record_lock_base_;
  }
  const int attempts = LockRetryTotal / LockRetryStep;
  for (int i = 0; i < attempts; ++i) {
    // Byte 0 as well, under every convention: other programs lock it for each memo write
    // whatever their table locks, and no lock of this engine or read of the file needs it. Both
    // or neither are held, the convention's region first, so two engines never hold one each.
    if (LockRegionWith(offset, length, kMemoWriterByte, 1)) return true;
    SysSleep(LockRetryStep);
  }
  CheckError(LastError(), kSubMemoLock);
  return false;
}

void GSobjMemo::ReleaseBlocks(int32_t block) {
  if (block <= 0) return;
  const bool locked = Shared();
  if (locked && !LockMemo()) return;
  rtl::ScopeExit unlock([&] {
    if (locked) Unlock();
  });
  FreeBlocks(block);
}

int32_t GSobjMemo::WriteMemo(const char* text, int32_t& block, int32_t& length,
                             int32_t largest_block, OldMemo old) {
  if (length <= 0 && (block == 0 || old == OldMemo::KeepApart)) {
    length = 0;
    return 0;
  }
  if (length < 0) length = 0;
  if (length > kLargestMemo) {
    ReportFormatError();  // a text no read would take back
    return 0;
  }
  const bool locked = Shared();
  if (locked && !LockMemo()) return 0;
  // The lock is released on every way out, an error raised on the way included, so a failed
  // write never leaves other programs waiting for the memo file.
  struct Unlocker {
    GSobjMemo* memo;
    bool active;
    ~Unlocker() {
      if (active) memo->Unlock();
    }
  } unlocker{this, locked};

  const bool dbt3 = header_length_ == 0;
  int64_t old_length = MemoSize(block);
  if (dbt3 && HasReadPassword() && block != 0) old_length += 4;
  blocks_in_use_ = BlocksFor(old_length);
  current_block_ = block;
  if (!last_size_sound_ || old == OldMemo::KeepApart) {
    // No memo lies where the field points, or the old one must stay as it is: the text goes to
    // new blocks and nothing is freed.
    current_block_ = 0;
    blocks_in_use_ = 0;
  }

  // New blocks are taken and the text written before anything of the old memo is given up; the
  // changes made to the header and the free list on the way are kept until the text is written,
  // so that a failed write leaves them as they were and the field on its old memo.
  const int32_t old_block = current_block_;
  bool kept = false;
  rtl::ScopeExit journal([&] {
    if (!kept) UndoJournal();
    journal_on_ = false;
    journal_.clear();
  });
  journal_.clear();
  journal_size_ = FileSize();
  journal_on_ = true;
  AllocateBlocks(length);
  if (current_block_ <= 0) return 0;
  // New blocks the caller's field could not record are given back (the journal undoes the
  // header and the free list) before a byte of the text is written.
  if (current_block_ != old_block && current_block_ > largest_block) {
    CheckError(kCodeNumberTooWide, kSubStoreNumber);
    return 0;
  }
  if (InsideHeader(current_block_)) {
    ReportFormatError();  // never written over the header, whatever led here
    return 0;
  }

  int64_t content = int64_t{length} + header_length_;
  if (dbt3 && HasWritePassword()) content += 4;
  int32_t write_blocks = BlocksFor(content);
  if (dbt3 && int64_t{write_blocks} * block_size_ < content + 2) ++write_blocks;
  const int64_t write_size = int64_t{write_blocks} * block_size_;
  if (int64_t{BlockOffset(current_block_)} + write_size > std::numeric_limits<int32_t>::max())
    rtl::RaiseIntOverflow();

  std::vector<char> out(static_cast<std::size_t>(write_size), 0);
  int32_t at = 0;
  if (dbt3) {
    if (HasWritePassword()) {
      PutU32(reinterpret_cast<uint8_t*>(out.data()), static_cast<uint32_t>(length), false);
      at = 4;
    }
  } else {
    std::memcpy(out.data(), block_buffer_.data(), static_cast<std::size_t>(header_length_));
    at = header_length_;
  }
  if (length > 0) {
    std::memcpy(out.data() + at, text, static_cast<std::size_t>(length));
    if (scrambled_) Scramble(write_key_, out.data() + at, length);
  }
  WriteEndMark(out.data() + at + length);
  journal_on_ = false;
  Write(BlockOffset(current_block_), out.data(), static_cast<int32_t>(write_size));
  if (LastError() != 0) return 0;  // the field stays on its old memo
  kept = true;
  if (old_block != 0 && old_block != current_block_ && old == OldMemo::Free) FreeBlocks(old_block);
  block = current_block_;
  return current_block_;
}

void GSobjMemo::Write(int32_t offset, const void* buffer, int32_t count) {
  if (journal_on_ && count > 0) {
    JournalEntry entry{offset, std::vector<char>(static_cast<std::size_t>(count), 0)};
    const int32_t got = Read(offset, entry.bytes.data(), count);
    entry.bytes.resize(static_cast<std::size_t>(std::max(got, 0)));
    journal_.push_back(std::move(entry));
  }
  GSO_DiskFile::Write(offset, buffer, count);
}

void GSobjMemo::UndoJournal() {
  journal_on_ = false;
  const int32_t error = LastError();
  for (auto entry = journal_.rbegin(); entry != journal_.rend(); ++entry) {
    if (!entry->bytes.empty())
      Handle().WriteAt(entry->offset, entry->bytes.data(), static_cast<int64_t>(entry->bytes.size()));
  }
  journal_.clear();
  // The part of the text that reached the file's end goes too: the dBase IV free list would
  // take it for runs. Under the memo lock nobody else writes there.
  if (journal_size_ >= 0 && Handle().Size() > journal_size_) SysTruncateHere(Handle(), journal_size_);
  SetLastError(error);
}

void GSobjMemo::TakeBlocksAtNextFree(int32_t needed, bool big_endian) {
  if (current_block_ == 0 || blocks_in_use_ < needed) {
    uint32_t next_free = ReadU32(0, big_endian);
    // A next free block inside the header area is damage: writing there would overwrite it.
    if (int64_t{next_free} * block_size_ < kHeaderArea) {
      ReportFormatError();
      current_block_ = 0;  // nothing is written
      return;
    }
    // Every writer leaves it at the file's end; one beyond is damage, and the file's end is
    // where the next memo goes, so a lie never turns the file into a sparse giant.
    const int32_t end = FileBlocks();
    if (next_free > uint32_t(end)) next_free = static_cast<uint32_t>(end);
    // Refused before the header moves on: the new blocks must lie inside a 2 GB file.
    const int64_t advanced = int64_t{next_free} + needed;
    if (advanced * block_size_ > std::numeric_limits<int32_t>::max()) rtl::RaiseIntOverflow();
    current_block_ = static_cast<int32_t>(next_free);
    WriteU32(0, static_cast<uint32_t>(advanced), big_endian);
  }
  blocks_in_use_ = needed;
}

bool GSobjMemo::InsideHeader(int32_t block) const {
  return block > 0 && int64_t{block} * block_size_ < kHeaderArea;
}

void GSobjMemo::AllocateBlocks(int32_t text_length) {
  const int32_t needed = BlocksFor(int64_t{text_length} + 2 + (HasWritePassword() ? 4 : 0));
  TakeBlocksAtNextFree(needed, false);
  block_buffer_.fill(0);
}

void GSobjMemo::FreeBlocks(int32_t) {}

void GSobjMemo::WriteEndMark(char* at) {
  at[0] = EofMark;
  at[1] = EofMark;
}

void GSobjMemo::LengthFromHeader(int32_t& length) { length = 0; }

void GSobjMemo::SetLockProtocol(TgsLokProtocol protocol) {
  if (ProtocolLockValues(protocol, lock_offset_, record_lock_base_, lock_length_))
    lock_protocol_ = protocol;
}

bool GSobjMemo::RenameWithTable(const std::string& new_table_name) {
  if (!Rename(MemoFileName(new_table_name, extension_))) return false;
  if (IsDbtVersion(version_)) {
    ReadBlockBuffer(0, 32);
    std::fill(block_buffer_.begin() + 8, block_buffer_.begin() + 17, uint8_t{0});
    const std::string base = HeaderBaseName(new_table_name);
    std::memcpy(block_buffer_.data() + 8, base.data(), base.size());
    Write(0, block_buffer_.data(), 32);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// GSobjMemo4

GSobjMemo4::GSobjMemo4(GSO_dBaseDBF* table, const std::string& table_file_name,
                       const std::string& key, bool read_write, bool shared, uint8_t version)
    : GSobjMemo(table, table_file_name, key, read_write, shared, version) {
  // Opening writes nothing: a file shorter than its block stays as it is, and its first new
  // memo goes to block 1 as in any other file.
  if (FileSize() < kDbt4HeaderFields) ReportFormatError();
  ReadBlockBuffer(0, 32);
  SetBlockSizeFromHeader(GetU32(block_buffer_.data() + 20, false), kSmallestDbt4Block);
  header_length_ = 8;
}

void GSobjMemo4::LengthFromHeader(int32_t& length) {
  if (block_buffer_[0] != 0xFF || block_buffer_[1] != 0xFF) {
    ReportFormatError();
    length = 8;
    return;
  }
  const uint32_t total = GetU32(block_buffer_.data() + 4, false);
  length = total > uint32_t(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int32_t>(total);
}

void GSobjMemo4::AllocateBlocks(int32_t text_length) {
  const int32_t needed = BlocksFor(int64_t{text_length} + 8);
  // A text that could not go at the file's end is refused before the old memo is freed, so
  // the field never points at blocks on the free list.
  const int32_t end = FileBlocks();
  if ((int64_t{end} + needed) * block_size_ > std::numeric_limits<int32_t>::max())
    rtl::RaiseIntOverflow();
  // The old run is freed by WriteMemo once the new text is written, never before.
  current_block_ = TakeFreeBlocks(needed);
  blocks_in_use_ = needed;
  block_buffer_.fill(0);
  block_buffer_[0] = 0xFF;
  block_buffer_[1] = 0xFF;
  block_buffer_[2] = 8;
  PutU32(block_buffer_.data() + 4, static_cast<uint32_t>(text_length) + 8, false);
}

void GSobjMemo4::FreeBlocks(int32_t block) {
  // The memo's block header as it stands in the file; a block that is no memo is not freed, so
  // a damaged field cannot put live blocks on the list.
  if (block <= 0) return;
  uint8_t own[8] = {};
  if (Read(BlockOffset(block), own, 8) != 8 || own[0] != 0xFF || own[1] != 0xFF) return;
  int32_t run = BlocksFor(GetU32(own + 4, false));
  // Some writers give a memo one block too few when its text and header pass a block's end,
  // and start the next memo there; that memo's block is not freed with this one.
  if (run > 1) {
    uint8_t head[4] = {0, 0, 0, 0};
    Read(BlockOffset(block + run - 1), head, 4);
    if (head[0] == 0xFF && head[1] == 0xFF && head[2] == 8 && head[3] == 0) --run;
  }
  uint8_t link[8] = {};
  Read(0, link, 8);
  PutU32(link + 4, static_cast<uint32_t>(run), false);
  Write(BlockOffset(block), link, 8);
  PutU32(link, static_cast<uint32_t>(block), false);
  PutU32(link + 4, 0, false);
  Write(0, link, 8);
}

int32_t GSobjMemo4::TakeFreeBlocks(int32_t count) {
  uint8_t header[8] = {};
  Read(0, header, 8);
  int32_t end = FileBlocks();
  if (end == 0) {
    end = 1;
    Write(0, header, 8);
  }
  int32_t previous = 0;  // the header counts as run 0
  uint32_t link = GetU32(header, false);
  int32_t found = 0;
  uint32_t new_link = 0;
  // Each run is at least one block, so a walk longer than the file has blocks is a cycle.
  for (int32_t steps = 0; link > 0 && link < uint32_t(end); ++steps) {
    if (steps >= end) {
      ReportFormatError();
      break;
    }
    const int32_t run = static_cast<int32_t>(link);
    uint8_t entry[8] = {};
    Read(BlockOffset(run), entry, 8);
    const uint32_t next = GetU32(entry, false);
    const uint32_t length = GetU32(entry + 4, false);
    if (int64_t{run} + length > end) {
      ReportFormatError();
      break;
    }
    if (length >= uint32_t(count)) {
      found = run;
      if (length == uint32_t(count)) {
        new_link = next;
      } else {
        const int32_t rest = run + count;
        PutU32(entry + 4, length - uint32_t(count), false);
        Write(BlockOffset(rest), entry, 8);
        new_link = static_cast<uint32_t>(rest);
      }
      break;
    }
    previous = run;
    link = next;
  }
  if (found == 0) {
    found = end;
    const int64_t after = int64_t{end} + count;
    if (after > std::numeric_limits<int32_t>::max()) rtl::RaiseIntOverflow();
    new_link = static_cast<uint32_t>(after);
  }
  uint8_t entry[8] = {};
  const int32_t at = BlockOffset(previous);
  Read(at, entry, 8);
  PutU32(entry, new_link, false);
  Write(at, entry, 8);
  return found;
}

void GSobjMemo4::WriteEndMark(char*) {}

// ---------------------------------------------------------------------------------------------
// GSobjFXMemo20

GSobjFXMemo20::GSobjFXMemo20(GSO_dBaseDBF* table, const std::string& table_file_name,
                             const std::string& key, bool read_write, bool shared,
                             uint8_t version)
    : GSobjMemo(table, table_file_name, key, read_write, shared, version) {
  if (FileSize() < kFptHeaderFields) ReportFormatError();
  ReadBlockBuffer(0, 32);
  SetBlockSizeFromHeader((uint32_t{block_buffer_[6]} << 8) | block_buffer_[7], 1);
  header_length_ = 8;
}

void GSobjFXMemo20::LengthFromHeader(int32_t& length) {
  const uint32_t type = GetU32(block_buffer_.data(), true);
  if (type > 1) {
    ReportFormatError();
    length = 8;
    return;
  }
  const int64_t total = int64_t{GetU32(block_buffer_.data() + 4, true)} + 8;
  length = total > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(total);
}

void GSobjFXMemo20::AllocateBlocks(int32_t text_length) {
  const int32_t needed = BlocksFor(int64_t{text_length} + 8);
  TakeBlocksAtNextFree(needed, true);
  block_buffer_.fill(0);
  PutU32(block_buffer_.data(), 1, true);
  PutU32(block_buffer_.data() + 4, static_cast<uint32_t>(text_length), true);
}

void GSobjFXMemo20::FreeBlocks(int32_t) {}

void GSobjFXMemo20::WriteEndMark(char*) {}

bool GSobjFXMemo20::RenameWithTable(const std::string& new_table_name) {
  return Rename(MemoFileName(new_table_name, ".FPT"));
}

}  // namespace engine
