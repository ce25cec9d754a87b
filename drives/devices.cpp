#include "drives/devices.h"

#include <atomic>
#include <utility>

#include "drives/drive_map.h"
#include "platform/settings.h"

namespace quor::drives {
namespace {

std::atomic<DeviceSource*> g_inForce{nullptr};

DeviceSource& InForce() {
  DeviceSource* source = g_inForce.load();
  return source != nullptr ? *source : ProcessDeviceSource();
}

}  // namespace

// What a program that sets up no process state of its own opens through (a
// tool, a test program): never destroyed, so a reference handed out stays
// good to the end of the process.
DeviceSource& ProcessDeviceSource() {
  static auto* source = new DeviceSource(platform::Settings::FromEnvironment().drives);
  return *source;
}

DeviceSource::DeviceSource(std::optional<std::string> drives) : drives_(std::move(drives)) {}

bool DeviceSource::IsCdRom(int driveIndex) { return Current()->IsCdRom(driveIndex); }

std::unique_ptr<platform::ScsiDevice> DeviceSource::Open(int driveIndex, bool readWrite) {
  return Current()->Open(driveIndex, readWrite);
}

void DeviceSource::Set(std::shared_ptr<platform::DeviceProvider> provider) {
  std::lock_guard lock(mutex_);
  provider_ = std::move(provider);
  loadError_.clear();
}

std::shared_ptr<platform::DeviceProvider> DeviceSource::Current() {
  std::lock_guard lock(mutex_);
  if (!provider_) {
    DriveMapLoad load = DriveMap::FromSetting(drives_);
    provider_ = std::move(load.map);
    loadError_ = std::move(load.error);
  }
  return provider_;
}

std::string DeviceSource::LoadError() {
  Current();
  std::lock_guard lock(mutex_);
  return loadError_;
}

DeviceSource& SourceInForce() { return InForce(); }

platform::DeviceProvider& Devices() { return InForce(); }

void SetDevices(std::shared_ptr<platform::DeviceProvider> provider) { InForce().Set(std::move(provider)); }

DeviceSource* UseDeviceSource(DeviceSource* source) { return g_inForce.exchange(source); }

}  // namespace quor::drives
