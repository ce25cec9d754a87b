/*
 * Remembers a quit request in an atomic flag and passes it to the installed handler on the posting
 * thread.
 */
#include "automation/quit_request.h"

#include <atomic>
#include <mutex>

namespace quor {
namespace {
std::mutex g_mutex;
std::function<void()> g_handler;
std::atomic<bool> g_requested{false};
}  // namespace

void PostQuitRequest() {
  g_requested = true;
  std::function<void()> handler;
  {
    // The copy lets the handler run unlocked and even replace itself.
    std::lock_guard lock(g_mutex);
    handler = g_handler;
  }
  if (handler) handler();
}

bool QuitRequested() { return g_requested.load(); }

void SetQuitHandler(std::function<void()> handler) {
  std::lock_guard lock(g_mutex);
  g_handler = std::move(handler);
  g_requested = false;
}

}  // namespace quor
