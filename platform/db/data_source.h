// A data source: the connection between one data set and the data links of its users.
//
// Every data event of the data set (state changes, scrolls, record and field changes) is
// handed by its sources to their links and then to the source's own events. The data set's
// buffer count follows the largest buffer count of the active links of all its sources.
#pragma once

#include <functional>
#include <vector>

#include "platform/db/db_types.h"

namespace db {

class TDataSet;
class TDataLink;
class TField;

class TDataSource {
 public:
  TDataSource() = default;
  explicit TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;
  ~TDataSource();  // detaches its links and leaves its data set

  TDataSet* DataSet() const { return data_set_; }
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // The data set's state, inactive without a data set or while disabled.
  TDataSetState State() const;
  // True when dataSet reaches this source through the chain of its master sources.
  bool IsLinkedTo(TDataSet* dataSet) const;

  bool AutoEdit = true;
  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, intptr_t info);
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);
  void NotifyState();

  TDataSet* data_set_ = nullptr;
  bool enabled_ = true;
  TDataSetState last_state_ = dsInactive;
  std::vector<TDataLink*> links_;
};

}  // namespace db
