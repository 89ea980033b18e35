#include "engine/handler/db_handler.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/expr/exp_handler.h"
#include "engine/expr/exp_value.h"
#include "engine/expr/table_link.h"
#include "engine/expr/user_def_field_var.h"
#include "engine/files/disk_file.h"
#include "engine/files/engine_exceptions.h"
#include "engine/files/messages.h"
#include "engine/files/ror_ivuv.h"
#include "engine/index/cdx_index.h"
#include "engine/index/index_file.h"
#include "engine/index/index_tag.h"
#include "engine/index/mdx_index.h"
#include "engine/index/ndx_index.h"
#include "engine/index/ntx_index.h"
#include "engine/table/huge_set.h"
#include "engine/table/memo_file.h"
#include "engine/table/text_utils.h"
#include "platform/os/file.h"
#include "platform/os/last_error.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/variant.h"

namespace engine {
namespace {

bool IsMovement(int32_t code) { return code >= kSameRecord && code <= kNextRecord; }

// The direction a rejected candidate is retried in.
int32_t RetryDirection(int32_t code) {
  switch (code) {
    case kFirstRecord:
    case kSameRecord:
      return kNextRecord;
    case kLastRecord:
      return kPriorRecord;
    default:
      return code;
  }
}

void UpperAsciiInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// A file name without folder and extension, upper-cased (letters a to z).
std::string BaseNameOf(std::string_view path) {
  std::string_view name = ExtractFileName(path);
  name.remove_suffix(ExtractFileExt(name).size());
  std::string base(name);
  UpperAsciiInPlace(base);
  return base;
}

constexpr std::size_t kIndexListLength = 255;
constexpr std::size_t kTagNameLength = 15;
constexpr int32_t kSubNone = -7;
constexpr int32_t kErrorNotFound = 2;
constexpr int32_t kErrorUnreadableIndex = 2112;
constexpr int32_t kErrorTooManyFiles = 4;

bool IsListSeparator(char c) { return c == ' ' || c == ',' || c == ';'; }

// The names of an index file list: apart by blanks, "," or ";" outside double quotes; a double
// quote ends a name and switches between outside and inside.
std::vector<std::string> SplitIndexList(std::string_view names) {
  std::string_view list = names.substr(0, std::min(names.size(), kIndexListLength));
  while (!list.empty() && IsListSeparator(list.back())) list.remove_suffix(1);
  std::vector<std::string> out;
  std::string name;
  bool inside = false;
  const auto end_name = [&] {
    if (!name.empty()) out.push_back(std::move(name));
    name.clear();
  };
  for (const char c : list) {
    if (c == '"') {
      end_name();
      inside = !inside;
    } else if (!inside && IsListSeparator(c)) {
      end_name();
    } else {
      name.push_back(c);
    }
  }
  end_name();
  return out;
}

// The index file object for the kind the extension names; null for an unknown kind.
std::unique_ptr<GSobjIndexFile> MakeIndexFile(GSO_dBaseFld* table, std::string_view extension, std::string_view name) {
  const std::string kind = SysUpperCaseAscii(extension.substr(0, std::min<std::size_t>(extension.size(), 4)));
  const bool rw = table->ReadWrite(), shared = table->Shared();
  if (kind == ".CDX") return std::make_unique<GSobjCDXFile>(table, name, rw, shared, false, false);
  if (kind == ".NTX") return std::make_unique<GSobjNTXFile>(table, name, rw, shared, false, false);
  if (kind == ".MDX") return std::make_unique<GSobjMDXFile>(table, name, rw, shared, false, false);
  if (kind == ".NDX") return std::make_unique<GSobjNDXFile>(table, name, rw, shared, false, false);
  return nullptr;
}

// A write of a re-keying refused under an error procedure that returns: the failure is reported
// already, and the pass goes back as for a raise.
struct RefusedQuietly {};

}  // namespace

GSO_dBHandler::GSO_dBHandler(std::string_view file_name, std::string_view key, bool read_write,
                             bool shared)
    : GSO_dBaseFld(file_name, key, read_write, shared, TableLinkMaker()) {}

GSO_dBHandler::~GSO_dBHandler() {
  SettleOldRecord();  // it may still be owed from the mapping, which goes first
  filter_set_.reset();
  filter_expression_.reset();
  for (auto& file : index_files_) file.reset();
  master_tag_ = nullptr;
  cache_buffer_.clear();
  cache_buffer_.shrink_to_fit();
}

GSobjIndexFile* GSO_dBHandler::IndexFileSlot(int32_t slot) const {
  if (slot < 1 || slot > kIndexFileSlots) return nullptr;
  return index_files_[static_cast<std::size_t>(slot - 1)].get();
}

// ---------------------------------------------------------------------------------------------
// Read cache

void GSO_dBHandler::SetReadCache(bool on) {
  if (on && cache_on_) return;
  if (!on) {
    cache_on_ = false;
    cache_buffer_.clear();
    cache_buffer_.shrink_to_fit();
    cache_size_ = 0;
    return;
  }
  const int32_t record_length = RecordLength();
  cache_size_ = record_length >= kReadCacheBytes ? record_length
                                                  : kReadCacheBytes - kReadCacheBytes % record_length;
  cache_buffer_.assign(static_cast<std::size_t>(cache_size_), 0);
  cache_start_ = -1;
  cache_end_ = 0;
  cache_on_ = true;
}

void GSO_dBHandler::RefillCacheUnlessHeld(int32_t offset) {
  const int32_t record_length = RecordLength();
  // A record at the block's last whole-record position is read again as the first of the next.
  if (cache_start_ != -1 && offset >= cache_start_ && offset < cache_end_ - record_length) return;
  if (cache_start_ != -1 && offset < cache_start_ && offset >= cache_start_ - record_length &&
      cache_size_ >= 3 * record_length) {
    // The record just before the block: a walk backward. The block read ends one record after
    // it, so that the records before it come from the block too, not from a read each.
    const int32_t records_before = cache_size_ / record_length - 2;
    const int32_t header = HeaderLength();
    RefillCache(std::max(header, offset - records_before * record_length));
    return;
  }
  RefillCache(offset);
}

void GSO_dBHandler::RefillCache(int32_t offset) {
  const int32_t got = SettledRead(offset, cache_buffer_.data(), cache_size_);
  // A short read at the end of the file is the normal end of the last block.
  SetLastError(0);
  cache_start_ = offset;
  cache_end_ = offset + std::max(got, 0);
}

os::File::LockHolder GSO_dBHandler::RecordLockOfOthers(int32_t offset, int32_t count) {
  int32_t lock_offset = 0, record_lock_base = 0, lock_length = 0;
  if (!ProtocolLockValues(LockProtocol(), lock_offset, record_lock_base, lock_length)) return {};
  const int64_t first = (int64_t{offset} - HeaderLength()) / RecordLength() + 1;
  const int64_t last = (int64_t{offset} + count - 1 - HeaderLength()) / RecordLength() + 1;
  const int64_t records = last - first + 1;
  // The regions LockRecord takes for these records, widened with their sign as every lock is.
  int64_t start = 0, length = records;
  switch (LockProtocol()) {
    case TgsLokProtocol::DB4Lock:
      start = int64_t{record_lock_base} - last - 1;
      break;
    case TgsLokProtocol::ClipLock:
      start = int64_t{lock_offset} + first;
      break;
    default:
      if (IndexedRecordLocks()) {
        start = int64_t{record_lock_base} - last;
      } else {
        start = int64_t{lock_offset} + HeaderLength() + (first - 1) * RecordLength();
        length = records * RecordLength();
      }
      break;
  }
  os::File& file = Handle();
  const os::File::LockHolder record = SysFindLock(file, static_cast<uint64_t>(start), static_cast<uint64_t>(length));
  if (record.found) return record;
  // A writer holding the file lock (or the whole-file lock) holds its first byte, which is no
  // record's lock under any convention.
  return SysFindLock(file, static_cast<uint64_t>(int64_t{lock_offset}), 1);
}

int32_t GSO_dBHandler::SettledRead(int32_t offset, void* buffer, int32_t count) {
  int32_t got = GSO_DiskFile::Read(offset, buffer, count);
  if (!Shared() || got <= 0) return got;
  // Linux reads do not wait for another program's write of the same bytes, so a record being
  // written may be read half old and half new. Writers lock a record before they write it:
  // bytes read twice alike while none of their records is locked are whole. While one is locked
  // (a write under way, or a record held for editing) the reads are repeated a little longer,
  // and two alike are taken after that.
  settle_buffer_.resize(static_cast<std::size_t>(count));
  int waited = 0;
  for (int attempt = 0; attempt < kSettleAttempts; ++attempt) {
    const os::File::LockHolder lock = RecordLockOfOthers(offset, got);
    // A lock that outlasted the waits once is a record held for editing, not a write under way;
    // it is not waited for again.
    const bool held_long = lock.found && lock_held_long_.found && lock.offset == lock_held_long_.offset &&
                           lock.length == lock_held_long_.length;
    const int32_t again = GSO_DiskFile::Read(offset, settle_buffer_.data(), count);
    const bool alike =
        again == got && std::memcmp(settle_buffer_.data(), buffer, static_cast<std::size_t>(got)) == 0;
    if (!alike) {
      if (again > 0) std::memcpy(buffer, settle_buffer_.data(), static_cast<std::size_t>(again));
      got = again;
      if (got <= 0) break;
      continue;
    }
    if (!lock.found || held_long) break;
    if (waited >= kSettleWaits) {
      lock_held_long_ = lock;
      break;
    }
    SysSleep(1);
    ++waited;
  }
  return got;
}

int32_t GSO_dBHandler::Read(int32_t offset, void* buffer, int32_t count) {
  // The walk's case: a record the current block holds whole, past the header.
  if (cache_on_ && cache_start_ != -1 && offset >= cache_start_ && offset >= HeaderLength() &&
      offset < cache_end_ - RecordLength() && count <= cache_end_ - offset) {
    std::memcpy(buffer, cache_buffer_.data() + (offset - cache_start_), static_cast<std::size_t>(count));
    SetLastError(0);  // as every read that worked
    return RecordLength();
  }
  // The walk by a master tag's case: a record the mapping holds whole.
  if (!cache_on_ && master_tag_ != nullptr && count > 0 && offset >= HeaderLength() &&
      int64_t{offset} + count <= mapping_.Size() && !Shared()) {
    std::memcpy(buffer, mapping_.Data() + offset, static_cast<std::size_t>(count));
    SetLastError(0);
    return count;
  }
  return ReadPastCache(offset, buffer, count);
}

// Kept out of line: inlined, it would make every cached read save the registers it needs.
[[gnu::noinline]] int32_t GSO_dBHandler::ReadPastCache(int32_t offset, void* buffer, int32_t count) {
  if (offset < HeaderLength()) return GSO_DiskFile::Read(offset, buffer, count);
  if (!cache_on_) {
    return Shared() || master_tag_ == nullptr ? SettledRead(offset, buffer, count) : MappedRead(offset, buffer, count);
  }
  const int32_t record_length = RecordLength();
  RefillCacheUnlessHeld(offset);
  if (offset >= cache_end_) return 0;
  // A record that the file holds only in part (cut short by another program after the count
  // was taken) is a short read, as it is without the cache, never a record padded with stale
  // bytes.
  const int32_t held = cache_end_ - offset;
  const int32_t served = std::min(count, held);
  std::memcpy(buffer, cache_buffer_.data() + (offset - cache_start_), static_cast<std::size_t>(served));
  if (served < count) {
    SetLastError(kErrorShortRead);
    return served;
  }
  return record_length;
}

int32_t GSO_dBHandler::MappedRead(int32_t offset, void* buffer, int32_t count) {
  const int64_t end = int64_t{offset} + count;
  if (end > mapping_.Size() && !Closed()) {
    // Mapped at the first need, and again when this object has made the file longer.
    const int64_t size = Handle().Size();
    if (end <= size) {
      SettleOldRecord();
      mapping_.Map(Handle(), size);
    }
  }
  if (end > mapping_.Size()) return GSO_DiskFile::Read(offset, buffer, count);
  std::memcpy(buffer, mapping_.Data() + offset, static_cast<std::size_t>(count));
  SetLastError(0);
  return count;
}

void GSO_dBHandler::PrefetchAhead(int32_t code) const {
  if (Shared() || mapping_.Size() == 0) return;
  PrefetchRecords(code);
}

inline void GSO_dBHandler::PrefetchRecords(int32_t code) const {
  constexpr int32_t kAhead = GSobjIndexTag::kWalkAhead;
  int32_t copied[kAhead];
  int32_t count = 0;
  const int32_t* records = master_tag_->RecordsNoted(code, count);
  if (records == nullptr) {
    count = master_tag_->RecordsAhead(code, kAhead, copied);
    records = copied;
  }
  const int32_t length = RecordLength();
  const int64_t header = HeaderLength();
  const int64_t size = mapping_.Size();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t record = records[i];
    // Unchecked on purpose: a damaged entry past the table is only not fetched; the step that
    // reaches it reports it.
    const int64_t offset = header + (int64_t{record} - 1) * length;
    if (record < 1 || offset + length > size) continue;
    // The record's first and last byte, and every 64 bytes between: each cache line it touches.
    const uint8_t* const first = mapping_.Data() + offset;
    const uint8_t* const last = first + length - 1;
    __builtin_prefetch(first);
    for (const uint8_t* at = first + 64; at < last; at += 64) __builtin_prefetch(at);
    __builtin_prefetch(last);
  }
}

