#pragma once
// The drive's mode pages 0Dh (CD device parameters) and 2Ah (CD capabilities
// and mechanical status), kept from the one MODE SENSE fetch a drive object
// makes. The drive object sends the commands; this holds what they returned.
#include <cstdint>
#include <span>

namespace quor {

// Mode pages 0Dh and 2Ah as the drive returned them, from the page-code byte on.
// A page the drive did not return is not present: its getters then report
// nothing (-1), never the zeros of an empty slot.
struct CapabilityPages {
  std::uint8_t Page0D[8] = {};
  std::uint8_t Page2A[20] = {};
  bool Page2APresent = false;
  bool Page0DPresent = false;
};

class CapabilityCache {
 public:
  // Whether a fetch has completed; until then the pages say nothing.
  bool Valid() const { return m_CapabilityPagesValid; }
  const CapabilityPages& Pages() const { return m_CapabilityPages; }

  // Empties the pages before a fetch, which then ends with MarkFetched.
  void Reset();
  void MarkFetched() { m_CapabilityPagesValid = true; }

  // Stores one page of 0Dh or 2Ah and marks it present. `page` runs from the
  // page-code byte to the end of the drive's response; at most the page's own
  // length and at most its slot is kept. Any other page code is ignored.
  void Store(std::span<const std::uint8_t> page);

 private:
  CapabilityPages m_CapabilityPages{};
  bool m_CapabilityPagesValid = false;
};

}  // namespace quor
