// The process-wide device provider. Devices() hands out one forwarding object
// that lives for the whole process, and each call through it takes the current
// provider under a lock and keeps it alive for that call. So a provider can
// be replaced from any thread while another is opening a drive, and no caller
// is ever left holding a reference to a provider that was destroyed.
#include <mutex>
#include <utility>

#include "drives/devices.h"
#include "drives/drive_map.h"
#include "drives/devices.h"

namespace quor::drives {
namespace {

class CurrentProvider final : public platform::DeviceProvider {
 public:
  bool IsCdRom(int driveIndex) override { return Current()->IsCdRom(driveIndex); }
  std::unique_ptr<platform::ScsiDevice> Open(int driveIndex, bool readWrite) override {
    return Current()->Open(driveIndex, readWrite);
  }

  void Set(std::shared_ptr<platform::DeviceProvider> provider) {
    std::lock_guard lock(mutex_);
    provider_ = std::move(provider);
  }

 private:
  // Until one is set (and again after a null one was set), the drive map of
  // the environment, built at first use.
  std::shared_ptr<platform::DeviceProvider> Current() {
    std::lock_guard lock(mutex_);
    if (!provider_) provider_ = DriveMap::FromEnvironment().map;
    return provider_;
  }

  std::mutex mutex_;
  std::shared_ptr<platform::DeviceProvider> provider_;
};

CurrentProvider& Instance() {
  static CurrentProvider instance;
  return instance;
}

}  // namespace

platform::DeviceProvider& Devices() { return Instance(); }

void SetDevices(std::shared_ptr<platform::DeviceProvider> provider) { Instance().Set(std::move(provider)); }

}  // namespace quor::drives
