// The loading notice: a caption-only window shown while the catalogue opens.
#pragma once

#include "platform/ui/form.h"

class TForm7 : public ui::TForm {
 public:
  explicit TForm7(ui::TComponent* owner);
};

extern TForm7* Form7;