bool GSO_dBHandler::ReadRecordAfresh(int32_t record, char* into) {
  const int32_t offset = RecordOffset(record);
  const int32_t length = RecordLength();
  if (SettledRead(offset, into, length) != length) return false;
  // The block keeps the newer record, so that a walk back over it does not bring the old again.
  if (cache_on_ && cache_start_ != -1 && offset >= cache_start_ && offset + length <= cache_end_)
    std::memcpy(cache_buffer_.data() + (offset - cache_start_), into, static_cast<std::size_t>(length));
  return true;
}

bool GSO_dBHandler::LockRecord() {
  if (!GSO_dBaseDBF::LockRecord()) return false;
  const int32_t offset = RecordOffset(RecordNumber());
  const int32_t length = RecordLength();
  if (!cache_on_ || cache_start_ == -1 || offset < cache_start_ || offset + length > cache_end_) return true;
  // The block's copy of the locked record is read again; one that no longer reads whole drops
  // the block, so the next read goes to the file.
  if (SettledRead(offset, cache_buffer_.data() + (offset - cache_start_), length) != length) cache_start_ = -1;
  SetLastError(0);
  return true;
}

bool GSO_dBHandler::LockFile() { return DropCacheIf(GSO_dBaseDBF::LockFile()); }

bool GSO_dBHandler::LockFileFull() { return DropCacheIf(GSO_dBaseDBF::LockFileFull()); }

