#pragma once
// Fixtures of the read tests: a probe drive that records every command with
// the bytes sent to it and lets the test decide what a read command delivers
// and what each command comes to (GOOD unless the test says otherwise: a
// CHECK CONDITION with its sense, or a request the kernel refused); the read
// calls of ICD_Rom as plain values; and a peer that sets or reads the drive
// object's chosen read method and stands in for its clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cdrom/cd_rom.h"
#include "cdrom/read_methods.h"
#include "platform/scsi_outcome.h"
#include "support/test_devices.h"

namespace quor {

struct ReadPathTestPeer {
  static CCD_Rom& Of(ICD_Rom& rom) { return static_cast<CCD_Rom&>(rom); }
  static std::int32_t Method(ICD_Rom& rom) { return Of(rom).m_ReadMethodState.ReadMethod(); }
  static std::int32_t CommandType(ICD_Rom& rom) { return Of(rom).m_ReadMethodState.ReadCommandType(); }
  // As detection leaves a drive object that chose `method`, before its first read.
  static void Choose(ICD_Rom& rom, std::int32_t method) { Of(rom).m_ReadMethodState.Choose(method); }
  // Waits for a drive becoming ready go to `wait` in place of the clock.
  static void SetWait(ICD_Rom& rom, std::function<void(std::chrono::milliseconds)> wait) {
    Of(rom).m_WaitForDrive = std::move(wait);
  }
};

namespace readtest {

constexpr int kD = 3;
constexpr std::uint32_t kFrame = 2352;

using Bytes = std::vector<std::uint8_t>;

struct SentCommand {
  Bytes cdb;
  std::uint8_t direction = 0;
  std::uint32_t length = 0;
  Bytes dataOut;                 // for a command that sends data
  std::uintptr_t dataAddress{};  // where the command's buffer starts
};

inline bool IsReadCommand(std::uint8_t opcode) {
  return opcode == 0xBE || opcode == 0x28 || opcode == 0xD8 || opcode == 0xD4;
}

// Frame `lba` of the probe's disc: bytes that differ from frame to frame and
// hold no fill pattern.
inline void ProbeFrame(std::uint32_t lba, std::span<std::uint8_t> frame) {
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<std::uint8_t>((lba * 131 + i * 7 + (i >> 8) * 3 + 1) % 251);
}

// What one command came to: a request error (the kernel's refusal, as the
// SG_IO backend maps it) or, with `sense`, CHECK CONDITION.
struct ProbeAnswer {
  std::uint32_t error = 0;
  std::optional<platform::SenseCode> sense;
  std::uint32_t residual = 0;  // bytes of a data-in transfer the drive did not send
};

inline ProbeAnswer Check(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq = 0) {
  return ProbeAnswer{0, platform::SenseCode{key, asc, ascq}};
}

struct ProbeDrive {
  std::vector<SentCommand> sent;
  platform::ScsiAddress address{};
  // Called for each read command with the transfer's bytes; writes nothing
  // unless set.
  std::function<void(const SentCommand&, std::span<std::uint8_t>)> deliver;
  // Called for every command after `deliver`, with the index of the command
  // among all sent; GOOD unless set.
  std::function<ProbeAnswer(const SentCommand&, std::size_t)> answer;
  // What the device reports as its transfer limit.
  std::uint32_t maxTransferBytes = 0;
  // The platform's record of a medium change, cleared when asked.
  bool platformSawChange = false;

  // The commands sent since the last Clear, without INQUIRY and SET CD SPEED.
  std::vector<SentCommand> Commands() const {
    std::vector<SentCommand> commands;
    for (const SentCommand& c : sent)
      if (c.cdb[0] != 0x12 && c.cdb[0] != 0xBB) commands.push_back(c);
    return commands;
  }
  void Clear() { sent.clear(); }
};

// Every read delivers the probe's disc frames it asks for, from the start
// frame in CDB bytes 3 to 5.
inline void DeliverProbeFrames(const SentCommand& command, std::span<std::uint8_t> data) {
  const std::uint32_t start = command.cdb[3] << 16 | command.cdb[4] << 8 | command.cdb[5];
  for (std::size_t at = 0, lba = start; at + kFrame <= data.size(); at += kFrame, ++lba)
    ProbeFrame(static_cast<std::uint32_t>(lba), data.subspan(at, kFrame));
}

class ProbeDevice : public platform::ScsiDevice {
 public:
  explicit ProbeDevice(std::shared_ptr<ProbeDrive> drive) : drive_(std::move(drive)) {}

