// The overlap search on memory alone: the worked example with the default
// counts, the positions the search may and may not try, and the rule that the
// match nearest to where the drive should have put the frames wins where the
// audio repeats itself (digital silence, a steady tone).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "cdrom/data_buffer.h"
#include "cdrom/overlap_match.h"

namespace quor {
namespace {

constexpr std::uint32_t kFrame = 2352;
constexpr std::int32_t kF = 100;  // the last frame delivered before

using Bytes = std::vector<std::uint8_t>;

// Noise that does not repeat: byte i of the disc.
std::uint8_t DiscByte(std::uint64_t i) {
  std::uint64_t z = i * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::uint8_t>(z ^ (z >> 31));
}

// A buffer as a read of `frames` frames from `start` leaves it, the drive
// delivering `byteAt(position on the disc)` shifted by `late` bytes.
template <class ByteAt>
std::unique_ptr<CData_Buffer> ReadOf(std::int32_t start, std::int32_t frames, ByteAt byteAt, std::int64_t late = 0) {
  auto buffer = CData_Buffer::Create(frames);
  buffer->m_StartFrame = start;
  buffer->m_DataLength = static_cast<std::uint32_t>(frames) * kFrame;
  buffer->m_ReadIssued = 1;
  for (std::uint32_t i = 0; i < buffer->m_DataLength; ++i)
    buffer->m_Data[i] = byteAt(static_cast<std::uint64_t>(std::int64_t{start} * kFrame + late + i));
  return buffer;
}

// The overlap buffer after a read ended with `frames` frames from `start`.
template <class ByteAt>
std::unique_ptr<CData_Buffer> OverlapOf(std::int32_t start, std::int32_t frames, ByteAt byteAt) {
  auto overlap = CData_Buffer::Create(3);
  overlap->m_StartFrame = start;
  overlap->m_NumFrames = frames;
  overlap->m_DataLength = static_cast<std::uint32_t>(frames) * kFrame;
  for (std::uint32_t i = 0; i < overlap->m_DataLength; ++i)
    overlap->m_Data[i] = byteAt(std::uint64_t{static_cast<std::uint32_t>(start)} * kFrame + i);
  return overlap;
}

struct After {
  OverlapMatch result;
  std::int32_t startFrame;
  std::int32_t numFrames;
  std::uint32_t dataLength;
  std::uint32_t dataOffset;
  friend bool operator==(const After&, const After&) = default;
};

std::ostream& operator<<(std::ostream& out, const After& a) {
  return out << "{result " << static_cast<int>(a.result) << ", start " << a.startFrame << ", frames " << a.numFrames
             << ", length " << a.dataLength << ", offset " << a.dataOffset << "}";
}

After Match(CData_Buffer& buffer, const CData_Buffer& overlap, std::int32_t jitter = 1) {
  const OverlapMatch result = MatchOverlap(buffer, overlap, jitter);
  return {result, buffer.m_StartFrame, buffer.m_NumFrames, buffer.m_DataLength, buffer.m_DataOffset};
}

TEST(OverlapMatch, TheWorkedExampleMatchesAt4704) {
  // Asked to start at F + 1, the read was sent from F - 2.
  auto buffer = ReadOf(kF - 2, 10, DiscByte);
  auto overlap = OverlapOf(kF, 1, DiscByte);
  EXPECT_EQ(Match(*buffer, *overlap), (After{OverlapMatch::Matched, kF + 1, 7, 7 * kFrame, 7056}));
  EXPECT_EQ(buffer->m_BufferSize, 10 * kFrame) << "never changes";
  EXPECT_EQ(std::memcmp(buffer->m_Data + 7056, ReadOf(kF + 1, 1, DiscByte)->m_Data, kFrame), 0);
}

TEST(OverlapMatch, AReadOfThreeFramesCannotMatch) {
  // The only match would end exactly at the end of the valid data.
  auto buffer = ReadOf(kF - 2, 3, DiscByte);
  auto overlap = OverlapOf(kF, 1, DiscByte);
  EXPECT_EQ(Match(*buffer, *overlap), (After{OverlapMatch::NotFound, kF - 2, 3, 3 * kFrame, 0}));
}

struct PositionCase {
  std::size_t position;  // where the reference is put in the new data
  bool found;
};

class OverlapPositions : public ::testing::TestWithParam<PositionCase> {};

// Noise everywhere, the reference at one position only: the result is the
// one the plain lowest-position search gives.
TEST_P(OverlapPositions, EveryPositionBelowTheLimitIsTried) {
  const PositionCase c = GetParam();
  auto buffer = ReadOf(kF - 2, 10, [](std::uint64_t i) { return DiscByte(i + 77777777); });
  auto overlap = OverlapOf(kF, 1, DiscByte);
  std::memcpy(buffer->m_Data + c.position, overlap->m_Data, kFrame);
  const After after = Match(*buffer, *overlap);
  if (c.found) {
    const std::uint32_t left = static_cast<std::uint32_t>(10 * kFrame - c.position - kFrame) / kFrame * kFrame;
    EXPECT_EQ(after, (After{OverlapMatch::Matched, kF + 1, static_cast<std::int32_t>(left / kFrame), left,
                            static_cast<std::uint32_t>(c.position + kFrame)}));
  } else {
    EXPECT_EQ(after, (After{OverlapMatch::NotFound, kF - 2, 10, 10 * kFrame, 0}));
  }
}

constexpr std::size_t kLimit = 9 * kFrame;  // 10 frames of data less the reference

INSTANTIATE_TEST_SUITE_P(Positions, OverlapPositions,
                         ::testing::Values(PositionCase{0, true}, PositionCase{1, true}, PositionCase{4703, true},
                                           PositionCase{4705, true}, PositionCase{12345, true},
                                           PositionCase{kLimit - 1, true}, PositionCase{kLimit, false}),
                         [](const auto& row) {
                           return "At" + std::to_string(row.param.position) + (row.param.found ? "Found" : "NotTried");
                         });

TEST(OverlapMatch, AnEmptyOverlapBufferLeavesTheBufferUntouched) {
  auto buffer = ReadOf(kF - 2, 10, DiscByte);
  buffer->m_DataLength = 5000;  // not whole frames: not recomputed either
  auto overlap = OverlapOf(kF, 1, DiscByte);
  overlap->m_DataLength = 0;
  EXPECT_EQ(Match(*buffer, *overlap), (After{OverlapMatch::NothingToMatch, kF - 2, 10, 5000, 0}));
}

TEST(OverlapMatch, NoMatchStillCutsTheDataToWholeFrames) {
  auto buffer = ReadOf(kF - 2, 10, DiscByte);
  buffer->m_DataLength -= 100;
  auto overlap = OverlapOf(kF + 50, 1, DiscByte);  // frames this read does not hold
  EXPECT_EQ(Match(*buffer, *overlap), (After{OverlapMatch::NotFound, kF - 2, 9, 9 * kFrame, 0}));
}

TEST(OverlapMatch, AReferenceLongerThanTheOverlapHoldsIsNotFound) {
  auto buffer = ReadOf(kF - 2, 10, DiscByte);
  auto overlap = OverlapOf(kF, 1, DiscByte);
  EXPECT_EQ(Match(*buffer, *overlap, 2).result, OverlapMatch::NotFound);
}

TEST(OverlapMatch, TwoJitterFramesAreMatchedWhole) {
  // Overlap 3, jitter 2: the frames F and F + 1 sit one frame into a read
  // sent from F - 1 for a start at F + 2.
  auto buffer = ReadOf(kF - 1, 10, DiscByte);
  auto overlap = OverlapOf(kF, 2, DiscByte);
  EXPECT_EQ(Match(*buffer, *overlap, 2), (After{OverlapMatch::Matched, kF + 2, 7, 7 * kFrame, 7056}));
}

// Digital silence matches everywhere. Where silence lies before a track's
// first sound, the lowest match is position 0 and would hand the client two
// frames of silence again; the expected position is the right one.
TEST(OverlapMatch, SilenceMatchesWhereTheFramesShouldBe) {
  const auto silence = [](std::uint64_t) { return std::uint8_t{0}; };
  auto buffer = ReadOf(kF - 2, 10, silence);
  auto overlap = OverlapOf(kF, 1, silence);
  EXPECT_EQ(Match(*buffer, *overlap), (After{OverlapMatch::Matched, kF + 1, 7, 7 * kFrame, 7056}));
}

TEST(OverlapMatch, SilenceBeforeATrackStartMatchesWhereTheFramesShouldBe) {
  // Silence up to and including frame F, sound from F + 1 on.
  const auto disc = [](std::uint64_t i) { return i < std::uint64_t{kF + 1} * kFrame ? std::uint8_t{0} : DiscByte(i); };
  auto buffer = ReadOf(kF - 2, 10, disc);
  auto overlap = OverlapOf(kF, 1, disc);
  EXPECT_EQ(Match(*buffer, *overlap), (After{OverlapMatch::Matched, kF + 1, 7, 7 * kFrame, 7056}));
  EXPECT_EQ(buffer->m_Data[7056 + 5], DiscByte(std::uint64_t{kF + 1} * kFrame + 5));
}

// A steady tone repeats every 101 samples (404 bytes). The drive delivered
// the read 8 bytes late, so the frames lie at 4,696; the tone matches there
// and at every 404 bytes from it, first at 252.
TEST(OverlapMatch, ASteadyToneMatchesAtTheNearestPeriod) {
  const auto tone = [](std::uint64_t i) {
    const std::uint64_t sample = i / 4 % 101;
    const auto value = static_cast<std::uint16_t>(
        static_cast<std::int16_t>(std::lround(8000.0 * std::sin(6.283185307179586 * double(sample) / 101))));
    return static_cast<std::uint8_t>(i % 2 == 0 ? value & 0xFF : value >> 8);
  };
  auto buffer = ReadOf(kF - 2, 10, tone, 8);
  auto overlap = OverlapOf(kF, 1, tone);
  const std::uint32_t offset = 4696 + kFrame;
  const std::uint32_t left = (10 * kFrame - offset) / kFrame * kFrame;
  EXPECT_EQ(Match(*buffer, *overlap), (After{OverlapMatch::Matched, kF + 1, 7, left, offset}));
}

// Two whole copies of the reference (they cannot overlap: 2,352 bytes each)
// in noise that holds it nowhere else.
struct TwoCopies {
  std::size_t below;
  std::size_t above;
  std::size_t winner;
};

class OverlapNearest : public ::testing::TestWithParam<TwoCopies> {};

TEST_P(OverlapNearest, TheCopyNearestTheExpectedPositionWinsAndATieGoesLow) {
  const TwoCopies c = GetParam();
  auto buffer = ReadOf(kF - 2, 10, [](std::uint64_t i) { return DiscByte(i + 77777777); });
  auto overlap = OverlapOf(kF, 1, DiscByte);
  std::memcpy(buffer->m_Data + c.below, overlap->m_Data, kFrame);
  std::memcpy(buffer->m_Data + c.above, overlap->m_Data, kFrame);
  EXPECT_EQ(Match(*buffer, *overlap).dataOffset, c.winner + kFrame);
}

INSTANTIATE_TEST_SUITE_P(Copies, OverlapNearest,
                         ::testing::Values(TwoCopies{4704 - 1200, 4704 + 1200, 4704 - 1200},  // a tie
                                           TwoCopies{4704 - 1300, 4704 + 1200, 4704 + 1200},
                                           TwoCopies{4704 - 1200, 4704 + 1300, 4704 - 1200},
                                           TwoCopies{0, 4704 + 2352, 4704 + 2352},
                                           TwoCopies{4704 - 4, 4704 + 2352, 4704 - 4}),
                         [](const auto& row) {
                           return "At" + std::to_string(row.param.below) + "And" + std::to_string(row.param.above);
                         });

// The nearest matching position by looking at every one.
std::optional<std::size_t> Nearest(const Bytes& data, const Bytes& reference, std::size_t positions,
                                   std::size_t expected) {
  std::optional<std::size_t> best;
  auto distance = [expected](std::size_t p) { return p > expected ? p - expected : expected - p; };
  for (std::size_t p = 0; p < positions && p + reference.size() <= data.size(); ++p) {
    if (!std::equal(reference.begin(), reference.end(), data.begin() + static_cast<std::ptrdiff_t>(p))) continue;
    if (!best || distance(p) < distance(*best)) best = p;
  }
  return best;
}

struct SearchCase {
  Bytes data;
  Bytes reference;
  std::size_t positions;
  std::size_t expected;
};

void ExpectNearest(const SearchCase& c) {
  EXPECT_EQ(FindNearestMatch(c.data, c.reference, c.positions, c.expected),
            Nearest(c.data, c.reference, c.positions, std::min(c.expected, c.positions - 1)))
      << "data " << c.data.size() << " bytes, reference " << c.reference.size() << ", positions " << c.positions
      << ", expected " << c.expected;
}

// Small alphabets make matches everywhere and at every distance; the long
// cases keep the anchor byte frequent so that the search falls back to its
// one linear pass.
TEST(FindNearestMatch, AgreesWithLookingAtEveryPosition) {
  std::mt19937 random(20240601);
  auto number = [&random](std::size_t below) { return std::uniform_int_distribution<std::size_t>(0, below - 1)(random); };
  for (int round = 0; round < 400; ++round) {
    const bool large = round % 20 == 0;
    const std::size_t alphabet = 1 + number(3);
    SearchCase c;
    c.data.resize(large ? 20000 + number(20000) : 1 + number(5000));
    for (auto& byte : c.data) byte = static_cast<std::uint8_t>(number(alphabet));
    c.reference.resize(1 + number(large ? 600 : 100));
    // Half the time the reference is taken from the data, so it is found.
    if (round % 2 == 0 && c.reference.size() <= c.data.size()) {
      const std::size_t from = number(c.data.size() - c.reference.size() + 1);
      std::copy_n(c.data.begin() + static_cast<std::ptrdiff_t>(from), c.reference.size(), c.reference.begin());
    } else {
      for (auto& byte : c.reference) byte = static_cast<std::uint8_t>(number(alphabet));
    }
    c.positions = 1 + number(c.data.size() + 10);
    c.expected = number(c.data.size() + 10);
    ExpectNearest(c);
  }
}

TEST(FindNearestMatch, PathologicalReferencesGiveTheNearestMatch) {
  constexpr std::size_t kData = 26 * kFrame;
  // A single nonzero sample in silence, looked for in silence: nowhere.
  Bytes silence(kData, 0);
  Bytes oneSample(kFrame, 0);
  oneSample[1000] = 0x12;
  oneSample[1001] = 0x34;
  ExpectNearest({silence, oneSample, kData - kFrame, 4704});

  // Silence looked for in data that is half zero bytes: a zero byte is
  // everywhere but the whole frame of silence only at one place.
  Bytes quiet(kData);
  for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = static_cast<std::uint8_t>(i % 2);
  const Bytes silentFrame(kFrame, 0);
  ExpectNearest({quiet, silentFrame, kData - kFrame, 4704});
  std::fill_n(quiet.begin() + 40000, kFrame, 0);
  ExpectNearest({quiet, silentFrame, kData - kFrame, 4704});
  std::fill_n(quiet.begin() + 2000, kFrame + 3, 0);
  ExpectNearest({quiet, silentFrame, kData - kFrame, 4704});

  // Silence broken every 2,000 bytes: every candidate compares about a
  // thousand bytes before it differs, which defeats the skips and the anchor.
  Bytes broken(kData, 0);
  for (std::size_t i = 1999; i < broken.size(); i += 2000) broken[i] = 1;
  ExpectNearest({broken, silentFrame, kData - kFrame, 4704});
  std::fill_n(broken.begin() + 30000, 2 * kFrame, 0);
  ExpectNearest({broken, silentFrame, kData - kFrame, 4704});
  ExpectNearest({broken, silentFrame, kData - kFrame, 40000});
}

TEST(FindNearestMatch, AnEmptyReferenceMatchesAtTheExpectedPosition) {
  const Bytes data(100, 7);
  EXPECT_EQ(FindNearestMatch(data, {}, 50, 20), 20u);
  EXPECT_EQ(FindNearestMatch(data, {}, 50, 80), 49u);
  EXPECT_EQ(FindNearestMatch(data, {}, 0, 20), std::nullopt);
}

}  // namespace
}  // namespace quor
