/*
 * Checks how the result of a SCSI command is turned into an error code and a named outcome.
 * ParseSense pulls key, ASC and ASCQ out of raw sense bytes. CheckPassThroughRequest rejects a
 * malformed request beforehand, ErrorFromTransport maps host and driver status, and
 * ErrorFromCompletion reads the drive's own status with its sense. JudgeCommand then combines an
 * error code and a completed record into one CommandOutcome. The tests build their records in
 * memory, so no device is needed.
 */
#include "platform/scsi_outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "platform/scsi_request.h"

namespace quor::platform {
namespace {

TEST(ParseSenseTest, ReadsFixedAndDescriptorFormats) {
  // Fixed format has the key in byte 2, the ASC in byte 12 and the ASCQ in byte 13. The first byte
  // is 0x70 with its top bit set, which must be masked off before the format is recognised.
  const std::vector<std::uint8_t> fixed = {0xF0, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x28, 0x01};
  // Descriptor format packs the same three codes into bytes 1, 2 and 3, so reading it at the fixed
  // offsets would give wrong values.
  const std::vector<std::uint8_t> descriptor = {0x72, 0x02, 0x04, 0x01, 0, 0, 0, 0};
  const auto a = ParseSense(fixed);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->key, 0x06);
  EXPECT_EQ(a->asc, 0x28);
  EXPECT_EQ(a->ascq, 0x01);
  const auto b = ParseSense(descriptor);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->key, 0x02);
  EXPECT_EQ(b->asc, 0x04);
  EXPECT_EQ(b->ascq, 0x01);
  EXPECT_FALSE(ParseSense({}).has_value());
  EXPECT_FALSE(ParseSense(std::vector<std::uint8_t>{0x70, 0, 0x06}).has_value());  // too short for the ASC
  EXPECT_FALSE(ParseSense(std::vector<std::uint8_t>(18, 0)).has_value());          // no response code
}

TEST(CheckPassThroughRequestTest, RefusesMalformedRequests) {
  auto good = MakeScsiRequest({0x12, 0, 0, 0, 100, 0}, kDataIn, 100);
  EXPECT_EQ(CheckPassThroughRequest(good, 100), kErrorSuccess);
  // The request announces 100 bytes but the buffer holds 99, so the transfer would run past its
  // end.
  EXPECT_EQ(CheckPassThroughRequest(good, 99), kErrorInvalidParameter);
  auto noCdb = good;
  noCdb.CdbLength = 0;
  EXPECT_EQ(CheckPassThroughRequest(noCdb, 100), kErrorInvalidParameter);
  auto longCdb = good;
  // A command block has room for 16 bytes; 17 is the first length that is too long.
  longCdb.CdbLength = 17;
  EXPECT_EQ(CheckPassThroughRequest(longCdb, 100), kErrorInvalidParameter);
  auto direction = good;
  direction.DataIn = 3;
  EXPECT_EQ(CheckPassThroughRequest(direction, 100), kErrorInvalidParameter);
}

TEST(ErrorFromCompletionTest, OnlyUnitAttention28IsAMediaChange) {
  // Builds the sense bytes through WriteCompletion, so what that function writes is also checked
  // to be readable by the parser.
  auto sense = [](std::uint8_t key, std::uint8_t asc) {
    ScsiPassThroughRequest record{};
    WriteCompletion(record, SenseCode{key, asc, 0});
    return std::vector<std::uint8_t>(record.SenseBuffer, record.SenseBuffer + sizeof record.SenseBuffer);
  };
  EXPECT_EQ(ErrorFromCompletion(kScsiStatusCheckCondition, sense(6, 0x28)), kErrorMediaChanged);
  // These three each change one thing from the case above: another ASC, another key, and a good
  // status whose sense must be ignored. None of them may count as a media change.
  EXPECT_EQ(ErrorFromCompletion(kScsiStatusCheckCondition, sense(6, 0x29)), kErrorSuccess);
  EXPECT_EQ(ErrorFromCompletion(kScsiStatusCheckCondition, sense(2, 0x28)), kErrorSuccess);
  EXPECT_EQ(ErrorFromCompletion(kScsiStatusGood, sense(6, 0x28)), kErrorSuccess);
}

// One row: the host and driver status of a finished request and the error code they must give.
struct TransportCase {
  std::string name;
  unsigned host;
  unsigned driver;
  std::uint32_t expected;
};

class ErrorFromTransportTest : public ::testing::TestWithParam<TransportCase> {};

TEST_P(ErrorFromTransportTest, MapsHostAndDriverStatus) {
  EXPECT_EQ(ErrorFromTransport(GetParam().host, GetParam().driver), GetParam().expected);
}

