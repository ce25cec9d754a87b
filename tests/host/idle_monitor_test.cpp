#include "host/idle_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace quor::host {
namespace {

using namespace std::chrono_literals;

// The monitor's order of events, with a short quiet period; the 5000 ms of
// the real server are checked by the local-server test.
struct Harness {
  std::atomic<int> locks{0};
  std::promise<void> quit;
  IdleMonitor monitor{50ms, [this] { return locks.load() == 0; }, [this] { quit.set_value(); }};
};

TEST(IdleMonitor, EndsTheLoopAfterAQuietPeriodFollowingTheLastRelease) {
  Harness h;
  auto quit = h.quit.get_future();
  ASSERT_TRUE(h.monitor.Start());
  // Nothing was ever released: the monitor waits without a limit.
  EXPECT_EQ(quit.wait_for(200ms), std::future_status::timeout);
  h.monitor.Signal();
  EXPECT_EQ(quit.wait_for(5s), std::future_status::ready);
}

TEST(IdleMonitor, ALockTakenMeanwhileKeepsTheServer) {
  Harness h;
  auto quit = h.quit.get_future();
  ASSERT_TRUE(h.monitor.Start());
  h.monitor.Signal();
  h.locks = 1;  // a client took a lock before the quiet period ended
  EXPECT_EQ(quit.wait_for(300ms), std::future_status::timeout);
  h.locks = 0;
  h.monitor.Signal();
  EXPECT_EQ(quit.wait_for(5s), std::future_status::ready);
}

TEST(IdleMonitor, StopsOnRequest) {
  Harness h;
  ASSERT_TRUE(h.monitor.Start());
  h.monitor.Stop();
  h.monitor.Signal();
  EXPECT_EQ(h.quit.get_future().wait_for(200ms), std::future_status::timeout);
}

}  // namespace
}  // namespace quor::host
