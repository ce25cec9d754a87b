// READ TOC (format 0) and the track questions answered from it, with the
// session information (format 1) where a track's end depends on it. Nothing
// is kept: every call asks the drive again, so a changed disc is always seen.
#include "cdrom/table_of_contents.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>

#include "cdrom/cd_rom.h"
#include "cdrom/scsi_request.h"

namespace quor {
namespace {

constexpr std::uint8_t kReadTocOperation = 0x43;
constexpr std::uint8_t kMsfBit = 0x02;
// The sense area of the request record holds 32 bytes; READ TOC asks for all of it.
constexpr std::uint8_t kReadTocSenseLength = 32;

// READ TOC format 1 answers the 4-byte header (data length, first and last
// complete session) and one descriptor: the first track of the last session.
constexpr std::uint8_t kSessionInformationFormat = 0x01;
constexpr std::uint32_t kSessionInformationSize = 4 + sizeof(TrackDescriptor);

// Between the last track of one session and the first track of the next lie
// that session's lead-out (6750 frames), the next one's lead-in (4500) and
// the pre-gap of its first track (150): frames a drive cannot read as audio.
constexpr std::uint32_t kSessionGapFrames = 6750 + 4500 + 150;

bool IsDataTrack(const TrackDescriptor& descriptor) { return (descriptor.AdrControl & kDataTrackControlBit) != 0; }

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
  // A client that reads the table has seen the disc now in the drive.
  NoticePlatformMediumChange();

  // Starting track 0 returns every track from the first; the allocation length
  // 0x0324 is the whole table.
  auto request = MakeScsiRequest({kReadTocOperation, m_UseMSF ? kMsfBit : std::uint8_t{0}, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  static_cast<std::uint8_t>(kTableOfContentsSize >> 8),
                                  static_cast<std::uint8_t>(kTableOfContentsSize & 0xFF), 0x00},
                                 platform::kDataIn, kTableOfContentsSize, kCommandTimeOutSeconds, kReadTocSenseLength);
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

HRESULT CCD_Rom::ReadTableOfContents(std::uint16_t* outTOCLen, std::uint8_t* outFirstTrack, std::uint8_t* outLastTrack,
                                     Variant* outTrackArray) {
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

std::optional<TrackDescriptor> CCD_Rom::LastSessionFirstTrack() {
  std::array<std::uint8_t, kSessionInformationSize> answer{};
  auto request =
      MakeScsiRequest({kReadTocOperation, 0x00, kSessionInformationFormat, 0x00, 0x00, 0x00, 0x00, 0x00,
                       static_cast<std::uint8_t>(kSessionInformationSize), 0x00},
                      platform::kDataIn, kSessionInformationSize, kCommandTimeOutSeconds, kReadTocSenseLength);
  // A drive that refuses the format (or a command that failed on its way)
  // says nothing about sessions, whatever its data area holds.
  if (!SendCommand(request, answer)) return std::nullopt;
  const std::size_t dataLength = (static_cast<std::size_t>(answer[0]) << 8) | answer[1];
  const std::uint8_t firstSession = answer[2];
  const std::uint8_t lastSession = answer[3];
  if (dataLength + 2 < kSessionInformationSize || lastSession <= firstSession) return std::nullopt;
  TrackDescriptor descriptor;
  std::memcpy(&descriptor, answer.data() + 4, sizeof descriptor);
  return descriptor;
}

HRESULT CCD_Rom::GetTrackLength(std::uint16_t inTrackNum, std::uint32_t* outLengthInFrames) {
  if (outLengthInFrames == nullptr) return E_POINTER;
  TableOfContents table;
  if (ReadTOCInBlockForm(table) != kStatusDone) return S_OK;
  if (inTrackNum == 0 || inTrackNum > table.LastTrack) return kStatusFailed;
  // By position: track n's descriptor is n - 1 and the next one (a track or
  // the lead-out) ends it.
  const TrackDescriptor track = DescriptorAt(table, inTrackNum - 1u);
  const TrackDescriptor next = DescriptorAt(table, inTrackNum);
  const std::uint32_t start = BigEndianAddress(track);
  std::uint32_t end = BigEndianAddress(next);
  // An audio track followed by the data track that opens a later session (an
  // enhanced CD) ends where its own session's lead-out begins, the gap before
  // the next session earlier. Only such a pair costs the extra command.
  if (!IsDataTrack(track) && IsDataTrack(next) && next.TrackNumber != kLeadOutTrackNumber) {
    const std::optional<TrackDescriptor> session = LastSessionFirstTrack();
    if (session && session->TrackNumber == next.TrackNumber && end > start && end - start > kSessionGapFrames)
      end -= kSessionGapFrames;
  }
  *outLengthInFrames = end - start;
  return S_OK;
}

HRESULT CCD_Rom::IsDigitalAudioCD(VARIANT_BOOL* outIsDigitalAudioCD) {
  if (outIsDigitalAudioCD == nullptr) return E_POINTER;
  TableOfContents table;
  ReadTOCInMSFForm(table);
  bool audioOnly = true;
  for (std::size_t position = 0; position <= table.LastTrack; ++position) {
    if (IsDataTrack(DescriptorAt(table, position))) {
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
