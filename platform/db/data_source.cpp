/*
 * Joins one data set to many links: it registers with the data set, passes incoming events to the
 * links and then to its own handlers, and reports state changes. Switching data sets, toggling
 * enabled and deUpdateState end in NotifyState, which compares State() with last_state_ so that
 * OnStateChange fires only on a real change.
 */
#include "platform/db/data_source.h"

#include <algorithm>

#include "platform/db/data_link.h"
#include "platform/db/data_set.h"

namespace db {

// The loop relies on SetDataSource(nullptr) taking the link out of links_; otherwise it would not
// end.
TDataSource::~TDataSource() {
  while (!links_.empty()) links_.back()->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == data_set_) return;
  if (data_set_) data_set_->RemoveDataSource(this);
  data_set_ = dataSet;
  if (data_set_) data_set_->AddDataSource(this);
  NotifyState();
}

void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  NotifyState();
}

TDataSetState TDataSource::State() const {
  if (!data_set_ || !enabled_) return dsInactive;
  return data_set_->State();
}

bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
  // Walk from this source's data set up its masters; a circle passes through dataSet.
  const TDataSource* source = this;
  for (int guard = 0; source && guard < 1000; ++guard) {
    TDataSet* ds = source->data_set_;
    if (!ds) return false;
    if (ds == dataSet) return true;
    source = ds->GetDataSource();
  }
  // A source still left after 1000 steps means a circle that does not pass through dataSet, or a
  // very long chain; both count as linked.
  return source != nullptr;
}

bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  return source && source->IsLinkedTo(const_cast<TDataSet*>(this));
}

void TDataSource::NotifyState() {
  // Links follow the source's state; the data set's buffer count follows its links.
  const std::vector<TDataLink*> links = links_;
  // Runs over the copy, so a link joining or leaving links_ during UpdateState cannot invalidate
  // the iteration.
  for (TDataLink* link : links) link->UpdateState();
  const TDataSetState now = State();
  if (now != last_state_) {
    last_state_ = now;
    if (OnStateChange) OnStateChange(*this);
  }
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  // Handled ahead of the enabled_ test, so the links of a disabled source still get their state
  // refreshed.
  if (event == deUpdateState) {
    NotifyState();
    return;
  }
  if (!enabled_) return;
  for (size_t i = 0; i < links_.size(); ++i) links_[i]->DataEvent(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (OnDataChange) OnDataChange(*this, reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

void TDataSource::AddLink(TDataLink* link) {
  links_.push_back(link);
  link->UpdateState();
}

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

}  // namespace db
