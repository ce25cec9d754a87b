// Not built yet: every method answers E_NOTIMPL.
#include "cdrom/cd_rom.h"

namespace quor {

HRESULT CCD_Rom::CanReadCDRMedia(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanReadCDEMedia(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanReadCDR2Media(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanWriteCDRMedia(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanWriteCDEMedia(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanPlayAudioCD(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanDeliverCompositeStream(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::SupportsDIOnPort1(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::SupportsDIOnPort2(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanReadForm1Sectors(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanReadForm2Sectors(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanReadMultiSessionCD(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::SupportsCDDA(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::SupportsStreamIsAccurate(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanRWInfoBeReturnedInSubChannel(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::IsRWInfoReturnedDeinterleavedAndErrorCorrected(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::SupportsC2ErrorPointers(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanReturnISRCInfo(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanReturnMediaCatalogNumber(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanPreventAllowLockMediaInCDRom(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::IsCDRomLocked(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::IsPreventJumperSet(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanCDRomEjectMediaViaStartStop(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetDiskLoadingMechanism(std::int32_t*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanChannelVolumeBeControlledIndependently(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::CanChannelMuteBeControlledIndependently(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::SupportsDiskPresent(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::SupportsSoftwareSlotSelection(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetMaxSpeed(std::int32_t*) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetNumberDiscreteVolumeLevels(std::int32_t*) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetOutputBufferSize(std::int32_t*) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetCurrentReadSpeed(std::int32_t*) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetNumSUnitsPerM(std::int32_t*) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetNumFUnitsPerS(std::int32_t*) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetInactivityMultiplier(std::int32_t*) { return E_NOTIMPL; }
HRESULT CCD_Rom::GetSCSIDeviceType(std::int32_t, BString*, std::int32_t*) { return E_NOTIMPL; }
HRESULT CCD_Rom::SetIsRWInfoReturnedDeinterleavedAndErrorCorrected(VARIANT_BOOL) { return E_NOTIMPL; }

}  // namespace quor
