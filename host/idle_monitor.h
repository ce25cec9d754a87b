#pragma once
// The local server's idle monitor: once the lock count has fallen to zero,
// it waits for a quiet period; when no release came in that time and the
// count is still zero, it asks the loop to end.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quor::host {

class IdleMonitor {
 public:
  // `isIdle` tells whether the lock count is zero; `onIdle` ends the loop.
  IdleMonitor(std::chrono::milliseconds timeout, std::function<bool()> isIdle, std::function<void()> onIdle);
  ~IdleMonitor();
  IdleMonitor(const IdleMonitor&) = delete;
  IdleMonitor& operator=(const IdleMonitor&) = delete;

  // Starts the monitor thread; false when it cannot be started.
  bool Start();
  // Called on each fall of the lock count to zero: sets the activity flag
  // and signals the shutdown event.
  void Signal();
  // Ends the monitor thread, if it has not ended by itself.
  void Stop();

 private:
  void Monitor();
  // Waits for the shutdown event (auto-reset) at most `limit`, or without
  // a limit; true when it came.
  bool WaitForEvent(std::unique_lock<std::mutex>& lock, const std::chrono::milliseconds* limit);

  std::chrono::milliseconds timeout_;
  std::function<bool()> isIdle_;
  std::function<void()> onIdle_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool event_ = false;
  bool activity_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quor::host
