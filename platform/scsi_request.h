#pragma once
// Building a pass-through record the way every sender does: zero-filled,
// Length 44, sense at offset 48, then the CDB, direction, transfer length and
// time-out. The drive object, the tests and the tools share this one builder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "platform/scsi_pass_through_request.h"

namespace quor::platform {

inline constexpr std::uint32_t kCommandTimeOutSeconds = 5;

inline ScsiPassThroughRequest MakeScsiRequest(std::span<const std::uint8_t> cdb, std::uint8_t dataIn,
                                              std::uint32_t transferLength,
                                              std::uint32_t timeOutSeconds = kCommandTimeOutSeconds,
                                              std::uint8_t senseInfoLength = 0) {
  ScsiPassThroughRequest request{};
  const std::size_t length = std::min(cdb.size(), sizeof request.Cdb);
  request.CdbLength = static_cast<std::uint8_t>(length);
  std::copy_n(cdb.begin(), length, request.Cdb);
  request.DataIn = dataIn;
  request.DataTransferLength = transferLength;
  request.TimeOutValue = timeOutSeconds;
  request.SenseInfoLength = senseInfoLength;
  return request;
}

inline ScsiPassThroughRequest MakeScsiRequest(std::initializer_list<std::uint8_t> cdb, std::uint8_t dataIn,
                                              std::uint32_t transferLength,
                                              std::uint32_t timeOutSeconds = kCommandTimeOutSeconds,
                                              std::uint8_t senseInfoLength = 0) {
  return MakeScsiRequest(std::span<const std::uint8_t>(cdb.begin(), cdb.size()), dataIn, transferLength, timeOutSeconds,
                         senseInfoLength);
}

}  // namespace quor::platform
