/*
 * Keeps a link's active and editing flags and its window of rows in step with the data set behind
 * its source. UpdateState derives the flags from the source's state, and the setters notify only
 * on a real change. DataEvent shifts the window through UpdateRange before it calls the matching
 * notification, so an override already sees the new rows. Row numbers are relative to
 * first_record_, while the data set's own index counts from the start of its ring.
 */
#include "platform/db/data_link.h"

#include <algorithm>

#include "platform/db/data_set.h"
#include "platform/db/data_source.h"
#include "platform/rtl/scope_guard.h"

namespace db {

TDataLink::~TDataLink() {
  // Leave quietly: no notifications into a half-destroyed subclass.
  if (data_source_) {
    TDataSource* source = data_source_;
    // Detached before RemoveLink, so the link already reads as sourceless and inactive during the
    // calls that follow.
    data_source_ = nullptr;
    active_ = false;
    source->RemoveLink(this);
    if (source->DataSet()) source->DataSet()->UpdateBufferCount();
  }
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == data_source_) return;
  if (data_source_) {
    TDataSource* old = data_source_;
    old->RemoveLink(this);
    // Cleared before SetActive, so ActiveChanged finds no data set; the old one recounts its
    // buffers once this link is gone.
    data_source_ = nullptr;
    SetActive(false);
    if (old->DataSet()) old->DataSet()->UpdateBufferCount();
  }
  data_source_ = source;
  if (data_source_) data_source_->AddLink(this);
}

TDataSet* TDataLink::DataSet() const { return data_source_ ? data_source_->DataSet() : nullptr; }

void TDataLink::UpdateState() {
  SetActive(data_source_ && data_source_->State() != dsInactive && data_source_->State() != dsOpening);
  // Relies on SetActive having run: active_ implies a source, which keeps the dereference valid.
  SetEditing(active_ && (data_source_->State() == dsEdit || data_source_->State() == dsInsert));
}

void TDataLink::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  if (value)
    UpdateRange();
  else
    first_record_ = 0;
  if (value && DataSet()) DataSet()->UpdateBufferCount();
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (value == editing_) return;
  editing_ = value;
  EditingChanged();
}

void TDataLink::SetBufferCount(int value) {
  value = std::max(value, 1);
  if (value == buffer_count_) return;
  buffer_count_ = value;
  if (active_) {
    // The ring is resized first because UpdateRange reads its record count.
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  const int active = ds->active_record_;
  // Scrolls just far enough to show the active record: with 4 rows from 0 and active 5, the window
  // starts at 2.
  if (active > first_record_ + buffer_count_ - 1) first_record_ = active - buffer_count_ + 1;
  if (active < first_record_) first_record_ = active;
  // Show as many records as the ring holds: no empty rows while records before are buffered.
  first_record_ = std::min(first_record_, std::max(0, ds->record_count_ - buffer_count_));
  if (first_record_ > active) first_record_ = active;
  if (first_record_ < 0) first_record_ = 0;
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  if (!active_ || !ds) return -1;
  return ds->active_record_ - first_record_;
}

void TDataLink::SetActiveRecord(int row) {
  TDataSet* ds = DataSet();
  if (!active_ || !ds) return;
  // The bound is the ring, not the window. An empty data set still accepts index 0, so a saved row
  // 0 can be restored.
  const int index = row + first_record_;
  if (index < 0 || index >= std::max(ds->record_count_, 1))
    throw rtl::ERangeError(W("Строка связи данных вне допустимого диапазона"));
  ds->active_record_ = index;
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!active_ || !ds) return 0;
  return std::clamp(ds->record_count_ - first_record_, 0, buffer_count_);
}

bool TDataLink::Edit() {
  if (!ReadOnly && active_ && data_source_->AutoEdit && !editing_) {
    TDataSet* ds = DataSet();
    if (ds->State() == dsBrowse) ds->Edit();
  }
  // Returns the flag rather than assuming success: it turns true only once the data set's new
  // state has reached SetEditing.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While set, DataEvent holds back RecordChanged, so a control storing its value is not told to
  // reload it. The guard resets it even if UpdateData throws.
  updating_ = true;
  rtl::ScopeExit done([&] { updating_ = false; });
  UpdateData();
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int distance = 0;
      TDataSet* ds = DataSet();
      // For these events info is the shift of the buffered records. With 4 rows from 0, active 3
      // and info -2, the start goes to -2, UpdateRange returns it to 0, and distance is 0 - 0 + 2
      // = 2 rows scrolled. In dsSetKey the window stays put and distance is 0.
      if (ds->State() != dsSetKey) {
        const int before = first_record_;
        first_record_ += static_cast<int>(info);
        UpdateRange();
        distance = first_record_ - before - static_cast<int>(info);
      }
      if (event == deDataSetChange)
        DataSetChanged();
      else if (event == deDataSetScroll)
        DataSetScrolled(distance);
      else
        LayoutChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

}  // namespace db
