#pragma once
// Waiting for what another thread or process does (a server that comes up, a
// connection the server has noticed closing, a program that exits): the
// condition is tried until it holds or its time runs out. A test then takes as
// long as the thing it waits for and no longer, and a slow machine makes it
// slower rather than failing it; the limit only bounds a wait that would never
// end.
#include <algorithm>
#include <chrono>
#include <thread>

namespace quor::testing {

inline constexpr std::chrono::milliseconds kWaitLimit{10'000};
inline constexpr std::chrono::milliseconds kWaitInterval{10};

// True as soon as `condition()` is true; false when it still is not once
// `limit` has passed (it is tried a last time at the deadline).
template <class Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds limit = kWaitLimit,
               std::chrono::milliseconds interval = kWaitInterval) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(interval, deadline - now));
  }
}

}  // namespace quor::testing
