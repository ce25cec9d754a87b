#include "cdrom/overlap_match.h"

#include <string.h>  // memrchr

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "cdrom/data_buffer.h"

namespace quor {
namespace {

constexpr std::uint32_t kFrameBytes = CData_Buffer::kFrameBytes;

// The outward search looks at distances from the expected position in bands
// that grow by kBandGrowth: a drive's jitter is a few hundred bytes, so the
// first band nearly always holds the match.
constexpr std::size_t kFirstBand = 1024;
constexpr std::size_t kBandGrowth = 4;

// Anchor hits compared before the search stops trusting the anchor: data in
// which the anchor byte is everywhere (a silent reference in quiet audio)
// goes to the one linear pass instead.
constexpr std::size_t kMaxAnchorHits = 2048;

// Candidates come from memchr/memrchr on one byte of the reference, the one
// whose value it holds least often, and are then compared whole with memcmp.
class AnchoredSearch {
 public:
  AnchoredSearch(std::span<const std::uint8_t> data, std::span<const std::uint8_t> reference,
                 std::size_t maxHits = kMaxAnchorHits)
      : data_(data), reference_(reference), maxHits_(maxHits) {
    std::array<std::size_t, 256> counts{};
    for (const std::uint8_t byte : reference) ++counts[byte];
    std::size_t rarest = reference.size() + 1;
    for (std::size_t value = 0; value < counts.size(); ++value) {
      if (counts[value] != 0 && counts[value] < rarest) {
        rarest = counts[value];
        value_ = static_cast<std::uint8_t>(value);
      }
    }
    offset_ = static_cast<std::size_t>(std::find(reference.begin(), reference.end(), value_) - reference.begin());
  }

  // The lowest matching position in [from, to).
  std::optional<std::size_t> First(std::size_t from, std::size_t to) {
    while (from < to && !Exhausted()) {
      const void* hit = std::memchr(data_.data() + from + offset_, value_, to - from);
      if (hit == nullptr) return std::nullopt;
      const std::size_t i = PositionOf(hit);
      if (MatchesAt(i)) return i;
      from = i + 1;
    }
    return std::nullopt;
  }

  // The highest matching position in [from, to).
  std::optional<std::size_t> Last(std::size_t from, std::size_t to) {
    while (from < to && !Exhausted()) {
      const void* hit = ::memrchr(data_.data() + from + offset_, value_, to - from);
      if (hit == nullptr) return std::nullopt;
      const std::size_t i = PositionOf(hit);
      if (MatchesAt(i)) return i;
      to = i;
    }
    return std::nullopt;
  }

  // The budget of hits is spent: the answers above may be incomplete.
  bool Exhausted() const { return hits_ > maxHits_; }

 private:
  std::size_t PositionOf(const void* hit) {
    ++hits_;
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data_.data()) - offset_;
  }
  bool MatchesAt(std::size_t i) const {
    return std::memcmp(data_.data() + i, reference_.data(), reference_.size()) == 0;
  }

  std::span<const std::uint8_t> data_;
  std::span<const std::uint8_t> reference_;
  std::uint8_t value_ = 0;
  std::size_t offset_ = 0;
  std::size_t maxHits_;
  std::size_t hits_ = 0;
};

std::optional<std::size_t> Nearer(std::optional<std::size_t> below, std::optional<std::size_t> above,
                                  std::size_t expected) {
  if (!below) return above;
  if (!above) return below;
  return expected - *below <= *above - expected ? below : above;
}

// One pass over the data with the reference's border table (Knuth-Morris-
// Pratt): every match is seen once in rising order, whatever the bytes, so
// the cost stays linear in the data for any reference.
std::optional<std::size_t> NearestByOnePass(std::span<const std::uint8_t> data,
                                            std::span<const std::uint8_t> reference, std::size_t positions,
                                            std::size_t expected) {
  const std::size_t n = reference.size();
  std::unique_ptr<std::uint32_t[]> border(new (std::nothrow) std::uint32_t[n]);
  if (!border) {
    // No room for the table: the anchored search without a budget still
    // gives the right answer.
    AnchoredSearch search(data, reference, SIZE_MAX);
    return Nearer(search.Last(0, expected), search.First(expected, positions), expected);
  }
  border[0] = 0;
  for (std::size_t i = 1, k = 0; i < n; ++i) {
    while (k > 0 && reference[i] != reference[k]) k = border[k - 1];
    if (reference[i] == reference[k]) ++k;
    border[i] = static_cast<std::uint32_t>(k);
  }

  std::optional<std::size_t> below;
  const std::size_t end = positions - 1 + n;
  for (std::size_t j = 0, q = 0; j < end; ++j) {
    while (q > 0 && data[j] != reference[q]) q = border[q - 1];
    if (data[j] == reference[q]) ++q;
    if (q == n) {
      const std::size_t p = j + 1 - n;
      if (p >= expected) return Nearer(below, p, expected);
      below = p;
      q = border[q - 1];
    }
    // Every later match lies at least as far from the expected position as
    // `below`, which wins a tie.
    if (below && j + 1 >= n && j + 1 - n >= 2 * expected - *below) break;
  }
  return below;
}

}  // namespace

