#include "platform/ui/application.h"

#include <QFont>

#include "platform/rtl/exceptions.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/graphics.h"
#include "platform/ui/help_service.h"

namespace ui {

namespace {

int g_argc = 1;
char g_arg0[] = "korvant";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
  while (!Components().empty()) delete Components().back();
  delete qt_;
}

void TApplication::Initialize() {
  if (!QApplication::instance()) qt_ = new QApplication(g_argc, g_argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QFont font(kApplicationFontFamily);
  font.setPixelSize(11);
  QApplication::setFont(font);
}

void TApplication::SetHelpFile(const std::string& file) {
  help_file_ = file;
  Help().SetHelpFile(file);
}

bool TApplication::HelpContext(int context) { return Help().Context(context); }

void TApplication::Run() {
  if (terminated_) return;
  if (main_form_) main_form_->Show();
  if (terminated_) return;
  running_ = true;
  QApplication::exec();
  running_ = false;
}

void TApplication::Terminate() {
  terminated_ = true;
  if (running_) QCoreApplication::exit(0);
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::HandleException(const std::exception& error) {
  if (OnException) {
    OnException(this, error);
    return;
  }
  const auto* own = dynamic_cast<const rtl::Exception*>(&error);
  std::string message = own ? own->Message() : std::string(error.what());
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  Dialogs().ShowException(message, title_);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  return ui::MessageBox(text, caption, flags);
}

void TApplication::FormDestroyed(TForm* form) {
  if (main_form_ == form) main_form_ = nullptr;
}

void TApplication::Reset() {
  while (!Components().empty()) delete Components().back();
  main_form_ = nullptr;
  terminated_ = false;
  title_.clear();
  help_file_.clear();
}

// Never destroyed: Qt's own globals are gone by the time static objects die, so the program
// frees its forms with `Reset` before it ends and Qt stays up until the process is gone.
TApplication& Application() {
  static TApplication* const application = new TApplication;
  return *application;
}

void InitializeQt() { Application().Initialize(); }

void ReportException(const std::exception& error) { Application().HandleException(error); }

}  // namespace ui
