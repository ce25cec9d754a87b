// What the drive object makes of each command's outcome: a read whose
// commands did not complete GOOD fails and hands out nothing, detection keeps
// only a method whose trial completed GOOD, reads split to the device's
// transfer limit, unit attentions are retried, a drive becoming ready is
// waited out, a change is noticed without 28h, and control commands report a
// refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/transfer_limit.h"
#include "read_probe_drive.h"

namespace quor {
namespace {

using Peer = ReadPathTestPeer;
using readtest::Bytes;
using readtest::CallRead;
using readtest::Check;
using readtest::kD;
using readtest::kFrame;
using readtest::ProbeAnswer;
using readtest::SentCommand;

Bytes ProbeFrames(std::uint32_t first, std::uint32_t frames) {
  Bytes bytes(std::size_t{frames} * kFrame);
  for (std::uint32_t i = 0; i < frames; ++i)
    readtest::ProbeFrame(first + i, std::span(bytes).subspan(std::size_t{i} * kFrame, kFrame));
  return bytes;
}

std::uint32_t StartOf(const Bytes& cdb) { return cdb[3] << 16 | cdb[4] << 8 | cdb[5]; }

std::vector<SentCommand> ReadCommandsOf(const readtest::ProbeDrive& probe) {
  std::vector<SentCommand> reads;
  for (const SentCommand& c : probe.sent)
    if (readtest::IsReadCommand(c.cdb[0])) reads.push_back(c);
  return reads;
}

bool AllZero(const std::vector<std::uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

class CommandOutcomes : public readtest::ReadFixture {
 protected:
  void SetUp() override {
    ReadFixture::SetUp();
    probe_ = AddProbe();
    probe_->deliver = readtest::DeliverProbeFrames;
  }
  // An initialised drive object that waits on no clock.
  ComPtr<ICD_Rom> Rom() {
    auto rom = MakeRom();
    Peer::SetWait(*rom, [this](std::chrono::milliseconds wait) { waits_.push_back(wait); });
    probe_->Clear();
    return rom;
  }
  // Read commands get `answer`; every other command completes GOOD.
  void AnswerReads(ProbeAnswer answer) {
    probe_->answer = [answer](const SentCommand& c, std::size_t) {
      return readtest::IsReadCommand(c.cdb[0]) ? answer : ProbeAnswer{};
    };
  }
  // The first `count` commands with `opcode` get `answer`, the rest GOOD.
  void AnswerFirst(std::uint8_t opcode, int count, ProbeAnswer answer) {
    auto left = std::make_shared<int>(count);
    probe_->answer = [=](const SentCommand& c, std::size_t) {
      if (c.cdb[0] != opcode || *left == 0) return ProbeAnswer{};
      --*left;
      return answer;
    };
  }
  int Sent(std::uint8_t opcode) const {
    return static_cast<int>(std::count_if(probe_->sent.begin(), probe_->sent.end(),
                                          [opcode](const SentCommand& c) { return c.cdb[0] == opcode; }));
  }

  std::shared_ptr<readtest::ProbeDrive> probe_;
  std::vector<std::chrono::milliseconds> waits_;
};

// ---- no failure is ever audio ----

struct FailureCase {
  std::string name;
  ProbeAnswer answer;
};

class FailedReads : public CommandOutcomes, public ::testing::WithParamInterface<FailureCase> {};

// The probe writes real frames into the buffer whatever the outcome, as an
// sg node's reused reserve buffer hands back an earlier command's data: the
// status alone decides.
TEST_P(FailedReads, AReadWhoseCommandFailedHandsOutNothingInEitherMode) {
  auto rom = Rom();
  Peer::Choose(*rom, 2);
  AnswerReads(GetParam().answer);
  for (const std::int16_t mode : {std::int16_t{0}, std::int16_t{1}}) {
    probe_->Clear();
    const auto out = CallRead(*rom, mode, 10, 100);
    EXPECT_EQ(out.status, kStatusFailed) << "mode " << mode;
    EXPECT_TRUE(AllZero(out.buffer)) << "mode " << mode;
    EXPECT_EQ(out.info, std::vector<std::uint32_t>(6, 0)) << "mode " << mode;
    EXPECT_GE(ReadCommandsOf(*probe_).size(), mode == 0 ? 1u : 3u) << "mode 1 makes its three attempts";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FailedReads,
    ::testing::Values(FailureCase{"MediumError", Check(0x03, 0x11, 0x05)},
                      FailureCase{"LbaOutOfRange", Check(0x05, 0x21, 0x00)},
                      FailureCase{"InvalidFieldInCdb", Check(0x05, 0x24, 0x00)},
                      FailureCase{"HardwareError", Check(0x04, 0x44, 0x00)},
                      FailureCase{"NoMedium", Check(0x02, 0x3A, 0x00)},
                      FailureCase{"TrayOpen", Check(0x02, 0x3A, 0x02)},
                      FailureCase{"CheckConditionWithoutSense", ProbeAnswer{0, platform::SenseCode{}}},
                      FailureCase{"KernelRefusedTheTransfer", ProbeAnswer{platform::kErrorIoDevice, {}}},
                      FailureCase{"TooScattered", ProbeAnswer{platform::kErrorInvalidParameter, {}}},
                      FailureCase{"NoMemory", ProbeAnswer{platform::kErrorNotEnoughMemory, {}}},
                      FailureCase{"TimedOut", ProbeAnswer{platform::kErrorSemTimeout, {}}}),
    [](const auto& param) { return param.param.name; });

// A data track answers READ CD of user data with 2048 bytes a sector and
// GOOD; the kernel's bounce copy pads the rest with zeros. Fewer bytes than
// the frames asked for is no audio, in a chosen method and in detection.
TEST_F(CommandOutcomes, AGoodReadThatDeliveredFewerBytesThanItsFramesFails) {
  auto rom = Rom();
  Peer::Choose(*rom, 2);
  AnswerReads(ProbeAnswer{0, std::nullopt, 10 * (kFrame - 2048)});
  for (const std::int16_t mode : {std::int16_t{0}, std::int16_t{1}}) {
    const auto out = CallRead(*rom, mode, 10, 100);
    EXPECT_EQ(out.status, kStatusFailed) << "mode " << mode;
    EXPECT_TRUE(AllZero(out.buffer)) << "mode " << mode;
  }
  auto fresh = Rom();
  const auto detected = CallRead(*fresh, 0, 10, 100);
  EXPECT_EQ(detected.status, kStatusFailed);
  EXPECT_TRUE(AllZero(detected.buffer));
}

// The platform hands the length back as what moved; a command sent again
// after a unit attention asks for the whole transfer once more.
TEST_F(CommandOutcomes, ARetriedReadAsksForItsWholeLengthAgain) {
  auto rom = Rom();
  Peer::Choose(*rom, 2);
  auto first = std::make_shared<bool>(true);
  probe_->answer = [first](const SentCommand& c, std::size_t) {
    if (!readtest::IsReadCommand(c.cdb[0]) || !std::exchange(*first, false)) return ProbeAnswer{};
    return ProbeAnswer{0, platform::SenseCode{0x06, 0x29, 0x00}, 4 * kFrame};
  };
  const auto out = CallRead(*rom, 0, 4, 30);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(out.Valid(), ProbeFrames(30, 4));
  const auto reads = ReadCommandsOf(*probe_);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[1].length, 4 * kFrame);
}

TEST_F(CommandOutcomes, ARecoveredErrorIsADoneRead) {
  auto rom = Rom();
  Peer::Choose(*rom, 2);
  AnswerReads(Check(0x01, 0x17, 0x01));
  const auto out = CallRead(*rom, 0, 4, 30);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(out.Valid(), ProbeFrames(30, 4));
}

// An ATAPI drive refuses READ CD of a data disc, and the kernel's bounce
// copy hands back zeros in place of the AAh fill: the trial fails on the
// status, not on the pattern.
TEST_F(CommandOutcomes, DetectionKeepsOnlyATrialThatCompletedGood) {
  auto rom = Rom();
  probe_->deliver = [](const SentCommand& c, std::span<std::uint8_t> data) {
    if (c.cdb[0] == 0xBE)
      std::fill(data.begin(), data.end(), std::uint8_t{0});
    else
      readtest::DeliverProbeFrames(c, data);
  };
  AnswerFirst(0xBE, 1000, Check(0x05, 0x24, 0x00));
  const auto out = CallRead(*rom, 0, 4, 10);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(Peer::Method(*rom), 8) << "both READ CD methods refused, READ(10) after mode selects delivers";
  EXPECT_EQ(out.Valid(), ProbeFrames(10, 4));
  EXPECT_EQ(Sent(0xBE), 6);
}

TEST_F(CommandOutcomes, DetectionThatFindsNoGoodTrialFails) {
  auto rom = Rom();
  AnswerReads(Check(0x05, 0x64, 0x00));
  const auto out = CallRead(*rom, 0, 4, 10);
  EXPECT_EQ(out.status, kStatusFailed);
  EXPECT_TRUE(AllZero(out.buffer));
  EXPECT_EQ(Peer::Method(*rom), 0);
  EXPECT_EQ(ReadCommandsOf(*probe_).size(), 21u);
}

// ---- the transfer limit ----

struct SplitCase {
  std::string name;
  std::uint32_t limitBytes;
  std::int32_t method;
  std::int32_t frames;
  std::vector<std::uint32_t> counts;  // frames of each command, in order
};

class SplitReads : public CommandOutcomes, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitReads, OneReadBecomesCommandsOfWholeFramesWithinTheLimit) {
  const SplitCase& c = GetParam();
  probe_->maxTransferBytes = c.limitBytes;
  auto rom = Rom();
  Peer::Choose(*rom, c.method);
  const auto out = CallRead(*rom, 0, c.frames, 1000);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(out.Valid(), ProbeFrames(1000, static_cast<std::uint32_t>(c.frames))) << "the same bytes as one command";
  EXPECT_EQ(out.DataLength(), static_cast<std::uint32_t>(c.frames) * kFrame);

