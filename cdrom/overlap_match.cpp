#include "cdrom/overlap_match.h"

#include <string.h>  // memrchr, memmem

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
// which the anchor byte is everywhere goes to the last resort instead. Noise
// gives about one hit in 256 positions.
constexpr std::size_t kMinAnchorHits = 256;

// References this long and longer (every real one: a frame is 2,352 bytes)
// are searched with skips; shorter ones byte by byte from an anchor.
constexpr std::size_t kSkipSearchFrom = 64;

// Candidates come from memchr/memrchr on one byte of the reference, the one
// whose value it holds least often, and are then compared whole with memcmp.
class AnchoredSearch {
 public:
  AnchoredSearch(std::span<const std::uint8_t> data, std::span<const std::uint8_t> reference, std::size_t maxHits)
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

// A skip search in both directions on 4-byte grams (one stereo sample), in
// the manner of Horspool: the gram at the far end of the window says how far
// the window can move before the reference could match, so noise is crossed
// a few hundred bytes at a time. The skips are learnt from the reference's
// last (forward) and first (backward) kReach bytes, into tables indexed by a
// hash of the gram that keep the smallest skip of the grams sharing a slot.
class SkipSearch {
 public:
  static constexpr std::size_t kGram = 4;
  static constexpr std::size_t kReach = 512;
  static constexpr unsigned kTableBits = 11;

  SkipSearch(std::span<const std::uint8_t> data, std::span<const std::uint8_t> reference, std::size_t positions)
      : data_(data),
        reference_(reference),
        reach_(std::min(kReach, reference.size() - kGram + 1)),
        budget_(1024 + positions / 32) {
    const std::size_t m = reference.size();
    lastGram_ = Gram(reference.data() + m - kGram);
    firstGram_ = Gram(reference.data());
    forward_.fill(static_cast<std::uint16_t>(reach_));
    backward_.fill(static_cast<std::uint16_t>(reach_));
    // A match t bytes further on puts the window's end gram at the
    // reference's gram ending t bytes before its end; the smallest t wins.
    for (std::size_t t = reach_ - 1; t >= 1; --t) {
      forward_[Slot(Gram(reference.data() + m - kGram - t))] = static_cast<std::uint16_t>(t);
      backward_[Slot(Gram(reference.data() + t))] = static_cast<std::uint16_t>(t);
    }
  }

  // The lowest matching position in [from, to).
  std::optional<std::size_t> First(std::size_t from, std::size_t to) {
    const std::size_t tail = reference_.size() - kGram;
    for (std::size_t i = from; i < to && !Exhausted();) {
      const std::uint32_t gram = Gram(data_.data() + i + tail);
      if (gram == lastGram_ && Verify(i)) return i;
      i += forward_[Slot(gram)];
      ++work_;
    }
    return std::nullopt;
  }

  // The highest matching position in [from, to).
  std::optional<std::size_t> Last(std::size_t from, std::size_t to) {
    for (std::size_t i = to; i > from && !Exhausted();) {
      const std::size_t at = i - 1;
      const std::uint32_t gram = Gram(data_.data() + at);
      if (gram == firstGram_ && Verify(at)) return at;
      const std::size_t skip = backward_[Slot(gram)];
      i = i - from > skip ? i - skip : from;
      ++work_;
    }
    return std::nullopt;
  }

  // Periodic data that keeps the skips short and the comparisons many has
  // spent the budget: the answers above may be incomplete.
  bool Exhausted() const { return work_ > budget_; }

 private:
  static constexpr std::size_t kVerifyWork = 16;

  static std::uint32_t Gram(const std::uint8_t* at) {
    std::uint32_t gram;
    std::memcpy(&gram, at, sizeof gram);
    return gram;
  }
  static std::size_t Slot(std::uint32_t gram) { return (gram * 0x9E3779B1u) >> (32 - kTableBits); }
  bool Verify(std::size_t i) {
    work_ += kVerifyWork;
    return std::memcmp(data_.data() + i, reference_.data(), reference_.size()) == 0;
  }

