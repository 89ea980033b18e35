// Modal questions: the input box, the message box and the default exception report.
//
// All three go through one replaceable service. The default one shows Qt dialogs with the class
// library's Russian button texts; a test installs its own to answer and record the questions.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

inline constexpr uint32_t MB_OK = 0x00, MB_OKCANCEL = 0x01, MB_ABORTRETRYIGNORE = 0x02, MB_YESNOCANCEL = 0x03,
                          MB_YESNO = 0x04, MB_RETRYCANCEL = 0x05;
inline constexpr uint32_t MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                          MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

class TDialogService {
 public:
  virtual ~TDialogService() = default;
  // Asks for a text, `value` pre-filled; true and the edited text on OK, false on cancel.
  virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
  // The ID of the button pressed (IDCANCEL when the box was closed without one).
  virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) = 0;
  virtual void ShowException(const std::string& message, const std::string& title) = 0;
};

// The service in use.
TDialogService& Dialogs();
// Installs `service` (not owned) in place of the Qt dialogs; nullptr restores them.
void SetDialogService(TDialogService* service);

// The edited text on OK, `defaultValue` on cancel or close.
std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue);
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);
int MessageBox(const std::string& text, const std::string& caption, uint32_t flags);

}  // namespace ui
