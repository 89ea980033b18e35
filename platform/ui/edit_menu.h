// The Russian context menu of a one-line edit, in place of Qt's English one.
#pragma once

class QLineEdit;

namespace ui {

// Gives `edit` the class library's context menu: undo, cut, copy, paste, delete, select all.
void UseRussianEditMenu(QLineEdit* edit);

}  // namespace ui
