#include "platform/db/data_link.h"

#include <algorithm>

#include "platform/db/data_set.h"
#include "platform/db/data_source.h"
#include "platform/rtl/scope_guard.h"

namespace db {

TDataLink::~TDataLink() {
  // Leave quietly: no notifications into a half-destroyed subclass.
  if (dataSource_) {
    TDataSource* source = dataSource_;
    dataSource_ = nullptr;
    active_ = false;
    source->RemoveLink(this);
    if (source->DataSet()) source->DataSet()->UpdateBufferCount();
  }
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_) {
    TDataSource* old = dataSource_;
    old->RemoveLink(this);
    dataSource_ = nullptr;
    SetActive(false);
    if (old->DataSet()) old->DataSet()->UpdateBufferCount();
  }
  dataSource_ = source;
  if (dataSource_) dataSource_->AddLink(this);
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

void TDataLink::UpdateState() {
  SetActive(dataSource_ && dataSource_->State() != dsInactive && dataSource_->State() != dsOpening);
  SetEditing(active_ && (dataSource_->State() == dsEdit || dataSource_->State() == dsInsert));
}

void TDataLink::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  if (value)
    UpdateRange();
  else
    firstRecord_ = 0;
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
  if (value == bufferCount_) return;
  bufferCount_ = value;
  if (active_) {
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  const int active = ds->activeRecord_;
  if (active > firstRecord_ + bufferCount_ - 1) firstRecord_ = active - bufferCount_ + 1;
  if (active < firstRecord_) firstRecord_ = active;
  // Show as many records as the ring holds: no empty rows while records before are buffered.
  firstRecord_ = std::min(firstRecord_, std::max(0, ds->recordCount_ - bufferCount_));
  if (firstRecord_ > active) firstRecord_ = active;
  if (firstRecord_ < 0) firstRecord_ = 0;
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  if (!active_ || !ds) return -1;
  return ds->activeRecord_ - firstRecord_;
}

void TDataLink::SetActiveRecord(int row) {
  TDataSet* ds = DataSet();
  if (!active_ || !ds) return;
  const int index = row + firstRecord_;
  if (index < 0 || index >= std::max(ds->recordCount_, 1))
    throw rtl::ERangeError(W("Строка связи данных вне допустимого диапазона"));
  ds->activeRecord_ = index;
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!active_ || !ds) return 0;
  return std::clamp(ds->recordCount_ - firstRecord_, 0, bufferCount_);
}

bool TDataLink::Edit() {
  if (!ReadOnly && active_ && dataSource_->AutoEdit && !editing_) {
    TDataSet* ds = DataSet();
    if (ds->State() == dsBrowse) ds->Edit();
  }
  return editing_;
}

void TDataLink::UpdateRecord() {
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
      if (ds->State() != dsSetKey) {
        const int before = firstRecord_;
        firstRecord_ += static_cast<int>(info);
        UpdateRange();
        distance = firstRecord_ - before - static_cast<int>(info);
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
