#include "dbus/bus_connect.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace quor::dbus {

int OpenBus(const BusChoice& choice, sd_bus** out) {
  switch (choice.kind) {
    case BusChoice::Kind::kSession: return sd_bus_open_user(out);
    case BusChoice::Kind::kSystem: return sd_bus_open_system(out);
    case BusChoice::Kind::kAddress: {
      sd_bus* bus = nullptr;
      int r = sd_bus_new(&bus);
      if (r < 0) return r;
      if ((r = sd_bus_set_address(bus, choice.address.c_str())) < 0 || (r = sd_bus_set_bus_client(bus, 1)) < 0 ||
          (r = sd_bus_start(bus)) < 0) {
        sd_bus_unref(bus);
        return r;
      }
      *out = bus;
      return 0;
    }
    case BusChoice::Kind::kNone: break;
  }
  return -EINVAL;
}

bool IsSocket(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string SdError(std::string_view what, int r) { return std::string(what) + ": " + std::strerror(-r); }

}  // namespace quor::dbus
