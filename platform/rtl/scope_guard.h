// Clean-up that runs when a scope ends: always (`ScopeExit`), only when an exception leaves it
// (`ScopeFail`), or a value set for the length of a scope (`ScopedValue`).
//
// A clean-up may raise. When the scope ends normally its exception goes on to the caller; when
// the scope is being left by an exception already, the clean-up's own is dropped and the first
// one goes on, since it tells what went wrong.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

namespace rtl {

template <typename F>
class ScopeExit {
 public:
  // A clean-up that cannot raise, or one not `armed` (a condition known at the start), needs no
  // count of the exceptions in flight, a runtime query that walks pay for on every step.
  explicit ScopeExit(F action, bool armed = true)
      : action_(std::move(action)),
        exceptions_(kCannotRaise || !armed ? 0 : std::uncaught_exceptions()),
        armed_(armed) {}
  ~ScopeExit() noexcept(false) {
    if (!armed_) return;
    if (kCannotRaise || std::uncaught_exceptions() == exceptions_) {
      action_();
      return;
    }
    try {
      action_();
    } catch (...) {
    }
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  static constexpr bool kCannotRaise = std::is_nothrow_invocable_v<F&>;
  F action_;
  int exceptions_;
  bool armed_;
};

template <typename F>
class ScopeFail {
 public:
  explicit ScopeFail(F action) : action_(std::move(action)), exceptions_(std::uncaught_exceptions()) {}
  ~ScopeFail() {
    if (std::uncaught_exceptions() == exceptions_) return;
    try {
      action_();
    } catch (...) {
    }
  }
  ScopeFail(const ScopeFail&) = delete;
  ScopeFail& operator=(const ScopeFail&) = delete;

 private:
  F action_;
  int exceptions_;
};

template <typename T>
class ScopedValue {
 public:
  ScopedValue(T& target, T value) : target_(target), saved_(target) { target_ = std::move(value); }
  ~ScopedValue() { target_ = std::move(saved_); }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& target_;
  T saved_;
};

}  // namespace rtl
