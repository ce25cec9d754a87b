/*
 * Collects a caller's uid and groups, from the kernel for a connected socket or from the bus
 * daemon for a bus name. Both paths fill the same record, so one admission rule can judge either
 * kind of caller. A missing uid is a failure, while missing groups only leave the list shorter.
 */
#include "dbus/caller_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/sd_handle.h"

namespace quor::dbus {
namespace {

// The size comes back in bytes, so 12 bytes append three ids. An empty array appends nothing and
// still returns 1.
int ReadGroupArray(sd_bus_message* m, std::vector<gid_t>* groups) {
  const void* data = nullptr;
  std::size_t size = 0;
  const int r = sd_bus_message_read_array(m, 'u', &data, &size);
  if (r < 0) return r;
  const auto* ids = static_cast<const std::uint32_t*>(data);
  for (std::size_t i = 0; i < size / sizeof(std::uint32_t); ++i) groups->push_back(static_cast<gid_t>(ids[i]));
  return 1;
}

}  // namespace

bool PeerCredentials(int fd, CallerCredentials* out) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
  out->uid = cred.uid;
  out->groups.assign(1, cred.gid);
  // The supplementary groups: first ask how many there are.
  std::vector<gid_t> groups(64);
  for (int attempt = 0; attempt < 4; ++attempt) {
    socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    // When the buffer is too small, the kernel fails with ERANGE and writes the needed size into
    // bytes. With 300 groups the first try offers 256 bytes, gets 1200 back, and the buffer grows
    // to 301 entries. The attempts are bounded because the size is asked anew each time.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
      groups.resize(bytes / sizeof(gid_t));
      out->groups.insert(out->groups.end(), groups.begin(), groups.end());
      return true;
    }
    if (errno != ERANGE) return true;  // an older kernel: the primary group only
    groups.resize(bytes / sizeof(gid_t) + 1);
  }
  return true;
}

bool BusCallerCredentials(sd_bus* bus, const std::string& sender, CallerCredentials* out) {
  platform::BusMessage reply;
  platform::BusError error;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionCredentials", &error.e, reply.Put(), "s", sender.c_str()) < 0)
    return false;
  if (sd_bus_message_enter_container(reply.Get(), 'a', "{sv}") < 0) return false;
  bool haveUid = false;
  // Filled locally, so that *out stays untouched when the reply breaks off midway.
  CallerCredentials caller;
  while (sd_bus_message_enter_container(reply.Get(), 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read_basic(reply.Get(), 's', &key) < 0) return false;
    const std::string_view name = key;
    if (name == "UnixUserID") {
      std::uint32_t uid = 0;
      if (sd_bus_message_read(reply.Get(), "v", "u", &uid) < 0) return false;
      caller.uid = static_cast<uid_t>(uid);
      haveUid = true;
    } else if (name == "UnixGroupIDs") {
      if (sd_bus_message_enter_container(reply.Get(), 'v', "au") < 0) return false;
      if (ReadGroupArray(reply.Get(), &caller.groups) < 0) return false;
      if (sd_bus_message_exit_container(reply.Get()) < 0) return false;
    } else if (sd_bus_message_skip(reply.Get(), "v") < 0) {
      // An unknown key's value must still be consumed, because leaving the entry fails while part
      // of it is unread.
      return false;
    }
    if (sd_bus_message_exit_container(reply.Get()) < 0) return false;
  }
  if (!haveUid) return false;
  *out = std::move(caller);
  return true;
}

}  // namespace quor::dbus
