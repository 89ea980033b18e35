/*
 * Replaces the built-in context menu of a line edit with one built afresh at each request, so that
 * the enabled items match the edit's state at that moment.
 */
#include "platform/ui/edit_menu.h"

#include <QLineEdit>
#include <QMenu>

#include "platform/ui/class_texts.h"
#include "platform/ui/qt_text.h"

namespace ui {

void UseRussianEditMenu(QLineEdit* edit) {
  // With this policy Qt emits the signal below in place of opening its own menu.
  edit->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(edit, &QLineEdit::customContextMenuRequested, edit, [edit](const QPoint& at) {
    QMenu menu(edit);
    const bool writable = !edit->isReadOnly();
    const bool selected = edit->hasSelectedText();
    menu.addAction(ToQt(texts::kUndo), edit, &QLineEdit::undo)->setEnabled(writable && edit->isUndoAvailable());
    menu.addSeparator();
    menu.addAction(ToQt(texts::kCut), edit, &QLineEdit::cut)->setEnabled(writable && selected);
    menu.addAction(ToQt(texts::kCopy), edit, &QLineEdit::copy)->setEnabled(selected);
    menu.addAction(ToQt(texts::kPaste), edit, &QLineEdit::paste)->setEnabled(writable);
    // Needs a selection, since `del` without one removes the character right of the cursor.
    menu.addAction(ToQt(texts::kDelete), edit, [edit] { edit->del(); })->setEnabled(writable && selected);
    menu.addSeparator();
    menu.addAction(ToQt(texts::kSelectAll), edit, &QLineEdit::selectAll)->setEnabled(!edit->text().isEmpty());
    menu.exec(edit->mapToGlobal(at));
  });
}

}  // namespace ui
