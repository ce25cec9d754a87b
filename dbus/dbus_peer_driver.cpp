// The bus driver (org.freedesktop.DBus) as a client of the direct socket sees
// it. Bus clients such as busctl and gdbus begin with Hello and may ask who
// owns a name before they call; with no daemon between, the server answers
// those itself, as if it were the only other member of a bus:
//
//   Hello                 the client's unique name, ":1.N" (once)
//   AddMatch, RemoveMatch accepted; the server sends no signals
//   GetNameOwner          quorSPTIService.Server is ":1.0", the server
//   NameHasOwner          true for the driver, the server and the client
//   ListNames, ListActivatableNames, GetId, GetConnectionUnixUser
//
// Anything else for the driver is an unknown method; a call to another
// destination is a name nobody owns. Calls to the server itself go on to the
// object handler.
#include <unistd.h>

#include <string>
#include <string_view>

#include "dbus/dbus_errors.h"
#include "dbus/dbus_server.h"

namespace quor::dbus {
namespace {

constexpr const char kDriverName[] = "org.freedesktop.DBus";
constexpr const char kServerUniqueName[] = ":1.0";

std::string IdText(sd_id128_t id) {
  char text[SD_ID128_STRING_MAX];
  return sd_id128_to_string(id, text);
}

bool IsOwned(std::string_view name, const Endpoint& endpoint) {
  return name == kDriverName || name == kServerUniqueName || name == kBusName || name == endpoint.uniqueName;
}

int AnswerDriverCall(Endpoint& endpoint, sd_bus_message* m, sd_id128_t serverId, bool* helloDone) {
  const std::string_view member = sd_bus_message_get_member(m) ? sd_bus_message_get_member(m) : "";
  if (member == "Hello") {
    if (*helloDone) return sd_bus_reply_method_errorf(m, kDBusErrorFailed, "Already handled an Hello message");
    *helloDone = true;
    return sd_bus_reply_method_return(m, "s", endpoint.uniqueName.c_str());
  }
  if (member == "AddMatch" || member == "RemoveMatch") {
    const char* rule = nullptr;
    if (sd_bus_message_read(m, "s", &rule) < 0)
      return sd_bus_reply_method_errorf(m, kDBusErrorInvalidArgs, "%s takes one match rule (s)", member.data());
    return sd_bus_reply_method_return(m, "");
  }
  if (member == "GetNameOwner" || member == "NameHasOwner" || member == "GetConnectionUnixUser") {
    const char* name = nullptr;
    if (sd_bus_message_read(m, "s", &name) < 0)
      return sd_bus_reply_method_errorf(m, kDBusErrorInvalidArgs, "%s takes one name (s)", member.data());
    const bool owned = IsOwned(name, endpoint);
    if (member == "NameHasOwner") return sd_bus_reply_method_return(m, "b", owned ? 1 : 0);
    if (!owned) return sd_bus_reply_method_errorf(m, kDBusErrorNameHasNoOwner, "Could not get owner of name '%s': no such name", name);
    if (member == "GetConnectionUnixUser") {
      // The client's own uid is what the kernel said; the others are ours.
      if (std::string_view(name) != endpoint.uniqueName)
        return sd_bus_reply_method_return(m, "u", static_cast<std::uint32_t>(::geteuid()));
      if (endpoint.peerUid == static_cast<uid_t>(-1))
        return sd_bus_reply_method_errorf(m, kDBusErrorFailed, "The kernel gave no credentials for '%s'", name);
      return sd_bus_reply_method_return(m, "u", static_cast<std::uint32_t>(endpoint.peerUid));
    }
    const std::string_view n = name;
    const char* owner = n == kBusName ? kServerUniqueName : name;
    return sd_bus_reply_method_return(m, "s", owner);
  }
  if (member == "ListNames") {
    return sd_bus_reply_method_return(m, "as", 4, kDriverName, kServerUniqueName, kBusName,
                                      endpoint.uniqueName.c_str());
  }
  if (member == "ListActivatableNames") return sd_bus_reply_method_return(m, "as", 0);
  if (member == "GetId") return sd_bus_reply_method_return(m, "s", IdText(serverId).c_str());
  return sd_bus_reply_method_errorf(m, kDBusErrorUnknownMethod,
                                    "The direct socket's bus driver has no method %s", std::string(member).c_str());
}

}  // namespace

bool DBusServer::AnswerAsBusDriver(Endpoint& endpoint, sd_bus_message* m) {
  if (!sd_bus_message_is_method_call(m, nullptr, nullptr)) return false;
  const char* destination = sd_bus_message_get_destination(m);
  const char* interface = sd_bus_message_get_interface(m);
  const std::string_view dest = destination ? destination : "";
  const bool forDriver = dest == kDriverName ||
                         (dest.empty() && interface != nullptr && std::string_view(interface) == kDriverName);
  if (forDriver) {
    AnswerDriverCall(endpoint, m, serverId_, &endpoint.helloDone);
    return true;
  }
  if (!dest.empty() && dest != kBusName && dest != kServerUniqueName) {
    sd_bus_reply_method_errorf(m, kDBusErrorServiceUnknown, "The name %s was not provided by any .service files",
                               destination);
    return true;
  }
  return false;
}

}  // namespace quor::dbus
