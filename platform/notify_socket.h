#pragma once
// The service manager's notification socket: how a service started by
// systemd reports its state (READY=1, STOPPING=1, STATUS=...). systemd hands
// its address to the service in NOTIFY_SOCKET.
#include <string_view>

namespace quor::platform {

// Whether the process was started with a notification socket, that is by the
// service manager.
bool NotifySocketPresent();

// Sends one notification ("READY=1\nSTATUS=Running"). False when there is
// no socket or the message could not be sent.
bool NotifyServiceManager(std::string_view state);

}  // namespace quor::platform
