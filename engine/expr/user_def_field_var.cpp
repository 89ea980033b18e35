#include "engine/expr/user_def_field_var.h"

#include "platform/os/text_case.h"

namespace engine {

TgsUserDefFieldVar::TgsUserDefFieldVar(std::string_view name) : name_(os::AnsiUpperCase(name)) {}

}  // namespace engine
