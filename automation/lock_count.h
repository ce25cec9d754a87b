#pragma once
// The process-wide lock count of the host: one lock for every drive object,
// one while a client holds the manager, one for every outstanding LockServer.
// The host watches it to end a local server once it falls to zero.
#include <cstdint>
#include <functional>

namespace quor {

std::int32_t LockModule();    // returns the new count
std::int32_t UnlockModule();  // returns the new count
std::int32_t ModuleLockCount();

// Called (on the thread that unlocked) each time the count falls to zero.
void SetModuleIdleCallback(std::function<void()> callback);

}  // namespace quor
