#include "cdrom/capability_cache.h"

#include <algorithm>
#include <cstring>

namespace quor {
namespace {

constexpr std::uint8_t kPageCodeMask = 0x3F;
constexpr std::uint8_t kPage0D = 0x0D;
constexpr std::uint8_t kPage2A = 0x2A;

// Copies one page into its slot: at most the slot's size, and never more than
// the response holds after the page's start.
void CopyPage(std::span<const std::uint8_t> page, std::span<std::uint8_t> slot) {
  const std::size_t pageSize = static_cast<std::size_t>(page[1]) + 2;
  const std::size_t size = std::min({pageSize, slot.size(), page.size()});
  std::memcpy(slot.data(), page.data(), size);
}

}  // namespace

void CapabilityCache::Reset() {
  m_CapabilityPagesValid = false;
  m_CapabilityPages = CapabilityPages{};
}

void CapabilityCache::Store(std::span<const std::uint8_t> page) {
  // A page needs its code and length bytes before anything can be kept.
  if (page.size() < 2) return;
  const std::uint8_t code = page[0] & kPageCodeMask;
  if (code == kPage0D) {
    CopyPage(page, m_CapabilityPages.Page0D);
    m_CapabilityPages.Page0DPresent = true;
  } else if (code == kPage2A) {
    CopyPage(page, m_CapabilityPages.Page2A);
    m_CapabilityPages.Page2APresent = true;
  }
}

}  // namespace quor
