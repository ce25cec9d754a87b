#include "cdrom/disc_name_cache.h"

#include <cstddef>
#include <utility>

namespace quor {

void DiscNameCache::SetCachedDiskID(std::uint32_t id) {
  m_CachedDiskID = id;
  m_CDDBResultsCached = true;
}

void DiscNameCache::Clear() { *this = DiscNameCache{}; }

bool DiscNameCache::SetTrackName(std::int32_t index, std::string name) {
  // An index outside 1 to the bound is refused and changes nothing, the flag
  // included: below 1 there is no entry to fill up to, and above the bound
  // the filling would let a client make the list as long as it likes.
  if (index < 1 || index > kMaxTrackNameIndex) return false;
  m_CDDBResultsCached = true;
  const auto position = static_cast<std::size_t>(index);
  if (m_TrackNames.size() < position) m_TrackNames.resize(position);
  m_TrackNames[position - 1] = std::move(name);
  return true;
}

const std::string* DiscNameCache::TrackName(std::int32_t index) const {
  if (!m_CDDBResultsCached) return nullptr;
  // Taken as unsigned, every negative index lies above the count.
  const auto position = static_cast<std::uint32_t>(index);
  if (position == 0 || position > m_TrackNames.size()) return nullptr;
  return &m_TrackNames[position - 1];
}

}  // namespace quor
