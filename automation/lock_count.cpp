/*
 * Counts the locks atomically and runs the idle callback on the thread whose unlock brings the
 * count to zero.
 */
#include "automation/lock_count.h"

#include <atomic>
#include <mutex>

namespace quor {
namespace {

std::atomic<std::int32_t> g_lockCount{0};
std::mutex g_callbackMutex;
std::function<void()> g_idleCallback;

}  // namespace

std::int32_t LockModule() { return ++g_lockCount; }

std::int32_t UnlockModule() {
  const std::int32_t count = --g_lockCount;
  if (count == 0) {
    std::function<void()> callback;
    {
      // Copied under the mutex but called outside it, so the callback may itself call
      // SetModuleIdleCallback without a deadlock.
      std::lock_guard lock(g_callbackMutex);
      callback = g_idleCallback;
    }
    if (callback) callback();
  }
  return count;
}

std::int32_t ModuleLockCount() { return g_lockCount.load(); }

void SetModuleIdleCallback(std::function<void()> callback) {
  std::lock_guard lock(g_callbackMutex);
  g_idleCallback = std::move(callback);
}

}  // namespace quor
