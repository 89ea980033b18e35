// The data set's filters, Locate and Lookup.
#include <memory>

#include "dataset/davevad_data_set.h"
#include "dataset/hc_blob_stream.h"
#include "engine/files/ror_ivuv.h"
#include "platform/rtl/rtl_messages.h"

namespace dataset {

using namespace db;

// Converts a copy in place, so the length stays the same and the caller's text is untouched. Empty
// text skips the call, as does a data set without TranslateASCII.
std::string TDavevadDataSet::ToTableText(std::string_view text) const {
  std::string out(text);
  if (TranslateASCII && !out.empty()) engine::SysAnsiToOem(out.data(), out.data(), out.size());
  return out;
}

// Recurses through arrays between their own bounds, which need not start at 0. With TranslateASCII
// on, the pair (21, "Имя") keeps 21 as it is and has only the string converted.
rtl::Variant TDavevadDataSet::ToTableValues(const rtl::Variant& values) const {
  if (values.IsArray()) {
    rtl::Variant out = values;
    for (int32_t i = values.LowBound(); i <= values.HighBound(); ++i) out[i] = ToTableValues(values[i]);
    return out;
  }
  if (values.Type() != rtl::VarType::String) return values;
  return rtl::Variant(ToTableText(values.AsString()));
}

// --- filters ---

void TDavevadDataSet::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value != Filtered()) {
    // The base flag must change first, because SetFilterData hands the expression to the table
    // only while Filtered() is already true.
    TDataSet::SetFiltered(value);
    table_->SetFilterActive(value);
    if (value) SetFilterData(Filter(), FilterOptions());
  }
  // Switched on again, the filter event is asked anew and may accept other records.
  RecordsChanged();
  First();
}

void TDavevadDataSet::SetFilterText(const std::string& value) { SetFilterData(value, FilterOptions()); }

void TDavevadDataSet::SetFilterOptions(TFilterOptions value) { SetFilterData(Filter(), value); }

// On a closed or unfiltered data set the text is only stored; the table first sees it, and can
// refuse it, when SetFiltered(true) passes it through here again.
void TDavevadDataSet::SetFilterData(const std::string& text, TFilterOptions options) {
  if (Active() && Filtered()) {
    CheckBrowseMode();
    table_->SetFilterActive(true);
    try {
      ApplyFilterExpression(text, options);
    } catch (...) {
      // The refused text is not kept: the table filters by the one that stays in Filter.
      if (!Filter().empty()) ApplyFilterExpression(Filter(), FilterOptions());
      throw;
    }
    RecordsChanged();
    First();
  }
  TDataSet::SetFilterText(text);
  TDataSet::SetFilterOptions(options);
}

void TDavevadDataSet::ApplyFilterExpression(const std::string& text, TFilterOptions options) {
  // The last argument is inverted: noPartialCompare left false reaches the table as true.
  table_->SetFilterExpression(ToTableText(text), options.caseInsensitive, !options.noPartialCompare);
}

// A master tag or an active filter makes this false; without a table only the filter counts.
bool TDavevadDataSet::IsSequenced() { return (!table_ || table_->MasterTag() == nullptr) && !Filtered(); }

// --- Locate and Lookup ---

bool TDavevadDataSet::Locate(const std::string& keyFields, const rtl::Variant& keyValues, TLocateOptions options) {
  CheckActive();
  CheckBrowseMode();
  const int32_t remembered = GetRecNo();
  firstPending_ = lastPending_ = false;
  const bool found =
      table_->LocateFields(keyFields, ToTableValues(keyValues), options.caseInsensitive, options.partialKey);
  if (!found) {
    // The failed search may have left the handler on another record, so it goes back; a remembered
    // number of 0 or less means there is none to return to.
    if (remembered > 0) table_->GetRec(remembered);
    CursorPosChanged();
    return false;
  }
  DoBeforeScroll();
  Resync(rmExactCenter);
  DoAfterScroll();
  return true;
}

// Reads the result fields through a temporary buffer, then returns the handler to its record.
// Gives Null when nothing matches.
rtl::Variant TDavevadDataSet::Lookup(const std::string& keyFields, const rtl::Variant& keyValues,
                                     const std::string& resultFields) {
  CheckActive();
  CheckBrowseMode();
  const int32_t remembered = GetRecNo();
  rtl::Variant result = rtl::Variant::Null();
  // The search moves the handler behind the framework's back, also when it raises.
  struct Forget {
    TDataSet& ds;
    ~Forget() { ds.CursorPosChanged(); }
  } forget{*this};
  {
    char* temp = TempBuffer();
    // The inner block ends this loan before GetRec below reads the remembered record back.
    LentBuffer lend(*this, temp);
    firstPending_ = lastPending_ = false;
    // Unlike Locate, which takes these two flags from its options, this always matches case and
    // the whole key.
    if (table_->LocateFields(keyFields, ToTableValues(keyValues), false, false)) {
      PutRecNo(temp, table_->RecordNumber());
      const TDataSetState saved = SetTempState(dsCalcFields);
      try {
        CalculateFields(temp);
        // Must be read before RestoreState, while the temporary state still applies; both the
        // normal and the error path restore it.
        result = FieldValues(resultFields);
      } catch (...) {
        RestoreState(saved);
        throw;
      }
      RestoreState(saved);
    }
  }
  if (remembered > 0) table_->GetRec(remembered);
  return result;
}

std::unique_ptr<TStream> TDavevadDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  auto* blob = dynamic_cast<TBlobField*>(&field);
  // A pointer dynamic_cast yields null instead of throwing, so a field that is no blob is reported
  // here as EInvalidCast.
  if (blob == nullptr) throw rtl::EInvalidCast(std::string(rtl::kSInvalidCast));
  return std::make_unique<THCBlobStream>(*blob, mode);
}

}  // namespace dataset
