/*
 * Declares the calls a client makes on one drive, as pure virtual methods on top of IDispatch.
 * Yes-or-no answers come through a VARIANT_BOOL pointer, and other answers as integers, strings or
 * Variants of the caller's. Setters take their value directly and have only the status to report
 * back. The caller has to look at the status before it relies on an output.
 */
#pragma once
// The drive object's interface, in the order of the type library (DISPIDs in
// the comments). Every method returns a status; the values each uses are its
// own.
#include <cstdint>

#include "automation/bstring.h"
#include "automation/dispatch.h"
#include "automation/status.h"
#include "automation/unknown.h"
#include "automation/variant.h"
#include "automation/variant_bool.h"

namespace quor {

// A direct caller reaches a method by its vtable slot, which follows declaration order, and a
// late-bound one by its DISPID. Inserting, removing or reordering methods, or changing a
// parameter's type, breaks clients built against the earlier layout, and the type library has to
// change in step. The DISPIDs run from 2 to 75 without a gap, so a method's DISPID is its position
// in this class plus one.
class ICD_Rom : public IDispatch {
 public:
  // The track numbers are one byte wide and the length two, so they hold at most 255 and 65535.
  // The array comes back in a Variant, so no buffer size is passed in.
  virtual HRESULT ReadTableOfContents(std::uint16_t* outTOCLen, std::uint8_t* outFirstTrack, std::uint8_t* outLastTrack, Variant* outTrackArray) = 0;  // 2
  virtual HRESULT CanReadCDRMedia(VARIANT_BOOL* pVal) = 0;  // 3
  virtual HRESULT CanReadCDEMedia(VARIANT_BOOL* pVal) = 0;  // 4
  virtual HRESULT CanReadCDR2Media(VARIANT_BOOL* pVal) = 0;  // 5
  virtual HRESULT CanWriteCDRMedia(VARIANT_BOOL* pVal) = 0;  // 6
  virtual HRESULT CanWriteCDEMedia(VARIANT_BOOL* pVal) = 0;  // 7
  virtual HRESULT CanPlayAudioCD(VARIANT_BOOL* pVal) = 0;  // 8
  virtual HRESULT CanDeliverCompositeStream(VARIANT_BOOL* pVal) = 0;  // 9
  virtual HRESULT SupportsDIOnPort1(VARIANT_BOOL* pVal) = 0;  // 10
  virtual HRESULT SupportsDIOnPort2(VARIANT_BOOL* pVal) = 0;  // 11
  virtual HRESULT CanReadForm1Sectors(VARIANT_BOOL* pVal) = 0;  // 12
  virtual HRESULT CanReadForm2Sectors(VARIANT_BOOL* pVal) = 0;  // 13
  virtual HRESULT CanReadMultiSessionCD(VARIANT_BOOL* pVal) = 0;  // 14
  virtual HRESULT SupportsCDDA(VARIANT_BOOL* pVal) = 0;  // 15
  virtual HRESULT SupportsStreamIsAccurate(VARIANT_BOOL* pVal) = 0;  // 16
  virtual HRESULT CanRWInfoBeReturnedInSubChannel(VARIANT_BOOL* pVal) = 0;  // 17
  virtual HRESULT IsRWInfoReturnedDeinterleavedAndErrorCorrected(VARIANT_BOOL* pVal) = 0;  // 18
  virtual HRESULT SupportsC2ErrorPointers(VARIANT_BOOL* pVal) = 0;  // 19
  virtual HRESULT CanReturnISRCInfo(VARIANT_BOOL* pVal) = 0;  // 20
  virtual HRESULT CanReturnMediaCatalogNumber(VARIANT_BOOL* pVal) = 0;  // 21
  virtual HRESULT CanPreventAllowLockMediaInCDRom(VARIANT_BOOL* pVal) = 0;  // 22
  virtual HRESULT IsCDRomLocked(VARIANT_BOOL* pVal) = 0;  // 23
  virtual HRESULT IsPreventJumperSet(VARIANT_BOOL* pVal) = 0;  // 24
  virtual HRESULT CanCDRomEjectMediaViaStartStop(VARIANT_BOOL* pVal) = 0;  // 25
  // Gives a 32-bit number, unlike the flag methods around it, so a late-bound caller has to
  // prepare a different argument type.
  virtual HRESULT GetDiskLoadingMechanism(std::int32_t* pVal) = 0;  // 26
  virtual HRESULT CanChannelVolumeBeControlledIndependently(VARIANT_BOOL* pVal) = 0;  // 27
  virtual HRESULT CanChannelMuteBeControlledIndependently(VARIANT_BOOL* pVal) = 0;  // 28
  virtual HRESULT SupportsDiskPresent(VARIANT_BOOL* pVal) = 0;  // 29
  virtual HRESULT SupportsSoftwareSlotSelection(VARIANT_BOOL* pVal) = 0;  // 30
  virtual HRESULT GetMaxSpeed(std::int32_t* pVal) = 0;  // 31
  virtual HRESULT GetNumberDiscreteVolumeLevels(std::int32_t* pVal) = 0;  // 32
  virtual HRESULT GetOutputBufferSize(std::int32_t* pVal) = 0;  // 33
  virtual HRESULT GetCurrentReadSpeed(std::int32_t* pVal) = 0;  // 34
  virtual HRESULT GetNumSUnitsPerM(std::int32_t* pVal) = 0;  // 35
  virtual HRESULT GetNumFUnitsPerS(std::int32_t* pVal) = 0;  // 36
  virtual HRESULT GetInactivityMultiplier(std::int32_t* pVal) = 0;  // 37
  virtual HRESULT IsTOCReturnedInMSFFormat(VARIANT_BOOL* pVal) = 0;  // 38
  virtual HRESULT GetNumOverlapFramesFromCDRom(std::int32_t* pVal) = 0;  // 39
  virtual HRESULT GetNumJitterFramesFromCDRom(std::int32_t* pVal) = 0;  // 40
  // The value is signed, so the signature itself doesn't keep out a negative count.
  virtual HRESULT SetNumOverlapFramesFromCDRom(std::int32_t inNumOverlapFrames) = 0;  // 41
  virtual HRESULT SetNumJitterFramesFromCDRom(std::int32_t inNumJitterFrames) = 0;  // 42
  virtual HRESULT SetCurrentReadSpeed(std::int32_t inNewSpeed) = 0;  // 43
  virtual HRESULT SetUseMSF(VARIANT_BOOL inUseMSF) = 0;  // 44
  // One call gives both a string and a number. The length is a separate argument because a BString
  // has no capacity that an implementation could read.
  virtual HRESULT GetSCSIDeviceType(std::int32_t inDeviceTypeLength, BString* outDeviceTypeString, std::int32_t* outDeviceType) = 0;  // 45
  virtual HRESULT PauseOrResumeCD(VARIANT_BOOL inPause) = 0;  // 46
  // The flags are independent, which gives four combinations. Both have the same type and eject
  // comes first, so swapped arguments still compile.
  virtual HRESULT StartOrStopCD(VARIANT_BOOL inEject, VARIANT_BOOL inStart) = 0;  // 47
  virtual HRESULT SetIsRWInfoReturnedDeinterleavedAndErrorCorrected(VARIANT_BOOL inIsRWInfoDIAndEC) = 0;  // 48
  virtual HRESULT GetHA(std::int32_t* outHA) = 0;  // 49
  // The drive letter is a 32-bit number here but a BString in GetDriveLetter and in the manager's
  // lookup, so a value from one needs converting for the other.
  virtual HRESULT InitDevice(std::int32_t inDriveLetter) = 0;  // 50
  virtual HRESULT IsUsed(VARIANT_BOOL* pVal) = 0;  // 51
  virtual HRESULT GetTGT(std::int32_t* outTGT) = 0;  // 52
  virtual HRESULT GetLUN(std::int32_t* outLUN) = 0;  // 53
  virtual HRESULT GetPad(std::int32_t* outPad) = 0;  // 54
  virtual HRESULT GetCDId(BString* outID) = 0;  // 55
  virtual HRESULT GetVendor(BString* outVendor) = 0;  // 56
  virtual HRESULT GetProductID(BString* outProductID) = 0;  // 57
  virtual HRESULT GetRevision(BString* outRevision) = 0;  // 58
  virtual HRESULT GetVendorSpec(BString* outVendorSpec) = 0;  // 59
  // The frame count comes before the start frame and both are 32-bit, so the compiler won't notice
  // if they are swapped.
  virtual HRESULT Read(std::int16_t inReadMode, std::int32_t inNumFramesToRead, std::int32_t inStartFrame, Variant* outDataBuffer, Variant* outDataInfo) = 0;  // 60
  virtual HRESULT GetDriveLetter(BString* outDriveLetter) = 0;  // 61
  // The track number is 32-bit here but 16-bit in GetTrackLength and IsLastAudioTrack, where a
  // larger value is cut down on the way in: 65537 arrives as 1.
  virtual HRESULT GetStartFrameOfTrack(std::uint32_t inTrackNum, std::uint32_t* outStartFrame) = 0;  // 62
  virtual HRESULT GetTrackLength(std::uint16_t inTrackNum, std::uint32_t* outLengthInFrames) = 0;  // 63
  virtual HRESULT AreCDDBResultsCached(VARIANT_BOOL* outRetVal) = 0;  // 64
  virtual HRESULT GetCachedDiskID(std::uint32_t* outCachedDiskID) = 0;  // 65
  virtual HRESULT SetCachedDiskID(std::uint32_t inCachedDiskID) = 0;  // 66
  virtual HRESULT ClearTrackNameCache() = 0;  // 67
  virtual HRESULT SetTrackNameForIndex(std::int32_t inTrackIndex, const BString& inTrackName) = 0;  // 68
  // A string handed out may be null or empty. Length is 0 for both, so only IsNull tells them
  // apart.
  virtual HRESULT GetTrackNameForIndex(std::int32_t inTrackIndex, BString* outTrackName) = 0;  // 69
  virtual HRESULT SetArtistName(const BString& inArtistName) = 0;  // 70
  virtual HRESULT SetAlbumName(const BString& inAlbumName) = 0;  // 71
  virtual HRESULT GetArtistName(BString* outArtistName) = 0;  // 72
  virtual HRESULT GetAlbumName(BString* outAlbumName) = 0;  // 73
  virtual HRESULT IsDigitalAudioCD(VARIANT_BOOL* outIsDigitalAudioCD) = 0;  // 74
  virtual HRESULT IsLastAudioTrack(std::uint16_t inTrackNum, VARIANT_BOOL* outIsLastAudioTrack) = 0;  // 75
};

}  // namespace quor
