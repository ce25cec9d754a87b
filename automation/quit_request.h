#pragma once
// A quit request for the host's loop, which any thread may post. The host
// installs the handler; without one a request is only remembered.
#include <functional>

namespace quor {

void PostQuitRequest();
bool QuitRequested();
void SetQuitHandler(std::function<void()> handler);

}  // namespace quor