bool GSO_dBHandler::LockAppend() { return DropCacheIf(GSO_dBaseDBF::LockAppend()); }

bool GSO_dBHandler::DropCacheIf(bool locked) {
  if (locked) cache_start_ = -1;
  return locked;
}

void GSO_dBHandler::Write(int32_t offset, const void* buffer, int32_t count) {
  SettleOldRecord();  // a walk's old record, still owed from the mapping, is the record before the write
  GSO_DiskFile::Write(offset, buffer, count);
  if (offset == 0 || !cache_on_ || cache_start_ == -1) return;
  if (offset < cache_start_ || offset >= cache_end_ - RecordLength()) return;
  const int32_t copied = std::min(count, cache_end_ - offset);
  std::memcpy(cache_buffer_.data() + (offset - cache_start_), buffer, static_cast<std::size_t>(copied));
}

// ---------------------------------------------------------------------------------------------
// Index locks around writes

bool GSO_dBHandler::IndexFileOpen(int32_t slot) const {
  const GSobjIndexFile* file = IndexFileSlot(slot);
  return file != nullptr && file->DiskFile() != nullptr && !file->DiskFile()->Closed();
}

void GSO_dBHandler::UnlockIndexesBefore(int32_t slot) {
  for (int32_t earlier = 1; earlier < slot; ++earlier) {
    if (IndexFileOpen(earlier)) IndexFileSlot(earlier)->DiskFile()->Unlock();
  }
}

bool GSO_dBHandler::LockIndexes() {
  for (int32_t slot = 1; slot <= kIndexFileSlots; ++slot) {
    if (!IndexFileOpen(slot)) continue;
    rtl::ScopeFail unlock_earlier([&] { UnlockIndexesBefore(slot); });
    if (!IndexFileSlot(slot)->FileLock()) {
      UnlockIndexesBefore(slot);
      SysSetLastError(os::kErrorLockViolation);
      return false;
    }
  }
  return true;
}

bool GSO_dBHandler::UnlockIndexes() {
  UnlockIndexesBefore(kIndexFileSlots + 1);
  return true;
}

void GSO_dBHandler::Append() {
  if (!LockIndexes()) {
    // A write that cannot be made is reported, never passed over as if it were made.
    ReportError(os::kErrorLockViolation, kSubWrite, FileName());
    return;
  }
  rtl::ScopeExit unlock([&] { UnlockIndexes(); });
  GSO_dBaseFld::Append();
}

void GSO_dBHandler::PutRec(int32_t n) {
  out_of_view_ = false;
  if (State() == kStateRekeying) {
    GSO_dBaseFld::PutRec(n);
    return;
  }
  if (!LockIndexes()) {
    ReportError(os::kErrorLockViolation, kSubWrite, FileName());
    return;
  }
  rtl::ScopeExit unlock([&] { UnlockIndexes(); });
  GSO_dBaseFld::PutRec(n);
}

bool GSO_dBHandler::LockIndexesToRead() {
  if (LockProtocol() != TgsLokProtocol::ClipLock) return true;
  if (LockIndexes()) return true;
  ReportError(os::kErrorLockViolation, kSubRead, FileName());
  return false;
}

void GSO_dBHandler::UnlockIndexesAfterRead() {
  if (LockProtocol() == TgsLokProtocol::ClipLock) UnlockIndexes();
}

// ---------------------------------------------------------------------------------------------
// Index files

std::string GSO_dBHandler::IndexFileName(std::string_view name) const {
  std::string full = SysUpperCase(name);
  if (full.find('/') == std::string::npos && full.find('\\') == std::string::npos) {
    const std::string& own = FileName();
    const std::size_t slash = own.find_last_of('/');
    if (slash != std::string::npos) full = own.substr(0, slash + 1) + full;
  }
  return AddDefaultExtension(full, ".NDX");
}

int32_t GSO_dBHandler::FindIndexFile(std::string_view name) const {
  int32_t found = 0;
  for (int32_t slot = 1; slot <= kIndexFileSlots; ++slot) {
    const GSobjIndexFile* file = IndexFileSlot(slot);
    if (file != nullptr && file->NameMatches(name)) found = slot;
  }
  return found;
}

int32_t GSO_dBHandler::AddIndexFile(std::unique_ptr<GSobjIndexFile> file) {
  for (int32_t slot = 1; slot <= kIndexFileSlots; ++slot) {
    auto& place = index_files_[static_cast<std::size_t>(slot - 1)];
    if (!place) {
      place = std::move(file);
      return slot;
    }
  }
  return -1;
}

int32_t GSO_dBHandler::OpenIndexFile(std::string_view name) {
  if (name.empty()) return -1;
  const std::string full = IndexFileName(name);
  if (FindIndexFile(full) != 0) return -1;
  std::unique_ptr<GSobjIndexFile> file = MakeIndexFile(this, ExtractFileExt(full), name);
  int32_t code = kErrorNotFound;
  if (file != nullptr && file->IsOpen()) {
    file->SetLockProtocol(LockProtocol());
    // A 64th file is refused and closed: no write could keep it in step.
    if (AddIndexFile(std::move(file)) > 0) return 0;
    code = kErrorTooManyFiles;
  } else if (file != nullptr && file->DiskFile() != nullptr) {
    code = kErrorUnreadableIndex;
  }
  file.reset();
  ReportError(code, kSubNone, full);
  return code;
}

int32_t GSO_dBHandler::OpenIndexList(std::string_view names, std::string_view tag_name) {
  CloseIndexes();
  int32_t result = 1;
  for (const std::string& name : SplitIndexList(names)) {
    result = OpenIndexFile(name);
    if (result != 0) return result;
  }
  if (result == 0) SetMasterTag(tag_name, true);
  return result;
}

void GSO_dBHandler::CloseIndexes() {
  master_tag_ = nullptr;
  for (auto& file : index_files_) file.reset();
}

GSobjIndexTag* GSO_dBHandler::TagByNumber(int32_t n) const {
  if (n < 1) return nullptr;
  int32_t before = 0;
  for (int32_t slot = 1; slot <= kIndexFileSlots; ++slot) {
    const GSobjIndexFile* file = IndexFileSlot(slot);
    if (file == nullptr) continue;
    if (n <= before + file->TagCount()) return file->TagByIndex(n - before - 1);
    before += file->TagCount();
  }
  return nullptr;
}

