/*
 * Checks the device class that sends SCSI requests through the Linux SG_IO ioctl. A FakeIoctl
 * takes the kernel's place: a test sets its answers, the device calls it, and the fake records the
 * header it saw and fills in status, sense and data. The tests then compare both sides, the
 * recorded header and the request record that came back. Further tests cover the drive's address,
 * the transfer limit found at construction, the medium change query and ownership of the
 * descriptor. The SgioDeviceOpen tests use real device nodes instead.
 */
#include "platform/sgio_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/scsi_request.h"

namespace quor::platform {
namespace {

// What the fake ioctl saw of one SG_IO call.
struct SeenHeader {
  int interfaceId = 0;
  int direction = 0;
  // A copy, because the header's command pointer need not stay valid once the call has returned.
  std::vector<std::uint8_t> cdb;
  unsigned dxferLen = 0;
  // Kept only to compare addresses; the data itself goes to dataSent.
  void* dxferp = nullptr;
  unsigned timeout = 0;
  unsigned maxSense = 0;
};

// A fake ioctl: records the sg_io_hdr and lets the test answer it.
class FakeIoctl {
 public:
  // The function given to the device returns an errno value directly, with 0 for success, and does
  // not set errno.
  int errorToReturn = 0;
  std::uint8_t status = 0;
  std::uint16_t hostStatus = 0;
  std::uint16_t driverStatus = 0;
  int resid = 0;                       // bytes of the transfer that did not move
  std::vector<std::uint8_t> sense;     // written to sbp
  std::vector<std::uint8_t> dataIn;    // copied to dxferp for data-in
  std::vector<std::uint8_t> dataSent;  // what dxferp held for data-out
  // One entry per SG_IO call, failed ones included. The other ioctls are not recorded, so an empty
  // list means no command was sent.
  std::vector<SeenHeader> calls;
  int idLun = 0;
  int idLunError = 0;
  int busNumber = 0;
  int busNumberError = 0;
  // Failing by default, so a device built without further setup learns no limit from this call.
  int blkSectGetError = ENOTTY;       // what BLKSECTGET fails with, 0 to answer
  int blkSectGet = 0;                 // written as an int (the sg form)
  std::uint16_t blkSectGetShort = 0;  // written as an unsigned short when set (the block form)
  int lastFd = -1;

  // The returned function keeps a pointer to this fake, so the fake has to outlive every device
  // that was given it.
  IoctlFunction Function() {
    return [this](int fd, unsigned long request, void* argument) { return Call(fd, request, argument); };
  }

