#include "platform/rtl/checked_math.h"

#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/rtl_messages.h"

namespace rtl {

void RaiseIntOverflow() { throw EIntOverflow(std::string(kSIntOverflow)); }
void RaiseDivByZero() { throw EIntOverflow(std::string(kSDivByZero)); }
void RaiseRangeError() { throw ERangeError(std::string(kSRangeError)); }

namespace {

// 2^63 is exact as a double; every double below it in magnitude fits int64_t after rounding.
constexpr double kTwo63 = 9223372036854775808.0;

int64_t ToInt64(double whole) {
  if (!(whole >= -kTwo63 && whole < kTwo63)) RaiseRangeError();
  return static_cast<int64_t>(whole);
}

}  // namespace

int64_t Trunc(double value) { return ToInt64(std::trunc(value)); }
int64_t Round(double value) { return ToInt64(std::nearbyint(value)); }
int64_t Floor(double value) { return ToInt64(std::floor(value)); }
int64_t Ceil(double value) { return ToInt64(std::ceil(value)); }

}  // namespace rtl
