/*
 * Stands in for a CD drive by answering from memory. A test stores a table through SetTable or
 * SetTracks, and ReadTableOfContents hands it out as an array in a variant, or returns the status
 * chosen with SetReadStatus. Address form, cached identifier and names live in public fields,
 * which the interface methods change and a test may preset or inspect. The object is reference
 * counted and deletes itself on its last Release.
 */
#pragma once
// A drive for the CDDB tests: a table of contents set by the test, the name
// cache of a drive, and a note of every address-form change. Only what the
// CDDB operations reach is real; the rest answers E_NOTIMPL.
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "automation/cd_rom_interface.h"
#include "automation/no_dispatch.h"

namespace quor::testing {

// A track start in minute:second:frame form, lead-in included.
struct TrackStart {
  // With 75 frames to a second, {3, 10, 30} is frame (3 * 60 + 10) * 75 + 30 = 14280. Nothing here
  // checks the ranges.
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t frame = 0;
};

// Descriptors back to back as READ TOC gives them: the tracks, then the lead-out.
inline std::vector<std::uint8_t> Descriptors(const std::vector<TrackStart>& starts, std::uint8_t firstTrack = 1) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // The last start is taken as the lead-out, so three starts describe two tracks and a single
    // start describes none.
    const bool leadOut = i + 1 == starts.size();
    // READ TOC numbers the lead-out 0xAA, whatever the number of the last track.
    const auto number = static_cast<std::uint8_t>(leadOut ? 0xAA : firstTrack + i);
    // Eight bytes each, with the number at byte 2 and minute, second and frame at bytes 5 to 7.
    bytes.insert(bytes.end(), {0, 0x10, number, 0, 0, starts[i].minute, starts[i].second, starts[i].frame});
  }
  return bytes;
}

// Constructor and destructor are private, so an instance comes from Make and ends in Release; it
// cannot live on the stack.
class FakeDrive final : public NoDispatch<ICD_Rom> {
 public:
  static ComPtr<FakeDrive> Make(char letter) {
    ComPtr<FakeDrive> drive(new FakeDrive(letter));
    return drive;
  }

  // The table ReadTableOfContents hands out. The array holds `descriptors`
  // as given (8 x (last + 1) bytes for a real drive; a test may give more or
  // fewer).
  void SetTable(std::uint8_t firstTrack, std::uint8_t lastTrack, std::vector<std::uint8_t> descriptors) {
    // The numbers and the descriptors are not compared, which lets a test build a table that
    // contradicts itself.
    firstTrack_ = firstTrack;
    lastTrack_ = lastTrack;
    descriptors_ = std::move(descriptors);
  }
  void SetTracks(const std::vector<TrackStart>& starts) {
    // One less than the starts, as the last is the lead-out: three starts give tracks 1 to 2.
    // Needs at least one start, since an empty list would wrap to a last track of 255.
    SetTable(1, static_cast<std::uint8_t>(starts.size() - 1), Descriptors(starts));
  }
  // Any status but 1 makes later reads return it and leave their outputs unwritten.
  void SetReadStatus(HRESULT status) { readStatus_ = status; }

  // The address form now in force; SetUseMSF changes it. It does not alter the stored table, which
  // is handed out the same either way.
  bool useMsf = false;
  // The form in force at the latest read. It lets a test see that the flag was set in time even
  // when the caller has since put it back.
  bool msfDuringRead = false;
  // Counts failed reads as well.
  int tableReads = 0;
  // Tells whether cachedDiscId means anything: 0 is also what a cleared cache holds.
  bool cached = false;
  std::uint32_t cachedDiscId = 0;
  int cacheClears = 0;
  BString artist;
  BString album;
  // Keyed by the index just as the caller passes it; no range is enforced.
  std::map<std::int32_t, BString> trackNames;

