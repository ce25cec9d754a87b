// The stop flag a signal handler sets; a lock-free atomic, so setting it is
// safe inside the handler.
#include <atomic>

#include "tools/rip/commands.h"

namespace quor::rip {
namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RequestStop() { stopRequested.store(true); }
bool StopRequested() { return stopRequested.load(); }
void ClearStopRequest() { stopRequested.store(false); }

}  // namespace quor::rip
