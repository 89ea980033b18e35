// Opening a document or address with the desktop's handler (mail and web links).
//
// The default service hands the target to QDesktopServices::openUrl; a host name without a
// scheme is taken as a web address. Tests install their own service to record the calls.
#pragma once

#include <string>

namespace ui {

class TShellService {
 public:
  virtual ~TShellService() = default;
  // Hands `target` (code page 1251) to the desktop; true when it was accepted.
  virtual bool Open(const std::string& target) = 0;
};

// The address the desktop service opens for `target`: a host name without a scheme becomes a
// web address ("http://" added); empty when the target makes no address.
std::string DesktopAddress(const std::string& target);

TShellService& Shell();
// Installs `service` (not owned); nullptr restores the desktop one.
void SetShellService(TShellService* service);

class TWinControl;

inline constexpr int SW_SHOW = 5;
// The shell call of the original: only the verb "open" is known; answers 42 when the target was
// handed on, 31 (no association) otherwise. Owner, parameters, folder and show command are
// accepted as the original takes them and not used.
int ShellExecute(const TWinControl* owner, const std::string& verb, const std::string& target,
                 const std::string& parameters, const std::string& directory, int show);

}  // namespace ui
