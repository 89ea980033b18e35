#include "engine/table/dbf_table.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/files/constants.h"
#include "engine/files/engine_error.h"
#include "engine/files/engine_exceptions.h"
#include "engine/files/messages.h"
#include "engine/files/ror_ivuv.h"
#include "engine/table/byte_order.h"
#include "engine/table/memo_file.h"
#include "platform/os/last_error.h"
#include "engine/table/text_utils.h"
#include "platform/rtl/checked_math.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_utils.h"

namespace engine {

namespace {

constexpr int32_t kFullFileLength = 0x7FFFFFFF;
constexpr char kDescriptorEnd = 0x0D;  // ends the field descriptors

bool AcceptedVersion(uint8_t version) {
  return version == 0x03 || version == 0x30 || version == 0x83 || version == 0x8B || version == 0xF5;
}

std::string TableFileName(std::string_view name) {
  return AddDefaultExtension(rtl::Trim(name), ".DBF");
}

}  // namespace

void ScrambleBuffer(std::string_view key, const char* source, char* target, int32_t count, int32_t) {
  if (count <= 0) return;
  if (key.empty()) {
    if (source != target) std::memmove(target, source, static_cast<std::size_t>(count));
    return;
  }
  std::size_t k = 0;
  for (int32_t i = 0; i < count; ++i) {
    const auto mask = static_cast<uint8_t>((uint32_t(i) & 0xFF) | static_cast<uint8_t>(key[k]));
    target[i] = static_cast<char>(static_cast<uint8_t>(source[i]) ^ mask);
    if (++k == key.size()) k = 0;
  }
}

GSO_dBaseDBF::GSO_dBaseDBF(std::string_view file_name, std::string_view password, bool read_write, bool shared)
    : GSO_DiskFile(TableFileName(file_name), read_write, shared) {
  ReadKey = std::string(password);
  WriteKey = ReadKey;
  SetLockProtocol(TgsLokProtocol::Default);
  Open();
  if (Closed()) Refuse(LastError(), kSubOpen);
  ReadHeader();
  CheckPassword(password);
  record_number_ = 0;
  AtEOF = false;
  AtBOF = true;
  state_ = kStateNormal;
  const int32_t size = FileSize();
  if (size < 0) Refuse(LastError(), kSubSize);
  ReadDescriptors();
  has_memo_ = version_ == 0x83 || version_ == 0x8B || version_ == 0xF5 || (version_ == 0x30 && MemoFlag);
  // Some writers leave the memo bit of a 0x30 table clear although it has memo fields: its memo
  // file is taken when it exists, and a memo read reports it missing when it does not.
  memo_by_fields_ = version_ == 0x30 && !MemoFlag && HasMemoFields();
  if (memo_by_fields_ && MemoFileExists(SpelledName(), version_)) has_memo_ = true;
  if (size < header_length_) ReportAndRefuse(kErrorBadHeader, kSubOpenTable);
  record_count_ = CountRecords(size);
  MakeBuffers();
  RefreshHeader();
  StateChanged(kStateOpened, 0);
}

GSO_dBaseDBF::~GSO_dBaseDBF() {
  if (header_dirty_ && !Closed()) {
    // Closing ends the file lock as well, so the header that waited for it is written now,
    // with the count when the append lock can be had once this object's own locks are gone.
    file_locked_ = false;
    while (LockCount() > 0 && Unlock()) {
    }
    try {
      WriteWaitingHeader();
    } catch (const rtl::Exception&) {
      // Reported to the error procedure already; a destructor cannot pass it on.
    }
  }
  FreeMemoObject();
}

void GSO_dBaseDBF::ReportAndRefuse(int32_t code, int32_t subcode) {
  CheckError(code, subcode);
  Refuse(code, subcode);
}

void GSO_dBaseDBF::Refuse(int32_t code, int32_t subcode) {
  // Reached when a replaced error procedure returned: the table is never left half open.
  throw EDavevadError(EngineErrorMessage(code, subcode, FileName()));
}

void GSO_dBaseDBF::ReadHeader() {
  if (Read(0, header_.data(), kHeaderSize) != kHeaderSize)
    ReportAndRefuse(LastError() != 0 ? LastError() : kErrorShortRead, kSubOpenTable);
  version_ = header_[0];
  if (!AcceptedVersion(version_)) ReportAndRefuse(kErrorBadHeader, kSubOpenTable);
  header_length_ = GetU16(&header_[8]);
  record_length_ = GetU16(&header_[10]);
  ProductionIndex = (header_[28] & 1) != 0;
  MemoFlag = (header_[28] & 2) != 0;
  ThirdFlag = (header_[28] & 4) != 0;
  change_stamp_ = static_cast<int32_t>(GetU32(&header_[16]));
  scrambled_ = header_[15] != 0;
  // A record must hold more than its deletion byte (the end-of-file byte is never counted),
  // and the header at least one descriptor.
  const int32_t fixed = kHeaderSize + 1 + (version_ == 0x30 ? kBacklinkSize : 0);
  if (record_length_ < 2 || header_length_ < fixed + kDescriptorSize)
    ReportAndRefuse(kErrorBadHeader, kSubOpenTable);
}

void GSO_dBaseDBF::CheckPassword(std::string_view password) {
  const int32_t id = scrambled_ && password.empty()    ? gsNoPasswordForEncrypted
                     : !scrambled_ && !password.empty() ? gsPasswordForUnencrypted
                                                        : 0;
  if (id != 0) throw EDavevadEncryption(rtl::Format(LoadMessage(id), FileName()));
}

void GSO_dBaseDBF::ReadDescriptors() {
  const int32_t length = header_length_ - kHeaderSize - 1 - (version_ == 0x30 ? kBacklinkSize : 0);
  field_count_ = length / kDescriptorSize;
  descriptors_.assign(static_cast<std::size_t>(length), 0);
  if (Read(kHeaderSize, descriptors_.data(), length) != length)
    ReportAndRefuse(LastError() != 0 ? LastError() : kErrorShortRead, kSubOpenTable);
  if (scrambled_) ScrambleBuffer(ReadKey, descriptors_.data(), descriptors_.data(), length, 0);
  // The fields end at the terminator where there is one before the header's end: a writer that
  // puts the 263-byte backlink into a table of another version than 0x30 leaves room after it.
  for (int32_t i = 0; i < field_count_; ++i) {
    if (descriptors_[static_cast<std::size_t>(i) * kDescriptorSize] == kDescriptorEnd) {
      field_count_ = i;
      descriptors_.resize(static_cast<std::size_t>(i) * kDescriptorSize);
      break;
    }
  }
}

bool GSO_dBaseDBF::HasMemoFields() const {
  for (int32_t i = 0; i < field_count_; ++i) {
    const char type = descriptors_[static_cast<std::size_t>(i) * kDescriptorSize + 11];
    if (type == 'M' || type == 'G') return true;
  }
  return false;
}

void GSO_dBaseDBF::MakeBuffers() {
  const auto length = static_cast<std::size_t>(record_length_);
  own_record_.assign(length + 1, ' ');
  own_record_[length] = EofMark;
  current_record_ = own_record_.data();
  view_record_ = current_record_;
  old_source_ = nullptr;
  old_record_.assign(length + 1, ' ');
  old_record_[length] = 0;
  scramble_ = old_record_;
  changed_fields_.assign(static_cast<std::size_t>(field_count_) + 1, 0);
  changed_flags_reached_ = false;
  header_dirty_ = false;
  RecordChanged = false;
  UseDeleted = true;
  AutoFlush = false;
  user_id_ = 0;
  memo_.reset();
}

int32_t GSO_dBaseDBF::CountRecords(int32_t file_size) const {
  return file_size < header_length_ ? 0 : (file_size - header_length_) / record_length_;
}

int32_t GSO_dBaseDBF::RecordOffset(int32_t n) const {
  return rtl::CheckedAdd(header_length_, rtl::CheckedMul(rtl::CheckedSub(n, 1), record_length_));
}

bool GSO_dBaseDBF::FieldLengthsFitRecord() const {
  int64_t total = 1;
  for (int32_t i = 0; i < field_count_; ++i) {
    const auto* d = reinterpret_cast<const uint8_t*>(descriptors_.data()) + i * kDescriptorSize;
    total += d[11] == 'C' ? d[16] + 256 * d[17] : d[16];
  }
  return total == record_length_;
}

void GSO_dBaseDBF::RefreshHeader() {
  if (!Shared()) return;
  std::array<uint8_t, kHeaderSize> image;
  if (Read(0, image.data(), kHeaderSize) != kHeaderSize) {
    CheckError(LastError() != 0 ? LastError() : kErrorShortRead, kSubOpenTable);
    return;
  }
  const int32_t size = FileSize();
  if (size < 0) return;
  header_ = image;
  record_count_ = CountRecords(size);
  change_stamp_ = static_cast<int32_t>(GetU32(&header_[16]));
}

void GSO_dBaseDBF::WriteHeader() {
  if (!ReadWrite() || !header_dirty_ || file_locked_) return;
  const double now = rtl::Now();
  uint16_t year, month, day, hour, minute, second, msec;
  rtl::DecodeDate(now, year, month, day);
  rtl::DecodeTime(now, hour, minute, second, msec);
  change_stamp_ = ((int32_t(hour) * 64 + minute) * 64 + second) * 1024 + msec;
  // The year modulo 100 (2001 gives 1), as the other programs sharing these tables expect.
  header_[1] = static_cast<uint8_t>(year % 100);
  header_[2] = static_cast<uint8_t>(month);
  header_[3] = static_cast<uint8_t>(day);
  PutU32(&header_[4], static_cast<uint32_t>(record_count_));
  header_[15] = scrambled_ ? 1 : 0;
  PutU32(&header_[16], static_cast<uint32_t>(change_stamp_));
  PutU32(&header_[20], static_cast<uint32_t>(user_id_));
  header_[28] = static_cast<uint8_t>((ProductionIndex ? 1 : 0) | (MemoFlag ? 2 : 0) | (ThirdFlag ? 4 : 0));
  // The count of a shared table is written only under the append lock, from a count read under
  // it: a count read before another program's append would take that append back.
  const bool with_count = !Shared() || (LockCount() > 0 && LockOffset() == record_lock_base_ && LockLength() == 1);
  if (with_count) {
    Write(0, header_.data(), kHeaderSize);
  } else {
    Write(0, header_.data(), 4);
    if (LastError() == 0) Write(8, header_.data() + 8, kHeaderSize - 8);
  }
  if (LastError() == 0) header_dirty_ = false;
}

void GSO_dBaseDBF::WriteWaitingHeader() {
  if (!header_dirty_ || !ReadWrite()) return;
  // The append lock is tried once: while another program appends, its own header write counts
  // this table's records as well, and this one leaves the count alone.
  const bool counted = Shared() && LockAppend();
  rtl::ScopeExit unlock([&] {
    if (counted) Unlock();
  });
  RefreshHeader();
  WriteHeader();
}

void GSO_dBaseDBF::Flush() {
  GSO_DiskFile::Flush();
  if (has_memo_ && MemoObject() != nullptr) FlushMemo();
  StateChanged(kStateFlushed, record_number_);
}

bool GSO_dBaseDBF::Rename(std::string_view new_name) {
  if (has_memo_) MemoObject();  // made now, so that the memo file is renamed with the table
  // Closing for the rename drops the OS lock, so the file lock ends here too.
  const bool was_locked = file_locked_;
  file_locked_ = false;
  const bool renamed = GSO_DiskFile::Rename(new_name);
  if (renamed) RenameMemo();
  if (was_locked) WriteWaitingHeader();
  return renamed;
}

void GSO_dBaseDBF::StatusUpdate(int32_t, int32_t, int32_t) {}

bool GSO_dBaseDBF::StateChanged(int32_t code, int32_t) {
  if (code == kStateAfterRead || code == kStateAfterWrite) {
    RecordChanged = false;
    if (state_ != kStateRekeying) state_ = kStateNormal;
  }
  return true;
}

void GSO_dBaseDBF::GetRec(int32_t code) {
  EndLoan();
  if (record_count_ == 0) {
    RefreshHeader();
    if (record_count_ == 0) {
      AtEOF = true;
      AtBOF = true;
      return;
    }
  }
  if (code == 0) return;
  AtEOF = false;
  AtBOF = false;
  int64_t n = 0;
  switch (code) {
    case kSameRecord: n = record_number_; break;
    case kLastRecord: n = record_count_; break;
    case kFirstRecord: n = 1; break;
    case kPriorRecord:
      if (record_number_ <= 1) {
        AtBOF = true;
        return;
      }
      n = record_number_ - 1;
      break;
    case kNextRecord: n = int64_t(record_number_) + 1; break;
    default: n = code; break;
  }
  if (n < 1) {  // an unknown code, or the same record before any was read
    CheckError(kErrorBeyondEof, kSubReadRecord);
    return;
  }
  if (n > record_count_) {
    RefreshHeader();
    if (n > record_count_) {
      if (n != int64_t(record_count_) + 1) CheckError(kErrorBeyondEof, kSubReadRecord);
      AtEOF = true;
      return;
    }
  }
  const auto number = static_cast<int32_t>(n);
  StateChanged(kStateBeforeRead, code);
  if (Read(RecordOffset(number), current_record_, record_length_) != record_length_) {
    CheckError(LastError() != 0 ? LastError() : kErrorShortRead, kSubReadRecord);
    return;
  }
  if (scrambled_) ScrambleBuffer(ReadKey, current_record_, current_record_, record_length_, 0);
  record_number_ = number;
  StateChanged(kStateAfterRead, number);
  KeepOldRecord();
}

const char* GSO_dBaseDBF::RecordToWrite() {
  char* const record = CurrentRecord();
  if (!scrambled_) return record;
  ScrambleBuffer(WriteKey, record, scramble_.data(), record_length_, 1);
  return scramble_.data();
}

void GSO_dBaseDBF::KeepOldRecord() {
  old_source_ = nullptr;
  std::memcpy(old_record_.data(), CurrentRecord(), static_cast<std::size_t>(record_length_));
}

void GSO_dBaseDBF::CopyOldRecord() const {
  std::memcpy(old_record_.data(), old_source_, static_cast<std::size_t>(record_length_));
  old_source_ = nullptr;
}

void GSO_dBaseDBF::ZeroReachedFields() {
  std::fill(changed_fields_.begin(), changed_fields_.end(), char{0});
  changed_flags_reached_ = false;
}

void GSO_dBaseDBF::TakeLentRecord() {
  std::memcpy(current_record_, view_record_, static_cast<std::size_t>(record_length_));
  view_record_ = current_record_;
}

void GSO_dBaseDBF::PutRec(int32_t n) {
  StateChanged(kStateBeforeWrite, n);
  if (n < 1 || n > record_count_) {
    Append();
    return;
  }
  header_dirty_ = true;
  Write(RecordOffset(n), RecordToWrite(), record_length_);
  if (LastError() != 0) return;
  ++records_written_;
  record_number_ = n;
  RefreshHeader();
  WriteHeader();
  StateChanged(kStateAfterWrite, n);
  if (AutoFlush) Flush();
  KeepOldRecord();
}

void GSO_dBaseDBF::Append() {
  // Never written without the append lock: another program could take the same slot.
  if (!LockAppend()) {
    CheckError(LastError() != 0 ? LastError() : os::kErrorLockViolation, kSubWrite);
    return;
  }
  bool appended = false;
  {
    // The unlock that works must not hide a failure: the write's error is kept.
    rtl::ScopeExit unlock([&] {
      const int32_t error = LastError();
      UnlockFile();
      if (error != 0) KeepError(error);
    });
    appended = AppendLocked();
  }
  if (!appended) return;
  AtEOF = false;
  AtBOF = false;
  StateChanged(kStateAfterWrite, 0);
  if (AutoFlush) Flush();
  KeepOldRecord();
}

bool GSO_dBaseDBF::AppendLocked() {
  StateChanged(kStateBeforeWrite, 0);
  RecordChanged = true;
  header_dirty_ = true;
  RefreshHeader();
  CurrentRecord()[0] = ' ';
  const int32_t n = rtl::CheckedAdd(record_count_, 1);
  const int32_t offset = RecordOffset(n);
  rtl::CheckedAdd(offset, record_length_ + 1);  // raises when the table would pass 2 GB
  // The record and the end-of-file byte in one write, whatever buffer holds the record.
  ScrambleBuffer(scrambled_ ? std::string_view(WriteKey) : std::string_view(), current_record_, scramble_.data(),
                 record_length_, 1);
  scramble_[static_cast<std::size_t>(record_length_)] = EofMark;
  {
    rtl::ScopeFail cut([&] { CutFailedAppend(offset); });
    Write(offset, scramble_.data(), record_length_ + 1);
  }
  if (LastError() != 0) {
    CutFailedAppend(offset);
    return false;
  }
  ++records_written_;
  record_count_ = n;
  record_number_ = n;
  WriteHeader();
  return true;
}

void GSO_dBaseDBF::CutFailedAppend(int32_t offset) {
  // Still under the append lock: no other program writes past the last whole record, so the
  // part of the record that reached the file goes and the end-of-file byte comes back. The
  // write's error stays the one reported.
  const int32_t error = LastError();
  const char eof = EofMark;
  if (SysTruncateHere(Handle(), offset)) Handle().WriteAt(offset, &eof, 1);
  KeepError(error);
}

void GSO_dBaseDBF::KeepError(int32_t error) {
  SetLastError(error);
  SysSetLastError(error);
}

bool GSO_dBaseDBF::LockBytes(int32_t offset, int32_t length) {
  if (file_locked_) {
    AddLockCount();
    return true;
  }
  return LockRegion(offset, length);
}

bool GSO_dBaseDBF::LockAppend() {
  const bool fox = lock_protocol_ == TgsLokProtocol::Default || lock_protocol_ == TgsLokProtocol::FoxLock;
  if (file_locked_ || !fox || IndexedRecordLocks()) return LockBytes(record_lock_base_, 1);
  // Other programs of this convention append to a table without index files under a lock at
  // the lock offset: both are held, so that neither program appends into the other's slot.
  return LockRegionWith(record_lock_base_, 1, lock_offset_, 1);
}

bool GSO_dBaseDBF::TakeFileLock(int32_t offset, int32_t length) {
  if (file_locked_) {
    LockBytes(offset, length);
    return true;
  }
  if (LockBytes(offset, length)) {
    file_locked_ = true;
    RefreshHeader();
  }
  return file_locked_;
}

bool GSO_dBaseDBF::LockFile() { return TakeFileLock(lock_offset_, lock_length_); }

bool GSO_dBaseDBF::LockFileFull() { return TakeFileLock(0, kFullFileLength); }

bool GSO_dBaseDBF::UnlockFile() {
  const bool unlocked = Unlock();
  if (file_locked_ && LockCount() == 0) {
    file_locked_ = false;
    // Re-read first, as before every header write: the whole-file region leaves the append
    // byte of some conventions free, so another program may have appended meanwhile.
    WriteWaitingHeader();
  }
  return unlocked;
}

bool GSO_dBaseDBF::LockRecord() {
  const int32_t r = record_number_;
  int32_t offset = 0;
  switch (lock_protocol_) {
    case TgsLokProtocol::DB4Lock: offset = rtl::CheckedSub(rtl::CheckedSub(record_lock_base_, r), 1); break;
    case TgsLokProtocol::ClipLock: offset = rtl::CheckedAdd(lock_offset_, r); break;
    case TgsLokProtocol::Default:
    case TgsLokProtocol::FoxLock:
      // Without index files the lock byte lies at 0x40000000 plus the record's place in the file.
      offset = IndexedRecordLocks() ? rtl::CheckedSub(record_lock_base_, r)
                                    : rtl::CheckedAdd(lock_offset_, RecordOffset(r));
      break;
    default: return false;
  }
  return LockBytes(offset, 1);
}

bool ProtocolLockValues(TgsLokProtocol protocol, int32_t& lock_offset, int32_t& record_lock_base,
                        int32_t& lock_length) {
  switch (protocol) {
    case TgsLokProtocol::Default:
    case TgsLokProtocol::FoxLock:
      lock_offset = 0x40000000;
      record_lock_base = 0x7FFFFFFE;
      lock_length = 0x3FFFFFFF;
      return true;
    case TgsLokProtocol::DB4Lock:
      lock_offset = 0x40000000;
      record_lock_base = static_cast<int32_t>(0xEFFFFFFFu);
      lock_length = static_cast<int32_t>(0xB0000000u);
      return true;
    case TgsLokProtocol::ClipLock:
      lock_offset = 1000000000;
      record_lock_base = 1000000000;
      lock_length = 1000000000;
      return true;
    default:
      return false;
  }
}

void GSO_dBaseDBF::SetLockProtocol(TgsLokProtocol protocol) {
  ProtocolLockValues(protocol, lock_offset_, record_lock_base_, lock_length_);
  lock_protocol_ = protocol;
  SetMemoLockProtocol();
}

bool GSO_dBaseDBF::HasIndexes() { return false; }

// A table whose header marks a production index is locked as the programs that keep that index
// lock it, whether or not its index file is open here.
bool GSO_dBaseDBF::IndexedRecordLocks() { return ProductionIndex || HasIndexes(); }

bool GSO_dBaseDBF::IsRecordDeleted() const { return view_record_ != nullptr && view_record_[0] == '*'; }

GSobjMemo* GSO_dBaseDBF::MemoObject() {
  if (!has_memo_ && !memo_by_fields_) return nullptr;
  if (memo_ == nullptr) memo_ = MakeMemoObject();
  return memo_.get();
}

// The memo object, by version; it takes the table's lock convention and both passwords.
std::unique_ptr<GSobjMemo> GSO_dBaseDBF::MakeMemoObject() {
  std::unique_ptr<GSobjMemo> memo;
  switch (version_) {
    case 0x83:
      memo = std::make_unique<GSobjMemo>(this, SpelledName(), ReadKey, ReadWrite(), Shared(), version_);
      break;
    case 0x8B:
      memo = std::make_unique<GSobjMemo4>(this, SpelledName(), ReadKey, ReadWrite(), Shared(), version_);
      break;
    case 0x30:
    case 0xF5:
      memo = std::make_unique<GSobjFXMemo20>(this, SpelledName(), ReadKey, ReadWrite(), Shared(), version_);
      break;
    default:
      return nullptr;
  }
  memo->SetLockProtocol(lock_protocol_);
  memo->SetScrambled(true);
  memo->SetKeys(ReadKey, WriteKey);
  return memo;
}

void GSO_dBaseDBF::FlushMemo() { memo_->Flush(); }

void GSO_dBaseDBF::RenameMemo() {
  if (memo_ != nullptr) memo_->RenameWithTable(SpelledName());
}

void GSO_dBaseDBF::SetMemoLockProtocol() {
  if (memo_ != nullptr) memo_->SetLockProtocol(lock_protocol_);
}

void GSO_dBaseDBF::FreeMemoObject() { memo_.reset(); }

}  // namespace engine
