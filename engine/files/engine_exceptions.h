// The engine's exception classes.
//
// `EDavevadError` ends every failure that a file object reports through the default error
// procedure, and the typed-value errors; `EDavevadEncryption` refuses a table password that does
// not fit the table; `EDavevadExpression` is every error of parsing or evaluating an expression.
// They carry only their message text.
#pragma once

#include "platform/rtl/exceptions.h"

namespace engine {

class EDavevadError : public rtl::Exception {
  using rtl::Exception::Exception;
};

class EDavevadExpression : public rtl::Exception {
  using rtl::Exception::Exception;
};

class EDavevadEncryption : public rtl::Exception {
  using rtl::Exception::Exception;
};

}  // namespace engine
