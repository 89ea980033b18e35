/*
 * Builds the message texts and throws them as EDatabaseError, which owns its copy of the string.
 */
#include "platform/db/db_error.h"

namespace db {

std::string FormatMessage(std::string_view message, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < message.size(); ++i) {
    // Once the arguments run out, a further "%s" stays as written; inserted text is not scanned
    // again.
    if (message[i] == '%' && i + 1 < message.size() && message[i + 1] == 's' && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += message[i];
    }
  }
  return out;
}

void DatabaseError(std::string_view message) { throw EDatabaseError(std::string(message)); }

void DatabaseErrorFmt(std::string_view message, std::initializer_list<std::string_view> args) {
  throw EDatabaseError(FormatMessage(message, args));
}

}  // namespace db