  std::span<const std::uint8_t> data_;
  std::span<const std::uint8_t> reference_;
  std::size_t reach_;
  std::size_t budget_;
  std::size_t work_ = 0;
  std::uint32_t lastGram_ = 0;
  std::uint32_t firstGram_ = 0;
  std::array<std::uint16_t, std::size_t{1} << kTableBits> forward_;
  std::array<std::uint16_t, std::size_t{1} << kTableBits> backward_;
};

std::optional<std::size_t> Nearer(std::optional<std::size_t> below, std::optional<std::size_t> above,
                                  std::size_t expected) {
  if (!below) return above;
  if (!above) return below;
  return expected - *below <= *above - expected ? below : above;
}

// The last resort, linear in the data whatever the bytes: the C library's
// memmem (the two-way algorithm for long needles) forward from the expected
// position, and on a reversed copy backward from it, no farther than the
// forward match lies.
std::optional<std::size_t> NearestByTwoWay(std::span<const std::uint8_t> data,
                                           std::span<const std::uint8_t> reference, std::size_t positions,
                                           std::size_t expected) {
  const std::size_t n = reference.size();
  std::optional<std::size_t> above;
  if (expected + 1 < positions) {
    const std::uint8_t* from = data.data() + expected + 1;
    const void* hit = ::memmem(from, positions - expected - 2 + n, reference.data(), n);
    if (hit != nullptr) above = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data.data());
  }
  if (expected == 0) return above;

  // Positions [low, expected): a match below wins a tie, so the one at the
  // same distance as `above` is still looked for.
  const std::size_t low = above && *above - expected <= expected ? expected - (*above - expected) : 0;
  const std::size_t length = expected - 1 + n - low;
  std::unique_ptr<std::uint8_t[]> reversed(new (std::nothrow) std::uint8_t[length + n]);
  if (!reversed) {
    // No room for the copy: the anchored search without a budget still gives
    // the right answer.
    AnchoredSearch search(data, reference, SIZE_MAX);
    return Nearer(search.Last(low, expected), above, expected);
  }
  std::reverse_copy(data.begin() + static_cast<std::ptrdiff_t>(low),
                    data.begin() + static_cast<std::ptrdiff_t>(low + length), reversed.get());
  std::reverse_copy(reference.begin(), reference.end(), reversed.get() + length);
  const void* hit = ::memmem(reversed.get(), length, reversed.get() + length, n);
  std::optional<std::size_t> below;
  if (hit != nullptr)
    below = low + length - n - static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - reversed.get());
  return Nearer(below, above, expected);
}

// What one search strategy found; incomplete when it ran out of budget.
struct Outcome {
  bool complete = true;
  std::optional<std::size_t> match;
};

// Distances from the expected position band by band, both sides of it at
// once, so that the far side is not searched when a near match exists.
template <class Search>
Outcome SearchOutward(Search& search, std::size_t positions, std::size_t e) {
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
    if (search.Exhausted()) return {false, std::nullopt};
    if (below || above) return {true, Nearer(below, above, e)};
    done = outer;
  }
  return {};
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

  // Each strategy gives up where the data defeats it: the skips where the
  // data is full of the reference's own grams (a single sample in silence),
  // the anchor where its byte is everywhere (long silences broken by single
  // samples); what defeats both gets the last resort.
  if (n >= kSkipSearchFrom) {
    SkipSearch skips(data, reference, positions);
    if (const Outcome outcome = SearchOutward(skips, positions, e); outcome.complete) return outcome.match;
  }
  AnchoredSearch anchored(data, reference, kMinAnchorHits + positions / 128);
  if (const Outcome outcome = SearchOutward(anchored, positions, e); outcome.complete) return outcome.match;
  return NearestByTwoWay(data, reference, positions, e);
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