 private:
  int Call(int fd, unsigned long request, void* argument) {
    lastFd = fd;
    // This ioctl fills two ints: the packed address first, then a second word, which is set to
    // zero here.
    if (request == SCSI_IOCTL_GET_IDLUN) {
      if (idLunError) return idLunError;
      static_cast<int*>(argument)[0] = idLun;
      static_cast<int*>(argument)[1] = 0;
      return 0;
    }
    // Block nodes answer with an unsigned short and sg nodes with an int. A nonzero
    // blkSectGetShort selects the short form, which writes two bytes and leaves the rest of the
    // caller's variable alone.
    if (request == BLKSECTGET) {
      if (blkSectGetError) return blkSectGetError;
      if (blkSectGetShort != 0)
        std::memcpy(argument, &blkSectGetShort, sizeof blkSectGetShort);
      else
        *static_cast<int*>(argument) = blkSectGet;
      return 0;
    }
    if (request == SCSI_IOCTL_GET_BUS_NUMBER) {
      if (busNumberError) return busNumberError;
      *static_cast<int*>(argument) = busNumber;
      return 0;
    }
    // What is left must be SG_IO. Any other request fails the test here, since the argument is
    // about to be read as an sg_io_hdr.
    EXPECT_EQ(request, static_cast<unsigned long>(SG_IO));
    auto& header = *static_cast<sg_io_hdr*>(argument);
    SeenHeader seen;
    seen.interfaceId = header.interface_id;
    seen.direction = header.dxfer_direction;
    seen.cdb.assign(header.cmdp, header.cmdp + header.cmd_len);
    seen.dxferLen = header.dxfer_len;
    seen.dxferp = header.dxferp;
    seen.timeout = header.timeout;
    seen.maxSense = header.mx_sb_len;
    calls.push_back(seen);
    // Returns after the call is recorded but before the header is touched, so the device sees no
    // status or sense from a failed ioctl.
    if (errorToReturn) return errorToReturn;
    if (header.dxfer_direction == SG_DXFER_FROM_DEV) {
      // Copies no more than the header allows, so a long dataIn cannot overrun the caller's
      // buffer.
      std::copy_n(dataIn.begin(), std::min<std::size_t>(dataIn.size(), header.dxfer_len),
                  static_cast<std::uint8_t*>(header.dxferp));
    } else if (header.dxfer_direction == SG_DXFER_TO_DEV) {
      const auto* bytes = static_cast<const std::uint8_t*>(header.dxferp);
      dataSent.assign(bytes, bytes + header.dxfer_len);
    }
    header.status = status;
    // The older form of the status, shifted down one bit: 0x02 becomes 1. It is filled in so the
    // header agrees with itself.
    header.masked_status = static_cast<unsigned char>((status >> 1) & 0x7f);
    header.host_status = hostStatus;
    header.driver_status = driverStatus;
    header.resid = resid;
    // As the kernel does, writes at most the room offered and reports in sb_len_wr how much that
    // was.
    const auto written = std::min<std::size_t>(sense.size(), header.mx_sb_len);
    std::copy_n(sense.begin(), written, header.sbp);
    header.sb_len_wr = static_cast<unsigned char>(written);
    return 0;
  }
};

// Fixed-format sense data: 18 bytes, key in byte 2, ASC in byte 12.
std::vector<std::uint8_t> FixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq = 0) {
  std::vector<std::uint8_t> sense(18, 0);
  sense[0] = 0x70;
  sense[2] = key;
  // Counts the bytes that follow byte 7: 8 + 10 gives the 18 bytes allocated above.
  sense[7] = 10;
  sense[12] = asc;
  sense[13] = ascq;
  return sense;
}

// Descriptor-format sense data: key in byte 1, ASC in byte 2.
std::vector<std::uint8_t> DescriptorSense(std::uint8_t key, std::uint8_t asc) {
  return {0x72, key, asc, 0x00, 0, 0, 0, 0};
}

class SgioDeviceTest : public ::testing::Test {
 protected:
  // Declared before the device because the device's initialiser calls it, and so that it is
  // destroyed after the device.
  FakeIoctl fake;
  // The device owns and closes its descriptor, so it gets a duplicate; stderr itself stays open.
  // The fake never uses the descriptor, it need only be valid.
  SgioDevice device{UniqueFd(::dup(STDERR_FILENO)), fake.Function()};
};

// One row: the direction byte and length of a request, and the sg direction they must give.
struct DirectionCase {
  std::uint8_t dataIn;
  std::uint32_t length;
  int expected;
};

class SgioDirectionTest : public SgioDeviceTest, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(SgioDirectionTest, DataInAndLengthPickTheTransferDirection) {
  const auto& param = GetParam();
  // Four bytes longer than the request, so the length check below shows that the header takes the
  // request's length and not the buffer's size.
  std::vector<std::uint8_t> buffer(param.length + 4);
  auto request = MakeScsiRequest({0x12, 0x00, 0x00, 0x00, 0x64, 0x00}, param.dataIn, param.length);
  EXPECT_EQ(device.PassThrough(request, buffer), kErrorSuccess);
  ASSERT_EQ(fake.calls.size(), 1u);
  const auto& seen = fake.calls[0];
  EXPECT_EQ(seen.direction, param.expected);
  EXPECT_EQ(seen.dxferLen, param.length);
  // A request without data carries a null pointer, even though a buffer was passed.
  EXPECT_EQ(seen.dxferp, param.length == 0 ? nullptr : static_cast<void*>(buffer.data()));
}

// An unspecified direction with data is sent as a write to the device. A length of zero gives
// SG_DXFER_NONE whatever the direction byte says.
INSTANTIATE_TEST_SUITE_P(AllDirections, SgioDirectionTest,
                         ::testing::Values(DirectionCase{kDataIn, 100, SG_DXFER_FROM_DEV},
                                           DirectionCase{kDataOut, 12, SG_DXFER_TO_DEV},
                                           DirectionCase{kDataUnspecified, 12, SG_DXFER_TO_DEV},
                                           DirectionCase{kDataUnspecified, 0, SG_DXFER_NONE},
                                           DirectionCase{kDataOut, 0, SG_DXFER_NONE},
                                           DirectionCase{kDataIn, 0, SG_DXFER_NONE}),
                         [](const auto& row) {
                           // Builds names such as In100Bytes; direction and length together make
                           // each one unique, as GoogleTest requires.
                           const std::uint8_t in = row.param.dataIn;
                           const char* direction = in == kDataIn ? "In" : in == kDataOut ? "Out" : "Unspecified";
                           return direction + std::to_string(row.param.length) + "Bytes";
                         });

TEST_F(SgioDeviceTest, HeaderCarriesCommandTimeOutAndSenseRoom) {
  std::vector<std::uint8_t> buffer(100);
  auto request = MakeScsiRequest({0x12, 0x00, 0x00, 0x00, 0x64, 0x00}, kDataIn, 100, 2);
  // The request asks for 24 bytes of sense, yet the header must offer the full 32 of the record's
  // buffer, as checked below.
  request.SenseInfoLength = 24;
  device.PassThrough(request, buffer);
  ASSERT_EQ(fake.calls.size(), 1u);
  const auto& seen = fake.calls[0];
  // The letter S marks the version 3 sg_io_hdr interface; the sg driver refuses a header with
  // another value there.
  EXPECT_EQ(seen.interfaceId, 'S');
  EXPECT_EQ(seen.cdb, (std::vector<std::uint8_t>{0x12, 0x00, 0x00, 0x00, 0x64, 0x00}));
  EXPECT_EQ(seen.timeout, 2000u);
  EXPECT_EQ(seen.maxSense, 32u);
  EXPECT_EQ(fake.lastFd, device.Fd());
}

TEST_F(SgioDeviceTest, TimeOutSecondsBecomeMillisecondsAndSaturate) {
  // The header counts milliseconds in 32 bits. 4294967 s gives 4294967000, which still fits;
  // 4294968 s would give 4294968000, past the maximum of 4294967295, so it is held at the maximum
  // instead of wrapping to a very short timeout. Zero stays zero.
  const std::vector<std::pair<std::uint32_t, unsigned>> cases = {
      {5, 5000u}, {0, 0u}, {4294967, 4294967000u}, {4294968, 0xffffffffu}, {0xffffffffu, 0xffffffffu}};
  for (const auto& [seconds, milliseconds] : cases) {
    auto request = MakeScsiRequest({0x00, 0, 0, 0, 0, 0}, kDataUnspecified, 0, seconds);
    device.PassThrough(request, {});
    EXPECT_EQ(fake.calls.back().timeout, milliseconds) << seconds << " s";
  }
}

TEST_F(SgioDeviceTest, TwelveByteCommandIsSentWhole) {
  // Twelve bytes, longer than the 6-byte and 10-byte commands used elsewhere, with trailing zeros
  // that must not be cut off.
  const std::vector<std::uint8_t> cdb = {0xBB, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  auto request = MakeScsiRequest(cdb, kDataOut, 0);
  EXPECT_EQ(device.PassThrough(request, {}), kErrorSuccess);
  EXPECT_EQ(fake.calls.at(0).cdb, cdb);
}

TEST_F(SgioDeviceTest, DataMovesBothWays) {
  // The fake copies these into the header's data pointer, so finding them in the caller's buffer
  // shows that the device passes that buffer straight on.
  fake.dataIn = {1, 2, 3, 4};
  std::vector<std::uint8_t> in(4);
  auto read = MakeScsiRequest({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, kDataIn, 4);
  EXPECT_EQ(device.PassThrough(read, in), kErrorSuccess);
  EXPECT_EQ(in, fake.dataIn);

  std::vector<std::uint8_t> out = {9, 8, 7};
  auto write = MakeScsiRequest({0x15, 0x10, 0, 0, 3, 0}, kDataOut, 3);
  EXPECT_EQ(device.PassThrough(write, out), kErrorSuccess);
  EXPECT_EQ(fake.dataSent, out);
}

// The record's length comes back as what moved, as the pass-through record
// does on its own platform; a residual past the length leaves zero.
TEST_F(SgioDeviceTest, TheLengthComesBackAsWhatMoved) {
  std::vector<std::uint8_t> in(2352 * 2);
  // The new length is the old one less the residual: 4704 - 608 leaves 4096. A residual of 9999
  // would go below zero and is held at 0, and a negative one is ignored, leaving 4704.
  for (const auto& [resid, left] : std::vector<std::pair<int, std::uint32_t>>{
           {0, 4704}, {2 * 304, 4096}, {4704, 0}, {9999, 0}, {-5, 4704}}) {
    fake.resid = resid;
    // Made anew for each row, because PassThrough overwrites the length and a reused record would
    // start from the previous result.
    auto read = MakeScsiRequest({0xBE, 0, 0, 0, 0, 0, 0, 0, 2, 0x10, 0, 0}, kDataIn, 4704);
    EXPECT_EQ(device.PassThrough(read, in), kErrorSuccess);
    EXPECT_EQ(read.DataTransferLength, left) << "resid " << resid;
  }
}

TEST_F(SgioDeviceTest, StatusAndSenseLandInTheRecordWithStaleBytesCleared) {
  fake.status = 0x02;
  fake.sense = FixedSense(0x05, 0x24);  // ILLEGAL REQUEST, invalid field in CDB
  auto request = MakeScsiRequest({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 0xFF, 0}, kDataIn, 0xFF);
  // Stands for sense left over from an earlier command. Any 0xAA still there afterwards would show
  // that the buffer was not cleared.
  std::fill(std::begin(request.SenseBuffer), std::end(request.SenseBuffer), std::uint8_t{0xAA});
  std::vector<std::uint8_t> buffer(0xFF);
  // A SCSI error from the drive is no failure of the request.
  EXPECT_EQ(device.PassThrough(request, buffer), kErrorSuccess);
  EXPECT_EQ(request.ScsiStatus, 0x02);
  std::vector<std::uint8_t> expected = fake.sense;
  // The fake writes 18 bytes; the other 14 of the 32 must come back as zero.
  expected.resize(32, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(std::begin(request.SenseBuffer), std::end(request.SenseBuffer)), expected);
  // The rest of the record is as it was sent, so it can be sent again.
  EXPECT_EQ(request.DataTransferLength, 0xFFu);
  // The length field is not used to report how much sense arrived; it keeps the value it was sent
  // with.
  EXPECT_EQ(request.SenseInfoLength, 0);
}

TEST_F(SgioDeviceTest, LongSenseIsCutAtThirtyTwoBytes) {
  fake.status = 0x02;
  // Twice what the record can hold. The fake writes only as much as the header offers, so the cut
  // depends on the device announcing 32 bytes and no more.
  fake.sense.assign(64, 0x5C);
  fake.sense[0] = 0x70;
  auto request = MakeScsiRequest({0x00, 0, 0, 0, 0, 0}, kDataUnspecified, 0);
  device.PassThrough(request, {});
  // Byte 31 is the last one of the buffer, so the sense fills it completely, while the
  // neighbouring Filler field must stay untouched.
  EXPECT_EQ(request.SenseBuffer[31], 0x5C);
  EXPECT_EQ(request.Filler, 0u);
}

// One row: everything the fake reports for a call that went through, and the error code
// PassThrough must make of it.
struct CompletionCase {
  const char* name;
  std::uint8_t status;
  std::vector<std::uint8_t> sense;
  std::uint16_t hostStatus;
  std::uint16_t driverStatus;
  std::uint32_t expected;
};

class SgioCompletionTest : public SgioDeviceTest, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(SgioCompletionTest, CompletionGivesTheErrorCode) {
  const auto& param = GetParam();
  fake.status = param.status;
  fake.sense = param.sense;
  fake.hostStatus = param.hostStatus;
  fake.driverStatus = param.driverStatus;
  // The two length bytes of the command agree with the transfer length: 0x0324 is 804.
  auto request = MakeScsiRequest({0x43, 0x00, 0x00, 0, 0, 0, 0, 0x03, 0x24, 0}, kDataIn, 804);
  std::vector<std::uint8_t> buffer(804);
  EXPECT_EQ(device.PassThrough(request, buffer), param.expected);
  // The drive's status is in the record whatever the code.
  EXPECT_EQ(request.ScsiStatus, param.status);
}

// A drive's own error is a success of the request, except key 6 with ASC 0x28, which becomes
// kErrorMediaChanged in fixed, descriptor and deferred (0x71) form. Sense counts only with a check
// condition status. Host and driver faults come first: with host status 0x08 even media change
// sense gives kErrorIoDevice. Driver status 0x28 has 0x08 in its low nibble, which only announces
// sense.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SgioCompletionTest,
    ::testing::Values(
        CompletionCase{"Good", 0x00, {}, 0, 0, kErrorSuccess},
        CompletionCase{"MediumChangedFixed", 0x02, FixedSense(0x06, 0x28), 0, 0x08, kErrorMediaChanged},
        CompletionCase{"MediumChangedDescriptor", 0x02, DescriptorSense(0x06, 0x28), 0, 0x08, kErrorMediaChanged},
        CompletionCase{"MediumChangedDeferred",
                       0x02,
                       {0x71, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x28, 0},
                       0,
                       0,
                       kErrorMediaChanged},
        CompletionCase{"ResetIsNotAMediaChange", 0x02, FixedSense(0x06, 0x29), 0, 0x08, kErrorSuccess},
        CompletionCase{"OtherUnitAttention", 0x02, FixedSense(0x06, 0x2A, 0x01), 0, 0x08, kErrorSuccess},
        CompletionCase{"NotReadyNoMedium", 0x02, FixedSense(0x02, 0x3A), 0, 0x08, kErrorSuccess},
        CompletionCase{"IllegalRequestWith28h", 0x02, FixedSense(0x05, 0x28), 0, 0x08, kErrorSuccess},
        CompletionCase{"SenseWithoutCheckCondition", 0x00, FixedSense(0x06, 0x28), 0, 0, kErrorSuccess},
        CompletionCase{"CheckConditionWithoutSense", 0x02, {}, 0, 0, kErrorSuccess},
        CompletionCase{"Busy", 0x08, {}, 0, 0, kErrorSuccess},
        CompletionCase{"DeviceOffline", 0x00, {}, 0x01, 0, kErrorInvalidHandle},
        CompletionCase{"BadTarget", 0x00, {}, 0x04, 0, kErrorInvalidHandle},
        CompletionCase{"HostTimeOut", 0x00, {}, 0x03, 0, kErrorSemTimeout},
        CompletionCase{"HostError", 0x00, {}, 0x07, 0, kErrorIoDevice},
        CompletionCase{"HostResetOverridesSense", 0x02, FixedSense(0x06, 0x28), 0x08, 0x08, kErrorIoDevice},
        CompletionCase{"DriverTimeOut", 0x00, {}, 0, 0x06, kErrorSemTimeout},
        CompletionCase{"DriverSenseWithSuggestion", 0x02, FixedSense(0x05, 0x20), 0, 0x28, kErrorSuccess},
        CompletionCase{"DriverHardError", 0x00, {}, 0, 0x07, kErrorIoDevice}),
    [](const ::testing::TestParamInfo<CompletionCase>& test) { return std::string(test.param.name); });

// One row: the errno the ioctl fails with and the error code the caller gets.
struct ErrnoCase {
  int error;
  std::uint32_t expected;
};

class SgioErrnoTest : public SgioDeviceTest, public ::testing::WithParamInterface<ErrnoCase> {};

TEST_P(SgioErrnoTest, FailedIoctlGivesItsCodeAndLeavesTheRecord) {
  fake.errorToReturn = GetParam().error;
  auto request = MakeScsiRequest({0x12, 0x00, 0x00, 0x00, 0x64, 0x00}, kDataIn, 100);
  // A marker the fake never writes. Finding it afterwards shows that a failed ioctl leaves the
  // record as it was sent.
  request.ScsiStatus = 0x77;
  std::vector<std::uint8_t> buffer(100);
  EXPECT_EQ(device.PassThrough(request, buffer), GetParam().expected);
  // Guards the table itself: no failed ioctl may be listed as a success.
  EXPECT_NE(GetParam().expected, kErrorSuccess);
  EXPECT_EQ(request.ScsiStatus, 0x77);
}

// Several errnos share a code: a bad descriptor and a vanished device both give
// kErrorInvalidHandle. ENOTTY and EINTR have no code of their own and give kErrorGenFailure. The
// test names come from strerrorname_np, a glibc function that returns the symbol, such as EBADF.
INSTANTIATE_TEST_SUITE_P(Errnos, SgioErrnoTest,
                         ::testing::Values(ErrnoCase{EBADF, kErrorInvalidHandle},
                                           ErrnoCase{ENODEV, kErrorInvalidHandle},
                                           ErrnoCase{ENXIO, kErrorInvalidHandle}, ErrnoCase{EPERM, kErrorAccessDenied},
                                           ErrnoCase{EACCES, kErrorAccessDenied},
                                           ErrnoCase{EINVAL, kErrorInvalidParameter},
                                           ErrnoCase{ETIMEDOUT, kErrorSemTimeout}, ErrnoCase{EIO, kErrorIoDevice},
                                           ErrnoCase{ENOMEM, kErrorNotEnoughMemory},
                                           ErrnoCase{ENOTTY, kErrorGenFailure}, ErrnoCase{EINTR, kErrorGenFailure}),
                         [](const auto& row) { return std::string(::strerrorname_np(row.param.error)); });

TEST_F(SgioDeviceTest, MalformedRequestsNeverReachTheKernel) {
  std::vector<std::uint8_t> small(10);
  // An empty command gives a command length of 0, which is refused.
  auto noCommand = MakeScsiRequest({}, kDataIn, 0);
  auto tooLong = MakeScsiRequest({}, kDataIn, 0);
  // The length is set by hand to one more than the 16 bytes a command block holds.
  tooLong.CdbLength = 17;
  auto badDirection = MakeScsiRequest({0x00, 0, 0, 0, 0, 0}, 3, 0);
  // Announces 100 bytes, while the buffer passed below has 10.
  auto bufferTooSmall = MakeScsiRequest({0x12, 0, 0, 0, 100, 0}, kDataIn, 100);
  EXPECT_EQ(device.PassThrough(noCommand, {}), kErrorInvalidParameter);
  EXPECT_EQ(device.PassThrough(tooLong, {}), kErrorInvalidParameter);
  EXPECT_EQ(device.PassThrough(badDirection, {}), kErrorInvalidParameter);
  EXPECT_EQ(device.PassThrough(bufferTooSmall, small), kErrorInvalidParameter);
  // Each request was turned down before the ioctl, so nothing was sent that could write past a
  // buffer.
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(SgioDeviceTest, AddressComesFromIdLunAndBusNumber) {
  // target 3, lun 1, channel 2, host 7 (low byte)
  fake.idLun = 0x07020103;
  // The port is taken from this separate ioctl, while path, target and lun come from the bytes of
  // idLun.
  fake.busNumber = 7;
  const auto address = device.GetAddress();
  ASSERT_TRUE(address);
  EXPECT_EQ(address->PortNumber, 7);
  EXPECT_EQ(address->PathId, 2);
  EXPECT_EQ(address->TargetId, 3);
  EXPECT_EQ(address->Lun, 1);
}

TEST_F(SgioDeviceTest, PortFallsBackToTheIdLunHostByte) {
  // Read from the low byte up: target 0, lun 4, channel 0, host 5. With the bus number failing,
  // the host byte 5 becomes the port.
  fake.idLun = 0x05000400;
  fake.busNumberError = ENOTTY;
  const auto address = device.GetAddress();
  ASSERT_TRUE(address);
  EXPECT_EQ(address->PortNumber, 5);
  EXPECT_EQ(address->TargetId, 0);
  EXPECT_EQ(address->Lun, 4);
}

TEST_F(SgioDeviceTest, AddressFailsWhenIdLunFails) {
  // Target and lun have no other source, so without this answer there is no address at all, even
  // though the bus number is available.
  fake.idLunError = ENOTTY;
  EXPECT_FALSE(device.GetAddress());
}

TEST(SgioDeviceOpen, OpensWithTheAccessAskedForNonBlocking) {
  // /dev/null can be opened for reading and for writing without a drive or special rights, so both
  // kinds of access are tried on it.
  for (const bool readWrite : {false, true}) {
    // Starts at a value that is neither success nor an errno, so the check for 0 shows that Open
    // writes it on success too.
    int error = -1;
    auto device = SgioDevice::Open("/dev/null", readWrite, &error);
    ASSERT_TRUE(device);
    EXPECT_EQ(error, 0);
    const int flags = ::fcntl(device->Fd(), F_GETFL);
    // The access mode is a field of two bits and not a set of flags, so it is masked out and
    // compared whole.
    EXPECT_EQ(flags & O_ACCMODE, readWrite ? O_RDWR : O_RDONLY);
    // Non-blocking matters for optical drives: Linux then lets the node be opened with no disc in
    // it.
    EXPECT_NE(flags & O_NONBLOCK, 0);
    // Close-on-exec keeps a child process from inheriting the open drive.
    EXPECT_NE(::fcntl(device->Fd(), F_GETFD) & FD_CLOEXEC, 0);
  }
}

TEST(SgioDeviceOpen, MissingDeviceGivesNullAndErrno) {
  int error = 0;
  // Failure is told by the null result; the reason comes back through the error pointer, as an
  // errno value.
  EXPECT_FALSE(SgioDevice::Open("/nonexistent/sr0", false, &error));
  EXPECT_EQ(error, ENOENT);
}

TEST(SgioDeviceOpen, RealIoctlOnSomethingThatIsNoDriveFails) {
  // No ioctl function is passed here, so the real one is used. The error pointer may be left out.
  auto device = SgioDevice::Open("/dev/null", false);
  ASSERT_TRUE(device);
  auto request = MakeScsiRequest({0x12, 0x00, 0x00, 0x00, 0x64, 0x00}, kDataIn, 100);
  std::vector<std::uint8_t> buffer(100);
  EXPECT_EQ(device->PassThrough(request, buffer), kErrorGenFailure);  // ENOTTY
  EXPECT_FALSE(device->GetAddress());
}

// The kernel's limit at open: BLKSECTGET in the node's own unit, capped by the
// queue's segments from sysfs (one page kept for a buffer that starts inside
// a page), and 52 frames when neither is known.
struct LimitCase {
  // Also names the row's temporary sysfs folder, so it must be unique and usable as a file name.
  std::string name;
  bool block;
  int sectGetError;
  std::uint16_t sectors;  // block node: 512-byte sectors
  int bytes;              // sg node: bytes
  int maxSegments;        // 0: no sysfs entry
  std::uint32_t expected;
};

class SgioTransferLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SgioTransferLimitTest, AsksTheKernelAtOpen) {
  const LimitCase& c = GetParam();
  const std::filesystem::path root = std::filesystem::path(::testing::TempDir()) / ("sysfs-" + c.name);
  // Clears what an interrupted earlier run may have left, since a stale max_segments file would
  // change the limit.
  std::filesystem::remove_all(root);
  // The numbers 11 and 0 are the node's major and minor; they form the 11:0 in the sysfs paths
  // below.
  const DeviceNode node{c.block, 11, 0};
  if (c.maxSegments > 0) {
    // A block node has its queue directly under its own entry. An sg node is a character device,
    // so its queue is reached through the block device that belongs to the same drive.
    const std::filesystem::path queue =
        c.block ? root / "dev/block/11:0/queue" : root / "dev/char/11:0/device/block/sr0/queue";
    std::filesystem::create_directories(queue);
    std::ofstream(queue / "max_segments") << c.maxSegments << "\n";
  }
  FakeIoctl fake;
  fake.blkSectGetError = c.sectGetError;
  fake.blkSectGetShort = c.sectors;
  fake.blkSectGet = c.bytes;
  // The limit is worked out while the device is constructed, so the fake's answers and the sysfs
  // files have to be in place before this line.
  SgioDevice device(UniqueFd(::dup(STDERR_FILENO)), fake.Function(), node, root);
  EXPECT_EQ(device.MaxTransferBytes(), c.expected);
  std::filesystem::remove_all(root);
}

// The smaller of the two known limits wins. 256 sectors of 512 bytes are 131072, below the 167 *
// 4096 that 168 segments allow; 2048 sectors are 1048576, so there 127 * 4096 caps them. An sg
// answer is already in bytes and is not multiplied. If BLKSECTGET fails, the segments count alone,
// and an answer of 0 is treated like none.
INSTANTIATE_TEST_SUITE_P(Table, SgioTransferLimitTest,
                         ::testing::Values(LimitCase{"AtapiSectors", true, 0, 256, 0, 168, 131072},
                                           LimitCase{"SegmentsCapTheSectors", true, 0, 2048, 0, 128, 127 * 4096},
                                           LimitCase{"SgCountsBytes", false, 0, 0, 524288, 0, 524288},
                                           LimitCase{"SgSegmentsFromTheBlockDevice", false, 0, 0, 1048576, 64,
                                                     63 * 4096},
                                           LimitCase{"SegmentsAlone", true, ENOTTY, 0, 0, 31, 30 * 4096},
                                           LimitCase{"NothingKnown", true, ENOTTY, 0, 0, 0, kSafeTransferBytes},
                                           LimitCase{"ZeroAnswerIsNoAnswer", false, 0, 0, 0, 0, kSafeTransferBytes}),
                         [](const auto& param) { return param.param.name; });

TEST(SgioMediumChange, TheSrDriversRecordIsAskedOnABlockNodeOnly) {
  for (const bool block : {true, false}) {
    FakeIoctl fake;
    SgioDevice device(UniqueFd(::dup(STDERR_FILENO)), fake.Function(), DeviceNode{block, 11, 0}, "/nonexistent");
    // The driver's answers in turn: changed, not changed, and an error.
    std::vector<int> answers = {1, 0, -1};
    int asked = 0;
    // Counts the calls as it answers them, so the test can tell "asked and unchanged" from "not
    // asked".
    device.SetMediaChangedFunction([&](int) { return answers[static_cast<std::size_t>(asked++)]; });
    // On the block node the first answer, 1, is a change. On the sg node the result is false
    // without a call, which is why the count below stays 0.
    EXPECT_EQ(device.MediumChangedSinceLastAsked(), block);
    EXPECT_FALSE(device.MediumChangedSinceLastAsked());
    EXPECT_FALSE(device.MediumChangedSinceLastAsked()) << "cannot say: no change";
    EXPECT_EQ(asked, block ? 3 : 0);
  }
}

TEST(UniqueFdTest, ClosesOnceWhenTheLastOwnerGoes) {
  int raw = ::dup(STDERR_FILENO);
  ASSERT_GE(raw, 0);
  {
    UniqueFd first(raw);
    // Moving hands over the descriptor and leaves the first owner invalid. Were it still to hold
    // the number, both destructors would close it.
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.Valid());
    EXPECT_EQ(second.Get(), raw);
    // F_GETFD succeeds on an open descriptor, so the move has not closed it.
    EXPECT_NE(::fcntl(raw, F_GETFD), -1);
  }
  // Once the second owner has gone, the number is no longer open and fcntl fails with -1.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

}  // namespace
}  // namespace quor::platform
