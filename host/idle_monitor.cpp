#include "host/idle_monitor.h"

#include <system_error>

namespace quor::host {

IdleMonitor::IdleMonitor(std::chrono::milliseconds timeout, std::function<bool()> isIdle,
                         std::function<void()> onIdle)
    : timeout_(timeout), isIdle_(std::move(isIdle)), onIdle_(std::move(onIdle)) {}

IdleMonitor::~IdleMonitor() { Stop(); }

bool IdleMonitor::Start() {
  try {
    thread_ = std::thread([this] { Monitor(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void IdleMonitor::Signal() {
  {
    std::lock_guard lock(mutex_);
    activity_ = true;
    event_ = true;
  }
  changed_.notify_all();
}

void IdleMonitor::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool IdleMonitor::WaitForEvent(std::unique_lock<std::mutex>& lock, const std::chrono::milliseconds* limit) {
  const auto ready = [this] { return event_ || stopping_; };
  if (limit == nullptr) {
    changed_.wait(lock, ready);
  } else if (!changed_.wait_for(lock, *limit, ready)) {
    return false;
  }
  if (stopping_) return false;
  event_ = false;
  return true;
}

void IdleMonitor::Monitor() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // 1. Wait for a release that brought the count to zero.
    if (!WaitForEvent(lock, nullptr)) return;
    // 2. Wait for a quiet period; every release within it starts it again.
    do {
      activity_ = false;
    } while (WaitForEvent(lock, &timeout_));
    if (stopping_) return;
    // 3. Quiet: end the loop unless something was taken meanwhile.
    if (!activity_ && isIdle_()) {
      lock.unlock();
      onIdle_();
      return;
    }
  }
}

}  // namespace quor::host
