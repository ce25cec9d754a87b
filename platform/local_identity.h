#pragma once
// Who and where the process runs: the names a network client may offer a
// server to identify itself.
#include <string>

namespace quor::platform {

// The login name of the user the process runs as; empty when the user
// database knows none.
std::string LocalUserName();

// The machine's host name; empty when it cannot be had.
std::string LocalHostName();

}  // namespace quor::platform
