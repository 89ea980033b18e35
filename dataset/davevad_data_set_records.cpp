// The data set's records: buffers lent to the handler, reads by get mode, bookmarks, counting,
// field values in the framework's native forms, and the edit cycle.
#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dataset/davevad_data_set.h"
#include "engine/files/messages.h"
#include "engine/table/text_utils.h"
#include "platform/db/string_field.h"
#include "platform/rtl/checked_math.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/rtl_messages.h"
#include "platform/rtl/scope_guard.h"

namespace dataset {

using namespace db;

namespace {

constexpr int32_t kLastDay = 3652059;  // 31 December 9999 as a day number

[[noreturn]] void EngineMessageError(int32_t id) { DatabaseError(engine::LoadMessage(id)); }

// The length of `text` without its trailing bytes of code 32 and below. Names fill a part of
// their field: the blanks after them go sixteen at a time.
std::size_t LengthWithoutTrailingBlanks(const char* text, std::size_t length) {
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  while (length >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + length - 16));
    // A bit for each byte of code 32 and below.
    const auto low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(chunk, blank), blank)));
    if (low != 0xFFFF) return length - 16 + static_cast<std::size_t>(31 - __builtin_clz(~low & 0xFFFF)) + 1;
    length -= 16;
  }
#endif
  while (length > 0 && static_cast<unsigned char>(text[length - 1]) <= ' ') --length;
  return length;
}

// A C field as shown: its bytes up to a zero byte, without trailing blanks and control bytes.
// Trimmed first, since a zero byte (itself below a blank) can only stand before the end then.
std::string_view CharacterText(engine::GSO_dBaseFld& table, int32_t n, const char* record) {
  const engine::GSO_FieldDescriptor* f = table.FieldAt(n);
  if (f == nullptr) return {};
  const char* text = record + f->offset;
  std::size_t length = LengthWithoutTrailingBlanks(text, static_cast<std::size_t>(f->length));
  if (const void* zero = std::memchr(text, 0, length))
    length = LengthWithoutTrailingBlanks(text, static_cast<std::size_t>(static_cast<const char*>(zero) - text));
  return {text, length};
}

// The day number of a "yyyymmdd" text; false for anything else, "00000000" included.
bool DayNumberOfText(std::string_view text, int32_t& day) {
  if (text.size() != 8 || text == "00000000") return false;
  int32_t year = 0, month = 0, dayOfMonth = 0;
  if (!rtl::TryStrToInt(text.substr(0, 4), year) || !rtl::TryStrToInt(text.substr(4, 2), month) ||
      !rtl::TryStrToInt(text.substr(6, 2), dayOfMonth))
    return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  double date = 0;
  if (!rtl::TryEncodeDate(year, month, dayOfMonth, date)) return false;
  day = static_cast<int32_t>(rtl::Trunc(date)) + rtl::kDateDelta;
  return true;
}

// The "yyyymmdd" text of a day number; EConvertError for a day no calendar date has.
std::string TextOfDayNumber(int32_t day) {
  if (day < 1 || day > kLastDay) throw rtl::EConvertError(std::string(rtl::kSDateEncodeError));
  uint16_t year = 0, month = 0, dayOfMonth = 0;
  rtl::DecodeDate(static_cast<double>(int64_t{day} - rtl::kDateDelta), year, month, dayOfMonth);
  char text[16];
  std::snprintf(text, sizeof text, "%04u%02u%02u", unsigned{year}, unsigned{month}, unsigned{dayOfMonth});
  return text;
}

// The bookmark of record `n` (1 and up): its number right-aligned in 10 characters, then a zero
// byte. Written two digits at a time: every record read writes one.
void WriteBookmark(char* bookmark, int32_t n) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::memset(bookmark, ' ', kBookmarkSize - 1);
  bookmark[kBookmarkSize - 1] = 0;
  auto rest = static_cast<uint32_t>(n);
  char* at = bookmark + kBookmarkSize - 1;  // past the last digit
  while (rest >= 100) {
    at -= 2;
    std::memcpy(at, kPairs + 2 * (rest % 100), 2);
    rest /= 100;
  }
  if (rest >= 10) {
    at -= 2;
    std::memcpy(at, kPairs + 2 * rest, 2);
  } else {
    *--at = static_cast<char>('0' + rest);
  }
}

template <typename T>
void PutNative(void* buffer, T value) {
  if (buffer != nullptr) std::memcpy(buffer, &value, sizeof value);
}

