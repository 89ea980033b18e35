// The data set's index files, the tag that orders it, its index definitions, key ranges and the
// master/detail link.
#include <cstring>
#include <vector>

#include "dataset/davevad_data_set.h"
#include "engine/expr/exp_handler.h"
#include "engine/expr/table_link.h"
#include "engine/expr/user_def_field_var.h"
#include "engine/files/messages.h"
#include "engine/index/index_file.h"
#include "engine/index/index_tag.h"
#include "engine/table/text_utils.h"
#include "engine/table/variant.h"
#include "platform/db/data_source.h"
#include "platform/os/file_names.h"
#include "platform/os/text_case.h"
#include "platform/rtl/scope_guard.h"

namespace dataset {
namespace {

// The names of a ';'-separated list, each trimmed; empty names are left out.
std::vector<std::string> SplitNames(std::string_view list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The test is `<=` so that the text after the last ';' still gets its pass. "A; B;" yields A and
  // B, then an empty name at position 5 that is left out, and start = 6 ends the loop.
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view name = list.substr(start, end - start);
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.remove_prefix(1);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

bool HasFolder(std::string_view name) { return engine::ExtractFileName(name).size() != name.size(); }

bool IsBlank(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// The fields of an index definition: the whole expression when it calls a function, else its
// field names with ';' between them.
db::TIndexDef DefinitionOfTag(const std::string& name, const std::string& expression) {
  db::TIndexDef def;
  def.Name = name;
  // Any '(' counts, so UPPER(NAME) is kept whole and marked as an expression.
  if (expression.find('(') != std::string::npos) {
    def.Fields = expression;
    def.Options.expression = true;
    return def;
  }
  for (char c : expression) {
    if (c == ' ') continue;
    // Both joining operators become separators: "LAST + FIRST" gives "LAST;FIRST".
    def.Fields += c == '+' || c == '-' ? ';' : c;
  }
  return def;
}

}  // namespace

// --- the list of index files ---

void TDavevadDataSet::SetIndexFiles(std::vector<std::string> files) {
  indexDefs_.Clear();
  indexFiles_ = std::move(files);
  // With a table at hand this pass is the strict one: a file that is already open raises. The pass
  // in OpenIndexFilesOfList skips such a file, and also fills the definitions and selects the tag.
  IndexFilesChanged();
  if (indexFiles_.empty() || !table_) return;
  OpenIndexFilesOfList();
  // The handler now stands on the first record of the order: the buffers follow it.
  if (Active()) First();
}

void TDavevadDataSet::OpenIndexFilesOfList() {
  indexDefs_.Clear();
  if (indexFiles_.empty() || !table_) return;
  table_->OpenIndexList("", "");
  OpenListedIndexFiles(false);
  // The definitions are read from the tags of the open files, so this has to follow the opening.
  UpdateIndexDefs();
  SelectIndexTag(indexName_, false);
}

void TDavevadDataSet::OpenListedIndexFiles(bool listChanged) {
  for (const std::string& entry : indexFiles_) {
    if (IsBlank(entry)) continue;  // a blank line names no file
    // The extension comes first and the folder second: "CUST" becomes "CUST.NDX", then gets the
    // table's directory in front. An entry that names its own folder keeps it.
    std::string full = engine::AddDefaultExtension(entry, ".NDX");
    if (!HasFolder(full)) full = GetTableDirectory() + full;
    if (!os::FileExists(full)) db::DatabaseErrorFmt(engine::LoadMessage(engine::gsCannotFindFile), {full});
    const int32_t result = table_->OpenIndexFile(full);
    // -1 means that the file is already open, which is an error only while a new list is being
    // checked. Any other result but 0 raises, and the entries after it are not tried.
    if (result == -1) {
      if (listChanged) db::DatabaseErrorFmt(engine::LoadMessage(engine::gsIndexAlreadyOpen), {full});
      continue;
    }
    if (result != 0) db::DatabaseErrorFmt(engine::LoadMessage(engine::gsErrorGetting), {full});
  }
}

void TDavevadDataSet::IndexFilesChanged() {
  // While the component is still being loaded, the list is only stored.
  if (ComponentState() & db::csReading) return;
  const bool wasOpen = Active();
  if (!wasOpen) {
    try {
      Open();
    } catch (const rtl::Exception&) {
      // A data set that cannot open now reports why when it is opened.
    }
  }
  // A data set opened for this call is closed again, also when the list is refused.
  rtl::ScopeExit back([&] {
    // Active() is asked again because the Open above may have failed.
    if (!wasOpen && Active()) Close();
  });
  // Without index files there is no tag left for the name to select.
  if (indexFiles_.empty()) indexName_.clear();
  if (!table_) return;
  table_->OpenIndexList("", "");
  if (indexFiles_.empty()) return;
  OpenListedIndexFiles(true);
  if (wasOpen) SelectIndexTag(indexName_, true);
}

// --- the order ---

int32_t TDavevadDataSet::SelectIndexTag(std::string_view name, bool keepPosition) {
  if (!table_) return 0;
  // The record number is taken before the tag changes, so that the handler can be put back on that
  // record afterwards. It is 0 for an empty data set, and then nothing is read again.
  const int32_t current = keepPosition && Active() ? RecNo() : 0;
  const int32_t slot = table_->SetMasterTag(name, false);
  if (current > 0) table_->GetRec(current);
  return slot;
}

void TDavevadDataSet::SetIndexName(std::string_view value) {
  // Without a table the name is only remembered; OpenIndexFilesOfList selects it later.
  if (!table_) {
    indexName_ = value;
    return;
  }
  // An edit pending in the buffers is posted before they are read in the new order.
  if (Active()) CheckBrowseMode();
  const std::string previous = indexName_;
  indexName_ = value;
  {
    // If the tag is refused with an exception, the data set keeps its former index name.
    rtl::ScopeFail refused([&] { indexName_ = previous; });
    SelectIndexTag(value, true);
  }
  // Taken before the master range is applied, so the answer concerns the record just read again in
  // the new order. If that record is not in view, there is no place to resync to and the buffers
  // start from the first one.
  const bool moveToFirst = table_->OutOfView() || table_->AtBOF || table_->AtEOF;
  // The master key is built from the key fields of the current tag, so a new tag needs its range
  // set anew.
  ApplyMasterRange();
  if (!Active()) return;
  if (moveToFirst) {
    First();
  } else {
    try {
      Resync(db::rmExactCenter);
    } catch (const db::EDatabaseError&) {
      First();  // the record went away meanwhile: the buffers show the order from its start
    }
  }
  DoAfterScroll();
}

// InternalPost stores the result in firstPending_, so true makes the next forward read start at
// the first record of the order. Without a master tag no record can leave the order.
bool TDavevadDataSet::PostLeftTheOrder() {
  if (table_->MasterTag() == nullptr) return false;
  // Read again through the order: a record outside it (or its range) is not reached.
  const int32_t written = table_->RecordNumber();
  table_->GetRec(engine::kSameRecord);
  return table_->OutOfView() || table_->AtEOF || table_->AtBOF || table_->RecordNumber() != written;
}

// --- index definitions and tags ---

void TDavevadDataSet::CheckActive() {
  // UpdateIndexDefs calls tag methods that check for an active data set, and it must also work
  // while the data set is not active yet.
  if (updatingIndexDefs_) return;
  db::TDataSet::CheckActive();
}

void TDavevadDataSet::UpdateIndexDefs() {
  if (!table_) return;
  rtl::ScopedValue<bool> updating(updatingIndexDefs_, true);
  indexDefs_.Clear();
  const int32_t count = GetIndexTagCount();
  // Tags are numbered from 1 across all index file slots.
  for (int32_t n = 1; n <= count; ++n) {
    const db::TIndexDef def = DefinitionOfTag(GetIndexTagName(n), GetIndexTagExpression(n));
    indexDefs_.Add(def.Name, def.Fields, def.Options);
  }
  indexDefs_.Updated = true;
}

int32_t TDavevadDataSet::GetIndexTagCount() {
  CheckActive();
  int32_t count = 0;
  for (int32_t slot = 1; slot <= engine::kIndexFileSlots; ++slot)
    if (engine::GSobjIndexFile* file = table_->IndexFileSlot(slot)) count += file->TagCount();
  return count;
}

std::string TDavevadDataSet::GetIndexTagName(int32_t n) {
  CheckActive();
  engine::GSobjIndexTag* tag = table_->TagByNumber(n);
  return tag ? tag->Name() : std::string();
}

std::string TDavevadDataSet::GetIndexTagExpression(int32_t n) {
  CheckActive();
  engine::GSobjIndexTag* tag = table_->TagByNumber(n);
  return tag ? tag->KeyExprText() : std::string();
}

std::vector<std::string> TDavevadDataSet::MasterKeyFieldNames() const {
  engine::GSobjIndexTag* tag = table_ ? table_->MasterTag() : nullptr;
  if (!tag) return {};
  engine::TgsExpHandler key(table_->ExpressionLink(), tag->KeyText());
  return SplitNames(key.FieldList(engine::kVarKindTableField));
}

bool TDavevadDataSet::GetIsIndexField(db::TField& field) {
  const std::string name = os::UpperCaseAscii(field.FieldName());
  // With no table or no master tag the list is empty, so no field counts as an index field.
  for (const std::string& keyField : MasterKeyFieldNames())
    if (os::UpperCaseAscii(keyField) == name) return true;
  return false;
}

// --- ranges ---

bool TDavevadDataSet::SetTableRange(std::string_view low, std::string_view high, bool flag1, bool flag2,
                                    bool flag3) {
  // The keys as the table holds its text: zero-terminated, cut to their first 255 characters.
  const auto tableKey = [this](std::string_view key) {
    // When the key has no zero byte, find returns npos, the largest value, and the length limit
    // decides.
    key = key.substr(0, std::min(key.find('\0'), kRangeKeyLength));
    std::string text(key);
    TranslateBytes(text.data(), text.size(), true);
    return text;
  };
  return table_->SetRange(tableKey(low), tableKey(high), flag1, flag2, flag3);
}

void TDavevadDataSet::ApplyRange(std::string_view low, std::string_view high) {
  CheckBrowseMode();
  // Moves to the first record only when SetTableRange returns true, whereas ApplyRangeEx always
  // moves.
  if (SetTableRange(low, high, true, true, false)) First();
}

void TDavevadDataSet::ApplyRangeEx(std::string_view low, std::string_view high, bool flag1, bool flag2,
                                   bool flag3) {
  CheckBrowseMode();
  SetTableRange(low, high, flag1, flag2, flag3);
  First();
}

// --- the master link ---

db::TDataSet* TDavevadDataSet::LinkedMaster() const {
  db::TDataSet* master = masterLink_->DataSource() ? masterLink_->DataSet() : nullptr;
  // A master that is closed or empty counts as no link, so MasterChanged and ApplyMasterRange then
  // leave the range as it is.
  return master && master->Active() && !master->IsEmpty() ? master : nullptr;
}

std::string TDavevadDataSet::BuildMasterKey() {
  engine::GSobjIndexTag* tag = table_ ? table_->MasterTag() : nullptr;
  if (!tag) db::DatabaseErrorFmt(engine::LoadMessage(engine::gsMasterNoIndex), {tableName_});
  db::TDataSet* master = masterLink_->DataSet();
  // A master record still being inserted gives no key yet. Callers compare with kNoMasterKey and
  // keep the present range.
  if (master && master->State() == db::dsInsert) return std::string(kNoMasterKey);
  const std::vector<std::string> names = SplitNames(MasterFields());
  if (names.empty() || !master) return {};
  std::vector<rtl::Variant> values;
  for (const std::string& name : names) values.push_back(master->FieldByName(name).Value());
  const std::vector<std::string> keyFields = MasterKeyFieldNames();
  // Master fields pair with key fields by position. Two master fields against a three-field key
  // fill the first two; three against a two-field key raise.
  if (keyFields.size() < names.size())
    db::DatabaseErrorFmt(engine::LoadMessage(engine::gsMasterFieldMismatch), {tableName_});
  std::string fieldList;
  for (std::size_t i = 0; i < names.size(); ++i) fieldList += keyFields[i] + ';';
  // A scratch record takes the master's values, so that the tag's own key expression can compute
  // the key from them.
  std::vector<char> image(static_cast<std::size_t>(table_->RecordLength()));
  table_->FillFromValues(image.data(), fieldList, rtl::VarArrayOf(std::move(values)));
  engine::TgsVariant key;
  {
    char* previous = table_->CurrentRecord();
    // Set up before the swap, so the handler gets its record back even if the evaluation raises.
    // The inner block ends while `image` still exists, and the handler is never left pointing at
    // freed memory.
    rtl::ScopeExit back([&] { table_->SetCurrentRecord(previous); });
    table_->SetCurrentRecord(image.data());
    bool flag = false;
    tag->KeyEvaluate(key, flag);
  }
  return key.AsString();
}

void TDavevadDataSet::MasterChanged() {
  if (!LinkedMaster()) return;
  CheckBrowseMode();
  const std::string key = BuildMasterKey();
  // The same key serves as both bounds, which limits the range to the master's matching records.
  if (key != kNoMasterKey) ApplyRangeEx(key, key, true, true, true);
}

void TDavevadDataSet::MasterDisabled() { ApplyRange("", ""); }

void TDavevadDataSet::ApplyMasterRange() {
  if (!table_ || !LinkedMaster()) return;
  const std::string key = BuildMasterKey();
  // Unlike MasterChanged, this does not move to the first record: SetIndexName decides afterwards
  // where the buffers stand.
  if (key != kNoMasterKey) SetTableRange(key, key, true, true, true);
}

}  // namespace dataset