  const auto reads = ReadCommandsOf(*probe_);
  ASSERT_EQ(reads.size(), c.counts.size());
  std::uint32_t start = 1000;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const Bytes& cdb = reads[i].cdb;
    EXPECT_EQ(StartOf(cdb), start) << "command " << i;
    const std::size_t countByte = cdb[0] == 0xD8 ? 9 : 8;
    EXPECT_EQ(cdb[countByte], c.counts[i]) << "command " << i;
    EXPECT_EQ(reads[i].length, c.counts[i] * kFrame) << "command " << i;
    if (c.limitBytes != 0) {
      EXPECT_LE(reads[i].length, std::max(c.limitBytes, kFrame));
    }
    // Every command of 32 frames or more starts on a 512-byte boundary and
    // carries a whole number of 512-byte units: the kernel needs no bounce
    // buffer for it.
    if (c.counts[i] % 32 == 0) {
      EXPECT_EQ(reads[i].dataAddress % 512, 0u) << "command " << i;
      EXPECT_EQ(reads[i].length % 512, 0u) << "command " << i;
    }
    start += c.counts[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SplitReads,
    ::testing::Values(SplitCase{"Atapi128KiB", 131072, 2, 255, {32, 32, 32, 32, 32, 32, 32, 31}},
                      SplitCase{"Usb2At120KiB", 122880, 2, 255, {32, 32, 32, 32, 32, 32, 32, 31}},
                      SplitCase{"SafeDefault", platform::kSafeTransferBytes, 1, 100, {32, 32, 32, 4}},
                      SplitCase{"Uas", 524288, 2, 255, {192, 63}}, SplitCase{"Read10", 131072, 4, 120, {32, 32, 32, 24}},
                      SplitCase{"VendorD8", 131072, 5, 60, {32, 28}}, SplitCase{"VendorD4", 131072, 6, 56, {32, 24}},
                      SplitCase{"FitsInOne", 131072, 2, 55, {55}},
                      SplitCase{"LimitBelowThirtyTwoFrames", 47040, 2, 50, {20, 20, 10}},
                      SplitCase{"NoLimitNamed", 0, 2, 255, {255}},
                      SplitCase{"LessThanAFrame", 1000, 2, 3, {1, 1, 1}}),
    [](const auto& param) { return param.param.name; });

TEST_F(CommandOutcomes, ASplitReadFailsWholeWhenOneOfItsCommandsFails) {
  probe_->maxTransferBytes = platform::kSafeTransferBytes;
  auto rom = Rom();
  Peer::Choose(*rom, 2);
  probe_->answer = [](const SentCommand& c, std::size_t) {
    return readtest::IsReadCommand(c.cdb[0]) && StartOf(c.cdb) == 1032 ? Check(0x03, 0x11, 0x05) : ProbeAnswer{};
  };
  const auto out = CallRead(*rom, 0, 150, 1000);
  EXPECT_EQ(out.status, kStatusFailed);
  EXPECT_TRUE(AllZero(out.buffer));
  EXPECT_EQ(ReadCommandsOf(*probe_).size(), 2u) << "nothing is sent after the command that failed";
}

// ---- unit attention, not ready, changes ----

TEST_F(CommandOutcomes, AUnitAttentionIsRetriedWithoutReinitialising) {
  auto rom = Rom();
  Peer::Choose(*rom, 2);
  AnswerFirst(0xBE, 2, Check(0x06, 0x29, 0x00));
  const int opens = devices_->Opens(kD);
  const auto out = CallRead(*rom, 0, 4, 10);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(out.Valid(), ProbeFrames(10, 4));
  EXPECT_EQ(Sent(0xBE), 3);
  EXPECT_EQ(devices_->Opens(kD), opens);
}

TEST_F(CommandOutcomes, UnitAttentionRetriesAreBounded) {
  auto rom = Rom();
  Peer::Choose(*rom, 2);
  AnswerReads(Check(0x06, 0x2A, 0x01));
  EXPECT_EQ(CallRead(*rom, 0, 4, 10).status, kStatusFailed);
  EXPECT_EQ(Sent(0xBE), 5) << "the command and four retries";
}

TEST_F(CommandOutcomes, ADriveBecomingReadyIsWaitedOut) {
  auto rom = Rom();
  Peer::Choose(*rom, 2);
  AnswerFirst(0xBE, 3, Check(0x02, 0x04, 0x01));
  const auto out = CallRead(*rom, 0, 4, 10);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(out.Valid(), ProbeFrames(10, 4));
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(500)));
}

TEST_F(CommandOutcomes, TheWaitForADriveBecomingReadyIsBounded) {
  auto rom = Rom();
  Peer::Choose(*rom, 2);
  AnswerReads(Check(0x02, 0x04, 0x01));
  EXPECT_EQ(CallRead(*rom, 0, 4, 10).status, kStatusFailed);
  EXPECT_EQ(waits_.size(), 40u) << "20 seconds in all";
  EXPECT_EQ(Sent(0xBE), 41);
}

TEST_F(CommandOutcomes, NotReadyForAnotherCauseIsNotWaitedFor) {
  auto rom = Rom();
  AnswerFirst(0xBB, 1, Check(0x02, 0x04, 0x02));
  EXPECT_EQ(rom->SetCurrentReadSpeed(0xFFFF), kStatusFailed);
  EXPECT_TRUE(waits_.empty());
}

struct ChangeCase {
  std::string name;
  std::vector<ProbeAnswer> first;  // what the first commands after the change get
  int reopens;                     // re-initialisations expected
};

class MediumChanges : public CommandOutcomes, public ::testing::WithParamInterface<ChangeCase> {};

// The first call after a change reports the new disc, whatever the drive
// says on the way: 6/3A then 6/28 (virtio, LSI), 2/3A then 6/28 (ATAPI),
// 6/3A then GOOD (USB bulk-only), 6/28 alone, or 2/04/01 while it spins up.
TEST_P(MediumChanges, TheFirstCallAfterAChangeSucceedsAndReinitialises) {
  auto rom = Rom();
  const auto answers = std::make_shared<std::vector<ProbeAnswer>>(GetParam().first);
  probe_->answer = [answers](const SentCommand& c, std::size_t) {
    if (c.cdb[0] == 0x12 || answers->empty()) return ProbeAnswer{};
    const ProbeAnswer next = answers->front();
    answers->erase(answers->begin());
    return next;
  };
  const int opens = devices_->Opens(kD);
  EXPECT_EQ(rom->SetCurrentReadSpeed(1411), S_OK);
  EXPECT_EQ(devices_->Opens(kD) - opens, GetParam().reopens);
  EXPECT_TRUE(answers->empty());
}

INSTANTIATE_TEST_SUITE_P(
    Drives, MediumChanges,
    ::testing::Values(ChangeCase{"VirtioOrLsi", {Check(0x06, 0x3A, 0x00), Check(0x06, 0x28, 0x00)}, 1},
                      ChangeCase{"Atapi", {Check(0x02, 0x3A, 0x00), Check(0x06, 0x28, 0x00)}, 1},
                      ChangeCase{"UsbBulkOnlyWithout28", {Check(0x06, 0x3A, 0x00)}, 1},
                      ChangeCase{"Only28", {Check(0x06, 0x28, 0x00)}, 1},
                      ChangeCase{"SpinningUpAfterTheChange",
                                 {Check(0x06, 0x28, 0x00), Check(0x02, 0x04, 0x01), Check(0x02, 0x04, 0x01)},
                                 1},
                      ChangeCase{"ResetThenChange", {Check(0x06, 0x29, 0x00), Check(0x06, 0x28, 0x00)}, 1}),
    [](const auto& param) { return param.param.name; });

// An empty drive answers no medium twice (the second try); the disc that
// comes later is new to the drive object even though the drive never says
// 28h.
TEST_F(CommandOutcomes, AnEmptyDriveFailsAndTheDiscThatComesIsNoticed) {
  auto rom = Rom();
  auto empty = std::make_shared<bool>(true);
  probe_->answer = [empty](const SentCommand& c, std::size_t) {
    return *empty && c.cdb[0] != 0x12 ? Check(0x02, 0x3A, 0x01) : ProbeAnswer{};
  };
  const int opens = devices_->Opens(kD);
  EXPECT_EQ(rom->SetCurrentReadSpeed(1411), kStatusFailed);
  EXPECT_EQ(Sent(0xBB), 2);
  EXPECT_EQ(devices_->Opens(kD), opens);

  *empty = false;
  EXPECT_EQ(rom->SetCurrentReadSpeed(1411), S_OK);
  EXPECT_EQ(devices_->Opens(kD), opens + 1) << "re-initialised for the new disc";
  EXPECT_EQ(rom->SetCurrentReadSpeed(1411), S_OK);
  EXPECT_EQ(devices_->Opens(kD), opens + 1) << "once";
}

// Frames of two discs never make one read: a read during which the disc
// changed fails, and the next one reads the new disc with the method
// prepared again.
TEST_F(CommandOutcomes, AReadDuringWhichTheDiscChangedFails) {
  auto rom = Rom();
  Peer::Choose(*rom, 4);
  ASSERT_EQ(CallRead(*rom, 0, 4, 10).status, S_OK);
  EXPECT_EQ(Sent(0x15), 1);

  for (const std::int16_t mode : {std::int16_t{0}, std::int16_t{1}}) {
    probe_->Clear();
    AnswerFirst(0x28, 1, Check(0x06, 0x28, 0x00));
    EXPECT_EQ(CallRead(*rom, mode, 4, 14).status, kStatusFailed) << "mode " << mode;
    probe_->answer = nullptr;
    const auto next = CallRead(*rom, mode, 4, 14);
    ASSERT_EQ(next.status, S_OK) << "mode " << mode;
    EXPECT_EQ(next.Valid(), ProbeFrames(14, 4));
    EXPECT_EQ(Sent(0x15), 1) << "block length set again once, mode " << mode;
  }
}

// The kernel's own polling can take a drive's unit attention, so that no
// command of ours meets the change; the sr driver's record of it still tells.
TEST_F(CommandOutcomes, AChangeOnlyThePlatformSawFailsTheNextReadUntilTheTableIsRead) {
  probe_->platformSawChange = true;  // before the drive object opened the drive
  auto rom = Rom();
  Peer::Choose(*rom, 2);
  ASSERT_EQ(CallRead(*rom, 0, 4, 10).status, S_OK) << "a change before the open is not this object's";

  probe_->platformSawChange = true;
  probe_->Clear();
  const auto out = CallRead(*rom, 0, 4, 10);
  EXPECT_EQ(out.status, kStatusFailed);
  EXPECT_TRUE(AllZero(out.buffer));
  EXPECT_TRUE(ReadCommandsOf(*probe_).empty()) << "refused before any read";
  EXPECT_EQ(CallRead(*rom, 0, 4, 10).status, S_OK);

  probe_->platformSawChange = true;
  std::uint16_t length = 0;
  std::uint8_t first = 0, last = 0;
  Variant tracks;
  rom->ReadTableOfContents(&length, &first, &last, &tracks);
  EXPECT_EQ(CallRead(*rom, 0, 4, 10).status, S_OK) << "the client has seen the new disc's table";
}

// ---- control commands ----

struct ControlCase {
  std::string name;
  std::uint8_t opcode;
  ProbeAnswer answer;
  HRESULT (*call)(ICD_Rom&);
  HRESULT expected;
};

HRESULT SetSpeed(ICD_Rom& rom) { return rom.SetCurrentReadSpeed(2822); }
HRESULT Eject(ICD_Rom& rom) { return rom.StartOrStopCD(kTrue, kFalse); }
HRESULT Pause(ICD_Rom& rom) { return rom.PauseOrResumeCD(kTrue); }

class ControlCommands : public CommandOutcomes, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlCommands, ARefusalIsAFailureStatus) {
  auto rom = Rom();
  AnswerFirst(GetParam().opcode, 100, GetParam().answer);
  EXPECT_EQ(GetParam().call(*rom), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ControlCommands,
    ::testing::Values(ControlCase{"SpeedTaken", 0xBB, {}, SetSpeed, S_OK},
                      ControlCase{"SpeedUnknownToTheDrive", 0xBB, Check(0x05, 0x20, 0x00), SetSpeed, kStatusFailed},
                      ControlCase{"SpeedRefusedToAReadOnlyOpen", 0xBB, ProbeAnswer{platform::kErrorAccessDenied, {}},
                                  SetSpeed, kStatusFailed},
                      ControlCase{"EjectTaken", 0x1B, {}, Eject, S_OK},
                      ControlCase{"EjectOfALockedTray", 0x1B, Check(0x05, 0x53, 0x02), Eject, kStatusFailed},
                      ControlCase{"PauseWithNothingPlaying", 0x4B, Check(0x05, 0x2C, 0x00), Pause, kStatusFailed}),
    [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace quor