template <typename T>
T GetNative(const void* buffer) {
  T value{};
  if (buffer != nullptr) std::memcpy(&value, buffer, sizeof value);
  return value;
}

bool TakesFieldWrites(TDataSetState s) {
  return s == dsEdit || s == dsInsert || s == dsSetKey || s == dsCalcFields || s == dsFilter || s == dsNewValue;
}

// Sets a switch for the length of a scope and puts `after` there at its end, also when the scope
// is left by an exception.
class SwitchFor {
 public:
  SwitchFor(bool& target, bool during, bool after) : target_(target), after_(after) { target_ = during; }
  ~SwitchFor() { target_ = after_; }
  SwitchFor(const SwitchFor&) = delete;
  SwitchFor& operator=(const SwitchFor&) = delete;

 private:
  bool& target_;
  bool after_;
};

}  // namespace

char* TDavevadDataSet::UseRecordBuffer(char* buffer) {
  // In the filter state the handler's record is the candidate, perhaps lent from its cache:
  // asking for its buffer would copy it.
  if (State() == dsFilter) return nullptr;
  char* previous = table_->CurrentRecord();
  if (buffer != nullptr) table_->SetCurrentRecord(buffer);
  return previous;
}

void TDavevadDataSet::RestoreTableBuffer(char* previous) {
  if (State() != dsFilter) table_->SetCurrentRecord(previous);
}

char* TDavevadDataSet::GetActiveRecBuf() {
  switch (State()) {
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue: return ActiveBuffer();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return table_ ? table_->CurrentRecord() : nullptr;
    case dsOldValue: return recordLocked_ && table_ ? table_->WritableOldRecord() : ActiveBuffer();
    default: return nullptr;
  }
}

int32_t TDavevadDataSet::BufferRecNo(const char* buffer) const {
  return GetNative<int32_t>(buffer + recInfoOffset_);
}

void TDavevadDataSet::PutRecNo(char* buffer, int32_t recNo) const { PutNative(buffer + recInfoOffset_, recNo); }

void TDavevadDataSet::CheckHasTable() const {
  if (!table_) DatabaseError(msg::DataSetClosed);
}

// --- buffers ---

TRecordBuffer TDavevadDataSet::AllocRecordBuffer() { return new char[recBufSize_](); }

void TDavevadDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TDavevadDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + recordSize_, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

bool TDavevadDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  // Records are read into the framework's buffers, so the handler's own one holds the active
  // record only after it has been read there again.
  CursorPosChanged();
  UpdateCursorPos();
  std::memcpy(buffer, table_->OwnRecord(), recordSize_);
  return true;
}

// --- reading by get mode ---

TGetResult TDavevadDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  CheckHasTable();
  bool refused = false;
  {
    // Errors of the move (the file, a lock, the filter event) reach the caller as they are.
    LentBuffer lend(*this, buffer);
    switch (mode) {
      case gmCurrent:
        if (firstPending_ || lastPending_)
          refused = true;
        else
          table_->GetRec(engine::kSameRecord);
        break;
      case gmNext:
        table_->GetRec(firstPending_ ? engine::kFirstRecord : engine::kNextRecord);
        firstPending_ = lastPending_ = false;
        break;
      case gmPrior:
        table_->GetRec(lastPending_ ? engine::kLastRecord : engine::kPriorRecord);
        lastPending_ = false;
        break;
    }
  }
  if (refused) {
    if (doCheck) EngineMessageError(engine::gsBeyondRange);
    return grError;
  }
  if (table_->AtEOF) return grEOF;
  if (table_->AtBOF) return grBOF;
  SetBookmarkFlag(buffer, bfCurrent);
  PutRecNo(buffer, table_->RecordNumber());
  GetCalcFields(buffer);
  WriteBookmark(buffer + bookmarkOffset_, table_->RecordNumber());
  return grOK;
}

void TDavevadDataSet::InternalFirst() {
  firstPending_ = true;
  lastPending_ = false;
}

void TDavevadDataSet::InternalLast() {
  table_->GetRec(engine::kLastRecord);
  firstPending_ = false;
  lastPending_ = true;
}

// --- bookmarks ---

void TDavevadDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
  std::memcpy(data, buffer + bookmarkOffset_, kBookmarkSize);
}

void TDavevadDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  std::memcpy(buffer + bookmarkOffset_, data, kBookmarkSize);
}

TBookmarkFlag TDavevadDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[recInfoOffset_ + 5]);
}

void TDavevadDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
  buffer[recInfoOffset_ + 5] = static_cast<char>(value);
}

bool TDavevadDataSet::BookmarkNumber(const char* bookmark, int32_t& number) {
  return bookmark != nullptr && rtl::TryStrToInt({bookmark, strnlen(bookmark, kBookmarkSize)}, number);
}

int TDavevadDataSet::CompareBookmarks(const char* bookmark1, const char* bookmark2) {
  if (bookmark1 == nullptr && bookmark2 == nullptr) return 0;
  if (bookmark1 == nullptr) return -1;
  if (bookmark2 == nullptr) return 1;
  const int32_t order = engine::StrCompareAnsi(bookmark1, bookmark2);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

bool TDavevadDataSet::BookmarkValid(const char* bookmark) {
  CheckActive();
  int32_t n = 0;
  return BookmarkNumber(bookmark, n) && n > 0 && n <= table_->RecordCount();
}

void TDavevadDataSet::InternalGotoBookmark(const void* bookmark) {
  int32_t n = 0;
  bool found = BookmarkNumber(static_cast<const char*>(bookmark), n) && n > 0;
  if (found) {
    try {
      table_->GetRec(n);
      // Past the last record the handler reads nothing and stays where it was.
      found = !table_->AtEOF;
    } catch (const std::exception&) {
      found = false;
    }
  }
  if (!found) DatabaseError(std::string(engine::LoadMessage(engine::gsBookmarkInvalid)) + tableName_);
  firstPending_ = lastPending_ = false;
}

void TDavevadDataSet::InternalSetToRecord(TRecordBuffer buffer) { InternalGotoBookmark(buffer + bookmarkOffset_); }

// --- counting ---

int TDavevadDataSet::GetRecordCount() {
  CheckActive();
  CheckHasTable();
  if (!ExactCount) return table_->RecordCount();
  const int32_t remembered = GetRecNo();
  // The walk moves the handler behind the framework's back, also when it raises.
  struct Forget {
    TDataSet& ds;
    ~Forget() { ds.CursorPosChanged(); }
  } forget{*this};
  int count = 0;
  table_->GetRec(engine::kFirstRecord);
  while (!table_->AtEOF) {
    ++count;
    table_->GetRec(engine::kNextRecord);
  }
  if (remembered > 0) table_->GetRec(remembered);
  return count;
}

int TDavevadDataSet::GetRecNo() {
  CheckActive();
  const char* buffer = State() == dsCalcFields ? CalcBuffer() : IsEmpty() ? nullptr : ActiveBuffer();
  return buffer != nullptr ? BufferRecNo(buffer) : 0;
}

void TDavevadDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  DoBeforeScroll();
  CheckHasTable();
  table_->GetRec(value);
  firstPending_ = lastPending_ = false;
  CursorPosChanged();
  Resync(rmExactCenter);
  DoAfterScroll();
}

// --- field values ---

