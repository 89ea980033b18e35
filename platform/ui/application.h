// The application object: title, help file, the program's forms and the message loop.
//
// `Initialize` starts Qt (once per process) with the application font. `CreateForm` builds the forms in order; the first becomes the main form.
// `Run` shows the main form and runs the message loop until `Terminate` (closing the main form
// calls it); hiding the main form does not end the loop. `HandleException` is the default
// exception report: the exception's message, with a full stop added when its last byte is
// above '.', in a message box with the title as caption; `OnException` replaces it. The object
// lives as long as the process; the program frees its forms with `Reset` before it ends.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/component.h"
#include "platform/ui/form.h"

namespace ui {

using TExceptionEvent = std::function<void(TComponent* sender, const std::exception& error)>;

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Starts Qt when it is not running yet; sets the font and the palette of the program.
  void Initialize();
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }
  const std::string& HelpFile() const { return help_file_; }
  void SetHelpFile(const std::string& file);
  // Opens help context `context` of the help file through the help service.
  bool HelpContext(int context);

  // Builds a form owned by the application; the first one built becomes the main form.
  template <class T>
  void CreateForm(T*& reference) {
    auto* form = new T(this);
    if (!main_form_) main_form_ = form;
    reference = form;
    form->DoCreate();
  }
  TForm* MainForm() const { return main_form_; }

  // Shows the main form and runs the message loop until `Terminate`.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  void ProcessMessages();

  void HandleException(const std::exception& error);
  TExceptionEvent OnException;
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags);

  // For forms: the main form is gone.
  void FormDestroyed(TForm* form);
  // Frees every form and starts over; the program calls it before it ends, so that what the
  // forms own (open tables) is closed while Qt still runs.
  void Reset();

 private:
  QApplication* qt_ = nullptr;   // owned; outlives the forms
  std::string title_;
  std::string help_file_;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
  bool running_ = false;
};

TApplication& Application();

// Starts Qt for the layer (as `Application().Initialize()`); tests call it first.
void InitializeQt();

}  // namespace ui
