/*
 * Routes help requests through one replaceable pointer; while it is null, Help() returns a
 * function-local stub, so callers get a usable service without a null check.
 */
#include "platform/ui/help_service.h"

namespace ui {

namespace {

class NoHelpService : public THelpService {
 public:
  void SetHelpFile(const std::string& file) override { file_ = file; }
  bool Context(int) override { return false; }

 private:
  std::string file_;
};

THelpService* g_service = nullptr;

}  // namespace

THelpService& Help() {
  static NoHelpService none;
  return g_service ? *g_service : none;
}

void SetHelpService(THelpService* service) { g_service = service; }

}  // namespace ui