bool TDavevadDataSet::GetFieldData(TField& field, void* buffer) {
  if (State() == dsBrowse && IsEmpty()) return false;
  // The filter state reads the candidate where the handler holds it, without lending anything.
  if (State() == dsFilter) return field.FieldNo() >= 1 && table_ && ReadTableField(field, nullptr, buffer);
  char* record = GetActiveRecBuf();
  if (record == nullptr) return false;
  if (const PendingMemo* memo = PendingMemoOf(record, field.FieldNo())) return !memo->shown.empty();
  if (field.FieldNo() < 1) {
    const TDataSetState s = State();
    if (s != dsBrowse && s != dsEdit && s != dsInsert && s != dsCalcFields) return false;
    const char* cell = record + recordSize_ + field.Offset();
    if (cell[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, cell + 1, static_cast<std::size_t>(field.DataSize()));
    return true;
  }
  return ReadTableField(field, record, buffer);
}

bool TDavevadDataSet::ReadTableField(TField& field, char* record, void* buffer) {
  LentBuffer lend(*this, record);
  const int32_t n = field.FieldNo();
  const auto size = static_cast<std::size_t>(field.DataSize());
  if (field.DataType() == ftString) {
    // The text, then zero bytes to the end of the field's data (a longer text is cut).
    const std::string_view text = CharacterText(*table_, n, table_->RecordView());
    if (buffer != nullptr) {
      const std::size_t copied = std::min<std::size_t>(text.size(), static_cast<std::size_t>(field.Size()));
      std::memcpy(buffer, text.data(), copied);
      std::memset(static_cast<char*>(buffer) + copied, 0, size - copied);
    }
    return !text.empty();
  }
  // A value of the native size fills the field's data; the rest is cleared first.
  const auto put = [&](auto value) {
    if (buffer == nullptr) return;
    if (size > sizeof value) std::memset(buffer, 0, size);
    PutNative(buffer, value);
  };
  switch (field.DataType()) {
    case ftSmallint: put(rtl::Narrow<int16_t>(rtl::Round(table_->GetNumberN(n)))); return true;
    case ftInteger: put(rtl::Narrow<int32_t>(rtl::Round(table_->GetNumberN(n)))); return true;
    case ftLargeint: put(rtl::Round(table_->GetNumberN(n))); return true;
    case ftBoolean: put(static_cast<int16_t>(table_->GetLogicalN(n) ? 1 : 0)); return true;
    case ftFloat:
    case ftCurrency:
    case ftDateTime: put(table_->GetNumberN(n)); return true;
    default: break;
  }
  if (buffer != nullptr) std::memset(buffer, 0, size);
  switch (field.DataType()) {
    case ftDate: {
      std::string text = table_->GetTextN(n);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      int32_t day = 0;
      if (!DayNumberOfText(text, day)) return false;
      PutNative(buffer, day);
      return true;
    }
    case ftBlob:
    case ftMemo:
    case ftGraphic: return rtl::Round(table_->GetNumberN(n)) != 0;
    default: return true;
  }
}

std::string_view TDavevadDataSet::StoredText(TField& field) {
  if (field.DataType() != ftString || field.FieldNo() < 1 || !table_) return {};
  std::string_view text;
  if (State() == dsFilter) {
    text = CharacterText(*table_, field.FieldNo(), table_->RecordView());
  } else {
    if (State() == dsBrowse && IsEmpty()) return {};
    char* record = GetActiveRecBuf();
    if (record == nullptr) return {};
    LentBuffer lend(*this, record);
    text = CharacterText(*table_, field.FieldNo(), table_->RecordView());
  }
  // As the field's data holds it: cut to its size.
  return text.substr(0, static_cast<std::size_t>(std::max(field.Size(), 0)));
}

std::string TDavevadDataSet::TableText(const TField& field, std::string_view text) const {
  std::string out(text);
  const auto* string = dynamic_cast<const TStringField*>(&field);
  if (string != nullptr && string->Transliterate) TranslateBytes(out.data(), out.size(), true);
  return out;
}

void TDavevadDataSet::SetFieldData(TField& field, const void* buffer) {
  const TDataSetState s = State();
  if (!TakesFieldWrites(s)) EngineMessageError(engine::gsNotInEditMode);
  if (s == dsSetKey && (field.FieldNo() < 0 || (table_ && table_->FieldCount() > 0 && !GetIsIndexField(field))))
    DatabaseErrorFmt(msg::NotIndexField, {field.DisplayName()});
  char* record = GetActiveRecBuf();
  if (field.FieldNo() < 1) {
    if (record != nullptr) {
      char* cell = record + recordSize_ + field.Offset();
      cell[0] = buffer != nullptr ? 1 : 0;
      if (buffer != nullptr) std::memcpy(cell + 1, buffer, static_cast<std::size_t>(field.DataSize()));
    }
  } else {
    if (s == dsCalcFields) EngineMessageError(engine::gsNotInEditMode);
    if (field.ReadOnly && s != dsSetKey && s != dsFilter) DatabaseErrorFmt(msg::FieldReadOnly, {field.DisplayName()});
    field.Validate(buffer);
    if (field.FieldKind() != fkInternalCalc && record != nullptr) {
      LentBuffer lend(*this, record);
      WriteTableField(field, buffer);
    }
  }
  if (s != dsSetKey && s != dsCalcFields && s != dsFilter && s != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&field));
}

