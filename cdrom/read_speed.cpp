// SET CD SPEED: the read speed in kilobytes per second, 0xFFFF for the
// drive's fastest; the write speed is left at 0. Status 1 when the command did
// not complete GOOD: the drive does not know it (5/20/00) or refused the value,
// or the kernel refused it to a handle opened read-only (EPERM).
#include "cdrom/cd_rom.h"
#include "cdrom/scsi_request.h"

namespace quor {

HRESULT CCD_Rom::SetCurrentReadSpeed(std::int32_t inNewSpeed) {
  if (!m_IsInitialized) return kStatusFailed;
  const auto speed = static_cast<std::uint16_t>(inNewSpeed & 0xFFFF);
  auto request = MakeScsiRequest({0xBB, 0x00, static_cast<std::uint8_t>(speed >> 8),
                                  static_cast<std::uint8_t>(speed & 0xFF), 0, 0, 0, 0, 0, 0, 0, 0},
                                 platform::kDataOut, 0);
  return SendCommand(request, {}) ? S_OK : kStatusFailed;
}

}  // namespace quor