bool GSO_dBHandler::HasIndexes() { return index_files_[0] != nullptr; }

void GSO_dBHandler::SetLockProtocol(TgsLokProtocol protocol) {
  GSO_dBaseFld::SetLockProtocol(protocol);
  for (int32_t slot = 1; slot <= kIndexFileSlots; ++slot) {
    if (IndexFileOpen(slot)) IndexFileSlot(slot)->SetLockProtocol(protocol);
  }
}

bool GSO_dBHandler::Rename(std::string_view new_name) {
  const std::string base = BaseNameOf(FileName());
  // The file is opened again under its new name, exclusively, which a mapping would prevent.
  SettleOldRecord();
  mapping_.Unmap();
  // A table that kept its name keeps its index files' names too.
  if (!GSO_dBaseFld::Rename(new_name)) return false;
  // An index file that could not follow (its new name taken) keeps its name, reported by its
  // rename; the rename as a whole then did not succeed.
  bool all_renamed = true;
  for (int32_t slot = 1; slot <= kIndexFileSlots; ++slot) {
    GSobjIndexFile* file = IndexFileSlot(slot);
    if (file != nullptr && file->DiskFile() != nullptr && BaseNameOf(file->FileName()) == base &&
        !file->Rename(new_name)) {
      all_renamed = false;
    }
  }
  return all_renamed;
}

// ---------------------------------------------------------------------------------------------
// Re-scrambling

void GSO_dBHandler::RewriteMemos(std::vector<MemoMove>* kept) {
  GSobjMemo* memo = MemoObject();
  if (memo == nullptr) return;
  std::vector<char> text;
  for (int32_t n = 1; n <= FieldCount(); ++n) {
    const char type = FieldTypeN(n);
    if (type != 'B' && type != 'G' && type != 'M') continue;
    const auto block = static_cast<int32_t>(GetNumberN(n));
    if (block == 0) continue;
    int32_t length = memo->MemoDataLength(block) + 16;
    text.assign(static_cast<std::size_t>(length), '\0');
    memo->ReadMemo(text.data(), block, length);
    const int32_t at = WriteFieldMemo(n, text.data(), length, kept != nullptr ? OldMemo::Keep : OldMemo::Free, nullptr);
    if (kept != nullptr && at == 0 && length > 0) throw RefusedQuietly{};
    const auto now = static_cast<int32_t>(GetNumberN(n));
    if (now == block)
      rewritten_in_place_.push_back(block);
    else if (kept != nullptr)
      kept->push_back({n, block, now});
  }
}

void GSO_dBHandler::RewriteMemoBlocks(const std::vector<int32_t>& blocks) {
  GSobjMemo* memo = MemoObject();
  std::vector<char> text;
  for (int32_t block : blocks) {
    int32_t length = memo->MemoDataLength(block) + 16;
    text.assign(static_cast<std::size_t>(length), '\0');
    memo->ReadMemo(text.data(), block, length);
    int32_t at = block;
    memo->WriteMemo(text.data(), at, length);
  }
}

void GSO_dBHandler::UseKeys(const std::string& read_key, const std::string& write_key, bool scrambled) {
  ReadKey = read_key;
  WriteKey = write_key;
  SetScrambled(scrambled);
  if (!HasMemo()) return;
  if (GSobjMemo* memo = MemoObject()) {
    memo->SetScrambled(scrambled);
    memo->SetKeys(read_key, write_key);
  }
}

void GSO_dBHandler::RewriteRecords(int32_t& done, int32_t last) {
  std::vector<MemoMove> moved;
  for (int32_t n = 1; n <= last; ++n) {
    rewritten_in_place_.clear();
    moved.clear();
    GetRec(n);
    // A memo that moves keeps its old blocks until the record points at the new ones: a record
    // that cannot be written still reads its memo where it was.
    const uint64_t writes = RecordsWritten();
    try {
      RewriteMemos(&moved);
      PutRec(n);
    } catch (...) {
      SettleMemoMoves(moved, RecordsWritten() != writes);
      throw;
    }
    const bool written = RecordsWritten() != writes;
    SettleMemoMoves(moved, written);
    if (!written) throw RefusedQuietly{};
    done = n;
  }
  rewritten_in_place_.clear();
}

void GSO_dBHandler::WriteDescriptors() {
  int32_t length = HeaderLength() - 33;
  if (Version() == 0x30) length -= kBacklinkSize;
  length = std::clamp(length, 0, DescriptorAreaLength());
  SettleOldRecord();
  std::vector<char> copy(static_cast<std::size_t>(length));
  ScrambleTableData(WriteKey, Descriptors(), copy.data(), length, 1);
  GSO_DiskFile::Write(kHeaderSize, copy.data(), length);
}

void GSO_dBHandler::RescrambleIndexes(int32_t& done, int32_t last_slot) {
  for (int32_t slot = 1; slot <= last_slot; ++slot) {
    if (IndexFileOpen(slot)) IndexFileSlot(slot)->ChangeKey();
    done = slot;
  }
}

void GSO_dBHandler::ChangeKey(std::string_view new_key) {
  const uint8_t state = State();
  if (Shared()) {
    CheckError(5, 2105);
    return;
  }
  if (Scrambled() ? new_key == ReadKey : new_key.empty()) return;
  rtl::ScopeExit restore_state([&] { SetState(state); });
  // Pages kept by the tags are written now, under the old key.
  for (auto& file : index_files_) {
    if (!file) continue;
    for (int32_t t = 0; t < file->TagCount(); ++t) file->TagByIndex(t)->CacheRelease();
  }
  SetState(kStateRekeying);
  const bool was_scrambled = Scrambled();
  const std::string old_key = was_scrambled ? ReadKey : std::string();
  const std::string key(new_key);
  const int32_t record = RecordNumber();
  const bool cache_was_on = cache_on_;
  std::exception_ptr failure;
  int32_t records_done = 0, slots_done = 0;
  bool descriptors_done = false;
  {
    rtl::ScopedValue<GSobjIndexTag*> aside(master_tag_, nullptr);
    rtl::ScopeExit restore_cache([&] { SetReadCache(cache_was_on); });
    SetReadCache(true);
    UseKeys(old_key, key, true);
    try {
      RewriteRecords(records_done, RecordCount());
      WriteDescriptors();
      descriptors_done = true;
      RescrambleIndexes(slots_done, kIndexFileSlots);
    } catch (...) {
      // What was re-scrambled goes back under the old key, so that the table reads as before.
      try {
        // Texts of the record that was not written, rewritten where they stood: the record
        // still reads them under the old key.
        const std::vector<int32_t> pending = rewritten_in_place_;
        UseKeys(key, old_key, true);
        int32_t undone = 0;
        RewriteRecords(undone, records_done);
        if (!pending.empty()) RewriteMemoBlocks(pending);
        if (descriptors_done) WriteDescriptors();
        RescrambleIndexes(undone, slots_done);
      } catch (...) {
        // The first error tells why; the table is left as far as the way back got.
      }
      UseKeys(old_key, old_key, was_scrambled);
      // The records written on the way marked the header as the new key has it: marked again
      // as the records are now, so that the old key opens the table.
      try {
        SetHeaderDirty(true);
        WriteHeader();
      } catch (...) {
      }
      failure = std::current_exception();
    }
  }
  if (!failure) {
    UseKeys(key, key, !key.empty());
    SetHeaderDirty(true);
    WriteHeader();
  }
  // Back in the caller's state first, so that the record is read again under the master tag.
  SetState(state);
  if (failure) {
    try {
      if (record >= 1 && record <= RecordCount()) GetRec(record);
    } catch (...) {
    }
    try {
      std::rethrow_exception(failure);
    } catch (const RefusedQuietly&) {
      // Reported where it was refused; the table is as it was.
    }
    return;
  }
  if (record >= 1 && record <= RecordCount()) GetRec(record);
}