void TDavevadDataSet::WriteTableField(TField& field, const void* buffer) {
  const int32_t n = field.FieldNo();
  switch (field.DataType()) {
    case ftString: {
      const char* text = static_cast<const char*>(buffer);
      table_->SetValueTextN(n, text ? std::string_view(text, strnlen(text, field.DataSize())) : std::string_view());
      break;
    }
    case ftSmallint: table_->SetNumberN(n, GetNative<int16_t>(buffer)); break;
    case ftInteger: table_->SetNumberN(n, GetNative<int32_t>(buffer)); break;
    case ftLargeint: table_->SetNumberN(n, static_cast<double>(GetNative<int64_t>(buffer))); break;
    case ftBoolean: table_->SetLogicalN(n, GetNative<char>(buffer) != 0); break;
    case ftFloat:
    case ftCurrency:
    case ftDateTime: table_->SetNumberN(n, GetNative<double>(buffer)); break;
    case ftDate:
      // A day that is no calendar date raises, rather than storing the blanks of no date.
      table_->SetTextN(n, buffer ? TextOfDayNumber(GetNative<int32_t>(buffer)) : std::string(8, ' '));
      break;
    default: break;
  }
}

// --- the edit cycle ---

void TDavevadDataSet::InternalInitRecord(TRecordBuffer buffer) {
  DropPendingMemos();  // a blank record points at no memo
  {
    LentBuffer lend(*this, buffer);
    table_->BlankRecord();
  }
  if (State() == dsEdit) return;
  // A new record has blank old values, and no number or bookmark yet.
  std::memcpy(table_->WritableOldRecord(), buffer, recordSize_);
  std::memset(buffer + recInfoOffset_, 0, kRecInfoSize + kBookmarkSize);
}

void TDavevadDataSet::LockAndReread(int32_t recNo, std::string_view lockedMessage) {
  if (table_->RecordNumber() != recNo) table_->GetRec(recNo);
  if (!table_->LockRecord()) DatabaseError(lockedMessage);
  // Read again under the lock: what another program wrote before it is not overwritten.
  try {
    table_->GetRec(recNo);
  } catch (...) {
    table_->Unlock();
    throw;
  }
}

void TDavevadDataSet::UnlockRecord() {
  if (!recordLocked_) return;
  recordLocked_ = false;
  table_->Unlock();
}

void TDavevadDataSet::KeepPendingMemo(uint32_t fieldNumber, std::string shown, std::string stored) {
  pendingMemoBuffer_ = ActiveBuffer();
  pendingMemos_[fieldNumber] = PendingMemo{std::move(shown), std::move(stored)};
}

const TDavevadDataSet::PendingMemo* TDavevadDataSet::PendingMemoOf(const char* buffer, int32_t fieldNumber) const {
  if (pendingMemos_.empty() || buffer != pendingMemoBuffer_ || (State() != dsEdit && State() != dsInsert))
    return nullptr;
  const auto it = pendingMemos_.find(static_cast<uint32_t>(fieldNumber));
  return it == pendingMemos_.end() ? nullptr : &it->second;
}

void TDavevadDataSet::WriteWithPendingMemos(bool append) {
  // The memos go to new blocks and the old ones stay until the record that points at them has
  // been written over: a record write that fails (a lock refused, a full disk) changes nothing
  // that the stored record shows, and the next try writes the memos afresh.
  std::vector<engine::GSO_dBaseFld::MemoMove> moves;
  char* record = table_->CurrentRecord();
  const std::string before(record, static_cast<std::size_t>(recordSize_));
  const int32_t stored = append ? insertStored_ : 0;
  if (stored != 0) {
    // Read under its lock, the stored record becomes the old one: each index then moves or adds
    // the key it holds or lacks, as after an edit.
    rtl::ScopeExit restore([&] { std::memcpy(record, before.data(), before.size()); });
    if (recordLocked_) {
      table_->GetRec(stored);
    } else {
      LockAndReread(stored, engine::LoadMessage(engine::gsRecordLocked));
      recordLocked_ = true;
    }
  }
  const uint64_t writes = table_->RecordsWritten();
  // Once the record is in the file, whatever failed after (the header, an index), it points at
  // the new memos: they are stored. Before that, the buffer goes back to the old ones.
  const auto settle = [&] {
    const bool written = table_->RecordsWritten() != writes;
    table_->SettleMemoMoves(moves, written);
    if (!written) {
      std::memcpy(record, before.data(), before.size());
      return;
    }
    for (const auto& move : moves) pendingMemos_.erase(static_cast<uint32_t>(move.field));
  };
  try {
    for (const auto& [field, memo] : pendingMemos_) {
      auto length = static_cast<int32_t>(memo.stored.size());
      int32_t oldBlock = 0;
      const int32_t newBlock = table_->MemoWriteApartN(static_cast<int32_t>(field), memo.stored.data(), length, oldBlock);
      if (newBlock == 0 && length > 0) {
        // Refused without a raise: the field still points at its old memo, which must not be
        // given back, and the record is not written without its text.
        settle();
        return;
      }
      moves.push_back({static_cast<int32_t>(field), oldBlock, newBlock});
    }
    if (stored != 0) {
      table_->RecordChanged = true;
      table_->PutRec(stored);
    } else if (append) {
      table_->Append();
    } else {
      table_->PutRec(table_->RecordNumber());
    }
  } catch (...) {
    if (stored == 0 && append && table_->RecordsWritten() != writes) insertStored_ = table_->RecordNumber();
    settle();
    throw;
  }
  // A write refused without a raise (by an error routine that does not raise) is settled as a
  // failure too: the stored record keeps its old memos.
  settle();
  insertStored_ = 0;
}