  std::uint32_t PassThrough(platform::ScsiPassThroughRequest& request, std::span<std::uint8_t> data) override {
    SentCommand command{{request.Cdb, request.Cdb + request.CdbLength},
                        request.DataIn,
                        request.DataTransferLength,
                        {},
                        reinterpret_cast<std::uintptr_t>(data.data())};
    const std::size_t length = std::min<std::size_t>(data.size(), request.DataTransferLength);
    if (request.DataIn != platform::kDataIn) command.dataOut.assign(data.begin(), data.begin() + length);
    drive_->sent.push_back(command);
    if (IsReadCommand(command.cdb[0]) && drive_->deliver) drive_->deliver(command, data.first(length));
    const ProbeAnswer answer = drive_->answer ? drive_->answer(command, drive_->sent.size() - 1) : ProbeAnswer{};
    if (answer.error != 0) return answer.error;
    platform::WriteCompletion(request, answer.sense);
    if (request.DataIn == platform::kDataIn)
      request.DataTransferLength -= std::min(answer.residual, request.DataTransferLength);
    return platform::ErrorFromCompletion(request.ScsiStatus, request.SenseBuffer);
  }
  std::optional<platform::ScsiAddress> GetAddress() override { return drive_->address; }
  std::uint32_t MaxTransferBytes() override { return drive_->maxTransferBytes; }
  bool MediumChangedSinceLastAsked() override { return std::exchange(drive_->platformSawChange, false); }

 private:
  std::shared_ptr<ProbeDrive> drive_;
};

// What one Read call gave back.
struct ReadOutcome {
  HRESULT status = E_FAIL;
  std::uint16_t bufferType = 0;
  std::uint16_t infoType = 0;
  Bytes buffer;                     // all of outDataBuffer
  std::vector<std::uint32_t> info;  // all of outDataInfo

  std::uint32_t DataLength() const { return info.at(0); }
  std::uint32_t NumFrames() const { return info.at(2); }
  std::int32_t StartFrame() const { return static_cast<std::int32_t>(info.at(3)); }
  std::uint32_t DataOffset() const { return info.at(4); }
  // The valid bytes, as a client takes them.
  Bytes Valid() const { return Bytes(buffer.begin() + DataOffset(), buffer.begin() + DataOffset() + DataLength()); }
};

inline ReadOutcome CallRead(ICD_Rom& rom, std::int16_t mode, std::int32_t frames, std::int32_t start) {
  Variant data;
  Variant info;
  ReadOutcome outcome;
  outcome.status = rom.Read(mode, frames, start, &data, &info);
  outcome.bufferType = data.Type();
  outcome.infoType = info.Type();
  const auto bytes = data.Array().Bytes();
  outcome.buffer.assign(bytes.begin(), bytes.end());
  for (std::size_t i = 0; i < info.Array().ElementCount(); ++i) outcome.info.push_back(info.Array().GetNumber(i));
  return outcome;
}

// Installs the test provider for each test and makes initialised drive
// objects on drive D:.
class ReadFixture : public ::testing::Test {
 protected:
  void SetUp() override { devices_ = testing::TestDevices::Install(); }
  void TearDown() override { testing::TestDevices::Uninstall(); }

  std::shared_ptr<ProbeDrive> AddProbe() {
    auto probe = std::make_shared<ProbeDrive>();
    devices_->AddFactory(kD, [probe](bool) { return std::make_unique<ProbeDevice>(probe); });
    return probe;
  }

  // An initialised drive object; the commands of InitDevice are cleared.
  ComPtr<ICD_Rom> MakeRom() {
    auto rom = CCD_Rom::Create();
    EXPECT_EQ(rom->InitDevice(kD), S_OK);
    devices_->ClearRequests();
    return rom;
  }

  std::shared_ptr<testing::TestDevices> devices_;
};

}  // namespace readtest
}  // namespace quor