// Host codes 1 and 4 mean there is no usable device, 3 is a timeout, and 7 becomes a general I/O
// error. Only the low nibble of the driver status counts: 0x28 & 0x0F is 0x08, which merely says
// that sense data is present and is no error.
INSTANTIATE_TEST_SUITE_P(Table, ErrorFromTransportTest,
                         ::testing::Values(TransportCase{"Ok", 0, 0, kErrorSuccess},
                                           TransportCase{"SenseOnly", 0, 0x08, kErrorSuccess},
                                           TransportCase{"SuggestionNibble", 0, 0x28, kErrorSuccess},
                                           TransportCase{"NoConnect", 1, 0, kErrorInvalidHandle},
                                           TransportCase{"BadTarget", 4, 0, kErrorInvalidHandle},
                                           TransportCase{"HostTimeOut", 3, 0, kErrorSemTimeout},
                                           TransportCase{"HostError", 7, 0, kErrorIoDevice},
                                           TransportCase{"DriverTimeout", 0, 6, kErrorSemTimeout},
                                           TransportCase{"DriverError", 0, 4, kErrorIoDevice}),
                         [](const auto& param) { return param.param.name; });

// One row: an error code from the request itself, the drive's status and sense, and the outcome
// the three must give together.
struct JudgeCase {
  std::string name;
  std::uint32_t error;
  std::uint8_t status;
  SenseCode sense;  // written with a CHECK CONDITION
  CommandOutcome expected;
};

class JudgeCommandTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeCommandTest, NamesWhatTheCommandCameTo) {
  const JudgeCase& c = GetParam();
  ScsiPassThroughRequest record{};
  if (c.status == kScsiStatusCheckCondition) WriteCompletion(record, c.sense);
  // Set after WriteCompletion so that the row's status is the one that stands in the record.
  record.ScsiStatus = c.status;
  const CommandJudgement judgement = JudgeCommand(c.error, record);
  EXPECT_EQ(judgement.outcome, c.expected);
  EXPECT_EQ(judgement.Good(), c.expected == CommandOutcome::Good);
  // The error code is passed through unchanged, whatever the outcome.
  EXPECT_EQ(judgement.error, c.error);
}

constexpr std::uint8_t kCheck = kScsiStatusCheckCondition;

// An error code is looked at before the status, so a failed request is not Good even with status
// 0. Reserved status bits are dropped: 0xC1 & 0x3E is 0. Under a check condition, ASC 0x3A means
// no medium with key 2 as well as key 6. The ASCQ matters for 0x04: 1 is becoming ready, while 2
// stays a plain check condition.
INSTANTIATE_TEST_SUITE_P(
    Table, JudgeCommandTest,
    ::testing::Values(JudgeCase{"Good", 0, 0, {}, CommandOutcome::Good},
                      JudgeCase{"ReservedStatusBitsIgnored", 0, 0xC1, {}, CommandOutcome::Good},
                      JudgeCase{"RecoveredError", 0, kCheck, {1, 0x17, 0}, CommandOutcome::Good},
                      JudgeCase{"IoctlFailedEvenWithGoodStatus", kErrorIoDevice, 0, {}, CommandOutcome::RequestFailed},
                      JudgeCase{"AccessDenied", kErrorAccessDenied, 0, {}, CommandOutcome::RequestFailed},
                      JudgeCase{
                          "BackendMediaChange", kErrorMediaChanged, kCheck, {6, 0x28, 0}, CommandOutcome::MediaChanged},
                      JudgeCase{"UnitAttention28", 0, kCheck, {6, 0x28, 0}, CommandOutcome::MediaChanged},
                      JudgeCase{"NoMediumNotReady", 0, kCheck, {2, 0x3A, 0}, CommandOutcome::NoMedium},
                      JudgeCase{"NoMediumTrayOpen", 0, kCheck, {2, 0x3A, 2}, CommandOutcome::NoMedium},
                      JudgeCase{"NoMediumUnitAttention", 0, kCheck, {6, 0x3A, 0}, CommandOutcome::NoMedium},
                      JudgeCase{"BecomingReady", 0, kCheck, {2, 0x04, 1}, CommandOutcome::BecomingReady},
                      JudgeCase{"NotReadyOtherCause", 0, kCheck, {2, 0x04, 2}, CommandOutcome::CheckCondition},
                      JudgeCase{"PowerOnReset", 0, kCheck, {6, 0x29, 0}, CommandOutcome::UnitAttention},
                      JudgeCase{"MediumError", 0, kCheck, {3, 0x11, 5}, CommandOutcome::CheckCondition},
                      JudgeCase{"IllegalRequest", 0, kCheck, {5, 0x24, 0}, CommandOutcome::CheckCondition},
                      JudgeCase{"Busy", 0, 0x08, {}, CommandOutcome::OtherStatus}),
    [](const auto& param) { return param.param.name; });

// The zeroed sense buffer has no response code, so there is nothing to parse. The outcome must
// still be a failure, with the sense left empty for callers to test before use.
TEST(JudgeCommandTest, CheckConditionWithoutSenseIsAFailure) {
  ScsiPassThroughRequest record{};
  record.ScsiStatus = kScsiStatusCheckCondition;
  const CommandJudgement judgement = JudgeCommand(0, record);
  EXPECT_EQ(judgement.outcome, CommandOutcome::CheckCondition);
  EXPECT_FALSE(judgement.sense.has_value());
}

}  // namespace
}  // namespace quor::platform
