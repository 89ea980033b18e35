// Checked integer arithmetic, narrowing, shifts and double-to-integer conversion.
//
// Where the engine's arithmetic must not wrap, it goes through these helpers: an overflow or a
// division by zero raises `EIntOverflow`, a value that does not fit its target raises
// `ERangeError`. Shifts take their count modulo the width, as the processor does, so no shift
// is undefined. Double conversions reject NaN and values outside the target.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "platform/rtl/exceptions.h"

namespace rtl {

[[noreturn]] void RaiseIntOverflow();
[[noreturn]] void RaiseDivByZero();
[[noreturn]] void RaiseRangeError();

template <std::integral T>
T CheckedAdd(T a, T b) {
  T r;
  if (__builtin_add_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}

template <std::integral T>
T CheckedSub(T a, T b) {
  T r;
  if (__builtin_sub_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}

template <std::integral T>
T CheckedMul(T a, T b) {
  T r;
  if (__builtin_mul_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}

template <std::signed_integral T>
T CheckedNeg(T a) {
  if (a == std::numeric_limits<T>::min()) RaiseIntOverflow();
  return -a;
}

// Integer division truncating toward zero; a zero divisor, or the lowest value by -1, raises.
template <std::integral T>
T CheckedDiv(T a, T b) {
  if (b == 0) RaiseDivByZero();
  if constexpr (std::is_signed_v<T>) {
    if (a == std::numeric_limits<T>::min() && b == -1) RaiseIntOverflow();
  }
  return static_cast<T>(a / b);
}

// The remainder of `CheckedDiv`, with the dividend's sign.
template <std::integral T>
T CheckedMod(T a, T b) {
  if (b == 0) RaiseDivByZero();
  if constexpr (std::is_signed_v<T>) {
    if (b == -1) return 0;
  }
  return static_cast<T>(a % b);
}

// `value` as a `To`; raises ERangeError when it does not fit.
template <std::integral To, std::integral From>
To Narrow(From value) {
  if (!std::in_range<To>(value)) RaiseRangeError();
  return static_cast<To>(value);
}

// The low bits of `value` as a `To`, for the places where arithmetic wraps by rule.
template <std::integral To, std::integral From>
constexpr To Wrap(From value) {
  return static_cast<To>(static_cast<std::make_unsigned_t<To>>(value));
}

// Shifts on the bit pattern; the count is taken modulo the width. `Shr` is a logical shift.
template <std::integral T>
constexpr T Shl(T value, int count) {
  using U = std::make_unsigned_t<T>;
  constexpr unsigned kBits = std::numeric_limits<U>::digits;
  return static_cast<T>(static_cast<U>(static_cast<U>(value) << (static_cast<unsigned>(count) % kBits)));
}

template <std::integral T>
constexpr T Shr(T value, int count) {
  using U = std::make_unsigned_t<T>;
  constexpr unsigned kBits = std::numeric_limits<U>::digits;
  return static_cast<T>(static_cast<U>(static_cast<U>(value) >> (static_cast<unsigned>(count) % kBits)));
}

// Double to integer. NaN, infinities and values outside 64 bits raise ERangeError.
int64_t Trunc(double value);  // toward zero
int64_t Round(double value);  // to nearest, halves to even
int64_t Floor(double value);
int64_t Ceil(double value);

// The same, narrowed to a 32-bit target (ERangeError when it does not fit).
inline int32_t TruncToInt32(double value) { return Narrow<int32_t>(Trunc(value)); }
inline int32_t RoundToInt32(double value) { return Narrow<int32_t>(Round(value)); }

}  // namespace rtl
