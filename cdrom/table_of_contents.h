#pragma once
// The READ TOC format-0 answer as the drive returns it, and the few reads of it
// that the drive object and the disc identifier share. Header-only, so that a
// user of the table (the CDDB disc identifier) needs no more than the drive's
// interface.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "automation/cd_rom_interface.h"
#include "automation/status.h"
#include "automation/variant.h"

namespace quor {

// One track of the table, 8 bytes. The start address is a big-endian logical
// block address, or 0, minute, second, frame when the table was read in MSF form.
struct TrackDescriptor {
  std::uint8_t Reserved1 = 0;
  std::uint8_t AdrControl = 0;   // ADR high four bits, control low four
  std::uint8_t TrackNumber = 0;  // 1 to 99; 0xAA for the lead-out
  std::uint8_t Reserved2 = 0;
  std::uint8_t StartAddress[4] = {};
};

// Room for 99 tracks and the lead-out.
inline constexpr std::size_t kTrackDescriptorCount = 100;
inline constexpr std::uint8_t kLeadOutTrackNumber = 0xAA;
// Control bit 2: the track holds data, not audio.
inline constexpr std::uint8_t kDataTrackControlBit = 0x04;

// 804 bytes, multi-byte numbers big-endian.
struct TableOfContents {
  std::uint8_t DataLength[2] = {};  // bytes after this field: 2 + 8 per descriptor
  std::uint8_t FirstTrack = 0;
  std::uint8_t LastTrack = 0;
  TrackDescriptor Descriptors[kTrackDescriptorCount] = {};
};

static_assert(sizeof(TrackDescriptor) == 8);
static_assert(sizeof(TableOfContents) == 804);
static_assert(offsetof(TableOfContents, Descriptors) == 4);

inline constexpr std::uint32_t kTableOfContentsSize = sizeof(TableOfContents);

// The descriptor at `position`. A drive may report a last track above 99,
// which reaches past the table's 100 descriptors: positions beyond them read
// as an all-zero descriptor instead of memory after the table.
inline TrackDescriptor DescriptorAt(const TableOfContents& table, std::size_t position) {
  if (position >= kTrackDescriptorCount) return TrackDescriptor{};
  return table.Descriptors[position];
}

// The start address taken as one big-endian 32-bit number.
inline std::uint32_t BigEndianAddress(const TrackDescriptor& descriptor) {
  const std::uint8_t* b = descriptor.StartAddress;
  return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
         (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
}

// Reads the table through `rom`'s own ReadTableOfContents (so it works on any
// ICD_Rom, in-process or not) and unpacks what it hands out back into the
// record: the data length (undoing the byte swap of outTOCLen), the first and
// last track numbers and descriptors 0 to the last track from the array. The
// table starts all-zero; positions the array does not hold stay zero. The
// address form is whatever ReadTableOfContents uses (always MSF); the caller's
// m_UseMSF is not touched here. Returns ReadTableOfContents' status: 1 when
// the table was read, 4 when the drive is not initialised (the table then
// stays all-zero).
inline HRESULT ReadTableOfContentsRecord(ICD_Rom& rom, TableOfContents& table) {
  table = TableOfContents{};
  std::uint16_t length = 0;
  std::uint8_t first = 0;
  std::uint8_t last = 0;
  Variant array;
  const HRESULT status = rom.ReadTableOfContents(&length, &first, &last, &array);
  if (status != kStatusDone) return status;
  // outTOCLen is the field's two bytes read little-endian.
  table.DataLength[0] = static_cast<std::uint8_t>(length & 0xFF);
  table.DataLength[1] = static_cast<std::uint8_t>(length >> 8);
  table.FirstTrack = first;
  table.LastTrack = last;
  if (array.Type() == VT_ARRAY_UI1) {
    const auto bytes = array.Array().Bytes();
    const std::size_t wanted = (static_cast<std::size_t>(last) + 1) * sizeof(TrackDescriptor);
    const std::size_t count = std::min({bytes.size(), wanted, sizeof table.Descriptors});
    std::memcpy(table.Descriptors, bytes.data(), count);
  }
  return status;
}

}  // namespace quor
