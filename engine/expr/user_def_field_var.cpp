/*
 * Upper-cases a variable's name once, when the variable is made.
 */
#include "engine/expr/user_def_field_var.h"

#include "engine/files/ror_ivuv.h"

namespace engine {

TgsUserDefFieldVar::TgsUserDefFieldVar(std::string_view name) : name_(SysUpperCase(name)) {}

}  // namespace engine
