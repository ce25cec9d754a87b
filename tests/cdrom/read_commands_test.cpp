// The read commands and the detection of a read method: the bytes of every
// command and mode select, the detection order and its trial reads, the
// fill-pattern scan, and the block length put back at teardown.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "emulated/emulated_drive.h"
#include "emulated/synthetic_disc.h"
#include "read_probe_drive.h"

namespace quor {
namespace {

using readtest::Bytes;
using readtest::CallRead;
using readtest::kD;
using readtest::kFrame;
using readtest::SentCommand;
using Peer = ReadPathTestPeer;

// "BE:F0" for a READ CD with byte 9 F0h, "4B:pause" for PAUSE, else the opcode.
std::string Describe(const Bytes& cdb) {
  char text[16];
  if (cdb[0] == 0xBE) {
    std::snprintf(text, sizeof text, "BE:%02X", cdb[9]);
  } else if (cdb[0] == 0x4B) {
    std::snprintf(text, sizeof text, "4B:%s", (cdb[8] & 1) != 0 ? "resume" : "pause");
  } else {
    std::snprintf(text, sizeof text, "%02X", cdb[0]);
  }
  return text;
}

template <class Commands>
std::vector<std::string> Describe(const Commands& commands) {
  std::vector<std::string> described;
  for (const auto& c : commands) described.push_back(Describe(c.cdb));
  return described;
}

std::vector<std::string> Repeat(const std::string& command, int times) {
  return std::vector<std::string>(static_cast<std::size_t>(times), command);
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// The whole detection sequence up to and including `method`'s first trial,
// when every method before it fails all three trials.
std::vector<std::string> DetectionUpTo(int method) {
  const std::vector<std::pair<int, std::vector<std::string>>> methods = {
      {2, Repeat("BE:F0", 3)},
      {1, Repeat("BE:10", 3)},
      {8, Join({{"15", "15"}, Repeat("28", 3)})},
      {4, Join({{"15"}, Repeat("28", 3)})},
      {5, Join({{"4B:pause"}, Repeat("D8", 3)})},
      {6, Join({{"4B:pause"}, Repeat("D4", 3)})},
      {7, Join({{"4B:pause", "15"}, Repeat("D4", 3)})},
  };
  std::vector<std::string> sequence;
  for (const auto& [number, commands] : methods) {
    if (number == method) {
      // Its preparation and one trial, which passes.
      for (const std::string& c : commands) {
        sequence.push_back(c);
        if (c != "15" && c != "4B:pause") break;
      }
      return sequence;
    }
    sequence.insert(sequence.end(), commands.begin(), commands.end());
  }
  return sequence;
}

Bytes ImageBytes(const emulated::DiscImage& image, std::uint32_t first, std::uint32_t frames) {
  const auto bytes = image.Bytes().subspan(std::size_t{first} * kFrame, std::size_t{frames} * kFrame);
  return Bytes(bytes.begin(), bytes.end());
}

class ReadCommands : public readtest::ReadFixture {
 protected:
  std::shared_ptr<emulated::EmulatedDrive> AddEmulated(emulated::EmulatedDriveOptions options = {}) {
    std::string error;
    auto image = emulated::MakeSyntheticDisc({.audioTracks = 2, .trackFrames = 100}, &error);
    EXPECT_TRUE(image) << error;
    auto drive = emulated::EmulatedDrive::Create(std::move(*image), std::move(options));
    devices_->Add(kD, drive);
    return drive;
  }
};

TEST_F(ReadCommands, DetectionFirstSendsReadCdF0WithoutAnyPreparation) {
  auto drive = AddEmulated();
  auto rom = MakeRom();
  drive->ClearCommandLog();

  const auto out = CallRead(*rom, 0, 4, 10);
  ASSERT_EQ(out.status, S_OK);
  const auto log = drive->CommandLog();
  ASSERT_EQ(log.size(), 1u) << "the first trial delivers, so nothing else is sent";
  EXPECT_EQ(log[0].cdb, Bytes({0xBE, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x04, 0xF0, 0x00, 0x00}));
  EXPECT_EQ(log[0].direction, platform::kDataIn);
  EXPECT_EQ(log[0].length, 4 * kFrame);
  EXPECT_EQ(log[0].timeoutSeconds, 5u);
  EXPECT_EQ(Peer::Method(*rom), 2);
  EXPECT_EQ(out.Valid(), ImageBytes(drive->Image(), 10, 4));

  // The whole request record, as every command of the read path builds it.
  ASSERT_EQ(devices_->Requests().size(), 1u);
  const platform::ScsiPassThroughRequest& r = devices_->Requests()[0].request;
  EXPECT_EQ(r.Length, 44);
  EXPECT_EQ(r.PathId, 0);
  EXPECT_EQ(r.TargetId, 0);
  EXPECT_EQ(r.Lun, 0);
  EXPECT_EQ(r.CdbLength, 12);
  EXPECT_EQ(r.SenseInfoLength, 0);
  EXPECT_EQ(r.SenseInfoOffset, 48u);
  EXPECT_EQ(r.TimeOutValue, 5u);
  EXPECT_EQ(r.DataTransferLength, 4 * kFrame);
}

struct DetectionCase {
  std::uint32_t reads;  // what the emulated drive delivers audio with
  std::int32_t method;  // what detection keeps
};

class DetectionOnEmulatedDrives : public ReadCommands, public ::testing::WithParamInterface<DetectionCase> {};

// A drive that delivers nothing for a command answers it with CHECK
// CONDITION: each such method fails its three trials on the fill pattern.
TEST_P(DetectionOnEmulatedDrives, KeepsTheFirstMethodThatDelivers) {
  const DetectionCase c = GetParam();
  emulated::EmulatedDriveOptions options;
  options.reads = c.reads;
  auto drive = AddEmulated(options);
  {
    auto rom = MakeRom();
    drive->ClearCommandLog();
    const auto first = CallRead(*rom, 0, 5, 20);
    ASSERT_EQ(first.status, S_OK);
    EXPECT_EQ(Describe(drive->CommandLog()), DetectionUpTo(c.method));
    EXPECT_EQ(Peer::Method(*rom), c.method);
    EXPECT_EQ(first.Valid(), ImageBytes(drive->Image(), 20, 5));

    // Later reads go straight to the chosen command.
    drive->ClearCommandLog();
    const auto second = CallRead(*rom, 0, 5, 25);
    ASSERT_EQ(second.status, S_OK);
    ASSERT_EQ(drive->CommandLog().size(), 1u);
    EXPECT_EQ(Describe(drive->CommandLog()), std::vector<std::string>{DetectionUpTo(c.method).back()});
    EXPECT_EQ(second.Valid(), ImageBytes(drive->Image(), 25, 5));
    drive->ClearCommandLog();
  }
  // Teardown: only method 8 (of these) changed the block length for good.
  const auto log = drive->CommandLog();
  if (c.method == 8) {
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].cdb, Bytes({0x15, 0x00, 0x00, 0x00, 0x0C, 0x00}));
    EXPECT_EQ(drive->BlockLength(), 2048u);
    EXPECT_EQ(drive->DensityCode(), 0x53);
  } else {
    EXPECT_TRUE(log.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, DetectionOnEmulatedDrives,
                         ::testing::Values(DetectionCase{emulated::kReadCd, 2}, DetectionCase{emulated::kReadCdUser, 1},
                                           DetectionCase{emulated::kRead10, 8}, DetectionCase{emulated::kReadD8, 5},
                                           DetectionCase{emulated::kReadD4, 6}),
                         [](const auto& row) { return "Method" + std::to_string(row.param.method); });

TEST_F(ReadCommands, ACommandThatDeliversNothingFailsEveryTrialOfEveryFamily) {
  // The probe accepts every command and writes nothing: only the fill
  // pattern can tell that no data came.
  auto probe = AddProbe();
  auto rom = MakeRom();
  probe->Clear();

  const auto out = CallRead(*rom, 0, 2, 0);
  EXPECT_EQ(out.status, kStatusFailed);
  EXPECT_EQ(out.info, std::vector<std::uint32_t>(6, 0));
  EXPECT_EQ(out.buffer, Bytes(2 * kFrame, 0)) << "a failed read hands out zero-filled outputs";
  const std::vector<std::string> all = Join({DetectionUpTo(7), Repeat("D4", 2)});
  EXPECT_EQ(Describe(probe->Commands()), all);
  EXPECT_EQ(Peer::Method(*rom), 0);
  EXPECT_EQ(Peer::CommandType(*rom), kNoReadCommand);

  // No method works, so the next read runs the whole detection again.
  probe->Clear();
  EXPECT_EQ(CallRead(*rom, 0, 2, 0).status, kStatusFailed);
  EXPECT_EQ(Describe(probe->Commands()), all);

  probe->Clear();
  rom = nullptr;
  EXPECT_TRUE(probe->Commands().empty()) << "no method chosen: nothing to restore";
}

struct PatternCase {
  const char* name;
  std::size_t at;     // byte offset in the delivered data
  std::size_t bytes;  // AAh bytes written there
  bool passes;
};

class FillPattern : public ReadCommands, public ::testing::WithParamInterface<PatternCase> {};

// READ CD F0h delivers the frames with a run of AAh in them; READ CD 10h
// delivers them clean. A trial that fails on the pattern moves detection on
// to method 1 after three trials.
TEST_P(FillPattern, EightWordsInARowFailATrialAndSevenPass) {
  const PatternCase c = GetParam();
  auto probe = AddProbe();
  probe->deliver = [c](const SentCommand& command, std::span<std::uint8_t> data) {
    readtest::DeliverProbeFrames(command, data);
    if (command.cdb[9] == 0xF0) std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(c.at), c.bytes, 0xAA);
  };
  auto rom = MakeRom();
  probe->Clear();

  ASSERT_EQ(CallRead(*rom, 0, 3, 0).status, S_OK);
  if (c.passes) {
    EXPECT_EQ(Describe(probe->Commands()), Repeat("BE:F0", 1));
    EXPECT_EQ(Peer::Method(*rom), 2);
  } else {
    EXPECT_EQ(Describe(probe->Commands()), Join({Repeat("BE:F0", 3), {"BE:10"}}));
    EXPECT_EQ(Peer::Method(*rom), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FillPattern,
    ::testing::Values(PatternCase{"SevenWordsAtTheStart", 0, 28, true},
                      PatternCase{"EightWordsAtTheStart", 0, 32, false},
                      PatternCase{"EightWordsInTheMiddle", 3000, 32, false},
                      PatternCase{"EightWordsAtTheVeryEnd", 3 * kFrame - 32, 32, false},
                      PatternCase{"SevenWordsAtTheVeryEnd", 3 * kFrame - 28, 28, true},
                      // 32 bytes that straddle word boundaries fill only 7 whole words.
                      PatternCase{"ThirtyTwoBytesOffTheWordGrid", 1002, 32, true},
                      PatternCase{"ThirtySixBytesOffTheWordGrid", 1002, 36, false},
                      PatternCase{"AWholeFrameOfIt", kFrame, kFrame, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ReadCommands, TwoRunsOfSevenWithAWordBetweenPass) {
  auto probe = AddProbe();
  probe->deliver = [](const SentCommand& command, std::span<std::uint8_t> data) {
    readtest::DeliverProbeFrames(command, data);
    std::fill_n(data.begin() + 400, 28, 0xAA);
    std::fill_n(data.begin() + 432, 28, 0xAA);  // bytes 428-431 break the run
  };
  auto rom = MakeRom();
  probe->Clear();
  ASSERT_EQ(CallRead(*rom, 0, 1, 0).status, S_OK);
  EXPECT_EQ(Peer::Method(*rom), 2);
  EXPECT_EQ(probe->Commands().size(), 1u);
}

// The preparations and the read command of each method, byte for byte, and
// what teardown sends after it.
struct MethodCase {
  std::int32_t method;
  std::vector<SentCommand> preparation;  // for a pause only the opcode and byte 8 are compared
  Bytes read;                            // the CDB for 3 frames from frame 123456h with LUN 5
  std::uint32_t readLength;
  bool restores;
};

const SentCommand kModeSelectA{{0x15, 0x00, 0x00, 0x00, 0x0C, 0x00},
                               0,
                               12,
                               {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x30}};
const SentCommand kModeSelectB1{{0x15, 0x10, 0x00, 0x00, 0x14, 0x00},
                                2,
                                20,
                                {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x30, 0x23, 0x06,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}};
const SentCommand kModeSelectB2{{0x15, 0x10, 0x00, 0x00, 0x14, 0x00},
                                2,
                                20,
                                {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x30, 0x01, 0x06,
                                 0x20, 0x07, 0x00, 0x00, 0x00, 0x00}};
const SentCommand kModeSelectC{{0x15, 0x10, 0x00, 0x00, 0x08, 0x00},
                               2,
                               12,
                               {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x30}};
const SentCommand kModeSelectD{{0x15, 0x00, 0x00, 0x00, 0x0C, 0x00},
                               2,
                               12,
                               {0x00, 0x00, 0x00, 0x08, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00}};
const SentCommand kPause{{0x4B, 0, 0, 0, 0, 0, 0, 0, 0x00, 0}, 2, 0, {}};

const Bytes kReadCdF0 = {0xBE, 0x00, 0x00, 0x12, 0x34, 0x56, 0x00, 0x00, 0x03, 0xF0, 0x00, 0x00};
const Bytes kRead10 = {0x28, 0xA0, 0x00, 0x12, 0x34, 0x56, 0x00, 0x00, 0x03, 0x00};
const Bytes kReadD8 = {0xD8, 0x00, 0x00, 0x12, 0x34, 0x56, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00};
const Bytes kReadD4 = {0xD4, 0x00, 0x00, 0x12, 0x34, 0x56, 0x00, 0x00, 0x03, 0x00};

class EachMethod : public ReadCommands, public ::testing::WithParamInterface<MethodCase> {};

void ExpectSame(const SentCommand& sent, const SentCommand& expected) {
  if (expected.cdb[0] == 0x4B) {
    EXPECT_EQ(sent.cdb.at(0), 0x4B);
    EXPECT_EQ(sent.cdb.at(8) & 1, 0) << "pause, not resume";
    return;
  }
  EXPECT_EQ(sent.cdb, expected.cdb);
  EXPECT_EQ(sent.direction, expected.direction);
  EXPECT_EQ(sent.length, expected.length);
  EXPECT_EQ(sent.dataOut, expected.dataOut);
}

TEST_P(EachMethod, PreparesOnceThenSendsItsReadCommand) {
  const MethodCase c = GetParam();
  auto probe = AddProbe();
  probe->address = {0, 0, 0, 5};  // LUN 5: READ(10) carries it in byte 1 as A0h
  probe->deliver = readtest::DeliverProbeFrames;
  {
    auto rom = MakeRom();
    Peer::Choose(*rom, c.method);
    probe->Clear();

    // The top byte of the start frame is not sent.
    ASSERT_EQ(CallRead(*rom, 0, 3, 0x01123456).status, S_OK);
    ASSERT_EQ(CallRead(*rom, 0, 3, 0x01123456).status, S_OK);
    const auto sent = probe->Commands();
    ASSERT_EQ(sent.size(), c.preparation.size() + 2);
    for (std::size_t i = 0; i < c.preparation.size(); ++i) ExpectSame(sent[i], c.preparation[i]);
    for (std::size_t i = c.preparation.size(); i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].cdb, c.read);
      EXPECT_EQ(sent[i].direction, platform::kDataIn);
      EXPECT_EQ(sent[i].length, c.readLength);
    }
    probe->Clear();
  }
  const auto teardown = probe->Commands();
  if (c.restores) {
    ASSERT_EQ(teardown.size(), 1u);
    ExpectSame(teardown[0], kModeSelectD);
  } else {
    EXPECT_TRUE(teardown.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, EachMethod,
    ::testing::Values(
        MethodCase{1, {}, {0xBE, 0x00, 0x00, 0x12, 0x34, 0x56, 0x00, 0x00, 0x03, 0x10, 0x00, 0x00}, 3 * kFrame, false},
        MethodCase{2, {}, kReadCdF0, 3 * kFrame, false},
        MethodCase{3, {kModeSelectA}, kRead10, 3 * kFrame, false},
        MethodCase{4, {kModeSelectA}, kRead10, 3 * kFrame, true},
        MethodCase{5, {kPause}, kReadD8, 3 * kFrame, false},
        MethodCase{6, {kPause}, kReadD4, 3 * kFrame, false},
        MethodCase{7, {kPause, kModeSelectC}, kReadD4, 3 * kFrame, false},
        MethodCase{8, {kModeSelectB1, kModeSelectB2}, kRead10, 3 * kFrame, true}),
    [](const auto& row) { return "Method" + std::to_string(row.param.method); });

TEST_F(ReadCommands, ADriveThatReadsD4OnlyAfterModeSelectCGetsMethod7) {
  auto probe = AddProbe();
  probe->deliver = [probe = probe.get()](const SentCommand& command, std::span<std::uint8_t> data) {
    bool selectedC = false;
    for (const SentCommand& c : probe->sent) selectedC = selectedC || (c.cdb[0] == 0x15 && c.cdb[4] == 0x08);
    if (command.cdb[0] == 0xD4 && selectedC) readtest::DeliverProbeFrames(command, data);
  };
  auto rom = MakeRom();
  probe->Clear();
  ASSERT_EQ(CallRead(*rom, 0, 2, 7).status, S_OK);
  EXPECT_EQ(Describe(probe->Commands()), DetectionUpTo(7));
  EXPECT_EQ(Peer::Method(*rom), 7);
}

TEST_F(ReadCommands, NothingIsSentByADriveObjectThatWasNeverInitialised) {
  auto probe = AddProbe();
  auto rom = CCD_Rom::Create();
  const auto out = CallRead(*rom, 0, 2, 0);
  EXPECT_EQ(out.status, kStatusFailed);
  EXPECT_EQ(out.buffer.size(), 2 * kFrame);
  EXPECT_EQ(CallRead(*rom, 1, 2, 0).status, kStatusFailed);
  // Even with a method that restores the block length, teardown sends nothing.
  Peer::Choose(*rom, 8);
  rom = nullptr;
  EXPECT_TRUE(probe->sent.empty());
}

}  // namespace
}  // namespace quor
