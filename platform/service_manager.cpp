/*
 * Installs, removes and stops systemd units by handling unit files directly and calling the
 * manager over the system bus. Open picks one of two modes for the object's lifetime: with an
 * installation root there is no bus, and the calls that need a manager return early; without one,
 * a live connection is required. Creating and deleting change the file first and then ask for a
 * reload.
 */
#include "platform/service_manager.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/sd_handle.h"

namespace quor::platform {

namespace {
constexpr const char* kManagerService = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
}  // namespace

struct ServiceManager::Bus {
  FlushedBus bus;
};

ServiceManager::ServiceManager(std::string installRoot, std::unique_ptr<Bus> bus)
    : installRoot_(std::move(installRoot)), bus_(std::move(bus)) {}

// Defined here, where Bus is complete, because unique_ptr cannot destroy an incomplete type.
ServiceManager::~ServiceManager() = default;

std::unique_ptr<ServiceManager> ServiceManager::Open(std::string installRoot) {
  if (!installRoot.empty()) return std::unique_ptr<ServiceManager>(new ServiceManager(std::move(installRoot), nullptr));
  // sd_booted gives 0 when systemd is not the running init and a negative errno on failure; both
  // count as no manager.
  if (sd_booted() <= 0) return nullptr;
  auto bus = std::make_unique<Bus>();
  if (sd_bus_open_system(bus->bus.Put()) < 0) return nullptr;
  return std::unique_ptr<ServiceManager>(new ServiceManager(std::string(), std::move(bus)));
}

std::string ServiceManager::UnitPath(std::string_view name) const {
  return UnderRoot(installRoot_, "/etc/systemd/system/" + std::string(name) + ".service");
}

bool ServiceManager::ServiceExists(std::string_view name) const { return FileExists(UnitPath(name)); }

void ServiceManager::Reload() {
  if (!bus_) return;
  BusError error;
  sd_bus_call_method(bus_->bus.Get(), kManagerService, kManagerPath, kManagerInterface, "Reload", &error.e, nullptr, "");
}

int ServiceManager::CreateService(std::string_view name, std::string_view unitText) {
  if (const int error = WriteFileAtomically(UnitPath(name), unitText, 0644); error != 0) return error;
  Reload();
  return 0;
}

ServiceManager::StopResult ServiceManager::StopService(std::string_view name) {
  if (!bus_) return StopResult::NotActive;
  const std::string unit = std::string(name) + ".service";
  BusError error;
  BusMessage reply;
  // A successful reply means that a stop job was queued, not that the unit has ended. "replace"
  // lets the job take the place of a conflicting one already queued.
  const int r = sd_bus_call_method(bus_->bus.Get(), kManagerService, kManagerPath, kManagerInterface, "StopUnit",
                                   &error.e, reply.Put(), "ss", unit.c_str(), "replace");
  StopResult result = StopResult::Stopped;
  if (r < 0) {
    result = sd_bus_error_has_name(&error.e, "org.freedesktop.systemd1.NoSuchUnit") ? StopResult::NotActive
                                                                                  : StopResult::Refused;
  }
  return result;
}

int ServiceManager::DeleteService(std::string_view name) {
  // The file must be gone before the reload, or the manager would read the unit in again.
  if (const int error = RemoveFile(UnitPath(name)); error != 0) return error;
  Reload();
  return 0;
}

}  // namespace quor::platform
