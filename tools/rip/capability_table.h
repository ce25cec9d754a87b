#pragma once
// The drive's capability getters, one row each, with the words people read.
#include <cstdint>
#include <span>
#include <string>

#include "automation/cd_rom_interface.h"

namespace quor::rip {

enum class CapabilityUnit {
  YesNo,
  Count,
  Speed,  // kB/s, shown with its multiple of 176.4 kB/s
  Kilobytes,
  Mechanism,  // the loading mechanism's type number
};

struct CapabilityRow {
  const char* label;
  CapabilityUnit unit;
  HRESULT (ICD_Rom::*flag)(VARIANT_BOOL*);    // for YesNo
  HRESULT (ICD_Rom::*number)(std::int32_t*);  // for the others
};

std::span<const CapabilityRow> CapabilityRows();

// Whether the drive reported its capabilities page (2Ah) at all. Without it
// every flag reads 0, the same as a "no"; only the numbers tell the two apart
// (-1), so the maximum speed is asked.
bool CapabilitiesReported(ICD_Rom& rom);

// The row's value as text; "not reported" when the getter fails, leaves its
// output unwritten (CanReadCDEMedia across processes) or gives -1 (no page),
// and for every flag when `reported` (CapabilitiesReported) is false.
std::string CapabilityValue(ICD_Rom& rom, const CapabilityRow& row, bool reported);

}  // namespace quor::rip
