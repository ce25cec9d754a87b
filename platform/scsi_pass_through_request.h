#pragma once
// The pass-through request record: 80 bytes, little-endian. Its first 44 bytes
// are the 32-bit layout of the platform's direct pass-through structure, then
// a filler and the sense buffer at offset 48. On a 64-bit build the data
// buffer's address cannot fit the 32-bit `DataBuffer` field, so it travels
// beside the record (see ScsiDevice::PassThrough) and the field stays 0.
#include <cstddef>
#include <cstdint>

namespace quor::platform {

// DataIn values.
inline constexpr std::uint8_t kDataOut = 0;          // to the device
inline constexpr std::uint8_t kDataIn = 1;           // to the host
inline constexpr std::uint8_t kDataUnspecified = 2;  // to the device when there is data

#pragma pack(push, 1)
struct ScsiPassThroughRequest {
  std::uint16_t Length = 44;
  std::uint8_t ScsiStatus = 0;
  std::uint8_t PathId = 0;
  std::uint8_t TargetId = 0;
  std::uint8_t Lun = 0;
  std::uint8_t CdbLength = 0;
  std::uint8_t SenseInfoLength = 0;
  std::uint8_t DataIn = 0;
  std::uint8_t Alignment[3] = {};
  std::uint32_t DataTransferLength = 0;
  std::uint32_t TimeOutValue = 0;  // seconds
  std::uint32_t DataBuffer = 0;
  std::uint32_t SenseInfoOffset = 48;
  std::uint8_t Cdb[16] = {};
  std::uint32_t Filler = 0;
  std::uint8_t SenseBuffer[32] = {};
};
#pragma pack(pop)

static_assert(sizeof(ScsiPassThroughRequest) == 80);
static_assert(offsetof(ScsiPassThroughRequest, DataTransferLength) == 12);
static_assert(offsetof(ScsiPassThroughRequest, TimeOutValue) == 16);
static_assert(offsetof(ScsiPassThroughRequest, SenseInfoOffset) == 24);
static_assert(offsetof(ScsiPassThroughRequest, Cdb) == 28);
static_assert(offsetof(ScsiPassThroughRequest, Filler) == 44);
static_assert(offsetof(ScsiPassThroughRequest, SenseBuffer) == 48);

inline constexpr std::uint32_t kScsiPassThroughRequestSize = sizeof(ScsiPassThroughRequest);

}  // namespace quor::platform
