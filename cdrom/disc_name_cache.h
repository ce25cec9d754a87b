#pragma once
// The names that belong to the disc in the drive, as a client stored them
// after its CDDB lookup: the disc identifier, artist, album and track titles,
// and whether results are cached at all. The getters answer only while they
// are; the drive object hands these out through its interface (disc_names.cpp).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quor {

class DiscNameCache {
 public:
  // Track names are counted from 1. A disc holds at most 99 tracks, but a CDDB
  // entry spreads a long title over several lines with the same key and each
  // line takes an index of its own, so a full disc with long titles can go past
  // 99. 255 leaves room for that (two and a half lines per track of a full
  // disc) while a client can never make the list hold more than 255 entries.
  static constexpr std::int32_t kMaxTrackNameIndex = 255;

  bool ResultsCached() const { return m_CDDBResultsCached; }
  std::uint32_t CachedDiskID() const { return m_CachedDiskID; }
  // Any identifier, 0 included, marks the results as cached.
  void SetCachedDiskID(std::uint32_t id);
  // Empties every name and the identifier; nothing is cached afterwards.
  void Clear();

  // Stores the name at `index` and marks the results as cached; the entries
  // before it that were never set become empty names. False, and nothing
  // changed, for an index outside 1 to kMaxTrackNameIndex.
  bool SetTrackName(std::int32_t index, std::string name);
  // The name at `index`; null while nothing is cached or when no entry has
  // that index.
  const std::string* TrackName(std::int32_t index) const;

  // Setting these alone does not mark the results as cached.
  void SetArtistName(std::string name) { m_ArtistName = std::move(name); }
  void SetAlbumName(std::string name) { m_AlbumName = std::move(name); }
  // Null while nothing is cached.
  const std::string* ArtistName() const { return m_CDDBResultsCached ? &m_ArtistName : nullptr; }
  const std::string* AlbumName() const { return m_CDDBResultsCached ? &m_AlbumName : nullptr; }

 private:
  bool m_CDDBResultsCached = false;
  std::uint32_t m_CachedDiskID = 0;
  std::string m_ArtistName;
  std::string m_AlbumName;
  std::vector<std::string> m_TrackNames;
};

}  // namespace quor
