/*
 * Gives an index file its disk access, naming, locking and tag lookup, and leaves tag creation,
 * page allocation and rebuilding as stubs for a format to override. DiskFileOpen records the
 * upper-case name that NameMatches later compares, and hands the disk file back to its caller
 * instead of storing it. Page reads and writes then go through disk_file_ and fail while it is
 * null. When the table is scrambled they also pass through Scramble, with separate keys for
 * reading and writing. SetLockProtocol chooses the offsets from which FileLock takes its region.
 */
#include "engine/index/index_file.h"

#include <algorithm>
#include <vector>

#include "engine/files/constants.h"
#include "engine/files/disk_file.h"
#include "engine/files/engine_error.h"
#include "engine/files/engine_exceptions.h"
#include "engine/files/messages.h"
#include "engine/files/ror_ivuv.h"
#include "engine/index/index_tag.h"
#include "engine/table/dbf_field.h"
#include "engine/table/text_utils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/string_utils.h"

namespace engine {

namespace {

constexpr int32_t kScramblePiece = 512;

std::string UpperCased(std::string_view text) { return SysUpperCase(text); }

// Keeps the closing slash so that a file name can be appended directly: "/data/cust.dbf" gives
// "/data/". A path without a slash gives an empty string, which leaves the name relative.
std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

}  // namespace

GSobjIndexFile::GSobjIndexFile(GSO_dBaseFld* table) : table_(table) {
  // Copied once at construction; nothing in this class refreshes it from the table afterwards.
  exact_match = table == nullptr || table->ExactMatch;
}

GSobjIndexFile::~GSobjIndexFile() {
  // Members are destroyed in reverse order of declaration, so without these explicit steps
  // disk_file_ would go before tags_, and the tags could no longer write to it.
  tags_.FreeAll();
  disk_file_.reset();
}

bool GSobjIndexFile::TagAdd(std::string_view, std::string_view, std::string_view, bool, bool) { return false; }

bool GSobjIndexFile::TagDelete(std::string_view) { return false; }

void GSobjIndexFile::ReportError(int32_t code, int32_t subcode, const std::string& info) {
  if (table_ != nullptr) table_->ReportError(code, subcode, info);
  else RaiseEngineError(code, subcode, info);
}

int32_t GSobjIndexFile::PageAllocate() { return -1; }

int32_t GSobjIndexFile::FreePageReset() { return -1; }

// Uses table_ unchecked, so callers test it first. Source and target may be the same buffer, as in
// PageRead. A count of 1300 is handled as pieces of 512, 512 and 276 bytes.
void GSobjIndexFile::Scramble(const std::string& key, const char* source, char* target, int32_t count) const {
  // Every 512-byte piece is scrambled afresh, as the pages of the other formats are.
  for (int32_t at = 0; at < count; at += kScramblePiece)
    table_->ScrambleTableData(key, source + at, target + at, std::min(kScramblePiece, count - at), 0);
}

bool GSobjIndexFile::PageRead(int32_t address, void* buffer, int32_t count) {
  if (!disk_file_) return false;
  const int32_t read = disk_file_->Read(address, buffer, count);
  // Runs over all `count` bytes even after a short read, so the buffer is not to be used when the
  // result is false.
  if (table_ != nullptr && table_->Scrambled()) {
    char* bytes = static_cast<char*>(buffer);
    Scramble(table_->ReadKey, bytes, bytes, count);
  }
  return read == count;
}

bool GSobjIndexFile::PageWrite(int32_t address, const void* buffer, int32_t count) {
  if (!disk_file_) return false;
  if (table_ != nullptr && table_->Scrambled()) {
    std::vector<char> copy(static_cast<std::size_t>(count));
    Scramble(table_->WriteKey, static_cast<const char*>(buffer), copy.data(), count);
    disk_file_->Write(address, copy.data(), count);
  } else {
    disk_file_->Write(address, buffer, count);
  }
  return true;
}

void GSobjIndexFile::Reindex() {}

bool GSobjIndexFile::Rename(std::string_view new_name) {
  if (!disk_file_) return false;
  std::string path(new_name);
  // The extension as the disk spells it: "cust.ntx" becomes "client.ntx", not "client.NTX".
  const std::string_view old_ext = ExtractFileExt(disk_file_->SpelledName());
  const std::string_view new_ext = ExtractFileExt(path);
  path.resize(path.size() - new_ext.size());
  path += old_ext;
  const bool renamed = disk_file_->Rename(path);
  // Changed only on success, so that NameMatches still finds the file by its old name after a
  // failed rename.
  if (renamed) file_name_ = UpperCased(ExtractFileName(path));
  return renamed;
}

bool GSobjIndexFile::RecordKeysUpdate(int32_t record_number, bool is_new) {
  next_free_page_ = -1;  // another program may have made the file longer
  for (GSobjIndexTag* tag : tags_) tag->KeyUpdate(record_number, is_new);
  return true;
}

bool GSobjIndexFile::ChangedByOther() { return false; }

// Sets fields only; no region is locked or released here. The Default and FoxLock values repeat
// the member initialisers in the class, so the two places must agree. The DB4Lock values exceed
// the signed range and keep just their bit pattern: 0xEFFFFFFF is held as -268435457.
void GSobjIndexFile::SetLockProtocol(TgsLokProtocol protocol) {
  lock_protocol_ = protocol;
  switch (protocol) {
    case TgsLokProtocol::Default:
    case TgsLokProtocol::FoxLock:
      file_region_offset_ = 0x40000000;
      record_lock_base_ = 0x7FFFFFFE;
      file_region_length_ = 0x3FFFFFFF;
      break;
    case TgsLokProtocol::DB4Lock:
      file_region_offset_ = 0x40000000;
      record_lock_base_ = static_cast<int32_t>(0xEFFFFFFFu);
      file_region_length_ = static_cast<int32_t>(0xB0000000u);
      break;
    case TgsLokProtocol::ClipLock:
      file_region_offset_ = record_lock_base_ = file_region_length_ = 1000000000;
      break;
  }
}

void GSobjIndexFile::ChangeKey() {
  if (!disk_file_ || table_ == nullptr) return;
  // Integer division drops a partial tail: a file of 1300 bytes has two blocks, and its last 276
  // bytes stay as they are.
  const int32_t blocks = disk_file_->FileSize() / kScramblePiece;
  char block[kScramblePiece];
  for (int32_t b = 0; b < blocks; ++b) {
    const int32_t at = b * kScramblePiece;
    if (disk_file_->Read(at, block, kScramblePiece) != kScramblePiece) return;
    // The old key must come off before the new one goes on, both in the same buffer. Afterwards
    // the blocks are under WriteKey while PageRead still uses ReadKey, so the table's ReadKey has
    // to follow before the next page is read.
    table_->ScrambleTableData(table_->ReadKey, block, block, kScramblePiece, 0);
    table_->ScrambleTableData(table_->WriteKey, block, block, kScramblePiece, 1);
    disk_file_->Write(at, block, kScramblePiece);
  }
}

bool GSobjIndexFile::FileLock() {
  if (!disk_file_) return false;
  if (!disk_file_->Shared()) return true;
  // DB4Lock keeps this offset and widens the length to 2, covering 0xEFFFFFFE and 0xEFFFFFFF.
  // ClipLock keeps the length of 1 but moves to byte 1000000000.
  int32_t offset = record_lock_base_ - 1;
  int32_t length = 1;
  switch (lock_protocol_) {
    case TgsLokProtocol::Default:
    case TgsLokProtocol::FoxLock:
      // One region over the byte of this protocol and the one other programs' compound
      // indexes lock, so that each keeps the other out.
      offset = 0x7FFFFFFD;
      length = 2;
      break;
    case TgsLokProtocol::DB4Lock: length = 2; break;
    case TgsLokProtocol::ClipLock: offset = file_region_offset_; break;
  }
  // The quotient is the number of tries, and each failed try is followed by a sleep, the last one
  // included. A total smaller than the step would give no try at all and go straight to the error.
  for (int32_t attempt = 0; attempt < LockRetryTotal / LockRetryStep; ++attempt) {
    if (disk_file_->LockRegion(offset, length)) return true;
    SysSleep(LockRetryStep);
  }
  throw EDavevadError(rtl::Format(LoadMessage(gsErrorInLock), std::to_string(disk_file_->LastError()),
                                  disk_file_->FileName()));
}

std::unique_ptr<GSO_DiskFile> GSobjIndexFile::DiskFileOpen(std::string_view name, std::string_view default_extension,
                                                           bool read_write, bool shared, bool create,
                                                           bool overwrite) {
  std::string path = AddDefaultExtension(rtl::Trim(name), default_extension);
  if (table_ != nullptr && path.find('/') == std::string::npos && path.find('\\') == std::string::npos)
    path = FolderOf(table_->SpelledName()) + path;
  // Set before the file is looked for, so the name is recorded even when the result is null.
  file_name_ = UpperCased(ExtractFileName(path));
  auto disk = std::make_unique<GSO_DiskFile>(path, read_write, shared);
  // With `create` but not `overwrite`, an existing file is opened as it is. A new file is made
  // read-write and exclusive whatever the caller asked for.
  if (create && (overwrite || !disk->Exists())) {
    disk = std::make_unique<GSO_DiskFile>(path, true, false);
    disk->CreateFile();
    return disk;
  }
  if (!disk->Exists()) return nullptr;
  disk->Open();
  return disk;
}

bool GSobjIndexFile::NameMatches(std::string_view path) const {
  const std::size_t cut = path.find_last_of(":\\/");
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // Only the first 260 characters of the given name take part in the comparison.
  if (name.size() > 260) name = name.substr(0, 260);
  return UpperCased(name) == file_name_;
}

// The first tag in list order wins when names differ only in letter case; null when none matches.
GSobjIndexTag* GSobjIndexFile::TagByName(std::string_view name) const {
  const std::string wanted = UpperCased(name);
  for (GSobjIndexTag* tag : tags_)
    if (UpperCased(tag->Name()) == wanted) return tag;
  return nullptr;
}

// Positions count from 0, and one outside the list gives null.
GSobjIndexTag* GSobjIndexFile::TagByIndex(int32_t position) const {
  if (position < 0 || position >= tags_.Count()) return nullptr;
  return tags_[position];
}

}  // namespace engine
