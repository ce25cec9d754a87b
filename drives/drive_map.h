#pragma once
// The drive map: what stands for drive letters on a system without them. Each
// letter A to Z may name a CD-ROM device (/dev/sr0) or an emulated drive
// playing a disc image. Only whoever starts the server sets the map
// (QUORSPTI_DRIVES); clients give letters and indexes and never a path.
//
// The text form, entries separated by ';':
//
//   D=/dev/sr0;E=image:/srv/discs/demo.cue,jitter=8,reads=d8
//
// A letter is a CD-ROM drive when the map gives it an image, a device the
// kernel listed as a CD-ROM device, or a device path whose sysfs entry gives
// the SCSI type of a CD-ROM drive (see platform::IsCdRomDevice). Anything else under a
// letter (a disk, a path that does not exist now) is not one, and will not be
// opened either: the drive object sends mode selects that have no business
// reaching a disk.
#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulated/emulated_drive.h"
#include "platform/scsi_device.h"
#include "platform/sysfs_cdrom.h"

namespace quor::drives {

inline constexpr const char* kDrivesVariable = "QUORSPTI_DRIVES";

// Drive letters of the default discovery: sr0 is D:, the first letter after
// the floppy drives and the system disk.
inline constexpr int kFirstDiscoveredDrive = 3;
inline constexpr int kDriveCount = 26;

class DriveMap;

enum class DriveMapSource {
  Variable,   // QUORSPTI_DRIVES was set (to an empty text too: then no drives)
  Discovery,  // the variable was unset: the kernel's CD-ROM devices
};

struct DriveMapLoad {
  std::shared_ptr<DriveMap> map;  // never null; holds no drive when `error` is set
  DriveMapSource source = DriveMapSource::Discovery;
  std::string error;  // why QUORSPTI_DRIVES was refused; empty when it was not

  // The map is the default discovery's and the kernel lists no CD-ROM device.
  bool NoDeviceFound() const;
  // One line for people: where the map came from and what it holds.
  std::string Description() const;
};

class DriveMap final : public platform::DeviceProvider {
 public:
  // An empty map; `sysfsRoot` is where device paths are checked.
  explicit DriveMap(std::filesystem::path sysfsRoot = platform::kSysfsRoot);

  // The map of a QUORSPTI_DRIVES text. Null and `error` set (naming the entry
  // and what is wrong with it) on the first bad entry: a letter that is not one
  // letter A to Z (either case) or is given twice, a missing '=', an empty
  // source, a device path that is not absolute, an image without a path, a bad
  // option, an image that cannot be loaded. Blanks around entries, letters and
  // sources are ignored, and so are empty entries. An image path ends at the
  // first ',', which starts its options.
  static std::shared_ptr<DriveMap> FromString(std::string_view text, std::string* error,
                                              std::filesystem::path sysfsRoot = platform::kSysfsRoot);

  // The default map: ROOT/class/block/srN as /dev/srN, in numeric order from
  // D: on; devices past Z: are left out.
  static std::shared_ptr<DriveMap> Discover(std::filesystem::path sysfsRoot = platform::kSysfsRoot);

  // The map of the QUORSPTI_DRIVES setting (platform::Settings::drives) when
  // it is set, else the default discovery.
  static DriveMapLoad FromSetting(const std::optional<std::string>& drives,
                                  std::filesystem::path sysfsRoot = platform::kSysfsRoot);
  // The same for the variable as the environment holds it now (a tool that
  // lists drives without a server).
  static DriveMapLoad FromEnvironment(std::filesystem::path sysfsRoot = platform::kSysfsRoot);

  // Maps `letter` (A to Z, either case). False when the letter is not one or
  // is already mapped, or the drive is null.
  bool Add(char letter, std::shared_ptr<emulated::EmulatedDrive> drive);
  bool Add(char letter, std::filesystem::path devicePath);

  // The emulated drive under `letter`, or null. It lives as long as the map
  // or its last holder: its state outlives every handle opened on it.
  std::shared_ptr<emulated::EmulatedDrive> Drive(char letter) const;
  // The device path under `letter`; empty for an emulated drive or none.
  std::filesystem::path DevicePath(char letter) const;
  // The mapped letters, in order.
  std::vector<char> Letters() const;
  bool Empty() const;
  // The map in its text form, "D=/dev/sr0;E=image:demo.cue,jitter=8"; a
  // drive added from C++ shows as "(emulated drive)".
  std::string ToString() const;

  bool IsCdRom(int driveIndex) override;
  // A new handle on the mapped drive; null for a letter that is not a CD-ROM
  // drive, or when the device cannot be opened with that access.
  std::unique_ptr<platform::ScsiDevice> Open(int driveIndex, bool readWrite) override;

 private:
  struct Entry {
    bool mapped = false;
    std::filesystem::path device;          // empty for an emulated drive
    bool listedByKernel = false;           // found by discovery: a CD-ROM device
    std::shared_ptr<emulated::EmulatedDrive> drive;  // the emulated drive, or null
    std::string source;                    // the text form of the source
  };

  bool Put(int index, Entry entry);
  Entry Get(int index) const;

  std::filesystem::path sysfsRoot_;
  mutable std::mutex mutex_;
  std::array<Entry, kDriveCount> entries_;
};

// The index (0 = A:) of a drive letter in either case, or -1.
int DriveIndexFromLetter(char letter);

}  // namespace quor::drives