std::optional<std::size_t> FindNearestMatch(std::span<const std::uint8_t> data,
                                            std::span<const std::uint8_t> reference, std::size_t positions,
                                            std::size_t expected) {
  const std::size_t n = reference.size();
  if (data.size() < n) return std::nullopt;
  positions = std::min(positions, data.size() - n + 1);
  if (positions == 0) return std::nullopt;
  const std::size_t e = std::min(expected, positions - 1);
  if (n == 0) return e;
  // The common case: a drive that delivered exactly what was asked.
  if (std::memcmp(data.data() + e, reference.data(), n) == 0) return e;

  AnchoredSearch search(data, reference);
  const std::size_t reachBelow = e;
  const std::size_t reachAbove = positions - 1 - e;
  // Distances up to `done` have been searched on both sides.
  std::size_t done = 0;
  for (std::size_t band = kFirstBand; done < std::max(reachBelow, reachAbove); band *= kBandGrowth) {
    const std::size_t outer = done + band;
    std::optional<std::size_t> below;
    std::optional<std::size_t> above;
    if (done < reachBelow) below = search.Last(e - std::min(outer, reachBelow), e - done);
    if (done < reachAbove) above = search.First(e + done + 1, e + std::min(outer, reachAbove) + 1);
    if (search.Exhausted()) return NearestByOnePass(data, reference, positions, e);
    if (below || above) return Nearer(below, above, e);
    done = outer;
  }
  return std::nullopt;
}

OverlapMatch MatchOverlap(CData_Buffer& buffer, const CData_Buffer& overlap, std::int32_t jitterFrames) {
  if (overlap.m_DataLength == 0) return OverlapMatch::NothingToMatch;

  const std::int64_t n = std::int64_t{jitterFrames} * kFrameBytes;
  const std::int64_t limit = std::int64_t{buffer.m_DataLength} - n;
  std::optional<std::size_t> match;
  // The reference is bytes the overlap buffer holds as valid.
  const bool referenceHeld = n >= 0 && n <= std::int64_t{overlap.m_DataLength} &&
                             std::int64_t{overlap.m_DataOffset} + n <= std::int64_t{CData_Buffer::kDataAreaBytes};
  if (referenceHeld && limit > 0) {
    // Where the reference lies when the drive delivered exactly what was
    // asked: the overlap's first frame, counted from the buffer's first.
    const std::int64_t expected = (std::int64_t{overlap.m_StartFrame} - buffer.m_StartFrame) * kFrameBytes;
    const auto reference = overlap.DataArea().subspan(overlap.m_DataOffset, static_cast<std::size_t>(n));
    match = FindNearestMatch(buffer.DataArea(), reference, static_cast<std::size_t>(limit),
                             static_cast<std::size_t>(std::clamp<std::int64_t>(expected, 0, limit - 1)));
  }
  if (match) {
    const auto after = static_cast<std::uint32_t>(*match + static_cast<std::size_t>(n));
    buffer.m_DataLength -= after;
    buffer.m_DataOffset = after;
    buffer.m_StartFrame = overlap.m_StartFrame + jitterFrames;
  }
  buffer.m_NumFrames = static_cast<std::int32_t>(buffer.m_DataLength / kFrameBytes);
  buffer.m_DataLength = static_cast<std::uint32_t>(buffer.m_NumFrames) * kFrameBytes;
  return match ? OverlapMatch::Matched : OverlapMatch::NotFound;
}

}  // namespace quor
