#pragma once
// What the server and the client both do to reach a bus: open the one a
// BusChoice names, tell whether a path is a listening socket, and word an
// sd-bus failure for people.
#include <systemd/sd-bus.h>

#include <string>
#include <string_view>

#include "dbus/dbus_settings.h"

namespace quor::dbus {

// Opens the session bus, the system bus or the bus at an address (as a bus
// client: Hello is sent). 0 and the connection in *out, or a negative errno;
// -EINVAL for Kind::kNone.
int OpenBus(const BusChoice& choice, sd_bus** out);

// Connects to the D-Bus `address`: as a bus client (Hello is sent), or peer
// to peer (no Hello, no destination: the server is the other end).
int OpenAddress(const std::string& address, bool busClient, sd_bus** out);

// True when `path` names a socket in the file system.
bool IsSocket(const std::string& path);

// "what: the errno's text" for a negative sd-bus result `r`.
std::string SdError(std::string_view what, int r);

}  // namespace quor::dbus
