// The emulated drive's life: handles, faults, the kernel's rules for a
// handle, the command table's dispatch, status and sense, the command log.
#include "emulated/emulated_drive.h"

#include <algorithm>
#include <cstring>

#include "emulated/emulated_drive_state.h"

namespace quor::emulated {
namespace {

constexpr std::uint8_t kStatusGood = 0x00;
constexpr std::uint8_t kStatusCheckCondition = 0x02;
constexpr std::uint8_t kOpInquiry = 0x12;
constexpr std::uint32_t kFirstInquiryTimeOutSeconds = 2;

constexpr std::uint32_t FaultBit(DriveFault fault) { return 1u << static_cast<unsigned>(fault); }

// Commands the kernel lets through SG_IO only to a handle opened for writing:
// MODE SELECT(6), MODE SELECT(10), SET CD SPEED.
bool NeedsWriter(std::uint8_t opcode) { return opcode == 0x15 || opcode == 0x55 || opcode == 0xBB; }

// Fixed-format sense (70h, current error), 18 bytes, the rest of the record's
// sense buffer zero: what SG_IO hands back for a CHECK CONDITION.
void WriteStatus(platform::ScsiPassThroughRequest& request, const CommandOutcome& outcome, LoggedCommand& entry) {
  std::memset(request.SenseBuffer, 0, sizeof request.SenseBuffer);
  if (!outcome) {
    request.ScsiStatus = kStatusGood;
    entry.scsiStatus = kStatusGood;
    return;
  }
  request.ScsiStatus = kStatusCheckCondition;
  request.SenseBuffer[0] = 0x70;
  request.SenseBuffer[2] = outcome->key;
  request.SenseBuffer[7] = 10;  // additional sense length: bytes 8 to 17
  request.SenseBuffer[12] = outcome->asc;
  request.SenseBuffer[13] = outcome->ascq;
  entry.scsiStatus = kStatusCheckCondition;
  entry.senseKey = outcome->key;
  entry.asc = outcome->asc;
  entry.ascq = outcome->ascq;
}

}  // namespace

// One open of the drive. A lost handle stays lost, as a file descriptor on a
// device that went away does: only a new open works again.
class EmulatedHandle final : public platform::ScsiDevice {
 public:
  EmulatedHandle(std::shared_ptr<EmulatedDrive> drive, bool readWrite)
      : drive_(std::move(drive)), readWrite_(readWrite) {}
  EmulatedHandle(const EmulatedHandle&) = delete;
  EmulatedHandle& operator=(const EmulatedHandle&) = delete;
  ~EmulatedHandle() override { drive_->HandleClosed(); }

  std::uint32_t PassThrough(platform::ScsiPassThroughRequest& request, std::span<std::uint8_t> data) override {
    return drive_->Run(readWrite_, &dead_, request, data);
  }

  std::optional<platform::ScsiAddress> GetAddress() override {
    if (dead_) return std::nullopt;
    return drive_->AddressRequest();
  }