// ---------------------------------------------------------------------------------------------
// Master tag, seeks and ranges

int32_t GSO_dBHandler::SetMasterTag(std::string_view tag_name, bool keep_position) {
  if (tag_name.empty()) {
    ClearRange();
    if (master_tag_ != nullptr) master_tag_->CacheRelease();
    master_tag_ = nullptr;
    SetReadCache(true);
    if (!keep_position) GetRec(kFirstRecord);
    return 0;
  }
  std::string_view trimmed = tag_name;
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) < 33) trimmed.remove_prefix(1);
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) < 33) trimmed.remove_suffix(1);
  std::string wanted(trimmed);
  UpperAsciiInPlace(wanted);
  GSobjIndexTag* tag = nullptr;
  int32_t slot = 1;
  // No tag of the four kinds has a name longer than 15 characters.
  if (wanted.size() <= kTagNameLength) {
    for (; slot <= kIndexFileSlots && tag == nullptr; ++slot) {
      const GSobjIndexFile* file = IndexFileSlot(slot);
      if (file != nullptr && file->IsOpen()) tag = file->TagByName(wanted);
    }
    --slot;
  }
  if (tag == nullptr) throw EDavevadError(rtl::Format(LoadMessage(gsCannotFindTag), std::string(tag_name)));
  ClearRange();
  if (master_tag_ != nullptr) master_tag_->CacheRelease();
  SetReadCache(false);
  master_tag_ = tag;
  master_tag_->CacheReset(1);
  if (!keep_position || RecordNumber() < 1 || RecordNumber() > RecordCount()) {
    GetRec(kFirstRecord);
  } else {
    GetRec(RecordNumber());
    if (out_of_view_) GetRec(kFirstRecord);
  }
  return slot;
}

bool GSO_dBHandler::Find(std::string_view key) {
  if (master_tag_ == nullptr) {
    found_ = false;
    if (RecordCount() == 0) return false;
    GetRec(kLastRecord);
    AtEOF = true;
    return false;
  }
  if (find_key_ == nullptr) find_key_ = std::make_unique<GSobjIndexKeyData>();
  find_key_->SetString(key);
  return SeekKey(*find_key_);
}

GSobjIndexTag* GSO_dBHandler::TagKeyedOn(std::string_view fields) const {
  std::string wanted(fields);
  UpperAsciiInPlace(wanted);
  if (wanted.empty() || wanted.back() != ';') wanted += ';';
  const auto qualifies = [&](const GSobjIndexTag* tag) {
    if (tag == nullptr || tag->for_present || tag->KeyExpression() == nullptr) return false;
    std::string keyed = tag->KeyExpression()->FieldList(kVarKindTableField);
    if (keyed.size() > wanted.size()) keyed.resize(wanted.size());
    return keyed == wanted;
  };
  if (qualifies(master_tag_)) return master_tag_;
  for (int32_t n = 1; GSobjIndexTag* tag = TagByNumber(n); ++n) {
    if (qualifies(tag)) return tag;
  }
  return nullptr;
}

bool GSO_dBHandler::SeekKey(GSobjIndexKeyData& search) {
  found_ = false;
  if (RecordCount() == 0) return false;
  if (!LockIndexesToRead()) return false;
  rtl::ScopeExit unlock([&] { UnlockIndexesAfterRead(); });
  search.tag = -1;
  const int32_t record = master_tag_->KeyFind(search);
  if (record > 0) {
    GSO_dBaseFld::GetRec(record);
    out_of_view_ = false;
    // A record the filter hides is passed over as a deleted one is.
    while (!AtEOF && (!AcceptRecord() || (!UseDeleted && IsRecordDeleted()) ||
                      (filter_active_ && !FilterBit(RecordNumber())))) {
      Skip(1);
    }
    if (!AtEOF) {
      master_tag_->KeyConvert(search, true);
      int32_t matched = 0;
      const GSobjIndexKeyData& current = master_tag_->CurrentKey();
      const int32_t c = search.Compare(&current, matched, -1, CollationTable);
      found_ = c == 0 || (!ExactMatch && search.Type() == TgsVariantType::Text && matched > search.Size());
    }
  }
  if (!found_) {
    GetRec(kLastRecord);
    AtEOF = true;
  }
  return found_;
}

int32_t GSO_dBHandler::FindInTag(std::string_view tag_name, std::string_view key) {
  if (!LockIndexesToRead()) return -1;
  rtl::ScopeExit unlock([&] { UnlockIndexesAfterRead(); });
  GSobjIndexTag* tag = nullptr;
  for (int32_t slot = 1; slot <= kIndexFileSlots && tag == nullptr; ++slot) {
    const GSobjIndexFile* file = IndexFileSlot(slot);
    if (file != nullptr) tag = file->TagByName(tag_name);
  }
  if (tag == nullptr) return -1;
  GSobjIndexKeyData search(256);
  search.SetString(key);
  search.tag = -1;
  rtl::ScopedValue<bool> exact(ExactMatch, true);
  return tag->KeyLookup(search);
}

bool GSO_dBHandler::SetRange(std::string_view low, std::string_view high, bool low_inclusive, bool high_flag,
                             bool partial) {
  if (master_tag_ == nullptr) return false;
  TgsVariant low_key(256), high_key(256);
  low_key.SetString(low);
  high_key.SetString(high);
  const bool changed = master_tag_->RangeSet(low.empty() ? nullptr : &low_key, low_inclusive,
                                             high.empty() ? nullptr : &high_key, high_flag, partial);
  if (changed) GetRec(kFirstRecord);
  if (AtBOF) BlankRecord();
  return changed;
}

void GSO_dBHandler::ClearRange() {
  if (master_tag_ != nullptr) master_tag_->RangeSet(nullptr, false, nullptr, false, false);
}

// ---------------------------------------------------------------------------------------------
// State notifications

bool GSO_dBHandler::StateChanged(int32_t code, int32_t value) {
  if (code == kStateAfterWrite) return AfterWriteChanged(value);
  if (code == kStateFlushed) return FlushedChanged(value);
  return GSO_dBaseFld::StateChanged(code, value);
}

