// The help viewer: numbered help contexts shown as HTML topics in the window "Справка".
//
// The help "file" is a folder (the program's is "zarnik.hlp" beside its binary) holding
// "index.txt", which maps each context number to a topic file, and the topics, HTML in UTF-8.
// `THelpViewer` is the layer's help service once `InstallHelpViewer` has run: `Context(n)`
// shows topic n and brings the window to the front. Links between topics are followed, Back
// and Forward walk the pages seen. A context without a topic, a missing folder or index, or a
// page that cannot be read shows a Russian message in the window instead; nothing is left
// empty and nothing raises.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/ui/help_service.h"

class QTextBrowser;
class QWidget;

namespace help {

class HelpWindow;

class THelpViewer : public ui::THelpService {
 public:
  THelpViewer();
  ~THelpViewer() override;

  // `file`: the help folder, code page 1251 name; relative names start at the current folder.
  void SetHelpFile(const std::string& file) override;
  // True when topic `context` is shown; false when the window shows why it is not.
  bool Context(int context) override;

  // The help window (made on first use) and its browser.
  QWidget* Window();
  QTextBrowser* Browser();

 private:
  bool Fail(const std::string& message);

  std::string file_;
  std::unique_ptr<HelpWindow> window_;
};

// Makes the program's help viewer the layer's help service and gives it the help file the
// application already holds; the viewer lives as long as the program.
THelpViewer& InstallHelpViewer();

// The name of the help folder "zarnik.hlp" beside the program's binary (code page 1251).
std::string ProgramHelpFile();

}  // namespace help
