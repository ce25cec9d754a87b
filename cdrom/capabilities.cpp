// What the drive can do, from its mode pages 2Ah (CD capabilities and
// mechanical status) and 0Dh (CD device parameters), fetched once per drive
// object with MODE SENSE(10): all pages at once, or each page alone from a
// drive that refuses the all-pages request. Every getter is one row of the
// table below; a page the drive did not return answers 0 for a flag and -1
// for a number.
#include <algorithm>
#include <array>
#include <type_traits>

#include "cdrom/cd_rom.h"
#include "cdrom/scsi_request.h"

namespace quor {
namespace {

constexpr std::uint32_t kModeSenseLength = 256;
// The 8-byte mode parameter header comes before the first page.
constexpr std::size_t kFirstPageOffset = 8;
constexpr std::uint8_t kPageCodeMask = 0x3F;
constexpr std::uint8_t kPage0D = 0x0D;
constexpr std::uint8_t kPage2A = 0x2A;
constexpr std::uint8_t kAllPages = 0x3F;

enum class ModePage { Page0D, Page2A };

enum class CapabilityKind {
  Flag,   // one bit, answered as a 16-bit boolean
  Field,  // bits of one byte, (byte & mask) >> shift
  Word,   // a big-endian 16-bit number at byte and byte + 1
};

struct CapabilityField {
  ModePage page;
  std::uint8_t byte;
  std::uint8_t mask;
  std::uint8_t shift;
  CapabilityKind kind;
};

template <CapabilityKind K>
using CapabilityValue = std::conditional_t<K == CapabilityKind::Flag, VARIANT_BOOL, std::int32_t>;

// One row per getter: method, page, byte (from the page-code byte), mask,
// shift, kind.
#define QUOR_CAPABILITY_GETTERS(ROW)                                 \
  ROW(CanReadCDRMedia, Page2A, 2, 0x01, 0, Flag)                     \
  ROW(CanReadCDEMedia, Page2A, 2, 0x02, 0, Flag)                     \
  ROW(CanReadCDR2Media, Page2A, 2, 0x04, 0, Flag)                    \
  ROW(CanWriteCDRMedia, Page2A, 3, 0x01, 0, Flag)                    \
  ROW(CanWriteCDEMedia, Page2A, 3, 0x02, 0, Flag)                    \
  ROW(CanPlayAudioCD, Page2A, 4, 0x01, 0, Flag)                      \
  ROW(CanDeliverCompositeStream, Page2A, 4, 0x02, 0, Flag)           \
  ROW(SupportsDIOnPort1, Page2A, 4, 0x04, 0, Flag)                   \
  ROW(SupportsDIOnPort2, Page2A, 4, 0x08, 0, Flag)                   \
  ROW(CanReadForm1Sectors, Page2A, 4, 0x10, 0, Flag)                 \
  ROW(CanReadForm2Sectors, Page2A, 4, 0x20, 0, Flag)                 \
  ROW(CanReadMultiSessionCD, Page2A, 4, 0x40, 0, Flag)               \
  ROW(SupportsCDDA, Page2A, 5, 0x01, 0, Flag)                        \
  ROW(SupportsStreamIsAccurate, Page2A, 5, 0x02, 0, Flag)            \
  ROW(CanRWInfoBeReturnedInSubChannel, Page2A, 5, 0x04, 0, Flag)     \
  ROW(IsRWInfoReturnedDeinterleavedAndErrorCorrected, Page2A, 5, 0x08, 0, Flag) \
  ROW(SupportsC2ErrorPointers, Page2A, 5, 0x10, 0, Flag)             \
  ROW(CanReturnISRCInfo, Page2A, 5, 0x20, 0, Flag)                   \
  ROW(CanReturnMediaCatalogNumber, Page2A, 5, 0x40, 0, Flag)         \
  ROW(CanPreventAllowLockMediaInCDRom, Page2A, 6, 0x01, 0, Flag)     \
  ROW(IsCDRomLocked, Page2A, 6, 0x02, 0, Flag)                       \
  ROW(IsPreventJumperSet, Page2A, 6, 0x04, 0, Flag)                  \
  ROW(CanCDRomEjectMediaViaStartStop, Page2A, 6, 0x08, 0, Flag)      \
  ROW(GetDiskLoadingMechanism, Page2A, 6, 0xE0, 5, Field)            \
  ROW(CanChannelVolumeBeControlledIndependently, Page2A, 7, 0x01, 0, Flag) \
  ROW(CanChannelMuteBeControlledIndependently, Page2A, 7, 0x02, 0, Flag)   \
  ROW(SupportsDiskPresent, Page2A, 7, 0x04, 0, Flag)                 \
  ROW(SupportsSoftwareSlotSelection, Page2A, 7, 0x08, 0, Flag)       \
  ROW(GetMaxSpeed, Page2A, 8, 0xFF, 0, Word)                         \
  ROW(GetNumberDiscreteVolumeLevels, Page2A, 10, 0xFF, 0, Word)      \
  ROW(GetOutputBufferSize, Page2A, 12, 0xFF, 0, Word)                \
  ROW(GetCurrentReadSpeed, Page2A, 14, 0xFF, 0, Word)                \
  ROW(GetNumSUnitsPerM, Page0D, 4, 0xFF, 0, Word)                    \
  ROW(GetNumFUnitsPerS, Page0D, 6, 0xFF, 0, Word)                    \
  ROW(GetInactivityMultiplier, Page0D, 3, 0x0F, 0, Field)

#define QUOR_CAPABILITY_FIELD(name, page, byte, mask, shift, kind) \
  CapabilityField{ModePage::page, byte, mask, shift, CapabilityKind::kind},

constexpr CapabilityField kCapabilityFields[] = {QUOR_CAPABILITY_GETTERS(QUOR_CAPABILITY_FIELD)};
static_assert(std::size(kCapabilityFields) == 35);

constexpr std::size_t SlotSize(ModePage page) {
  return page == ModePage::Page0D ? sizeof(CapabilityPages::Page0D) : sizeof(CapabilityPages::Page2A);
}

// Every field lies inside its page's slot, so no getter reads past it.
static_assert(std::ranges::all_of(kCapabilityFields, [](const CapabilityField& field) {
  const std::size_t width = field.kind == CapabilityKind::Word ? 2 : 1;
  return field.byte + width <= SlotSize(field.page);
}));

const std::uint8_t* PageBytes(const CapabilityPages& pages, ModePage page) {
  return page == ModePage::Page0D ? pages.Page0D : pages.Page2A;
}

// Page 2Ah's presence governs every getter, the three of page 0Dh included;
// those three also need page 0Dh itself, so that a drive that returned page
// 2Ah alone reports nothing for them rather than zeros.
bool Reported(const CapabilityPages& pages, ModePage page) {
  return pages.Page2APresent && (page != ModePage::Page0D || pages.Page0DPresent);
}

template <CapabilityKind K>
void Answer(const CapabilityPages& pages, const CapabilityField& field, CapabilityValue<K>* pVal) {
  const std::uint8_t* bytes = PageBytes(pages, field.page);
  const bool reported = Reported(pages, field.page);
  if constexpr (K == CapabilityKind::Flag) {
    *pVal = ToVariantBool(reported && (bytes[field.byte] & field.mask) != 0);
  } else if constexpr (K == CapabilityKind::Field) {
    *pVal = reported ? (bytes[field.byte] & field.mask) >> field.shift : -1;
  } else {
    *pVal = reported ? (bytes[field.byte] << 8) | bytes[field.byte + 1] : -1;
  }
}

}  // namespace

void CCD_Rom::FetchCapabilityPages() {
  m_CapabilityCache.Reset();
  // Many ATAPI drives refuse page code 3Fh (ILLEGAL REQUEST, invalid field in
  // CDB) yet answer each page asked for by its own code. The refusal is told
  // by the command's status, not by the data it left: a failed command can
  // hand back a zeroed or stale data area.
  if (!FetchModePages(kAllPages, {kPage0D, kPage2A})) {
    FetchModePages(kPage2A, {kPage2A});
    FetchModePages(kPage0D, {kPage0D});
  }
  m_CapabilityCache.MarkFetched();
}

bool CCD_Rom::FetchModePages(std::uint8_t pageCode, std::initializer_list<std::uint8_t> wanted) {
  // The 0xFF fill makes a command that delivers nothing read as a mode data
  // length of 0xFFFF and a first page 3Fh of length 255, which is skipped and
  // ends the walk: no page stored.
  std::array<std::uint8_t, kModeSenseLength> response;
  response.fill(0xFF);
  // Page control 0 (current values); allocation length 0x0100.
  auto request = MakeScsiRequest({0x5A, 0x00, pageCode, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00},
                                 platform::kDataIn, kModeSenseLength);
  // A command that did not complete GOOD delivered nothing, whatever its data
  // area holds now.
  if (!SendCommand(request, response)) return false;

  const std::size_t dataLength = (static_cast<std::size_t>(response[0]) << 8) | response[1];
  const std::size_t end = std::min<std::size_t>(2 + dataLength, response.size());
  // The header's block-descriptor length is not consulted: pages are taken to
  // start right after the header.
  std::size_t position = kFirstPageOffset;
  while (position < end && position + 1 < response.size()) {
    const std::uint8_t code = response[position] & kPageCodeMask;
    const bool keep = std::find(wanted.begin(), wanted.end(), code) != wanted.end();
    if (keep) m_CapabilityCache.Store(std::span(response).subspan(position));
    position += static_cast<std::size_t>(response[position + 1]) + 2;
  }
  return true;
}

const CapabilityPages* CCD_Rom::CapabilityPagesInUse() {
  if (!m_IsInitialized) return nullptr;
  // Once fetched the pages stay: a later speed, lock or disc change is not seen.
  if (!m_CapabilityCache.Valid()) FetchCapabilityPages();
  return &m_CapabilityCache.Pages();
}

#define QUOR_DEFINE_CAPABILITY_GETTER(name, page, byte, mask, shift, kind)                             \
  HRESULT CCD_Rom::name(CapabilityValue<CapabilityKind::kind>* pVal) {                                 \
    if (pVal == nullptr) return E_POINTER;                                                             \
    const CapabilityPages* pages = CapabilityPagesInUse();                                             \
    if (pages == nullptr) return kStatusFailed;                                                        \
    Answer<CapabilityKind::kind>(*pages, CapabilityField{ModePage::page, byte, mask, shift, CapabilityKind::kind}, \
                                 pVal);                                                                \
    return S_OK;                                                                                       \
  }

QUOR_CAPABILITY_GETTERS(QUOR_DEFINE_CAPABILITY_GETTER)

#undef QUOR_DEFINE_CAPABILITY_GETTER
#undef QUOR_CAPABILITY_FIELD
#undef QUOR_CAPABILITY_GETTERS

// Kept for the interface's sake; neither has an effect.
HRESULT CCD_Rom::GetSCSIDeviceType(std::int32_t, BString*, std::int32_t*) { return S_OK; }
HRESULT CCD_Rom::SetIsRWInfoReturnedDeinterleavedAndErrorCorrected(VARIANT_BOOL) { return S_OK; }

}  // namespace quor
