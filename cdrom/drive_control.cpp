// PAUSE/RESUME and START STOP UNIT. Neither carries data; their outcome is not
// looked at (no disc to pause, a tray that cannot move).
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
  auto request = MakeScsiRequest({0x4B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, resume, 0x00},
                                 platform::kDataUnspecified, 0);
  ExecutePassThrough(request, {});
  return S_OK;
}

HRESULT CCD_Rom::StartOrStopCD(VARIANT_BOOL inEject, VARIANT_BOOL inStart) {
  if (!m_IsInitialized) return kStatusFailed;
  // Without the immediate bit, so the command returns once the tray or the
  // spindle has finished: eject 02, load and spin up 03, spin up 01, stop 00.
  const std::uint8_t power = static_cast<std::uint8_t>((FromVariantBool(inEject) ? kLoadEjectBit : 0) |
                                                       (FromVariantBool(inStart) ? kStartBit : 0));
  auto request = MakeScsiRequest({0x1B, 0x00, 0x00, 0x00, power, 0x00}, platform::kDataUnspecified, 0);
  ExecutePassThrough(request, {});
  return S_OK;
}

}  // namespace quor
