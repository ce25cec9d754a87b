#pragma once
// Test fixtures on the emulated drive: a synthetic disc image written to a
// temporary folder, drives on it, and one-line SCSI commands.
//
//   quor::testing::EmulatedDisc disc({.audioTracks = 2, .trackFrames = 300});
//   auto drive = disc.MakeDrive();                     // or disc.MakeDrive(options)
//   auto device = drive->Open(true);
//   auto toc = quor::testing::SendCommand(*device, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 804);
//   // toc.result, toc.status, toc.senseKey/asc/ascq, toc.data (the whole buffer)
//
// The drive map form of the disc is disc.DriveMapSource("reads=d8,jitter=8").
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulated/disc_image.h"
#include "emulated/emulated_drive.h"
#include "platform/scsi_device.h"
#include "emulated/synthetic_disc.h"

namespace quor::testing {

// A folder of its own under $TMPDIR (or /tmp), removed with all it holds when
// the object goes away.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory();

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A synthetic disc as disc.cue and disc.bin in a temporary folder. Throws
// std::runtime_error when the image cannot be written or read back.
class EmulatedDisc {
 public:
  explicit EmulatedDisc(emulated::SyntheticDiscOptions options = {});

  const emulated::SyntheticDiscOptions& Options() const { return options_; }
  const std::filesystem::path& Directory() const { return directory_.Path(); }
  const std::filesystem::path& CuePath() const { return cue_; }
  // The image as loaded back from the files: what every drive on it serves.
  const emulated::DiscImage& Image() const { return image_; }

  // A new drive on the disc (each with its own state and command log).
  std::shared_ptr<emulated::EmulatedDrive> MakeDrive(emulated::EmulatedDriveOptions options = {}) const;
  // "image:CUE" followed by ",options" when given: the drive map's SOURCE.
  std::string DriveMapSource(std::string_view options = {}) const;

 private:
  emulated::SyntheticDiscOptions options_;
  TemporaryDirectory directory_;
  std::filesystem::path cue_;
  emulated::DiscImage image_;
};

// What one command gave back.
struct CommandResult {
  std::uint32_t result = 0;  // PassThrough's return
  std::uint8_t status = 0;   // ScsiStatus
  std::uint8_t senseKey = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  std::vector<std::uint8_t> data;  // the whole buffer after the command
};

inline constexpr std::uint8_t kUntouched = 0xAA;  // the fill of a data-in buffer before a command

// A data-in command (DataIn 1, or none when `length` is 0) into a buffer of
// `length` bytes filled with kUntouched, so that bytes the drive did not write
// can be told apart.
CommandResult SendCommand(platform::ScsiDevice& device, const std::vector<std::uint8_t>& cdb, std::uint32_t length,
                          std::uint32_t timeoutSeconds = 5);
// A data-out command: `data` sent with the direction `dataIn` (0 or 2).
CommandResult SendData(platform::ScsiDevice& device, const std::vector<std::uint8_t>& cdb,
                       std::vector<std::uint8_t> data, std::uint8_t dataIn = platform::kDataOut);
// A request as built by the caller, with `data` as its buffer.
CommandResult Send(platform::ScsiDevice& device, platform::ScsiPassThroughRequest request,
                   std::vector<std::uint8_t> data);

}  // namespace quor::testing
