#pragma once
// A device provider for tests: drive indexes mapped to emulated drives (or any
// device factory), installed as the process-wide provider for the life of the
// object. It records every full request record it passes on, so a test can
// check all 80 bytes, and counts opens.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "emulated/emulated_drive.h"
#include "drives/devices.h"
#include "platform/scsi_device.h"

namespace quor::testing {

struct RecordedRequest {
  int driveIndex = 0;
  platform::ScsiPassThroughRequest request{};  // as sent, before the device wrote to it
  std::uint32_t result = 0;
};

class TestDevices : public platform::DeviceProvider, public std::enable_shared_from_this<TestDevices> {
 public:
  using Factory = std::function<std::unique_ptr<platform::ScsiDevice>(bool readWrite)>;

  // Makes a provider and installs it; the previous one comes back when the
  // returned pointer's Uninstall runs (the fixtures call it in TearDown).
  static std::shared_ptr<TestDevices> Install();
  static void Uninstall();

  void Add(int driveIndex, std::shared_ptr<emulated::EmulatedDrive> drive);
  void AddFactory(int driveIndex, Factory factory);
  // A letter the platform reports as a CD-ROM drive but that cannot be opened.
  void AddUnopenable(int driveIndex);

  bool IsCdRom(int driveIndex) override;
  std::unique_ptr<platform::ScsiDevice> Open(int driveIndex, bool readWrite) override;

  const std::vector<RecordedRequest>& Requests() const { return requests_; }
  void ClearRequests() { requests_.clear(); }
  int Opens(int driveIndex) const;
  int Closes(int driveIndex) const;

 private:
  friend class RecordingDevice;
  std::map<int, Factory> factories_;
  std::map<int, int> opens_;
  std::map<int, int> closes_;
  std::vector<RecordedRequest> requests_;
};

// An emulated drive on a small in-memory disc (two audio tracks) with the
// given options.
std::shared_ptr<emulated::EmulatedDrive> MakeEmulatedDrive(emulated::EmulatedDriveOptions options = {});

}  // namespace quor::testing
