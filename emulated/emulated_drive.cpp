// The emulated drive's life: handles and the kernel's rules around a command,
// faults, the disc and the tray, the command log. The drive's own dispatch is
// in emulated_drive_dispatch.cpp.
#include "emulated/emulated_drive.h"

#include <algorithm>
#include <cstring>

#include "emulated/emulated_drive_state.h"
#include "platform/scsi_outcome.h"

namespace quor::emulated {
namespace {

// The enumerator's position picks the bit, so LostHandleOnNextCommand, second in the enum, has the
// mask 1 << 1 = 2. Reordering the faults is harmless, but one mask holds at most 32 of them.
constexpr std::uint32_t FaultBit(DriveFault fault) { return 1u << static_cast<unsigned>(fault); }

// Commands the kernel lets through SG_IO only to a handle opened for writing:
// MODE SELECT(6), MODE SELECT(10), SET CD SPEED.
bool NeedsWriter(std::uint8_t opcode) { return opcode == 0x15 || opcode == 0x55 || opcode == 0xBB; }

// Image() returns a reference, so an empty drive needs an object that outlives the call. This one
// has no tracks and a lead-out of 0.
const DiscImage kNoDisc = DiscImage::FromMemory({}, {});

}  // namespace

// One open of the drive. A lost handle stays lost, as a file descriptor on a
// device that went away does: only a new open works again.
class EmulatedHandle final : public platform::ScsiDevice {
 public:
  // The open count is not raised here: Open raises it under the drive's mutex before it builds the
  // handle, and the destructor lowers it again.
  EmulatedHandle(std::shared_ptr<EmulatedDrive> drive, bool readWrite)
      : drive_(std::move(drive)), readWrite_(readWrite) {}
  // A copy would call HandleClosed a second time for a single count in Open.
  EmulatedHandle(const EmulatedHandle&) = delete;
  EmulatedHandle& operator=(const EmulatedHandle&) = delete;
  // HandleClosed takes the drive's mutex, so a handle must not be destroyed while that mutex is
  // held. The drive is still alive here, because drive_ is released only after this body.
  ~EmulatedHandle() override { drive_->HandleClosed(); }

  // Run gets the address of dead_ so that it can both test the flag and set it when the
  // lost-handle fault fires.
  std::uint32_t PassThrough(platform::ScsiPassThroughRequest& request, std::span<std::uint8_t> data) override {
    return drive_->Run(readWrite_, &dead_, request, data);
  }

  std::optional<platform::ScsiAddress> GetAddress() override {
    if (dead_) return std::nullopt;
    return drive_->AddressRequest();
  }

  std::uint32_t MaxTransferBytes() override { return drive_->MaxTransferBytes(); }

