// The process-wide device provider. Devices() hands out one forwarding object
// that lives for the whole process, and each call through it takes the current
// provider under a lock and keeps it alive for that call. So a provider can
// be replaced from any thread while another is opening a drive, and no caller
// is ever left holding a reference to a provider that was destroyed.
#include <mutex>
#include <utility>

#include "platform/drive_map.h"
#include "platform/scsi_device.h"

namespace quor::platform {
namespace {

class CurrentProvider final : public DeviceProvider {
 public:
  bool IsCdRom(int driveIndex) override { return Current()->IsCdRom(driveIndex); }
  std::unique_ptr<ScsiDevice> Open(int driveIndex, bool readWrite) override {
    return Current()->Open(driveIndex, readWrite);
  }

  void Set(std::shared_ptr<DeviceProvider> provider) {
    std::lock_guard lock(mutex_);
    provider_ = std::move(provider);
  }

 private:
  // Until one is set (and again after a null one was set), the drive map of
  // the environment, built at first use.
  std::shared_ptr<DeviceProvider> Current() {
    std::lock_guard lock(mutex_);
    if (!provider_) provider_ = DriveMap::FromEnvironment().map;
    return provider_;
  }

  std::mutex mutex_;
  std::shared_ptr<DeviceProvider> provider_;
};

CurrentProvider& Instance() {
  static CurrentProvider instance;
  return instance;
}

}  // namespace

DeviceProvider& Devices() { return Instance(); }

void SetDevices(std::shared_ptr<DeviceProvider> provider) { Instance().Set(std::move(provider)); }

}  // namespace quor::platform