void TDavevadDataSet::DropPendingMemos() {
  pendingMemos_.clear();
  pendingMemoBuffer_ = nullptr;
}

void TDavevadDataSet::InternalEdit() {
  DropPendingMemos();
  insertStored_ = 0;
  char* active = ActiveBuffer();
  LentBuffer lend(*this, active);
  LockAndReread(BufferRecNo(active), engine::LoadMessage(engine::gsRecordLocked));
  recordLocked_ = true;
}

void TDavevadDataSet::InternalPost() {
  {
    LentBuffer lend(*this, ActiveBuffer());
    WriteWithPendingMemos(State() != dsEdit);
  }
  DropPendingMemos();
  UnlockRecord();
  // A record the post took out of the index order (past its range) cannot be shown where it
  // stood: the buffers are filled again from the first record of the order.
  firstPending_ = PostLeftTheOrder();
  lastPending_ = false;
}

void TDavevadDataSet::InternalCancel() {
  DropPendingMemos();
  insertStored_ = 0;
  UnlockRecord();
}

void TDavevadDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  (void)append;  // a record always goes to the end of the table
  {
    LentBuffer lend(*this, buffer);
    WriteWithPendingMemos(true);
  }
  DropPendingMemos();
  UnlockRecord();
}

void TDavevadDataSet::DoAfterInsert() {
  table_->AtBOF = false;
  table_->AtEOF = true;
  TDataSet::DoAfterInsert();
}

void TDavevadDataSet::InternalDelete() {
  DropPendingMemos();  // a delete during an edit drops it
  insertStored_ = 0;
  char* active = ActiveBuffer();
  const int32_t recNo = BufferRecNo(active);
  {
    LentBuffer lend(*this, active);
    SwitchFor reachable(table_->UseDeleted, true, useDeleted_);
    LockAndReread(recNo, engine::LoadMessage(engine::gsRecordLocked));
    bool deleted = false;
    try {
      table_->DeleteRecord();
      deleted = true;
    } catch (const std::exception&) {
      // The mark that cannot be written is reported as the data set's own failure, below.
    }
    table_->Unlock();
    UnlockRecord();
    if (!deleted) EngineMessageError(engine::gsCannotDelete);
  }
  // On to the next visible record; past the last one, back to it with EOF set.
  table_->GetRec(engine::kSameRecord);
  if (table_->AtEOF) {
    table_->GetRec(engine::kPriorRecord);
    table_->AtEOF = true;
  }
}

void TDavevadDataSet::RecallRecord() {
  CheckBrowseMode();
  if (IsEmpty()) DatabaseError(msg::DataSetEmpty);
  if (!CanModify()) DatabaseError(msg::DataSetReadOnly);
  UpdateCursorPos();
  char* active = ActiveBuffer();
  const int32_t recNo = BufferRecNo(active);
  {
    LentBuffer lend(*this, active);
    SwitchFor reachable(table_->UseDeleted, true, useDeleted_);
    LockAndReread(recNo, engine::LoadMessage(engine::gsRecordLocked));
    bool recalled = false;
    try {
      table_->UndeleteRecord();
      recalled = true;
    } catch (const std::exception&) {
      // Reported as the data set's own failure, below.
    }
    table_->Unlock();
    if (!recalled) EngineMessageError(engine::gsCannotRecall);
  }
  // The buffers show the record as it now stands.
  CursorPosChanged();
  Resync(rmNone);
}

void TDavevadDataSet::InternalRefresh() {
  if (!IsEmpty()) {
    char* active = ActiveBuffer();
    LentBuffer lend(*this, active);
    table_->GetRec(BufferRecNo(active));
  }
  table_->RefreshFilter();
}

}  // namespace dataset
