#include "platform/ui/db_text.h"

#include "platform/db/data_set.h"
#include "platform/db/field_data_link.h"
#include "platform/ui/event_guard.h"

namespace ui {

TDBText::TDBText(TComponent* owner) : TLabel(owner), link_(std::make_unique<db::TFieldDataLink>()) {
  SetAutoSize(false);
  link_->OnDataChange = [this] { DataChange(); };
  link_->OnActiveChange = [this] { DataChange(); };
}

TDBText::~TDBText() { link_.reset(); }

db::TDataSource* TDBText::DataSource() const { return link_->DataSource(); }

void TDBText::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  Guard([&] { DataChange(); });
}

const std::string& TDBText::DataField() const { return link_->FieldName(); }

void TDBText::SetDataField(const std::string& name) {
  link_->SetFieldName(name);
  Guard([&] { DataChange(); });
}

db::TField* TDBText::Field() const { return link_->Field(); }

void TDBText::DataChange() {
  db::TField* field = link_->Field();
  const bool shows = field && link_->Active() && !link_->DataSet()->IsEmpty();
  // A text that cannot be read shows empty and is reported here: the change comes in the middle
  // of the data set's move, which must run to its end.
  std::string text;
  if (shows) Guard([&] { text = field->DisplayText(); });
  SetCaption(text);
}

}  // namespace ui
