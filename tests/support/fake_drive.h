#pragma once
// A drive for the CDDB tests: a table of contents set by the test, the name
// cache of a drive, and a note of every address-form change. Only what the
// CDDB operations reach is real; the rest answers E_NOTIMPL.
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/cd_rom_interface.h"
#include "support/stub_rom.h"

namespace quor::testing {

// A track start in minute:second:frame form, lead-in included.
struct TrackStart {
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t frame = 0;
};

// The track start at an absolute frame (lead-in included).
inline TrackStart AtFrame(std::uint32_t frames) {
  return {static_cast<std::uint8_t>(frames / 4500), static_cast<std::uint8_t>(frames / 75 % 60),
          static_cast<std::uint8_t>(frames % 75)};
}

// A disc id as CDDB writes it: eight lower-case hex digits.
inline std::string Hex(std::uint32_t id) {
  char text[9];
  std::snprintf(text, sizeof(text), "%08x", id);
  return text;
}

// Descriptors back to back as READ TOC gives them: the tracks, then the lead-out.
inline std::vector<std::uint8_t> Descriptors(const std::vector<TrackStart>& starts, std::uint8_t firstTrack = 1) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const bool leadOut = i + 1 == starts.size();
    const auto number = static_cast<std::uint8_t>(leadOut ? 0xAA : firstTrack + i);
    bytes.insert(bytes.end(), {0, 0x10, number, 0, 0, starts[i].minute, starts[i].second, starts[i].frame});
  }
  return bytes;
}

class FakeDrive final : public StubRom {
 public:
  static ComPtr<FakeDrive> Make(char letter) {
    ComPtr<FakeDrive> drive(new FakeDrive(letter));
    return drive;
  }

  // The table ReadTableOfContents hands out. The array holds `descriptors`
  // as given (8 x (last + 1) bytes for a real drive; a test may give more or
  // fewer).
  void SetTable(std::uint8_t firstTrack, std::uint8_t lastTrack, std::vector<std::uint8_t> descriptors) {
    firstTrack_ = firstTrack;
    lastTrack_ = lastTrack;
    descriptors_ = std::move(descriptors);
  }
  void SetTracks(const std::vector<TrackStart>& starts) {
    SetTable(1, static_cast<std::uint8_t>(starts.size() - 1), Descriptors(starts));
  }
  void SetReadStatus(HRESULT status) { readStatus_ = status; }

  bool useMsf = false;
  bool msfDuringRead = false;
  int tableReads = 0;
  bool cached = false;
  std::uint32_t cachedDiscId = 0;
  int cacheClears = 0;
  BString artist;
  BString album;
  std::map<std::int32_t, BString> trackNames;

  // IUnknown
  HRESULT QueryInterface(const Guid&, void** out) override {
    *out = static_cast<ICD_Rom*>(this);
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT ReadTableOfContents(std::uint16_t* outTOCLen, std::uint8_t* outFirstTrack, std::uint8_t* outLastTrack,
                              Variant* outTrackArray) override {
    ++tableReads;
    msfDuringRead = useMsf;
    if (readStatus_ != 1) return readStatus_;
    *outTOCLen = static_cast<std::uint16_t>(2 + descriptors_.size());
    *outFirstTrack = firstTrack_;
    *outLastTrack = lastTrack_;
    SafeArray array = SafeArray::Create(VT_UI1, {8, (descriptors_.size() + 7) / 8});
    std::copy(descriptors_.begin(), descriptors_.end(), array.Bytes().begin());
    *outTrackArray = Variant::FromArray(std::move(array));
    return 1;
  }
  HRESULT IsTOCReturnedInMSFFormat(VARIANT_BOOL* pVal) override {
    *pVal = ToVariantBool(useMsf);
    return S_OK;
  }
  HRESULT SetUseMSF(VARIANT_BOOL inUseMSF) override {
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
    cachedDiscId = inCachedDiskID;
    cached = true;
    return S_OK;
  }
  HRESULT ClearTrackNameCache() override {
    ++cacheClears;
    cached = false;
    cachedDiscId = 0;
    artist = album = BString();
    trackNames.clear();
    return S_OK;
  }
  HRESULT SetTrackNameForIndex(std::int32_t inTrackIndex, const BString& inTrackName) override {
    trackNames[inTrackIndex] = inTrackName;
    return S_OK;
  }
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
  HRESULT GetArtistName(BString* outArtistName) override {
    *outArtistName = artist;
    return S_OK;
  }
  HRESULT GetAlbumName(BString* outAlbumName) override {
    *outAlbumName = album;
    return S_OK;
  }

 private:
  explicit FakeDrive(char letter) : letter_(letter) {}
  ~FakeDrive() override = default;

  char letter_;
  std::uint32_t refs_ = 0;
  HRESULT readStatus_ = 1;
  std::uint8_t firstTrack_ = 0;
  std::uint8_t lastTrack_ = 0;
  std::vector<std::uint8_t> descriptors_;
};

}  // namespace quor::testing
