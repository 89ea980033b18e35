// The data set's properties, opening and closing, field definitions, the table's folder and the
// text conversion.
#include "dataset/davevad_data_set.h"

#include <cstring>

#include "dataset/alias_list.h"
#include "engine/files/messages.h"
#include "engine/files/ror_ivuv.h"
#include "engine/table/text_utils.h"
#include "platform/db/data_source.h"
#include "platform/os/file_names.h"
#include "platform/os/system.h"
#include "platform/os/text_case.h"
#include "platform/rtl/checked_math.h"

namespace dataset {
namespace {

// Both sides are folded, as the constant itself is in mixed case.
bool IsDefaultDirectory(std::string_view name) {
  return os::UpperCaseAscii(name) == os::UpperCaseAscii(kDefaultDirectory);
}

bool EndsInSeparator(std::string_view path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// The definition's type and size for a field of `type` letter; ftUnknown for none.
db::TFieldDef DefinitionOf(char type, int32_t length, int32_t decimals) {
  db::TFieldDef def;
  switch (type) {
    case 'C':
      def.DataType = db::ftString;
      def.Size = length;
      break;
    // The limits follow the largest value that fits: 4 digits reach 9999, within 16 bits, while 5
    // reach 99999; 9 digits reach 999999999, within 32 bits. So a length of 4 without decimals
    // gives ftSmallint, 9 gives ftInteger, 10 gives ftLargeint, and 10 with 2 decimals gives
    // ftFloat.
    case 'N':
    case 'F':
      // Ten digits and more pass the 32-bit range: whole numbers up to 18 digits keep every digit
      // in 64 bits; wider ones are read as floats.
      if (decimals > 0 || length > 18)
        def.DataType = db::ftFloat;
      else if (length < 5)
        def.DataType = db::ftSmallint;
      else if (length < 10)
        def.DataType = db::ftInteger;
      else
        def.DataType = db::ftLargeint;
      break;
    case 'I': def.DataType = db::ftInteger; break;
    case 'L': def.DataType = db::ftBoolean; break;
    case 'D': def.DataType = db::ftDate; break;
    case 'T': def.DataType = db::ftDateTime; break;
    case 'M': def.DataType = db::ftMemo; break;
    case 'B':
    case 'G': def.DataType = db::ftBlob; break;
    default: break;
  }
  return def;
}

}  // namespace

// The handlers capture `this`, so they are valid only as long as this object stays at its address.
TDavevadDataSet::TDavevadDataSet() : masterLink_(std::make_unique<db::TMasterDataLink>(this)) {
  masterLink_->OnMasterChange = [this] { MasterChanged(); };
  masterLink_->OnMasterDisable = [this] { MasterDisabled(); };
}

TDavevadDataSet::~TDavevadDataSet() {
  // Closing happens here and not in the base destructor, where virtual calls would no longer reach
  // this class's `InternalClose`. The master link is detached after that.
  CloseForDestruction();
  masterLink_->SetDataSource(nullptr);
}

// --- properties ---

void TDavevadDataSet::SetDatabaseName(std::string_view value) {
  // Setting the stored name again is accepted even while open. The comparison is exact:
  // "/srv/Parts" differs from the stored "/SRV/PARTS" and goes on to the check.
  if (value == databaseName_) return;
  // A refused change must not leave an alias behind: the check comes first.
  CheckInactive();
  std::string stored(value);
  if (!IsDefaultDirectory(value)) {
    stored = os::UpperCaseAscii(value);
    // "/SRV/PARTS/" becomes "/SRV/PARTS", while a lone "/" is kept, as stripping it would leave an
    // empty name.
    if (stored.size() > 1 && EndsInSeparator(stored)) stored.pop_back();
    TAliasList& aliases = AliasList();
    // An alias that exists already keeps its directory; only an unknown name is taken for a folder
    // and stands for itself.
    if (!stored.empty() && aliases.IndexOfName(stored) < 0) aliases.SetValue(stored, stored);
  }
  databaseName_ = std::move(stored);
  DataEvent(db::dePropertyChange);
}

void TDavevadDataSet::SetTableName(std::string_view value) {
  CheckInactive();
  // Decided before the assignment below, because it compares with the old name.
  const bool clearsIndexFiles =
      value != tableName_ && !indexFiles_.empty() && !(ComponentState() & (db::csReading | db::csDesigning));
  tableName_ = value;
  // The change of the list runs with the new name: it empties IndexName.
  if (clearsIndexFiles) SetIndexFiles({});
  DataEvent(db::dePropertyChange);
}

void TDavevadDataSet::SetEncryptionKey(std::string_view value) {
  CheckInactive();
  encryptionKey_ = value;
}

void TDavevadDataSet::SetReadOnly(bool value) { readOnly_ = value; }

bool TDavevadDataSet::ReadOnly() const { return readOnly_ || (table_ && !table_->ReadWrite()); }

void TDavevadDataSet::SetReadCache(bool value) {
  readCache_ = value;
  // On a closed data set the value is only stored; `InternalOpen` passes it to the new table. The
  // setters below work the same way.
  if (table_) table_->SetReadCache(value);
}

void TDavevadDataSet::SetUseDeleted(bool value) {
  useDeleted_ = value;
  if (table_) table_->UseDeleted = value;
}

void TDavevadDataSet::SetAutoFlush(bool value) {
  autoFlush_ = value;
  if (table_) table_->AutoFlush = value;
}

void TDavevadDataSet::SetUserID(int32_t value) {
  userID_ = value;
  if (table_) table_->SetUserID(value);
}

void TDavevadDataSet::SetLockProtocol(engine::TgsLokProtocol value) {
  lockProtocol_ = value;
  if (table_) table_->SetLockProtocol(value);
}

void TDavevadDataSet::SetMasterSource(db::TDataSource* source) {
  // A null source is allowed and detaches the link. A circle would have data sets following each
  // other's moves without end.
  if (source != nullptr && (source->DataSet() == this || IsLinkedTo(source)))
    db::DatabaseError(db::msg::CircularDataLink);
  masterLink_->SetDataSource(source);
}

void TDavevadDataSet::DoStatus(int32_t stat1, int32_t stat2, int32_t stat3) {
  if (OnStatus) OnStatus(stat1, stat2, stat3);
}

bool TDavevadDataSet::FiltersRecords() const {
  return State() != db::dsInactive && Filtered() && OnFilterRecord;
}

void TDavevadDataSet::DoFilterRecord(bool& accept) {
  if (!FiltersRecords()) return;
  // In the filter state field access reads the record the handler is examining, so the event sees
  // the candidate and not the current record. The saved state is put back on both ways out;
  // otherwise an exception from the event would leave the data set in the filter state.
  const db::TDataSetState saved = SetTempState(db::dsFilter);
  try {
    OnFilterRecord(*this, accept);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

// --- the table's folder and the table object ---

std::string TDavevadDataSet::GetTableDirectory() const {
  std::string folder;
  if (IsDefaultDirectory(databaseName_)) {
    folder = os::ProgramDirectory();
  } else {
    folder = AliasList().Value(os::UpperCaseAscii(databaseName_));
    // Reached for a folder whose own line has gone, for example after `LoadAliasConfig` rebuilt
    // the list: the name then serves as the path.
    if (folder.empty()) folder = databaseName_;
  }
  // An empty folder stays empty, since adding '/' would turn the current folder into the root.
  if (!folder.empty() && !EndsInSeparator(folder)) folder += '/';
  return folder;
}

void TDavevadDataSet::CreateTableObject(bool readWrite, bool shared) {
  // The old table goes first, so a failed check below leaves no table at all.
  table_.reset();
  if (tableName_.empty()) db::DatabaseError(engine::LoadMessage(engine::gsTableNameMissing));
  // The completed name is stored back, so `TableName` changes from "base" to "base.DBF" on
  // opening.
  tableName_ = engine::AddDefaultExtension(tableName_, ".DBF");
  const std::string fullName = GetTableDirectory() + tableName_;
  if (!os::FileExists(fullName))
    db::DatabaseErrorFmt(engine::LoadMessage(engine::gsCannotFindFile), {fullName});
  table_ = std::make_unique<DBFObject>(fullName, encryptionKey_, readWrite, shared, this);
}

// --- opening and closing ---

void TDavevadDataSet::InternalOpen() {
  // The order matters: the settings and definitions need the table object, the fields are made
  // from the definitions, and the record layout includes the size of the calculated fields.
  CreateTableObject(!readOnly_, !exclusive_);
  table_->AutoFlush = autoFlush_;
  table_->UseDeleted = useDeleted_;
  table_->SetReadCache(readCache_);
  table_->SetLockProtocol(lockProtocol_);
  table_->SetUserID(userID_);
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  CalcRecordLayout();
  if (Filtered()) {
    table_->SetFilterActive(true);
    ApplyFilterExpression(Filter(), FilterOptions());
  }
  InternalFirst();
  // Index files come before the master range, because that range applies to the tag IndexName
  // selects.
  OpenIndexFilesOfList();
  recordLocked_ = false;
  ApplyMasterRange();
}

void TDavevadDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  table_.reset();
  recordLocked_ = false;
  // These belong to the table just closed; a leftover record number would make a later post
  // overwrite a record instead of appending one.
  insertStored_ = 0;
  firstPending_ = lastPending_ = false;
  DropPendingMemos();
}

void TDavevadDataSet::CalcRecordLayout() {
  SetBookmarkSize(kBookmarkSize);
  // A record of 137 bytes without calculated fields puts the record information at 137 and the
  // bookmark at 137 + 8 = 145, and the buffer takes 145 + 11 = 156 bytes. The sums are made in 32
  // bits and narrowed afterwards, so an oversized layout raises instead of wrapping round.
  const int32_t recordSize = table_->RecordLength();
  const int32_t recInfoOffset = rtl::CheckedAdd(recordSize, int32_t{CalcFieldsSize()});
  const int32_t bookmarkOffset = rtl::CheckedAdd(recInfoOffset, int32_t{kRecInfoSize});
  const int32_t recBufSize = rtl::CheckedAdd(bookmarkOffset, int32_t{kBookmarkSize});
  recordSize_ = rtl::Narrow<uint16_t>(recordSize);
  recInfoOffset_ = rtl::Narrow<uint16_t>(recInfoOffset);
  bookmarkOffset_ = rtl::Narrow<uint16_t>(bookmarkOffset);
  recBufSize_ = rtl::Narrow<uint16_t>(recBufSize);
}

// --- field definitions ---

void TDavevadDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  // During opening the table exists and is used as it is. On a closed data set one is opened
  // read-only and shared for this call, and dropped even on failure, because `IsCursorOpen` takes
  // any table object for an open data set.
  const bool temporary = table_ == nullptr;
  if (temporary) CreateTableObject(false, true);
  try {
    for (int32_t n = 1; n <= table_->FieldCount(); ++n) AddFieldDef(n);
  } catch (...) {
    if (temporary) table_.reset();
    throw;
  }
  if (temporary) table_.reset();
}

void TDavevadDataSet::AddFieldDef(int32_t n) {
  const db::TFieldDef def =
      DefinitionOf(table_->FieldTypeN(n), table_->FieldLengthN(n), table_->FieldDecimalsN(n));
  // Skipping a field does not renumber the rest: if field 2 has no type here, the definitions
  // carry the numbers 1 and 3, which still match the table.
  if (def.DataType == db::ftUnknown) return;
  FieldDefs().Add(table_->FieldNameN(n), def.DataType, def.Size, false, n);
}

// --- text conversion ---

void TDavevadDataSet::TranslateBytes(char* text, std::size_t length, bool toOem) const {
  if (!TranslateASCII || length == 0) return;
  if (toOem)
    engine::SysAnsiToOem(text, text, length);
  else
    engine::SysOemToAnsi(text, text, length);
}

// `dest` needs room for the text and its zero byte, and may be the same as `src`. The result is
// the length without the zero; a null source gives an empty text and 0.
int TDavevadDataSet::Translate(const char* src, char* dest, bool toOem) {
  if (src == nullptr) {
    if (dest != nullptr) *dest = 0;
    return 0;
  }
  if (dest == nullptr) return 0;
  const std::size_t n = std::strlen(src);
  if (TranslateASCII) {
    // The copy comes first because the conversion works in place; `memmove` also allows
    // overlapping buffers.
    if (dest != src) std::memmove(dest, src, n);
    TranslateBytes(dest, n, toOem);
  } else if (dest != src) {
    std::memmove(dest, src, n);
  }
  dest[n] = 0;
  return static_cast<int>(n);
}

}  // namespace dataset