  // IUnknown
  HRESULT QueryInterface(const Guid&, void** out) override {
    *out = static_cast<ICD_Rom*>(this);
    // The identifier asked for is ignored, so each request succeeds, and the caller owns a
    // reference it must release.
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    // Copied first because refs_ is gone once the object has deleted itself.
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: late binding is not what these tests are about.
  HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(std::uint32_t, std::uint32_t, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const Guid&, std::span<const std::u16string_view>, std::uint32_t, std::span<DISPID>) override {
    return E_NOTIMPL;
  }
  HRESULT Invoke(DISPID, const Guid&, std::uint32_t, std::uint16_t, std::span<DispatchValue>, HRESULT*) override {
    return E_NOTIMPL;
  }

  HRESULT ReadTableOfContents(std::uint16_t* outTOCLen, std::uint8_t* outFirstTrack, std::uint8_t* outLastTrack,
                              Variant* outTrackArray) override {
    // Both notes are taken before the status check, so a read that fails still leaves its trace.
    ++tableReads;
    msfDuringRead = useMsf;
    // Success is 1 here, not S_OK, which is 0; a test that sets S_OK gets a read without a table.
    if (readStatus_ != 1) return readStatus_;
    *outTOCLen = static_cast<std::uint16_t>(2 + descriptors_.size());
    *outFirstTrack = firstTrack_;
    *outLastTrack = lastTrack_;
    // The row count is rounded up so the copy below fits even when the bytes do not end on a
    // descriptor: 20 bytes give (20 + 7) / 8 = 3 rows, room for 24. The reported length is 2 more
    // than the bytes stored, so three descriptors report 26.
    SafeArray array = SafeArray::Create(VT_UI1, {8, (descriptors_.size() + 7) / 8});
    // A flat copy is enough because the first dimension runs fastest, which keeps the eight bytes
    // of a descriptor together.
    std::copy(descriptors_.begin(), descriptors_.end(), array.Bytes().begin());
    *outTrackArray = Variant::FromArray(std::move(array));
    return 1;
  }
  HRESULT IsTOCReturnedInMSFFormat(VARIANT_BOOL* pVal) override {
    *pVal = ToVariantBool(useMsf);
    return S_OK;
  }
  HRESULT SetUseMSF(VARIANT_BOOL inUseMSF) override {
    // Converted rather than compared with 1, so that a caller's -1 also counts as true.
    useMsf = FromVariantBool(inUseMSF);
    return S_OK;
  }
  HRESULT GetDriveLetter(BString* outDriveLetter) override {
    *outDriveLetter = BString(std::u16string(1, static_cast<char16_t>(letter_)));
    return S_OK;
  }
  HRESULT IsUsed(VARIANT_BOOL* pVal) override {
    *pVal = kTrue;
    return S_OK;
  }
  HRESULT GetHA(std::int32_t* outHA) override {
    *outHA = 0;
    return S_OK;
  }

  HRESULT AreCDDBResultsCached(VARIANT_BOOL* outRetVal) override {
    *outRetVal = ToVariantBool(cached);
    return S_OK;
  }
  HRESULT GetCachedDiskID(std::uint32_t* outCachedDiskID) override {
    *outCachedDiskID = cachedDiscId;
    return S_OK;
  }
  HRESULT SetCachedDiskID(std::uint32_t inCachedDiskID) override {
    // Storing an identifier is what marks the cache as filled; storing names leaves the mark
    // alone. As ClearTrackNameCache wipes identifier and names together, it has to come before the
    // new values are stored.
    cachedDiscId = inCachedDiskID;
    cached = true;
    return S_OK;
  }
  HRESULT ClearTrackNameCache() override {
    // Counts each call, even when there was nothing to clear.
    ++cacheClears;
    cached = false;
    cachedDiscId = 0;
    // Resets to null strings, which compare unequal to empty ones.
    artist = album = BString();
    trackNames.clear();
    return S_OK;
  }
  HRESULT SetTrackNameForIndex(std::int32_t inTrackIndex, const BString& inTrackName) override {
    trackNames[inTrackIndex] = inTrackName;
    return S_OK;
  }
  // Looks before indexing, because the map's operator[] would add an entry for an unknown track
  // and change what the test later inspects. An unknown index still answers S_OK, with a null
  // string.
  HRESULT GetTrackNameForIndex(std::int32_t inTrackIndex, BString* outTrackName) override {
    *outTrackName = trackNames.count(inTrackIndex) ? trackNames[inTrackIndex] : BString();
    return S_OK;
  }
  HRESULT SetArtistName(const BString& inArtistName) override {
    artist = inArtistName;
    return S_OK;
  }
  HRESULT SetAlbumName(const BString& inAlbumName) override {
    album = inAlbumName;
    return S_OK;
  }
  // Does not consult `cached`: before a name is stored this is S_OK with a null string.
  HRESULT GetArtistName(BString* outArtistName) override {
    *outArtistName = artist;
    return S_OK;
  }
  HRESULT GetAlbumName(BString* outAlbumName) override {
    *outAlbumName = album;
    return S_OK;
  }

  // Not reached by the CDDB operations.
  HRESULT CanReadCDRMedia(VARIANT_BOOL*) override { return E_NOTIMPL; }
  // The outputs stay untouched in these methods, so a caller has to look at the status before
  // using them.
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
  HRESULT GetMaxSpeed(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetNumberDiscreteVolumeLevels(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetOutputBufferSize(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetCurrentReadSpeed(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetNumSUnitsPerM(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetNumFUnitsPerS(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetInactivityMultiplier(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetNumOverlapFramesFromCDRom(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetNumJitterFramesFromCDRom(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT SetNumOverlapFramesFromCDRom(std::int32_t) override { return E_NOTIMPL; }
  HRESULT SetNumJitterFramesFromCDRom(std::int32_t) override { return E_NOTIMPL; }
  HRESULT SetCurrentReadSpeed(std::int32_t) override { return E_NOTIMPL; }
  HRESULT GetSCSIDeviceType(std::int32_t, BString*, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT PauseOrResumeCD(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT StartOrStopCD(VARIANT_BOOL, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT SetIsRWInfoReturnedDeinterleavedAndErrorCorrected(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT InitDevice(std::int32_t) override { return E_NOTIMPL; }
  HRESULT GetTGT(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetLUN(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetPad(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetCDId(BString*) override { return E_NOTIMPL; }
  HRESULT GetVendor(BString*) override { return E_NOTIMPL; }
  HRESULT GetProductID(BString*) override { return E_NOTIMPL; }
  HRESULT GetRevision(BString*) override { return E_NOTIMPL; }
  HRESULT GetVendorSpec(BString*) override { return E_NOTIMPL; }
  HRESULT Read(std::int16_t, std::int32_t, std::int32_t, Variant*, Variant*) override { return E_NOTIMPL; }
  // Not worked out from descriptors_, so code that needs track positions must get them from
  // ReadTableOfContents.
  HRESULT GetStartFrameOfTrack(std::uint32_t, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTrackLength(std::uint16_t, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT IsDigitalAudioCD(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT IsLastAudioTrack(std::uint16_t, VARIANT_BOOL*) override { return E_NOTIMPL; }

 private:
  explicit FakeDrive(char letter) : letter_(letter) {}
  // Private, so that outside code cannot delete an object that others still hold.
  ~FakeDrive() override = default;

  char letter_;
  // Starts at zero: the first holder has to add its reference before any Release.
  std::uint32_t refs_ = 0;
  // Reads succeed until a test says otherwise.
  HRESULT readStatus_ = 1;
  // Without a call to SetTable a read still succeeds, giving tracks 0 to 0, no descriptors and a
  // length of 2.
  std::uint8_t firstTrack_ = 0;
  std::uint8_t lastTrack_ = 0;
  std::vector<std::uint8_t> descriptors_;
};

}  // namespace quor::testing
