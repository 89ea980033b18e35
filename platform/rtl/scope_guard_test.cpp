#include "platform/rtl/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace rtl {
namespace {

TEST(ScopeGuardTest, ExitRunsEveryWayAndFailOnlyOnAnException) {
  for (bool raise : {false, true}) {
    SCOPED_TRACE(raise);
    std::string ran;
    try {
      ScopeExit exit([&] { ran += "exit "; });
      ScopeFail fail([&] { ran += "fail "; });
      if (raise) throw std::runtime_error("step");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ran, raise ? "fail exit " : "exit ");
  }
}

// The clean-ups that cannot raise and those armed or not at the start, left normally and by an
// exception: each runs exactly when armed.
TEST(ScopeGuardTest, ExitRunsWhenArmedAlsoWithoutACountOfExceptions) {
  for (bool raise : {false, true}) {
    for (bool armed : {false, true}) {
      SCOPED_TRACE(std::to_string(raise) + " " + std::to_string(armed));
      std::string ran;
      try {
        ScopeExit plain([&] { ran += "plain "; }, armed);
        ScopeExit quiet([&]() noexcept { ran += "quiet "; }, armed);
        if (raise) throw std::runtime_error("step");
      } catch (const std::runtime_error&) {
      }
      EXPECT_EQ(ran, armed ? "quiet plain " : "");
    }
  }
  try {
    ScopeExit unarmed([] { throw std::runtime_error("clean-up"); }, false);
    throw std::runtime_error("step");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "step");
  }
}

TEST(ScopeGuardTest, ACleanUpErrorGoesOnUnlessAnotherIsOnItsWay) {
  try {
    ScopeExit exit([] { throw std::runtime_error("clean-up"); });
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "clean-up");
  }
  for (bool exit_guard : {true, false}) {
    try {
      if (exit_guard) {
        ScopeExit exit([] { throw std::runtime_error("clean-up"); });
        throw std::runtime_error("step");
      }
      ScopeFail fail([] { throw std::runtime_error("clean-up"); });
      throw std::runtime_error("step");
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "step");
    }
  }
}

TEST(ScopeGuardTest, AScopedValueComesBackAlsoAfterAnException) {
  int value = 1;
  try {
    ScopedValue<int> set(value, 2);
    EXPECT_EQ(value, 2);
    throw std::runtime_error("step");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(value, 1);
}

}  // namespace
}  // namespace rtl
