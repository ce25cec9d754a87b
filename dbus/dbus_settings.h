#pragma once
// Where the server is reached and how it finds its clients' bus, from the
// environment with the defaults of each run mode:
//
//   QUORSPTI_BUS     session | system | a D-Bus address | none
//                    default: the system bus as a service; as a local server
//                    the session bus when one runs, else none
//   QUORSPTI_SOCKET  the direct socket's path, or none
//                    default: /run/quorSPTIService/direct.sock as a service,
//                    $XDG_RUNTIME_DIR/quorSPTIService.sock as a local server
//                    (/tmp/quorSPTIService-UID/direct.sock when
//                    XDG_RUNTIME_DIR is unset)
#include <string>

#include "platform/settings.h"

namespace quor::dbus {

inline constexpr const char kBusName[] = "quorSPTIService.Server";

enum class ServerMode { kLocalServer, kService };

struct BusChoice {
  enum class Kind { kNone, kSession, kSystem, kAddress };
  Kind kind = Kind::kNone;
  std::string address;  // for kAddress

  // "session", "system", "none" or an address (a text holding ':' and '=',
  // such as unix:path=/run/bus). Anything else sets `valid` false.
  static BusChoice Parse(const std::string& text, bool* valid);
  std::string Describe() const;
};

struct DBusSettings {
  BusChoice bus;
  std::string socketPath;  // empty: no direct socket
  bool busRequired = false;  // QUORSPTI_BUS named a bus: failing to reach it is an error
};

// The settings of a server run in `mode`, from the process's settings.
// `error` gets a line when a variable holds something unreadable (the
// default is used then).
DBusSettings ServerSettings(ServerMode mode, const platform::Settings& settings, std::string* error);

// The direct socket's default paths: a local server's (from XDG_RUNTIME_DIR)
// and the service's.
std::string LocalServerSocketPath(const platform::Settings& settings);
std::string ServiceSocketPath();

// True when the session bus can be reached by address (DBUS_SESSION_BUS_ADDRESS
// set, or $XDG_RUNTIME_DIR/bus is a socket).
bool SessionBusAvailable(const platform::Settings& settings);

}  // namespace quor::dbus
