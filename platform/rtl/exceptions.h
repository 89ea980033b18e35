// The run-time library's exception tree.
//
// Every error the program raises is a C++ exception thrown by value and caught by reference,
// all derived from `Exception`, whose `Message` is a code page 1251 text.
#pragma once

#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A text that is no number or no date.
class EConvertError : public Exception {
  using Exception::Exception;
};

// Integer arithmetic that overflowed or divided by zero.
class EIntOverflow : public Exception {
  using Exception::Exception;
};

// An index outside its bounds, or a value that does not fit where it is stored.
class ERangeError : public Exception {
  using Exception::Exception;
};

class EOutOfMemory : public Exception {
  using Exception::Exception;
};

// The silent exception of an operation given up on purpose (`Abort`): the application's
// exception report does not show it.
class EAbort : public Exception {
  using Exception::Exception;
};

// A value of the wrong class for an operation.
class EInvalidCast : public Exception {
  using Exception::Exception;
};

// A file operation that failed; `ErrorCode` is the Win32 error number.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int error_code) : Exception(std::move(message)), ErrorCode(error_code) {}
  int ErrorCode;
};

// Raises EAbort.
[[noreturn]] void Abort();

}  // namespace rtl
