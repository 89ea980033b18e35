// Help: the program's help file and its numbered contexts.
//
// The layer keeps the help file's name and hands context requests to the help service. The
// default service only records the file name and answers false: the help viewer of the program
// installs itself as the service when it starts. Tests install their own to record the calls.
#pragma once

#include <string>

namespace ui {

class THelpService {
 public:
  virtual ~THelpService() = default;
  virtual void SetHelpFile(const std::string& file) = 0;
  // Shows help context `context`; true when it was shown.
  virtual bool Context(int context) = 0;
};

THelpService& Help();
// Installs `service` (not owned); nullptr restores the default one.
void SetHelpService(THelpService* service);

}  // namespace ui
