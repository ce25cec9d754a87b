// PAUSE/RESUME and START STOP UNIT. Neither carries data. Each gives status 1
// when the command did not complete GOOD: the drive refused it (nothing
// playing to pause, a tray locked against removal, 5/53/02) or the kernel did
// (EPERM for a handle it does not let send the command).
#include "cdrom/cd_rom.h"
#include "cdrom/scsi_request.h"

namespace quor {
namespace {

constexpr std::uint8_t kResume = 0x01;
constexpr std::uint8_t kLoadEjectBit = 0x02;
constexpr std::uint8_t kStartBit = 0x01;

}  // namespace

HRESULT CCD_Rom::PauseOrResumeCD(VARIANT_BOOL inPause) {
  if (!m_IsInitialized) return kStatusFailed;
  const std::uint8_t resume = FromVariantBool(inPause) ? std::uint8_t{0} : kResume;
  auto request =
      MakeScsiRequest({0x4B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, resume, 0x00}, platform::kDataUnspecified, 0);
  return SendCommand(request, {}) ? S_OK : kStatusFailed;
}

HRESULT CCD_Rom::StartOrStopCD(VARIANT_BOOL inEject, VARIANT_BOOL inStart) {
  if (!m_IsInitialized) return kStatusFailed;
  // Without the immediate bit, so the command returns once the tray or the
  // spindle has finished: eject 02, load and spin up 03, spin up 01, stop 00.
  const std::uint8_t power = static_cast<std::uint8_t>((FromVariantBool(inEject) ? kLoadEjectBit : 0) |
                                                       (FromVariantBool(inStart) ? kStartBit : 0));
  auto request = MakeScsiRequest({0x1B, 0x00, 0x00, 0x00, power, 0x00}, platform::kDataUnspecified, 0);
  return SendCommand(request, {}) ? S_OK : kStatusFailed;
}

}  // namespace quor
