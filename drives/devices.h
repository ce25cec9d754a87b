#pragma once
// Where drive objects find their devices. A DeviceSource is one process's
// device provider: the drive map of its QUORSPTI_DRIVES setting, built at
// first use, until a test or a tool puts another provider in place. The
// process state (manager/process_state.h) owns one; Devices() is the one of
// the process state in force, which is what every drive object opens through.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/scsi_device.h"

namespace quor::drives {

class DeviceSource final : public platform::DeviceProvider {
 public:
  // `drives` is the QUORSPTI_DRIVES setting (nullopt: unset, the kernel's
  // CD-ROM devices).
  explicit DeviceSource(std::optional<std::string> drives);

  // Each call takes the current provider under the lock and keeps it alive
  // for that call, so a provider can be replaced from any thread while
  // another is opening a drive.
  bool IsCdRom(int driveIndex) override;
  std::unique_ptr<platform::ScsiDevice> Open(int driveIndex, bool readWrite) override;

  // Puts `provider` in place; null: the drive map of the setting again, built
  // at the next use.
  void Set(std::shared_ptr<platform::DeviceProvider> provider);

  // Builds the drive map of the setting now, when no provider is in place,
  // and says why the setting was refused (the entry and what is wrong with
  // it); empty when it was not. A refused setting leaves a map with no drive,
  // which a server must not keep to itself.
  std::string LoadError();

 private:
  std::shared_ptr<platform::DeviceProvider> Current();

  const std::optional<std::string> drives_;
  std::mutex mutex_;
  std::shared_ptr<platform::DeviceProvider> provider_;
  std::string loadError_;  // of the map built from the setting
};

// The device source in force, and a replacement of its provider.
DeviceSource& SourceInForce();
platform::DeviceProvider& Devices();
void SetDevices(std::shared_ptr<platform::DeviceProvider> provider);

// The process's own source, of QUORSPTI_DRIVES as the environment holds it
// at first use: in force while no other is.
DeviceSource& ProcessDeviceSource();

// Makes `source` the one in force and gives back the one before it (null:
// the process's own). For the process state that the host creates, or a
// test's own.
DeviceSource* UseDeviceSource(DeviceSource* source);

}  // namespace quor::drives