 private:
  std::shared_ptr<EmulatedDrive> drive_;
  bool readWrite_;
  bool dead_ = false;
};

void Deliver(CommandContext& context, std::span<const std::uint8_t> answer, std::uint32_t allocationLength) {
  const std::size_t count =
      std::min({answer.size(), static_cast<std::size_t>(allocationLength), context.dataIn.size()});
  std::copy_n(answer.begin(), count, context.dataIn.begin());
}

EmulatedDrive::EmulatedDrive(DiscImage image, EmulatedDriveOptions options)
    : image_(std::move(image)), options_(std::move(options)), state_(std::make_unique<EmulatedDriveState>()) {
  state_->currentSpeed = options_.maxSpeed;
}

EmulatedDrive::~EmulatedDrive() = default;

std::shared_ptr<EmulatedDrive> EmulatedDrive::Create(DiscImage image, EmulatedDriveOptions options) {
  return std::make_shared<EmulatedDrive>(std::move(image), std::move(options));
}

std::shared_ptr<EmulatedDrive> EmulatedDrive::FromCueSheet(const std::filesystem::path& cue,
                                                           EmulatedDriveOptions options, std::string* error) {
  std::optional<DiscImage> image = DiscImage::Load(cue, error);
  if (!image) return nullptr;
  if (!options.log.empty()) {
    const std::ofstream probe(options.log, std::ios::app);
    if (!probe) {
      if (error != nullptr) *error = options.log.string() + ": cannot open the command log for appending";
      return nullptr;
    }
  }
  return Create(std::move(*image), std::move(options));
}

std::unique_ptr<platform::ScsiDevice> EmulatedDrive::Open(bool readWrite) {
  std::shared_ptr<EmulatedDrive> self = weak_from_this().lock();
  if (!self) return nullptr;
  {
    const std::lock_guard lock(mutex_);
    if (state_->armedFaults & FaultBit(DriveFault::CannotOpen)) return nullptr;
    ++state_->openHandles;
  }
  return std::make_unique<EmulatedHandle>(std::move(self), readWrite);
}

void EmulatedDrive::HandleClosed() {
  const std::lock_guard lock(mutex_);
  --state_->openHandles;
}

void EmulatedDrive::Arm(DriveFault fault) {
  const std::lock_guard lock(mutex_);
  state_->armedFaults |= FaultBit(fault);
}

void EmulatedDrive::Disarm(DriveFault fault) {
  const std::lock_guard lock(mutex_);
  state_->armedFaults &= ~FaultBit(fault);
}

bool EmulatedDrive::Armed(DriveFault fault) const {
  const std::lock_guard lock(mutex_);
  return (state_->armedFaults & FaultBit(fault)) != 0;
}

std::vector<LoggedCommand> EmulatedDrive::CommandLog() const {
  const std::lock_guard lock(mutex_);
  return {state_->log.begin(), state_->log.end()};
}

void EmulatedDrive::ClearCommandLog() {
  const std::lock_guard lock(mutex_);
  state_->log.clear();
}

std::uint32_t EmulatedDrive::BlockLength() const {
  const std::lock_guard lock(mutex_);
  return state_->blockLength;
}

std::uint8_t EmulatedDrive::DensityCode() const {
  const std::lock_guard lock(mutex_);
  return state_->densityCode;
}

std::uint16_t EmulatedDrive::CurrentReadSpeed() const {
  const std::lock_guard lock(mutex_);
  return state_->currentSpeed;
}

bool EmulatedDrive::Paused() const {
  const std::lock_guard lock(mutex_);
  return state_->paused;
}

bool EmulatedDrive::TrayOpen() const {
  const std::lock_guard lock(mutex_);
  return state_->trayOpen;
}

int EmulatedDrive::OpenHandles() const {
  const std::lock_guard lock(mutex_);
  return state_->openHandles;
}

std::optional<platform::ScsiAddress> EmulatedDrive::AddressRequest() {
  const std::lock_guard lock(mutex_);
  if (state_->armedFaults & FaultBit(DriveFault::FailAddressRequest)) return std::nullopt;
  platform::ScsiAddress address = options_.address;
  address.PathId = 0;
  return address;
}

std::uint32_t EmulatedDrive::Execute(bool readWrite, platform::ScsiPassThroughRequest& request, std::span<std::uint8_t> data) {
  bool dead = false;
  return Run(readWrite, &dead, request, data);
}

std::uint32_t EmulatedDrive::Run(bool readWrite, bool* handleDead, platform::ScsiPassThroughRequest& request,
                                 std::span<std::uint8_t> data) {
  const std::lock_guard lock(mutex_);
  EmulatedDriveState& state = *state_;

  LoggedCommand entry;
  const std::size_t cdbLength = std::min<std::size_t>(request.CdbLength, sizeof request.Cdb);
  entry.cdb.assign(request.Cdb, request.Cdb + cdbLength);
  entry.direction = request.DataIn;
  entry.length = request.DataTransferLength;
  entry.timeoutSeconds = request.TimeOutValue;

  const auto finish = [&](std::uint32_t result) {
    entry.result = result;
    if (state.log.size() >= kCommandLogCapacity) state.log.pop_front();
    if (!options_.log.empty()) {
      if (!state.logFileTried) {
        state.logFileTried = true;
        state.logFile.open(options_.log, std::ios::app);
      }
      if (state.logFile) state.logFile << FormatLogLine(entry) << '\n' << std::flush;
    }
    state.log.push_back(std::move(entry));
    return result;
  };

  // What the SG_IO backend checks before the kernel sees the request.
  if (request.CdbLength == 0 || request.CdbLength > sizeof request.Cdb || request.DataIn > platform::kDataUnspecified ||
      data.size() < request.DataTransferLength)
    return finish(platform::kErrorInvalidParameter);
  const std::span<std::uint8_t> buffer = data.first(request.DataTransferLength);
  const bool toDrive = request.DataTransferLength > 0 && request.DataIn != platform::kDataIn;
  if (toDrive) entry.dataOut.assign(buffer.begin(), buffer.end());

  if (*handleDead) return finish(platform::kErrorInvalidHandle);
  if (state.armedFaults & FaultBit(DriveFault::NeverAnswers)) return finish(platform::kErrorSemTimeout);
  if (state.armedFaults & FaultBit(DriveFault::LostHandleOnNextCommand)) {
    state.armedFaults &= ~FaultBit(DriveFault::LostHandleOnNextCommand);
    *handleDead = true;
    return finish(platform::kErrorInvalidHandle);
  }
  if (state.armedFaults & FaultBit(DriveFault::MediaChangeOnNextCommand)) {
    state.armedFaults &= ~FaultBit(DriveFault::MediaChangeOnNextCommand);
    WriteStatus(request, kMediumMayHaveChanged, entry);
    return finish(platform::kErrorMediaChanged);
  }

  const std::uint8_t opcode = request.Cdb[0];
  if (!readWrite && NeedsWriter(opcode)) return finish(platform::kErrorAccessDenied);
  if (opcode == kOpInquiry && request.TimeOutValue == kFirstInquiryTimeOutSeconds &&
      (state.armedFaults & FaultBit(DriveFault::FailFirstInquiry))) {
    state.armedFaults &= ~FaultBit(DriveFault::FailFirstInquiry);
    return finish(platform::kErrorSemTimeout);
  }
  // A disc loaded since the last command: the drive reports it once, to any
  // command but INQUIRY, and the platform turns that into a media change.
  if (state.unitAttention && opcode != kOpInquiry) {
    state.unitAttention = false;
    WriteStatus(request, kMediumMayHaveChanged, entry);
    return finish(platform::kErrorMediaChanged);
  }

  CommandOutcome outcome;
  const CommandRow* row = FindCommand(opcode);
  if (row != nullptr && row->reads != 0 && (options_.reads & row->reads) == 0) row = nullptr;
  if (row == nullptr) {
    outcome = kInvalidOpcode;
  } else {
    // A data phase the command does not have never reaches the drive.
    if (request.DataTransferLength > 0 && ((row->phase == DataPhase::In && request.DataIn != platform::kDataIn) ||
                                           (row->phase == DataPhase::Out && request.DataIn == platform::kDataIn)))
      return finish(platform::kErrorInvalidParameter);
    std::array<std::uint8_t, 16> cdb{};
    std::copy_n(request.Cdb, cdbLength, cdb.begin());
    CommandContext context{
        image_,
        options_,
        state,
        cdb,
        row->phase == DataPhase::In ? buffer : std::span<std::uint8_t>(),
        row->phase == DataPhase::Out ? std::span<const std::uint8_t>(buffer) : std::span<const std::uint8_t>(),
        entry};
    if (cdbLength < row->cdbLength)
      outcome = kInvalidFieldInCdb;
    else if (row->needsMedium && state.trayOpen)
      outcome = kTrayOpen;
    else
      outcome = row->handler(context);
  }
  WriteStatus(request, outcome, entry);
  return finish(platform::kErrorSuccess);
}

}  // namespace quor::emulated
