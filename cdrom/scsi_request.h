#pragma once
// Building the pass-through record the way every command of the drive object
// does: zero-filled, Length 44, sense at offset 48, the CDB, direction, length
// and time-out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "platform/scsi_pass_through_request.h"

namespace quor {

inline constexpr std::uint32_t kCommandTimeOutSeconds = 5;

inline platform::ScsiPassThroughRequest MakeScsiRequest(std::span<const std::uint8_t> cdb, std::uint8_t dataIn,
                                                        std::uint32_t transferLength,
                                                        std::uint32_t timeOutSeconds = kCommandTimeOutSeconds,
                                                        std::uint8_t senseInfoLength = 0) {
  platform::ScsiPassThroughRequest request{};
  const std::size_t length = std::min(cdb.size(), sizeof request.Cdb);
  request.CdbLength = static_cast<std::uint8_t>(length);
  std::copy_n(cdb.begin(), length, request.Cdb);
  request.DataIn = dataIn;
  request.DataTransferLength = transferLength;
  request.TimeOutValue = timeOutSeconds;
  request.SenseInfoLength = senseInfoLength;
  return request;
}

inline platform::ScsiPassThroughRequest MakeScsiRequest(std::initializer_list<std::uint8_t> cdb, std::uint8_t dataIn,
                                                        std::uint32_t transferLength,
                                                        std::uint32_t timeOutSeconds = kCommandTimeOutSeconds,
                                                        std::uint8_t senseInfoLength = 0) {
  return MakeScsiRequest(std::span<const std::uint8_t>(cdb.begin(), cdb.size()), dataIn, transferLength,
                         timeOutSeconds, senseInfoLength);
}

}  // namespace quor
