/*
 * Builds disc fixtures on disk and turns SCSI exchanges into plain results. EmulatedDisc writes
 * its image into its own temporary folder, loads it back and gives that loaded image to the drives
 * it makes. SendCommand and SendData prepare a request and a buffer, then both go through Send,
 * which runs the command and unpacks status and sense.
 */
#include "support/emulated_disc.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/scsi_request.h"

namespace quor::testing {

TemporaryDirectory::TemporaryDirectory() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the folder would be created at the root.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quor-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  // mkdtemp has replaced the six X's in place, so pattern now holds the real folder name.
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  // The error_code overload reports a failed removal without throwing, which would end the program
  // from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

EmulatedDisc::EmulatedDisc(emulated::SyntheticDiscOptions options) : options_(options) {
  std::string error;
  const auto cue = emulated::WriteSyntheticDisc(options_, directory_.Path() / "disc", &error);
  if (!cue) throw std::runtime_error("cannot write the synthetic disc: " + error);
  cue_ = *cue;
  auto image = emulated::DiscImage::Load(cue_, &error);
  if (!image) throw std::runtime_error("cannot read the synthetic disc back: " + error);
  image_ = std::move(*image);
}

std::shared_ptr<emulated::EmulatedDrive> EmulatedDisc::MakeDrive(emulated::EmulatedDriveOptions options) const {
  return emulated::EmulatedDrive::Create(image_, std::move(options));
}

std::string EmulatedDisc::DriveMapSource(std::string_view options) const {
  // The source names a file in directory_, so it is usable only while this EmulatedDisc lives.
  std::string source = "image:" + cue_.string();
  if (!options.empty()) source += "," + std::string(options);
  return source;
}

CommandResult Send(platform::ScsiDevice& device, platform::ScsiPassThroughRequest request,
                   std::vector<std::uint8_t> data) {
  CommandResult outcome;
  // The request is passed by reference and read back afterwards, whatever the result.
  outcome.result = device.PassThrough(request, data);
  outcome.status = request.ScsiStatus;
  // Fixed-format sense keeps the key in the low four bits of byte 2, so 0x25 gives key 5.
  outcome.senseKey = request.SenseBuffer[2] & 0x0F;
  outcome.asc = request.SenseBuffer[12];
  outcome.ascq = request.SenseBuffer[13];
  outcome.data = std::move(data);
  return outcome;
}

namespace {

platform::ScsiPassThroughRequest MakeRequest(const std::vector<std::uint8_t>& cdb, std::uint8_t dataIn,
                                             std::uint32_t length, std::uint32_t timeoutSeconds) {
  if (cdb.size() == 0 || cdb.size() > 16) throw std::invalid_argument("a CDB holds 1 to 16 bytes");
  return platform::MakeScsiRequest(cdb, dataIn, length, timeoutSeconds);
}

}  // namespace

CommandResult SendCommand(platform::ScsiDevice& device, const std::vector<std::uint8_t>& cdb, std::uint32_t length,
                          std::uint32_t timeoutSeconds) {
  const std::uint8_t direction = length > 0 ? platform::kDataIn : platform::kDataUnspecified;
  return Send(device, MakeRequest(cdb, direction, length, timeoutSeconds),
              std::vector<std::uint8_t>(length, kUntouched));
}

CommandResult SendData(platform::ScsiDevice& device, const std::vector<std::uint8_t>& cdb,
                       std::vector<std::uint8_t> data, std::uint8_t dataIn) {
  // The length has to be taken before data is moved into Send.
  const auto length = static_cast<std::uint32_t>(data.size());
  return Send(device, MakeRequest(cdb, dataIn, length, 5), std::move(data));
}

}  // namespace quor::testing
