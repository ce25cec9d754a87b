#include "dbus/dbus_settings.h"

#include <unistd.h>

#include <cstdlib>

#include "dbus/bus_connect.h"

namespace quor::dbus {
namespace {

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string LocalSocketDefault() {
  if (const char* runtime = Env("XDG_RUNTIME_DIR")) return std::string(runtime) + "/quorSPTIService.sock";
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

bool SessionBusAvailable() {
  if (Env("DBUS_SESSION_BUS_ADDRESS")) return true;
  const char* runtime = Env("XDG_RUNTIME_DIR");
  return runtime != nullptr && IsSocket(std::string(runtime) + "/bus");
}

DBusSettings ServerSettingsFromEnvironment(ServerMode mode, std::string* error) {
  DBusSettings settings;
  bool chosen = false;
  if (const char* bus = Env("QUORSPTI_BUS")) {
    settings.bus = BusChoice::Parse(bus, &chosen);
    settings.busRequired = chosen && settings.bus.kind != BusChoice::Kind::kNone;
    if (!chosen && error) *error = std::string("QUORSPTI_BUS holds neither session, system, none nor an address: ") + bus;
  }
  if (!chosen) {
    settings.bus = BusChoice();
    if (mode == ServerMode::kService)
      settings.bus.kind = BusChoice::Kind::kSystem;
    else if (SessionBusAvailable())
      settings.bus.kind = BusChoice::Kind::kSession;
  }
  if (const char* socket = Env("QUORSPTI_SOCKET")) {
    settings.socketPath = std::string(socket) == "none" ? std::string() : std::string(socket);
  } else {
    settings.socketPath = mode == ServerMode::kService ? std::string(kServiceSocket) : LocalSocketDefault();
  }
  return settings;
}

std::string LocalServerSocketPath() { return LocalSocketDefault(); }
std::string ServiceSocketPath() { return kServiceSocket; }

}  // namespace quor::dbus
