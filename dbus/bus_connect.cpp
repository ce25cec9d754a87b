/*
 * Turns a bus choice or an address into a started sd-bus connection, with failures passed up as
 * negative errno values that SdError can word.
 */
#include "dbus/bus_connect.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace quor::dbus {

int OpenBus(const BusChoice& choice, sd_bus** out) {
  switch (choice.kind) {
    case BusChoice::Kind::kSession: return sd_bus_open_user(out);
    case BusChoice::Kind::kSystem: return sd_bus_open_system(out);
    case BusChoice::Kind::kAddress: return OpenAddress(choice.address, true, out);
    case BusChoice::Kind::kNone: break;
  }
  return -EINVAL;
}

int OpenAddress(const std::string& address, bool busClient, sd_bus** out) {
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r < 0) return r;
  // Address and client mode must be set before the start. The first failing step ends the chain,
  // and *out is written only on success.
  if ((r = sd_bus_set_address(bus, address.c_str())) < 0 || (r = sd_bus_set_bus_client(bus, busClient ? 1 : 0)) < 0 ||
      (r = sd_bus_start(bus)) < 0) {
    sd_bus_unref(bus);
    return r;
  }
  *out = bus;
  return 0;
}

bool IsSocket(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The sign is turned back for strerror: -2 gives ENOENT's text.
std::string SdError(std::string_view what, int r) { return std::string(what) + ": " + std::strerror(-r); }

}  // namespace quor::dbus
