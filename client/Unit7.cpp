/*
 * Builds the notice as a centred dialog without title bar buttons, its client area just 3 pixels
 * high.
 */
#include "client/Unit7.h"

#include "platform/rtl/cp1251_literal.h"

using namespace rtl::literals;

TForm7* Form7 = nullptr;

TForm7::TForm7(ui::TComponent* owner) : ui::TForm(owner) {
  Name = "Form7";
  SetCaption(std::string("Подождите идет загрузка БД"_w));
  SetBorderStyle(ui::bsDialog);
  SetBorderIcons(0);
  Position = ui::poScreenCenter;
  SetClientSize(215, 3);
}
