#pragma once
// Who is calling the server: the uid and groups of a direct socket's peer or
// of a bus client. Whom a service admits is the host's rule.
#include <systemd/sd-bus.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace quor::dbus {

struct CallerCredentials {
  uid_t uid = static_cast<uid_t>(-1);
  std::vector<gid_t> groups;  // primary and supplementary, as far as known
};

// The peer of a connected Unix socket (SO_PEERCRED and SO_PEERGROUPS). False
// when the kernel gives no credentials.
bool PeerCredentials(int fd, CallerCredentials* out);

// A bus client's uid and groups, asked of the bus daemon
// (org.freedesktop.DBus.GetConnectionCredentials: UnixUserID and
// UnixGroupIDs). False when the daemon does not know the name or gives no uid.
bool BusCallerCredentials(sd_bus* bus, const std::string& sender, CallerCredentials* out);

}  // namespace quor::dbus
