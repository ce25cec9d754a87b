/*
 * Puts a set of test drives behind the drives module and records what is done to them. Install
 * must come first to make the set current; the test then registers a factory per drive index. Open
 * runs the factory and wraps its device in a RecordingDevice, which forwards each call and writes
 * requests and closes back to the TestDevices that made it.
 */
#include "support/test_devices.h"

namespace quor::testing {

class RecordingDevice : public platform::ScsiDevice {
 public:
  // Sharing ownership keeps the counters alive for a device that is still open after Uninstall.
  RecordingDevice(std::shared_ptr<TestDevices> owner, int index, std::unique_ptr<platform::ScsiDevice> inner)
      : owner_(std::move(owner)), index_(index), inner_(std::move(inner)) {}
  ~RecordingDevice() override { ++owner_->closes_[index_]; }

  std::uint32_t PassThrough(platform::ScsiPassThroughRequest& request, std::span<std::uint8_t> data) override {
    // Built before the call because the inner device may change the request; the entry is appended
    // only once the result is known.
    RecordedRequest recorded{index_, request, 0};
    recorded.result = inner_->PassThrough(request, data);
    owner_->requests_.push_back(recorded);
    return recorded.result;
  }
  std::optional<platform::ScsiAddress> GetAddress() override { return inner_->GetAddress(); }
  std::uint32_t MaxTransferBytes() override { return inner_->MaxTransferBytes(); }
  bool MediumChangedSinceLastAsked() override { return inner_->MediumChangedSinceLastAsked(); }

 private:
  std::shared_ptr<TestDevices> owner_;
  int index_;
  std::unique_ptr<platform::ScsiDevice> inner_;
};

namespace {
std::shared_ptr<TestDevices>& Current() {
  static std::shared_ptr<TestDevices> current;
  return current;
}
}  // namespace

std::shared_ptr<TestDevices> TestDevices::Install() {
  auto devices = std::make_shared<TestDevices>();
  Current() = devices;
  drives::SetDevices(devices);
  return devices;
}

void TestDevices::Uninstall() {
  // An empty set replaces the old one, so later lookups find no drive.
  drives::SetDevices(std::make_shared<TestDevices>());  // no drives at all
  Current().reset();
}

void TestDevices::Add(int driveIndex, std::shared_ptr<emulated::EmulatedDrive> drive) {
  // The lambda shares ownership of the drive, and every open of this index reaches that same
  // drive.
  factories_[driveIndex] = [drive](bool readWrite) { return drive->Open(readWrite); };
}

void TestDevices::AddFactory(int driveIndex, Factory factory) { factories_[driveIndex] = std::move(factory); }

void TestDevices::AddUnopenable(int driveIndex) {
  // The index still counts as a CD-ROM, but Open returns null, unlike an index never added.
  factories_[driveIndex] = [](bool) { return std::unique_ptr<platform::ScsiDevice>(); };
}

bool TestDevices::IsCdRom(int driveIndex) { return factories_.count(driveIndex) != 0; }

std::unique_ptr<platform::ScsiDevice> TestDevices::Open(int driveIndex, bool readWrite) {
  const auto it = factories_.find(driveIndex);
  if (it == factories_.end()) return nullptr;
  auto inner = it->second(readWrite);
  if (!inner) return nullptr;
  // Only successful opens are counted, so Opens minus Closes is the number of devices still open.
  ++opens_[driveIndex];
  return std::make_unique<RecordingDevice>(shared_from_this(), driveIndex, std::move(inner));
}

int TestDevices::Opens(int driveIndex) const {
  const auto it = opens_.find(driveIndex);
  return it == opens_.end() ? 0 : it->second;
}

int TestDevices::Closes(int driveIndex) const {
  const auto it = closes_.find(driveIndex);
  return it == closes_.end() ? 0 : it->second;
}

std::shared_ptr<emulated::EmulatedDrive> MakeEmulatedDrive(emulated::EmulatedDriveOptions options) {
  constexpr std::uint32_t kTrackFrames = 300;
  std::vector<std::uint8_t> frames(2 * kTrackFrames * emulated::kFrameBytes);
  // The pattern runs 3, 10, 17 and so on modulo 256. As 7 is odd, each run of 256 bytes holds
  // every value once, so a read shifted by less than that shows up.
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::vector<emulated::ImageTrack> tracks = {{1, true, 0, kTrackFrames}, {2, true, kTrackFrames, kTrackFrames}};
  return emulated::EmulatedDrive::Create(emulated::DiscImage::FromMemory(std::move(tracks), std::move(frames)),
                                         std::move(options));
}

}  // namespace quor::testing
