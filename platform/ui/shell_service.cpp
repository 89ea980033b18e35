/*
 * Opens targets through a replaceable service, with a desktop-backed default used while the
 * pointer is null. DesktopUrl is shared by the default Open and DesktopAddress, so the address
 * reported is built by the same rule as the one opened.
 */
#include "platform/ui/shell_service.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/ui/qt_text.h"

namespace ui {

namespace {

QUrl DesktopUrl(const std::string& target) { return QUrl::fromUserInput(ToQt(target)); }

class DesktopShellService : public TShellService {
 public:
  bool Open(const std::string& target) override {
    const QUrl url = DesktopUrl(target);
    return url.isValid() && QDesktopServices::openUrl(url);
  }
};

TShellService* g_service = nullptr;

}  // namespace

std::string DesktopAddress(const std::string& target) {
  const QUrl url = DesktopUrl(target);
  return url.isValid() ? FromQt(url.toString()) : std::string();
}

TShellService& Shell() {
  static DesktopShellService desktop;
  return g_service ? *g_service : desktop;
}

void SetShellService(TShellService* service) { g_service = service; }

int ShellExecute(const TWinControl*, const std::string& verb, const std::string& target, const std::string&,
                 const std::string&, int) {
  // An empty verb counts as "open". By the Windows convention results above 32 mean success, so 42
  // passes and 31 fails.
  if (verb != "open" && !verb.empty()) return 31;
  return Shell().Open(target) ? 42 : 31;
}

}  // namespace ui
