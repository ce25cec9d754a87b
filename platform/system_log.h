#pragma once
// The system's log (syslog): one information message under an identity.
#include <string_view>

namespace quor::platform {

// Reports `message` with priority "info" under `identity`, the way an event
// source is registered, written to and deregistered for each message.
void WriteSystemLog(std::string_view identity, std::string_view message);

}  // namespace quor::platform