bool GSO_dBHandler::AfterWriteChanged(int32_t value) {
  const int32_t record = RecordNumber();
  if (filter_expression_ && filter_set_) {
    filter_set_->SetBit(record, FilterPasses() ? 1 : 0);
  }
  // Re-keying rewrites records unchanged: their keys stay, and each index page is re-keyed
  // once, after the records.
  if (State() != kStateRekeying) {
    for (auto& file : index_files_) {
      if (file) file->RecordKeysUpdate(record, value == 0);
    }
  }
  out_of_view_ = false;
  if (master_tag_ != nullptr) {
    out_of_view_ = master_tag_->KeySync(record) != record;
    // The tag may stand on the record's new key outside the range: the record then left the
    // view at the range's end that its key passed.
    if (!out_of_view_ && master_tag_->RangeActive()) out_of_view_ = master_tag_->KeyMove(kSameRecord) != record;
    AtBOF = master_tag_->AtTop();
    AtEOF = master_tag_->AtBottom();
  }
  if (filter_active_ && !out_of_view_) out_of_view_ = !FilterBit(record);
  return GSO_dBaseFld::StateChanged(kStateAfterWrite, value);
}

bool GSO_dBHandler::FlushedChanged(int32_t value) {
  if (master_tag_ != nullptr) master_tag_->CacheRelease();
  for (auto& file : index_files_) {
    if (file && file->DiskFile() != nullptr) file->DiskFile()->Flush();
  }
  out_of_view_ = false;
  if (master_tag_ != nullptr) {
    master_tag_->CacheReset(1);
    out_of_view_ = master_tag_->KeySync(RecordNumber()) != RecordNumber();
  }
  return GSO_dBaseFld::StateChanged(kStateFlushed, value);
}

// ---------------------------------------------------------------------------------------------
// Navigation

bool GSO_dBHandler::FilterBit(int32_t record_number) const {
  return filter_set_ != nullptr && record_number >= 0 && filter_set_->TestBit(record_number);
}

int32_t GSO_dBHandler::ScanFilter(int32_t code) const {
  const int32_t highest = filter_set_->HighestBit();
  if (highest < 1) {
    return -1;
  }
  // Record numbers start at 1; bit 0 is never a record.
  const auto record = [](int32_t bit) { return bit >= 1 ? bit : 0; };
  switch (code) {
    case kFirstRecord:
      return record(filter_set_->NextSetBit(1));
    case kNextRecord:
      return record(filter_set_->NextSetBit(std::max(RecordNumber(), 0) + 1));
    case kPriorRecord:
      return RecordNumber() - 1 < 1 ? 0 : record(filter_set_->PriorSetBit(RecordNumber() - 1));
    case kLastRecord:
      return record(filter_set_->PriorSetBit(highest));
    default:
      return 0;
  }
}

void GSO_dBHandler::GetRec(int32_t code) {
  if ((code == kNextRecord || code == kPriorRecord) && StepsPlainly()) {
    StepInTag(code);
    return;
  }
  MoveOrRead(code, nullptr);
}

void GSO_dBHandler::StepInTag(int32_t code) {
  out_of_view_ = false;
  const bool cache_was_on = cache_on_;
  const auto restore_cache = [&] { cache_on_ = cache_was_on && !cache_buffer_.empty(); };
  AtEOF = false;
  AtBOF = false;
  const int32_t length = RecordLength();
  // What the next step goes on with: 0 with nothing left, else the loop, with the move made or not.
  enum class Then { Done, LoopMoved, Loop } then = Then::Done;
  int32_t r = 0;
  try {
    for (;;) {
      cache_on_ = false;  // as in the loop's moves: the hook sees the cache switched off
      r = master_tag_->KeyMove(code);
      AtEOF = master_tag_->AtBottom();
      AtBOF = master_tag_->AtTop();
      if (AtEOF || AtBOF) break;
      PrefetchRecords(code);
      const int64_t offset = HeaderLength() + (int64_t{r} - 1) * length;
      if (r < 1 || r > RecordCount() || offset + length > mapping_.Size()) {
        // A record the mapping does not hold, or an entry naming no record: the loop reads it,
        // maps the file again or reports, as for any move.
        then = Then::LoopMoved;
        break;
      }
      EndLoan();
      const char* const source = reinterpret_cast<const char*>(mapping_.Data()) + offset;
      std::memcpy(CurrentRecord(), source, static_cast<std::size_t>(length));
      SetLastError(0);
      // The old record stays in the mapping until asked for: every write and every new view of
      // the file copies it first.
      TakeRecordRead(r, source);
      ClearChangedFlags();
      if ((UseDeleted || !IsRecordDeleted()) && AcceptRecord()) break;
      if (!StepsPlainly()) {
        // The hook changed what a step must do (a filter, the order, the protocol).
        then = Then::Loop;
        break;
      }
    }
  } catch (...) {
    restore_cache();
    throw;
  }
  restore_cache();
  if (then == Then::LoopMoved) MoveOrRead(code, &r);
  if (then == Then::Loop) MoveOrRead(code, nullptr);
}

void GSO_dBHandler::MoveOrRead(int32_t code, const int32_t* moved) {
  out_of_view_ = false;
  if (State() != kStateNormal) {
    GSO_dBaseFld::GetRec(code);
    return;
  }
  const bool movement = IsMovement(code);
  const int32_t retry = RetryDirection(code);
  // Under ClipLock the tag's moves read the index files under their locks; a lock the caller
  // holds is only counted once more, so it outlasts the move.
  const bool tag_moves = master_tag_ != nullptr && movement;
  const bool index_locks = tag_moves && LockProtocol() == TgsLokProtocol::ClipLock;
  if (index_locks && !LockIndexesToRead()) return;
  // Armed only where there is a lock to release: an armed guard asks the runtime for the
  // exceptions in flight, on every step of a walk.
  rtl::ScopeExit unlock_indexes([&] { UnlockIndexesAfterRead(); }, index_locks);
  // The switch comes back as it was, unless an acceptance hook switched the cache off and so
  // freed its buffer: a cache without a buffer is never on.
  const bool cache_was_on = cache_on_;
  rtl::ScopeExit restore_cache([&]() noexcept { cache_on_ = cache_was_on && !cache_buffer_.empty(); });
  AtEOF = false;
  AtBOF = false;
  int32_t request = code;
  int32_t delivered = 0;  // the record the tag or the filter scan last gave in this call
  for (;;) {
    if (master_tag_ != nullptr && movement) {
      cache_on_ = false;  // the buffer stays; the tag's moves would only defeat it
      int32_t r = 0;
      for (;;) {
        if (moved != nullptr) {
          r = *moved;
          moved = nullptr;
        } else {
          r = master_tag_->KeyMove(request);
        }
        AtEOF = master_tag_->AtBottom();
        AtBOF = master_tag_->AtTop();
        if (AtEOF || AtBOF || !filter_active_ || FilterBit(r)) break;
        request = retry;
      }
      request = r;
      delivered = r;
      if (!AtEOF && !AtBOF) PrefetchAhead(retry);
    } else if (filter_active_ && IsMovement(request) && request != kSameRecord) {
      const int32_t found = ScanFilter(request);
      if (found < 0) {
        AtBOF = true;
        AtEOF = true;
      } else if (found == 0) {
        if (request == kFirstRecord || request == kNextRecord) {
          AtEOF = true;
        } else {
          AtBOF = true;
        }
      } else {
        request = found;
        delivered = found;
      }
    }
    bool accepted = false;
    if (!AtEOF && !AtBOF) {
      GSO_dBaseFld::GetRec(request);
      if (movement && LastError() != 0 && !AtEOF && !AtBOF) {
        // The read failed and the error procedure returned: the movement ends without a record
        // rather than offering the old one again, which would hold a walk on it for ever.
        if (retry == kNextRecord) {
          AtEOF = true;
        } else {
          AtBOF = true;
        }
        break;
      }
      if (request == 0 || request > RecordCount()) {
        BlankRecord();
        break;
      }
      if (movement) {
        // Running off an end reads no candidate: the hook is not asked about the old record.
        accepted = !AtEOF && !AtBOF && (UseDeleted || !IsRecordDeleted()) && AcceptRecord();
        request = retry;
      } else {
        accepted = true;
      }
    }
    if (accepted || AtEOF || AtBOF) break;
  }
  if (AtEOF || AtBOF) return;
  const int32_t record = RecordNumber();
  if (delivered == record && delivered != 0) return;
  if (master_tag_ != nullptr) out_of_view_ = master_tag_->KeySync(record) != record;
  if (filter_active_ && !out_of_view_) out_of_view_ = !FilterBit(record);
}

