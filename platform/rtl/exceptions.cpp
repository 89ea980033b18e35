/*
 * Gives up an operation by throwing EAbort with a fixed message.
 */
#include "platform/rtl/exceptions.h"

#include "platform/rtl/rtl_messages.h"

namespace rtl {

void Abort() { throw EAbort(std::string(kSOperationAborted)); }

}  // namespace rtl
