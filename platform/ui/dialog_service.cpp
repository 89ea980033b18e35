/*
 * Puts modal questions and messages to the user through a service that can be replaced. The free
 * functions pass each call to Dialogs(), which picks the installed service or else the built-in Qt
 * one, so callers need not know which answers. The built-in one converts texts to Qt's strings on
 * the way in and typed text back on the way out, and turns Windows-style flags into buttons and
 * result codes. Calls block until the dialog is closed.
 */
#include "platform/ui/dialog_service.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "platform/ui/class_texts.h"
#include "platform/ui/edit_menu.h"
#include "platform/ui/qt_text.h"

namespace ui {

namespace {

class QtDialogService : public TDialogService {
 public:
  // `value` is both the initial text and the result. It is written only on OK; Cancel, Esc or
  // closing the window returns false and leaves it as it was.
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override {
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(ToQt(caption));
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(ToQt(prompt), &dialog));
    auto* edit = new QLineEdit(ToQt(value), &dialog);
    UseRussianEditMenu(edit);
    edit->selectAll();
    layout->addWidget(edit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(ToQt(texts::kOK), &dialog);
    auto* cancel = new QPushButton(ToQt(texts::kCancel), &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    dialog.setMinimumWidth(300);
    edit->setFocus();
    if (dialog.exec() != QDialog::Accepted) return false;
    value = FromQt(edit->text());
    return true;
  }

  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(ToQt(caption));
    box.setText(ToQt(text));
    // Two separate parts of the flags are read: this one picks the icon, the lower four bits the
    // buttons. Other bits have no effect, so a request for another default button is ignored.
    switch (flags & 0xF0) {
      case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    struct Choice { std::string_view text; int id; QMessageBox::ButtonRole role; };
    // Order matters: the first choice becomes the default button and the last the one Esc presses.
    // For MB_YESNO that makes Enter answer IDYES and Esc IDNO.
    std::vector<Choice> choices;
    switch (flags & 0x0F) {
      case MB_OKCANCEL: choices = {{texts::kOK, IDOK, QMessageBox::AcceptRole}, {texts::kCancel, IDCANCEL, QMessageBox::RejectRole}}; break;
      case MB_ABORTRETRYIGNORE:
        choices = {{texts::kAbort, IDABORT, QMessageBox::RejectRole}, {texts::kRetry, IDRETRY, QMessageBox::AcceptRole},
                   {texts::kIgnore, IDIGNORE, QMessageBox::AcceptRole}};
        break;
      case MB_YESNOCANCEL:
        choices = {{texts::kYes, IDYES, QMessageBox::YesRole}, {texts::kNo, IDNO, QMessageBox::NoRole},
                   {texts::kCancel, IDCANCEL, QMessageBox::RejectRole}};
        break;
      case MB_YESNO: choices = {{texts::kYes, IDYES, QMessageBox::YesRole}, {texts::kNo, IDNO, QMessageBox::NoRole}}; break;
      case MB_RETRYCANCEL: choices = {{texts::kRetry, IDRETRY, QMessageBox::AcceptRole}, {texts::kCancel, IDCANCEL, QMessageBox::RejectRole}}; break;
      // MB_OK and any unlisted combination get a single OK button, which then serves Enter and Esc
      // alike.
      default: choices = {{texts::kOK, IDOK, QMessageBox::AcceptRole}}; break;
    }
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (const Choice& c : choices) buttons.emplace_back(box.addButton(ToQt(c.text), c.role), c.id);
    box.setDefaultButton(static_cast<QPushButton*>(buttons.front().first));
    box.setEscapeButton(buttons.back().first);
    box.exec();
    for (const auto& [button, id] : buttons)
      if (box.clickedButton() == button) return id;
    // Reached only if no listed button was recorded as clicked.
    return choices.size() == 1 ? IDOK : IDCANCEL;
  }

  void ShowException(const std::string& message, const std::string& title) override {
    // Calls this class's own MessageBox, not the free function, so it does not go through
    // Dialogs() again.
    MessageBox(message, title, MB_OK | MB_ICONSTOP);
  }
};

// Not owned; null means the built-in service is used.
TDialogService* g_service = nullptr;

}  // namespace

TDialogService& Dialogs() {
  static QtDialogService qt;
  return g_service ? *g_service : qt;
}

// The caller keeps ownership and must install another service or null before destroying this one.
void SetDialogService(TDialogService* service) { g_service = service; }

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  return Dialogs().InputQuery(caption, prompt, value);
}

// A cancelled dialog and an unchanged text both give `defaultValue`; use InputQuery where the
// difference matters.
std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue) {
  std::string value = defaultValue;
  return Dialogs().InputQuery(caption, prompt, value) ? value : defaultValue;
}

int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  return Dialogs().MessageBox(text, caption, flags);
}

}  // namespace ui