 private:
  std::shared_ptr<EmulatedDrive> drive_;
  bool readWrite_;
  // Run sets this and nothing clears it.
  bool dead_ = false;
};

EmulatedDrive::EmulatedDrive(DiscImage image, EmulatedDriveOptions options)
    : options_(std::move(options)), state_(std::make_unique<EmulatedDriveState>()) {
  // The parameter has been moved from by now, so the settings are read from the member options_.
  state_->currentSpeed = options_.maxSpeed;
  state_->locked = options_.locked;
  state_->disc = std::make_shared<const DiscImage>(std::move(image));
  // discsSeen holds a second reference to each disc, so that a reference given out by Image()
  // outlives the disc's removal. This first disc goes in without the NoteLoad call that Close
  // makes for later ones.
  state_->discsSeen.push_back(state_->disc);
}

// Defined here because the header only declares EmulatedDriveState, and the unique_ptr needs the
// complete type to delete it.
EmulatedDrive::~EmulatedDrive() = default;

// Ownership by a shared_ptr is what makes weak_from_this work in Open.
std::shared_ptr<EmulatedDrive> EmulatedDrive::Create(DiscImage image, EmulatedDriveOptions options) {
  return std::make_shared<EmulatedDrive>(std::move(image), std::move(options));
}

std::shared_ptr<EmulatedDrive> EmulatedDrive::FromCueSheet(const std::filesystem::path& cue,
                                                           EmulatedDriveOptions options, std::string* error) {
  std::optional<DiscImage> image = DiscImage::Load(cue, error);
  if (!image) return nullptr;
  if (!options.log.empty()) {
    // This open only tests the path, so that a bad log file stops creation with an error. Log
    // opens the file again for itself at the first command.
    if (!OpenCommandLog(options.log, error)) return nullptr;
  }
  return Create(std::move(*image), std::move(options));
}

std::unique_ptr<platform::ScsiDevice> EmulatedDrive::Open(bool readWrite) {
  std::shared_ptr<EmulatedDrive> self = weak_from_this().lock();
  // lock() gives null when no shared_ptr owns the drive, for example one built on the stack.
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
  // Faults are flags, not counts: arming one twice before it fires is the same as arming it once.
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

// The reference is used after the lock is gone. That holds because discsSeen keeps each disc and
// kNoDisc is static.
const DiscImage& EmulatedDrive::Image() const {
  const std::lock_guard lock(mutex_);
  return state_->disc ? *state_->disc : kNoDisc;
}

namespace {

// With the drive's mutex held: the steps of a user's hand on the tray.
void PutInTray(EmulatedDriveState& state, std::optional<DiscImage> disc) {
  // nullopt becomes a null pointer, which is how the state says that the drive is empty.
  state.disc = disc ? std::make_shared<const DiscImage>(std::move(*disc)) : nullptr;
  if (state.disc) state.discsSeen.push_back(state.disc);
}

void Close(const EmulatedDriveOptions& options, EmulatedDriveState& state) {
  // Without this return, closing a closed tray would report the same disc as newly loaded.
  if (!state.trayOpen) return;
  state.trayOpen = false;
  state.spinning = true;
  // An empty tray closes without a load to report, though spinning is set either way.
  if (state.disc) NoteLoad(options, state);
}

}  // namespace

bool EmulatedDrive::OpenTray() {
  const std::lock_guard lock(mutex_);
  // A locked drive only tells the host that the button was pressed.
  if (state_->locked) {
    state_->events.push_back(MediaEvent::EjectRequest);
    return false;
  }
  NoteTrayOpened(*state_);
  return true;
}

bool EmulatedDrive::PutDisc(std::optional<DiscImage> disc) {
  const std::lock_guard lock(mutex_);
  if (!state_->trayOpen) return false;
  PutInTray(*state_, std::move(disc));
  return true;
}

void EmulatedDrive::CloseTray() {
  const std::lock_guard lock(mutex_);
  Close(options_, *state_);
}

// Uses the helpers, not OpenTray, PutDisc and CloseTray, since each of those locks the mutex,
// which is not recursive. Unlike OpenTray, a refusal here queues no EjectRequest event.
bool EmulatedDrive::ChangeDisc(std::optional<DiscImage> disc) {
  // One step under the lock: no command sees the tray half-way.
  const std::lock_guard lock(mutex_);
  if (state_->locked) return false;
  // Has to come first: Close does nothing unless the tray is open.
  NoteTrayOpened(*state_);
  PutInTray(*state_, std::move(disc));
  Close(options_, *state_);
  return true;
}

bool EmulatedDrive::HasDisc() const {
  const std::lock_guard lock(mutex_);
  return state_->disc != nullptr;
}

bool EmulatedDrive::Locked() const {
  const std::lock_guard lock(mutex_);
  return state_->locked;
}

std::vector<LoggedCommand> EmulatedDrive::CommandLog() const {
  const std::lock_guard lock(mutex_);
  return {state_->log.begin(), state_->log.end()};
}

void EmulatedDrive::ClearCommandLog() {
  const std::lock_guard lock(mutex_);
  // Clears the log in memory only; lines already written to the log file stay.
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
  // The path id is forced to 0 even if the options carry another value.
  address.PathId = 0;
  return address;
}

void EmulatedDrive::Log(LoggedCommand entry) {
  EmulatedDriveState& state = *state_;
  // Dropping the oldest entry before the append keeps the log at no more than kCommandLogCapacity
  // entries.
  if (state.log.size() >= kCommandLogCapacity) state.log.pop_front();
  if (!options_.log.empty()) {
    if (!state.logFileTried) {
      // Set before the attempt, so a file that fails to open is tried once and not at every
      // command. The log in memory goes on without it.
      state.logFileTried = true;
      state.logFile = OpenCommandLog(options_.log, nullptr);
    }
    if (state.logFile) WriteLogLine(state.logFile.Get(), FormatLogLine(entry));
  }
  // Comes last because it moves the entry, which the log line above still reads.
  state.log.push_back(std::move(entry));
}

std::uint32_t EmulatedDrive::Execute(bool readWrite, platform::ScsiPassThroughRequest& request,
                                     std::span<std::uint8_t> data) {
  // Each call starts with a live handle, so a lost-handle fault fails this one call and does not
  // carry over to the next.
  bool dead = false;
  return Run(readWrite, &dead, request, data);
}

DriveAnswer EmulatedDrive::ExecuteCdb(std::span<const std::uint8_t> cdb, DataDirection direction,
                                      std::span<std::uint8_t> data, std::uint32_t timeoutSeconds) {
  const std::lock_guard lock(mutex_);
  LoggedCommand entry;
  // The log keeps at most 16 bytes of the CDB, while Answer receives it whole.
  entry.cdb.assign(cdb.begin(), cdb.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(cdb.size(), 16)));
  entry.direction = direction == DataDirection::In    ? platform::kDataIn
                    : direction == DataDirection::Out ? platform::kDataOut
                                                      : platform::kDataUnspecified;
  entry.length = static_cast<std::uint32_t>(data.size());
  entry.timeoutSeconds = timeoutSeconds;
  if (direction == DataDirection::Out) entry.dataOut.assign(data.begin(), data.end());
  DriveAnswer answer = Answer(cdb, direction, data, timeoutSeconds, entry);
  // CHECK CONDITION still counts as success here: the status and sense tell of it. Only a command
  // left unanswered gets the time-out code.
  entry.result = answer.answered ? platform::kErrorSuccess : platform::kErrorSemTimeout;
  Log(std::move(entry));
  return answer;
}

// The kernel's part of SG_IO around the drive's answer.
std::uint32_t EmulatedDrive::Run(bool readWrite, bool* handleDead, platform::ScsiPassThroughRequest& request,
                                 std::span<std::uint8_t> data) {
  // A transfer longer than the queue takes is refused before anything is
  // queued: the drive never hears of it.
  const std::uint32_t checked = platform::CheckPassThroughRequest(request, data.size());
  // Only a well-formed request is measured against the limit. With a limit of 65536, 65536 bytes
  // pass and 65537 fail. This return comes before the log entry exists, so such a command is not
  // logged, whereas a malformed one is.
  if (checked == platform::kErrorSuccess && options_.maxTransferBytes != 0 &&
      request.DataTransferLength > options_.maxTransferBytes)
    return platform::kErrorIoDevice;

  const std::lock_guard lock(mutex_);
  EmulatedDriveState& state = *state_;
  LoggedCommand entry;
  // The length is capped because a request that failed the check is logged too, and its CdbLength
  // may exceed the array.
  const std::size_t cdbLength = std::min<std::size_t>(request.CdbLength, sizeof request.Cdb);
  entry.cdb.assign(request.Cdb, request.Cdb + cdbLength);
  entry.direction = request.DataIn;
  // Copied now, so the log keeps the length asked for even when the request's own field is lowered
  // to the delivered length below.
  entry.length = request.DataTransferLength;
  entry.timeoutSeconds = request.TimeOutValue;
  // Every return from here on goes through finish, exactly once, since it moves the entry into the
  // log.
  const auto finish = [&](std::uint32_t result) {
    entry.result = result;
    Log(std::move(entry));
    return result;
  };

  if (checked != platform::kErrorSuccess) return finish(checked);
  // first() requires the length to fit in data, so it has to wait until the check has passed.
  const std::span<std::uint8_t> buffer = data.first(request.DataTransferLength);
  // Any direction other than kDataIn counts as sending once there are bytes to move, the
  // unspecified one included.
  const bool toDrive = request.DataTransferLength > 0 && request.DataIn != platform::kDataIn;
  if (toDrive) entry.dataOut.assign(buffer.begin(), buffer.end());

  // Tested before the fault, so a command on a handle already dead does not use up a fault armed
  // for a live one.
  if (*handleDead) return finish(platform::kErrorInvalidHandle);
  if (state.armedFaults & FaultBit(DriveFault::LostHandleOnNextCommand)) {
    // Cleared as it fires, so only one handle is lost for each arming.
    state.armedFaults &= ~FaultBit(DriveFault::LostHandleOnNextCommand);
    *handleDead = true;
    return finish(platform::kErrorInvalidHandle);
  }
  const std::uint8_t opcode = request.Cdb[0];
  if (!readWrite && NeedsWriter(opcode)) return finish(platform::kErrorAccessDenied);
  // A data phase the command does not have never reaches the drive.
  if (const CommandRow* row = FindCommand(opcode);
      row != nullptr && request.DataTransferLength > 0 &&
      ((row->phase == DataPhase::In && request.DataIn != platform::kDataIn) ||
       (row->phase == DataPhase::Out && request.DataIn == platform::kDataIn)))
    return finish(platform::kErrorInvalidParameter);

  // A length of zero means no data phase, whatever DataIn says.
  const DataDirection direction = request.DataTransferLength == 0       ? DataDirection::None
                                  : request.DataIn == platform::kDataIn ? DataDirection::In
                                                                        : DataDirection::Out;
  const DriveAnswer answer =
      Answer(std::span<const std::uint8_t>(request.Cdb, cdbLength), direction, buffer, request.TimeOutValue, entry);
  // On a time-out the request's status, sense and length are left as the caller set them.
  if (!answer.answered) return finish(platform::kErrorSemTimeout);

  // Clears sense left from an earlier command, and leaves zeros behind the 18 bytes copied in on
  // CHECK CONDITION.
  std::memset(request.SenseBuffer, 0, sizeof request.SenseBuffer);
  request.ScsiStatus = answer.status;
  // The record's length comes back as what the drive delivered, as SG_IO's
  // residual makes it.
  if (direction == DataDirection::In) request.DataTransferLength = answer.transferred;
  if (answer.status == platform::kScsiStatusCheckCondition) {
    std::copy(answer.sense.begin(), answer.sense.end(), request.SenseBuffer);
    // The bounce buffer comes back whole, whatever the drive wrote of it.
    if (options_.bounce && direction == DataDirection::In) std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  }
  return finish(platform::ErrorFromCompletion(answer.status, std::span<const std::uint8_t>(answer.sense)));
}

}  // namespace quor::emulated
