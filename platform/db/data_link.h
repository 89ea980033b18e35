// A data link: how a data-aware control (or a detail data set) follows a data source.
//
// A link is active while its source is enabled and its data set open. It asks for BufferCount
// record buffers (a grid: its visible rows) and sees them as a window of the data set's ring:
// rows 0 .. RecordCount-1, one of which is the active record. Setting ActiveRecord moves the
// data set's active record to that row with no events, so a grid can read every row's fields;
// the grid sets it back before anything else runs. The protected operations are the link's
// notifications, called by the data source in the data set's event order.
#pragma once

#include "platform/db/db_types.h"

namespace db {

class TDataSet;
class TDataSource;
class TField;

class TDataLink {
 public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  int BufferCount() const { return buffer_count_; }
  // Values below 1 count as 1; a larger count makes the data set read more records.
  void SetBufferCount(int value);
  // The active record's row in the link's window; -1 when inactive.
  int ActiveRecord() const;
  void SetActiveRecord(int row);
  // Rows of the window that hold records.
  int RecordCount() const;
  // Puts the data set into edit when the source allows it; true when it is editing after.
  bool Edit();
  // Has the control store its pending value (UpdateData), as the data set posts.
  void UpdateRecord();

  bool ReadOnly = false;

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { (void)distance; DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);
  void UpdateRange();

  TDataSource* data_source_ = nullptr;
  int buffer_count_ = 1;
  int first_record_ = 0;  // the data set's buffer shown as row 0
  bool active_ = false;
  bool editing_ = false;
  bool updating_ = false;
};

}  // namespace db
