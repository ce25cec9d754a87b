// READ TOC (format 0) and the track questions answered from it. Nothing is
// kept: every call asks the drive again, so a changed disc is always seen.
#include "cdrom/table_of_contents.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "cdrom/cd_rom.h"
#include "cdrom/scsi_request.h"

namespace quor {
namespace {

constexpr std::uint8_t kReadTocOperation = 0x43;
constexpr std::uint8_t kMsfBit = 0x02;
// The sense area of the request record holds 32 bytes; READ TOC asks for all of it.
constexpr std::uint8_t kReadTocSenseLength = 32;

// The answer of one method, written only when its pointer is there.
HRESULT Write(VARIANT_BOOL* out, bool value) {
  if (out == nullptr) return E_POINTER;
  *out = ToVariantBool(value);
  return S_OK;
}

}  // namespace

HRESULT CCD_Rom::ReadTOC(TableOfContents& table) {
  // A command that delivers nothing must leave a table without tracks, not
  // whatever the caller's memory held.
  table = TableOfContents{};
  if (!m_IsInitialized) return kStatusNotInitialized;

  // Starting track 0 returns every track from the first; the allocation length
  // 0x0324 is the whole table.
  auto request = MakeScsiRequest({kReadTocOperation, m_UseMSF ? kMsfBit : std::uint8_t{0}, 0x00, 0x00, 0x00, 0x00,
                                  0x00, static_cast<std::uint8_t>(kTableOfContentsSize >> 8),
                                  static_cast<std::uint8_t>(kTableOfContentsSize & 0xFF), 0x00},
                                 platform::kDataIn, kTableOfContentsSize, kCommandTimeOutSeconds,
                                 kReadTocSenseLength);
  ExecutePassThrough(request, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&table), sizeof table));
  return kStatusDone;
}

// Each method picks the address form itself through the object's own
// interface and puts the client's flag back afterwards, so m_UseMSF changes no
// public result.
HRESULT CCD_Rom::ReadTOCInBlockForm(TableOfContents& table) {
  VARIANT_BOOL saved = kFalse;
  IsTOCReturnedInMSFFormat(&saved);
  SetUseMSF(kFalse);
  const HRESULT status = ReadTOC(table);
  SetUseMSF(saved);
  return status;
}

HRESULT CCD_Rom::ReadTOCInMSFForm(TableOfContents& table) {
  VARIANT_BOOL saved = kFalse;
  IsTOCReturnedInMSFFormat(&saved);
  if (!FromVariantBool(saved)) SetUseMSF(kTrue);
  const HRESULT status = ReadTOC(table);
  SetUseMSF(saved);
  return status;
}

HRESULT CCD_Rom::IsTOCReturnedInMSFFormat(VARIANT_BOOL* pVal) { return Write(pVal, m_UseMSF); }

HRESULT CCD_Rom::SetUseMSF(VARIANT_BOOL inUseMSF) {
  m_UseMSF = FromVariantBool(inUseMSF);
  return S_OK;
}

HRESULT CCD_Rom::ReadTableOfContents(std::uint16_t* outTOCLen, std::uint8_t* outFirstTrack,
                                     std::uint8_t* outLastTrack, Variant* outTrackArray) {
  if (outTOCLen == nullptr || outFirstTrack == nullptr || outLastTrack == nullptr || outTrackArray == nullptr) {
    return E_POINTER;
  }
  TableOfContents table;
  const HRESULT status = ReadTOCInMSFForm(table);
  if (status != kStatusDone) return status;

  // The big-endian length field read as a little-endian number: the client
  // receives it byte-swapped (26 comes out as 0x1A00).
  *outTOCLen = static_cast<std::uint16_t>(table.DataLength[0] | (table.DataLength[1] << 8));
  *outFirstTrack = table.FirstTrack;
  *outLastTrack = table.LastTrack;

  // 8 bytes by (last track + 1) descriptors, the first dimension fastest, so
  // the array's data are the descriptors back to back. Columns past the
  // table's 100 descriptors stay zero.
  const std::size_t columns = static_cast<std::size_t>(table.LastTrack) + 1;
  SafeArray array = SafeArray::Create(VT_UI1, {sizeof(TrackDescriptor), columns});
  const std::size_t copied = std::min(columns, kTrackDescriptorCount) * sizeof(TrackDescriptor);
  std::memcpy(array.Bytes().data(), table.Descriptors, copied);
  *outTrackArray = Variant::FromArray(std::move(array));
  return kStatusDone;
}

HRESULT CCD_Rom::GetStartFrameOfTrack(std::uint32_t inTrackNum, std::uint32_t* outStartFrame) {
  if (outStartFrame == nullptr) return E_POINTER;
  TableOfContents table;
  if (ReadTOCInBlockForm(table) != kStatusDone) return S_OK;
  // The lead-out (at the position equal to the last track number) is not
  // searched; numbers above 255 never match a track-number byte.
  for (std::size_t position = 0; position < table.LastTrack; ++position) {
    const TrackDescriptor descriptor = DescriptorAt(table, position);
    if (descriptor.TrackNumber == inTrackNum) {
      *outStartFrame = BigEndianAddress(descriptor);
      break;
    }
  }
  return S_OK;
}

HRESULT CCD_Rom::GetTrackLength(std::uint16_t inTrackNum, std::uint32_t* outLengthInFrames) {
  if (outLengthInFrames == nullptr) return E_POINTER;
  TableOfContents table;
  if (ReadTOCInBlockForm(table) != kStatusDone) return S_OK;
  if (inTrackNum == 0 || inTrackNum > table.LastTrack) return kStatusFailed;
  // By position: track n's descriptor is n - 1 and the next one (a track or
  // the lead-out) ends it, whatever kind either track is.
  const std::uint32_t start = BigEndianAddress(DescriptorAt(table, inTrackNum - 1u));
  const std::uint32_t end = BigEndianAddress(DescriptorAt(table, inTrackNum));
  *outLengthInFrames = end - start;
  return S_OK;
}

HRESULT CCD_Rom::IsDigitalAudioCD(VARIANT_BOOL* outIsDigitalAudioCD) {
  if (outIsDigitalAudioCD == nullptr) return E_POINTER;
  TableOfContents table;
  ReadTOCInMSFForm(table);
  bool audioOnly = true;
  for (std::size_t position = 0; position <= table.LastTrack; ++position) {
    if ((DescriptorAt(table, position).AdrControl & kDataTrackControlBit) != 0) {
      audioOnly = false;
      break;
    }
  }
  return Write(outIsDigitalAudioCD, audioOnly);
}

HRESULT CCD_Rom::IsLastAudioTrack(std::uint16_t inTrackNum, VARIANT_BOOL* outIsLastAudioTrack) {
  if (outIsLastAudioTrack == nullptr) return E_POINTER;
  TableOfContents table;
  ReadTOCInMSFForm(table);
  // Only the number counts: on a disc that ends in a data track, that track is
  // the last one.
  return Write(outIsLastAudioTrack, inTrackNum == table.LastTrack);
}

}  // namespace quor
