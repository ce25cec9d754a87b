/*
 * Turns the process's settings into a choice of bus and a path for the direct socket.
 * ServerSettings puts the bus setting through BusChoice::Parse and falls back to the run mode's
 * default, asking SessionBusAvailable only for a local server; the socket path is settled
 * separately. Nothing here connects or creates a file, so opening what was chosen can still fail.
 */
#include "dbus/dbus_settings.h"

#include <unistd.h>

#include "dbus/bus_connect.h"

namespace quor::dbus {
namespace {

using platform::Settings;

// With a runtime directory of /run/user/1000 the path is /run/user/1000/quorSPTIService.sock.
// Without one, uid 1000 gets /tmp/quorSPTIService-1000/direct.sock; the uid keeps different users'
// paths apart.
std::string LocalSocketDefault(const Settings& settings) {
  if (const auto runtime = Settings::NonEmpty(settings.xdgRuntimeDir))
    return std::string(*runtime) + "/quorSPTIService.sock";
  return "/tmp/quorSPTIService-" + std::to_string(::getuid()) + "/direct.sock";
}

constexpr const char kServiceSocket[] = "/run/quorSPTIService/direct.sock";

}  // namespace

BusChoice BusChoice::Parse(const std::string& text, bool* valid) {
  BusChoice choice;
  *valid = true;
  if (text == "session") {
    choice.kind = Kind::kSession;
  } else if (text == "system") {
    choice.kind = Kind::kSystem;
  } else if (text == "none") {
    choice.kind = Kind::kNone;
  } else if (text.find(':') != std::string::npos && text.find('=') != std::string::npos) {
    choice.kind = Kind::kAddress;
    choice.address = text;
  } else {
    *valid = false;
  }
  return choice;
}

std::string BusChoice::Describe() const {
  switch (kind) {
    case Kind::kNone: return "none";
    case Kind::kSession: return "the session bus";
    case Kind::kSystem: return "the system bus";
    case Kind::kAddress: return "the bus at " + address;
  }
  return {};
}

bool SessionBusAvailable(const Settings& settings) {
  // A set address counts without being tried, so true does not prove that a bus answers there.
  if (Settings::NonEmpty(settings.sessionBusAddress)) return true;
  const auto runtime = Settings::NonEmpty(settings.xdgRuntimeDir);
  return runtime && IsSocket(std::string(*runtime) + "/bus");
}

DBusSettings ServerSettings(ServerMode mode, const Settings& process, std::string* error) {
  DBusSettings settings;
  bool chosen = false;
  if (const auto bus = Settings::NonEmpty(process.bus)) {
    settings.bus = BusChoice::Parse(std::string(*bus), &chosen);
    // A valid "none" is a choice too: it keeps the default below from applying, yet requires no
    // bus.
    settings.busRequired = chosen && settings.bus.kind != BusChoice::Kind::kNone;
    if (!chosen && error)
      *error = "QUORSPTI_BUS holds neither session, system, none nor an address: " + std::string(*bus);
  }
  if (!chosen) {
    settings.bus = BusChoice();
    if (mode == ServerMode::kService)
      settings.bus.kind = BusChoice::Kind::kSystem;
    else if (SessionBusAvailable(process))
      settings.bus.kind = BusChoice::Kind::kSession;
  }
  if (const auto socket = Settings::NonEmpty(process.socket)) {
    settings.socketPath = *socket == "none" ? std::string() : std::string(*socket);
  } else {
    settings.socketPath = mode == ServerMode::kService ? std::string(kServiceSocket) : LocalSocketDefault(process);
  }
  return settings;
}

// Ignores the socket setting, so a server that was given another path is not found through this
// one.
std::string LocalServerSocketPath(const Settings& settings) { return LocalSocketDefault(settings); }
std::string ServiceSocketPath() { return kServiceSocket; }

}  // namespace quor::dbus
