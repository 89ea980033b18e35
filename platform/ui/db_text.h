// The data-aware text: one field of a data set's current record, shown as a label shows its caption.
//
// It follows its field through a field data link and shows the field's `DisplayText`; the text
// is empty while the data set is closed, holds no record or has no field of that name. Font and
// colour are a label's; the size stays as set.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/label.h"

namespace db {
class TDataSource;
class TField;
class TFieldDataLink;
}  // namespace db

namespace ui {

class TDBText : public TLabel {
 public:
  explicit TDBText(TComponent* owner);
  ~TDBText() override;

  db::TDataSource* DataSource() const;
  void SetDataSource(db::TDataSource* source);
  const std::string& DataField() const;
  void SetDataField(const std::string& name);
  db::TField* Field() const;

 private:
  void DataChange();

  std::unique_ptr<db::TFieldDataLink> link_;
};

}  // namespace ui
