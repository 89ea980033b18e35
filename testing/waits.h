// Waiting in tests, always with a bound: a test that waits for another process never hangs the
// suite when that process does not come.
#pragma once

#include <chrono>
#include <thread>

namespace engine::testing {

// Long enough for a loaded machine, short enough to fail within the test's timeout.
inline constexpr std::chrono::seconds kPatience{60};

// Asks `condition` until it holds or `limit` has passed, resting `pause` between tries;
// whether it held.
template <typename Condition>
bool HoldsWithin(std::chrono::steady_clock::duration limit, Condition condition,
                 std::chrono::microseconds pause = std::chrono::microseconds{0}) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  return true;
}

}  // namespace engine::testing
