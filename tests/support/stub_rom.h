/*
 * Gives ICD_Rom a full set of concrete overrides, so that a derived class such as FakeDrive can be
 * instantiated with only the methods its test scripts. A call reaches the derived override if
 * there is one and otherwise ends here with a failure code and no other effect. Out-parameters
 * stay as the caller had them, apart from the interface pointer of QueryInterface, which is
 * cleared. The only state is a reference count, which reports a number but never controls
 * lifetime.
 */
#pragma once
// A drive object that answers nothing (E_NOTIMPL from every method), for tests
// that give the manager or the ripping client a drive with a few scripted
// answers: derive and override what the test needs. It is owned by the test;
// a derived class that is reference-counted overrides AddRef and Release.
#include <atomic>

#include "automation/cd_rom_interface.h"
#include "automation/no_dispatch.h"

namespace quor::testing {

// Interface methods without an override here have to come from the NoDispatch base. A signature
// changed in ICD_Rom must be changed here and in the derived classes too, since `override` stops
// the build on a mismatch.
class StubRom : public NoDispatch<ICD_Rom> {
 public:
  // Refuses every interface ID and clears *out, so a caller that looks only at the pointer does
  // not pick up a stale one. No reference is added, so there is nothing to release. A test whose
  // code queries for an interface overrides this, as FakeDrive does by handing out itself with an
  // AddRef.
  HRESULT QueryInterface(const Guid&, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  // Returns the count after the increment: the first call on a new object gives 2.
  std::uint32_t AddRef() override { return ++refs_; }
  // A matched AddRef and Release take the count 1, 2, 1. Even at 0 the object stays in place, so
  // it may be a local or a member, but it must outlive every pointer the tested code keeps. A
  // derived class that deletes itself needs a counter of its own for both methods, because refs_
  // is private.
  std::uint32_t Release() override { return --refs_; }  // owned by the test, never deleted here

  HRESULT ReadTableOfContents(std::uint16_t*, std::uint8_t*, std::uint8_t*, Variant*) override { return E_NOTIMPL; }
  // For these yes/no queries a failure is not the answer "no": the flag is never written. A test
  // that needs a drive lacking a feature has to override the query, store false and return S_OK.
  HRESULT CanReadCDRMedia(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanReadCDEMedia(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanReadCDR2Media(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanWriteCDRMedia(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanWriteCDEMedia(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanPlayAudioCD(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanDeliverCompositeStream(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT SupportsDIOnPort1(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT SupportsDIOnPort2(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanReadForm1Sectors(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanReadForm2Sectors(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanReadMultiSessionCD(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT SupportsCDDA(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT SupportsStreamIsAccurate(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanRWInfoBeReturnedInSubChannel(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT IsRWInfoReturnedDeinterleavedAndErrorCorrected(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT SupportsC2ErrorPointers(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanReturnISRCInfo(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanReturnMediaCatalogNumber(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanPreventAllowLockMediaInCDRom(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT IsCDRomLocked(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT IsPreventJumperSet(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanCDRomEjectMediaViaStartStop(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetDiskLoadingMechanism(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT CanChannelVolumeBeControlledIndependently(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanChannelMuteBeControlledIndependently(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT SupportsDiskPresent(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT SupportsSoftwareSlotSelection(VARIANT_BOOL*) override { return E_NOTIMPL; }
  // The same holds for the numeric getters: they do not report zero, so a caller that ignores the
  // return value goes on with whatever its variable held.
  HRESULT GetMaxSpeed(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetNumberDiscreteVolumeLevels(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetOutputBufferSize(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetCurrentReadSpeed(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetNumSUnitsPerM(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetNumFUnitsPerS(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetInactivityMultiplier(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT IsTOCReturnedInMSFFormat(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetNumOverlapFramesFromCDRom(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetNumJitterFramesFromCDRom(std::int32_t*) override { return E_NOTIMPL; }
  // Setters drop their argument, so a later getter cannot give it back. A test that needs the
  // round trip overrides both sides over one field.
  HRESULT SetNumOverlapFramesFromCDRom(std::int32_t) override { return E_NOTIMPL; }
  HRESULT SetNumJitterFramesFromCDRom(std::int32_t) override { return E_NOTIMPL; }
  HRESULT SetCurrentReadSpeed(std::int32_t) override { return E_NOTIMPL; }
  // Belongs with IsTOCReturnedInMSFFormat: FakeDrive backs both with one flag, so code that saves,
  // changes and restores the address form sees its own change.
  HRESULT SetUseMSF(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT GetSCSIDeviceType(std::int32_t, BString*, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT PauseOrResumeCD(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT StartOrStopCD(VARIANT_BOOL, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT SetIsRWInfoReturnedDeinterleavedAndErrorCorrected(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT GetHA(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT InitDevice(std::int32_t) override { return E_NOTIMPL; }
  HRESULT IsUsed(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetTGT(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetLUN(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetPad(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetCDId(BString*) override { return E_NOTIMPL; }
  HRESULT GetVendor(BString*) override { return E_NOTIMPL; }
  HRESULT GetProductID(BString*) override { return E_NOTIMPL; }
  HRESULT GetRevision(BString*) override { return E_NOTIMPL; }
  HRESULT GetVendorSpec(BString*) override { return E_NOTIMPL; }
  HRESULT Read(std::int16_t, std::int32_t, std::int32_t, Variant*, Variant*) override { return E_NOTIMPL; }
  HRESULT GetDriveLetter(BString*) override { return E_NOTIMPL; }
  HRESULT GetStartFrameOfTrack(std::uint32_t, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTrackLength(std::uint16_t, std::uint32_t*) override { return E_NOTIMPL; }
  // The cache methods from here to GetAlbumName depend on each other once scripted. In FakeDrive,
  // storing a disc ID also marks the results as cached, and clearing resets the flag, the ID and
  // all the names together.
  HRESULT AreCDDBResultsCached(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetCachedDiskID(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT SetCachedDiskID(std::uint32_t) override { return E_NOTIMPL; }
  HRESULT ClearTrackNameCache() override { return E_NOTIMPL; }
  HRESULT SetTrackNameForIndex(std::int32_t, const BString&) override { return E_NOTIMPL; }
  HRESULT GetTrackNameForIndex(std::int32_t, BString*) override { return E_NOTIMPL; }
  HRESULT SetArtistName(const BString&) override { return E_NOTIMPL; }
  HRESULT SetAlbumName(const BString&) override { return E_NOTIMPL; }
  HRESULT GetArtistName(BString*) override { return E_NOTIMPL; }
  HRESULT GetAlbumName(BString*) override { return E_NOTIMPL; }
  HRESULT IsDigitalAudioCD(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT IsLastAudioTrack(std::uint16_t, VARIANT_BOOL*) override { return E_NOTIMPL; }

 private:
  // Starts at 1 for the reference the test itself holds. It is atomic so that calls from several
  // threads do not lose a count.
  std::atomic<std::uint32_t> refs_{1};
};

}  // namespace quor::testing
