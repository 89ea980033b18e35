// Input as a user gives it, for tests: mouse moves, presses and releases at client
// coordinates of a control, and typing one key event per character (Cyrillic included).
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QString>
#include <QWidget>

#include "platform/ui/control.h"

namespace ui::test {

inline void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

inline QPoint WidgetPoint(const TControl* control, int x, int y) {
  return QPoint(x + control->ClientOffset(), y + control->ClientOffset());
}

inline void MouseMove(TControl* control, int x, int y, Qt::MouseButtons buttons = Qt::NoButton) {
  SendMouse(control->Widget(), QEvent::MouseMove, WidgetPoint(control, x, y), Qt::NoButton, buttons);
}

inline void MousePress(TControl* control, int x, int y) {
  SendMouse(control->Widget(), QEvent::MouseButtonPress, WidgetPoint(control, x, y), Qt::LeftButton, Qt::LeftButton);
}

inline void MouseRelease(TControl* control, int x, int y) {
  SendMouse(control->Widget(), QEvent::MouseButtonRelease, WidgetPoint(control, x, y), Qt::LeftButton, Qt::NoButton);
}

inline void Click(TControl* control, int x, int y) {
  MousePress(control, x, y);
  MouseRelease(control, x, y);
}

inline void Key(QWidget* target, int key, const QString& text = QString(),
                Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
}

// Turns the wheel over `at` of `widget`: 120 is one notch away from the user (up), -120 towards.
inline void Wheel(QWidget* widget, QPoint at, int angle) {
  QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, angle), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

// The widget that has the keyboard in `target`'s window (its window need not be active).
inline QWidget* FocusOf(QWidget* target) {
  if (QWidget* f = QApplication::focusWidget()) return f;
  if (QWidget* f = target->window()->focusWidget()) return f;
  return target;
}

// Types `text` into whatever has the focus then, one key event per character.
inline void Type(QWidget* target, const QString& text) {
  for (const QChar ch : text) Key(FocusOf(target), ch.toUpper().unicode(), QString(ch));
}

inline void PressEnter(QWidget* target) { Key(FocusOf(target), Qt::Key_Return, QStringLiteral("\r")); }
inline void PressEscape(QWidget* target) { Key(FocusOf(target), Qt::Key_Escape, QStringLiteral("\x1b")); }

}  // namespace ui::test