void GSO_dBHandler::Skip(int32_t count) {
  if (count == 0) {
    GetRec(kSameRecord);
    return;
  }
  const int32_t step = count > 0 ? kNextRecord : kPriorRecord;
  const int32_t edge = count > 0 ? kLastRecord : kFirstRecord;
  const int64_t times = count > 0 ? int64_t{count} : -int64_t{count};
  if (filter_requested_ || !UseDeleted) {
    for (int64_t i = 0; i < times; ++i) {
      GetRec(step);
      if (AtEOF || AtBOF) break;
    }
    return;
  }
  bool ran_off = false;
  if (master_tag_ != nullptr) {
    int32_t target = RecordNumber();
    if (!LockIndexesToRead()) return;
    rtl::ScopeExit unlock_indexes([&] { UnlockIndexesAfterRead(); });
    for (int64_t i = 0; i < times; ++i) {
      const int32_t r = master_tag_->KeyMove(step);
      if (r > 0) {
        target = r;
        continue;
      }
      target = master_tag_->KeyMove(edge);
      ran_off = true;
      break;
    }
    if (target != 0) {
      rtl::ScopedValue<GSobjIndexTag*> aside(master_tag_, nullptr);
      GetRec(target);
    }
  } else {
    // Widened so that a skip from near the largest record number cannot overflow.
    int64_t target = int64_t{RecordNumber()} + count;
    if (target > RecordCount()) {
      target = RecordCount();
      ran_off = true;
    } else if (target < 1) {
      target = 1;
      ran_off = true;
    }
    GetRec(static_cast<int32_t>(target));
  }
  if (ran_off) {
    if (count > 0) {
      AtEOF = true;
    } else {
      AtBOF = true;
    }
  }
}

bool GSO_dBHandler::AcceptRecord() { return true; }

// ---------------------------------------------------------------------------------------------
// Filter

void GSO_dBHandler::SetFilterActive(bool on) {
  filter_requested_ = on;
  filter_active_ = on && filter_expression_ != nullptr && filter_expression_->OperandCount() > 0;
}

bool GSO_dBHandler::FilterPasses() { return filter_expression_->EvaluatesTrue(); }

void GSO_dBHandler::ReturnTo(int32_t record) {
  // Before the first read there is no record to return to; reading "record 0" would blank the
  // buffer while the record number still named the last record walked, and a write after it
  // would blank that record.
  if (record != 0) GetRec(record);
}

bool GSO_dBHandler::CacheWalkable() {
  return !WatchesReads() && State() == kStateNormal && master_tag_ == nullptr && cache_on_ && !Scrambled() &&
         RecordCount() > 0;
}

void GSO_dBHandler::ContinueAfterCachedWalk(int32_t walked) {
  if (walked > 0) {
    // Where GetRec's walk would stand: on the last record walked. The walk by GetRec goes on
    // from there: it ends at once, or takes records appended meanwhile, or reports why the cache
    // could not serve the next record whole.
    GSO_dBaseFld::GetRec(walked);
    out_of_view_ = false;
    GetRec(kNextRecord);
  } else {
    GetRec(kFirstRecord);
  }
}

const char* GSO_dBHandler::CachedRecord(int32_t offset) {
  RefillCacheUnlessHeld(offset);
  if (offset > cache_end_ - RecordLength()) return nullptr;
  return reinterpret_cast<const char*>(cache_buffer_.data()) + (offset - cache_start_);
}

int32_t GSO_dBHandler::WalkCachedRecords() {
  // Unless a subclass watches reads, in file order through the cache, on plain records, with an
  // expression that reads nothing but fields: then every record can be lent to the acceptance
  // hook and the expression where the cache holds it, with none of the two copies and the
  // notices of a read, and the walk is told apart from GetRec's by nothing.
  if (!CacheWalkable() || filter_active_ || !filter_expression_->ReadsOnlyFields()) return -1;
  const bool ask = DecidesAcceptance();
  rtl::ScopeExit end_loan([&] { EndLoan(); });
  AtEOF = false;
  AtBOF = false;
  int32_t last = 0;
  // Records appended meanwhile by another program are left to the walk by GetRec that follows.
  for (int32_t n = 1, count = RecordCount(); n <= count; ++n) {
    const char* record = CachedRecord(RecordOffset(n));
    if (record == nullptr) break;
    LendRecord(n, record);
    if (UseDeleted || record[0] != '*') {
      bool passes = false;
      try {
        passes = !ask || AcceptRecord();
        if (!cache_on_) {
          // The hook switched the cache off and so freed the block lent: the record is read,
          // and the walk by GetRec goes on after it.
          GSO_dBaseFld::GetRec(n);
          if (passes && FilterPasses()) filter_set_->SetBit(n, 1);
          return n;
        }
        passes = passes && FilterPasses();
      } catch (...) {
        // The walk by GetRec would stand on the record whose hook or evaluation failed, in view.
        EndLoan();
        out_of_view_ = false;
        GSO_dBaseFld::GetRec(n);
        throw;
      }
      if (passes) filter_set_->SetBit(n, 1);
    }
    last = n;
  }
  return last;
}

void GSO_dBHandler::BuildFilterSet() {
  ContinueAfterCachedWalk(WalkCachedRecords());
  while (!AtEOF) {
    if (FilterPasses()) filter_set_->SetBit(RecordNumber(), 1);
    GetRec(kNextRecord);
  }
}

template <typename Walk>
void GSO_dBHandler::InFileOrder(Walk walk) {
  rtl::ScopedValue<GSobjIndexTag*> keep_tag(master_tag_, master_tag_);
  const bool cache_was_on = cache_on_;
  rtl::ScopeExit restore_cache([&] { SetReadCache(cache_was_on); });
  if (master_tag_ == nullptr || !master_tag_->RangeActive()) {
    master_tag_ = nullptr;
    SetReadCache(true);
  }
  walk();
}

void GSO_dBHandler::SetFilterExpression(std::string_view text, bool case_insensitive,
                                        bool partial_compare) {
  const bool requested = filter_requested_;
  filter_active_ = false;
  if (!filter_set_) filter_set_ = std::make_unique<TgsHugeSet>();
  if (!filter_expression_) filter_expression_ = std::make_unique<TgsExpHandler>(ExpressionLink(), "");
  const bool same = text == filter_text_ &&
                    case_insensitive == filter_expression_->CaseInsensitive() &&
                    partial_compare == filter_expression_->PartialCompare();
  if (!same) {
    filter_text_ = std::string(text);
    filter_set_->ClearAll();
    filter_expression_->SetCaseInsensitive(case_insensitive);
    filter_expression_->SetPartialCompare(partial_compare);
    filter_expression_->SetExpression(text);
    if (!text.empty()) {
      TgsExpValue value;
      filter_expression_->Evaluate(value);
      if (filter_expression_->ResultType() != kExpBoolean) {
        // Refused as a parse failure is: no operand is left, so that switching the filter on
        // later cannot hide every record behind a set that was never built.
        filter_expression_->SetExpression("");
        throw EDavevadError(std::string(LoadMessage(gsFilterNotBoolean)));
      }
      const int32_t record = RecordNumber();
      InFileOrder([&] { BuildFilterSet(); });
      ReturnTo(record);
    }
  }
  SetFilterActive(requested);
}

void GSO_dBHandler::RefreshFilter() {
  if (!filter_active_) return;
  filter_active_ = false;
  filter_set_->ClearAll();
  const int32_t record = RecordNumber();
  {
    const bool cache_was_on = cache_on_;
    rtl::ScopeExit restore_cache([&] { SetReadCache(cache_was_on); });
    if (master_tag_ == nullptr) SetReadCache(true);
    BuildFilterSet();
  }
  ReturnTo(record);
  SetFilterActive(true);
}

// ---------------------------------------------------------------------------------------------
// Locate

namespace {

std::string_view TrimRightControlBytes(std::string_view text) {
  while (!text.empty() && static_cast<uint8_t>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

bool EqualUpperAscii(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view GSO_dBHandler::DisplayTextView(int32_t number, std::string& scratch) {
  const GSO_FieldDescriptor* f = FieldAt(number);
  if (f == nullptr) return {};
  // The kinds a key is nearly always made of (never binary fields), viewed where the record
  // holds them; the rest as GetDisplayTextN shows them.
  if (f->type == 'C' || f->type == 'N' || f->type == 'F') {
    std::string_view text = TrimRightControlBytes(FieldView(*f, RecordView()));
    if (f->type == 'C') return text;
    while (!text.empty() && static_cast<uint8_t>(text.front()) <= 32) text.remove_prefix(1);
    if (!text.empty()) return text;
  }
  scratch = GetDisplayTextN(number);
  return scratch;
}

bool GSO_dBHandler::RecordShows(const LocateKey& key) {
  std::string scratch;
  for (std::size_t i = 0; i < key.numbers.size(); ++i) {
    std::string_view text = DisplayTextView(key.numbers[i], scratch);
    const std::string& wanted = key.wanted[i];
    if (key.partial && i + 1 == key.numbers.size() && text.size() > wanted.size()) text = text.substr(0, wanted.size());
    if (key.case_insensitive ? !EqualUpperAscii(text, wanted) : text != wanted) return false;
  }
  return true;
}

int32_t GSO_dBHandler::ScanCachedRecords(const LocateKey& key, bool& found) {
  found = false;
  // The conditions of the filter build's walk over the cache, with the filter's bit set read as
  // GetRec reads it.
  if (!CacheWalkable()) return -1;
  const bool ask = DecidesAcceptance();
  rtl::ScopeExit end_loan([&] { EndLoan(); });
  const auto stand_on = [&](int32_t n) {
    EndLoan();
    out_of_view_ = false;
    GSO_dBaseFld::GetRec(n);
  };
  AtEOF = false;
  AtBOF = false;
  int32_t last = 0;
  for (int32_t n = 1, count = RecordCount(); n <= count; ++n) {
    // The scan by GetRec reads only the records of the filter's set, and ends on the last read.
    if (filter_active_ && !FilterBit(n)) continue;
    const char* record = CachedRecord(RecordOffset(n));
    if (record == nullptr) break;
    LendRecord(n, record);
    last = n;
    if (UseDeleted || record[0] != '*') {
      bool accepted = false;
      try {
        // The fields first: the hook, which may cost far more, is asked only about a record
        // that holds the values, and decides whether it is seen.
        accepted = RecordShows(key) && (!ask || AcceptRecord());
      } catch (...) {
        stand_on(n);  // where the scan by GetRec would stand when the hook raised
        throw;
      }
      if (accepted || !cache_on_) {
        // Found; or the hook switched the cache off and so freed the block lent: the record is
        // read, and the scan by GetRec goes on after it.
        stand_on(n);
        found = accepted;
        return n;
      }
    }
  }
  return last;
}

bool GSO_dBHandler::LocateFields(std::string_view fields, const rtl::Variant& values,
                                 bool case_insensitive, bool partial) {
  GetRec(kFirstRecord);
  if (AtBOF) return false;

  // The search image: the current buffer filled from the values, which stays the current one
  // (a buffer lent by the data set stays lent).
  char* const current = CurrentRecord();
  FillFromValues(current, fields, values);
  SetCurrentRecord(current);

  // A tag keyed on the searched fields turns the search into a seek.
  if (master_tag_ != nullptr && !master_tag_->RangeActive() && !case_insensitive) {
    if (GSobjIndexTag* tag = TagKeyedOn(fields)) {
      bool found = false;
      {
        rtl::ScopedValue<GSobjIndexTag*> seek_tag(master_tag_, tag);
        // The key's own value, not its text: a number key's text is not its stored form.
        GSobjIndexKeyData key(256);
        tag->KeyExpression()->EvaluateKey(key);
        ExactMatch = !partial;
        found = SeekKey(key);
      }
      if (found) GetRec(RecordNumber());
      return found;
    }
  }

  bool found = false;
  InFileOrder([&] {
    LocateKey key;
    key.case_insensitive = case_insensitive;
    key.partial = partial;
    const std::string list(fields);
    int32_t position = 1;
    while (position <= static_cast<int32_t>(list.size())) {
      std::string name;
      NextListItem(list, position, name);
      std::string text = GetDisplayText(name);
      if (case_insensitive) UpperAsciiInPlace(text);
      key.numbers.push_back(FieldNumber(name));
      key.wanted.push_back(std::move(text));
    }
    const int32_t scanned = ScanCachedRecords(key, found);
    if (found) return;
    ContinueAfterCachedWalk(scanned);
    while (!AtEOF) {
      found = RecordShows(key);
      if (found) break;
      GetRec(kNextRecord);
    }
  });
  // Read again under the restored order, which also sets OutOfView.
  if (found) GetRec(RecordNumber());
  return found;
}

}  // namespace engine
