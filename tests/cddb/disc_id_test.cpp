#include "cddb/disc_id.h"

#include <discid/discid.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>

#include "support/fake_drive.h"

namespace quor {
namespace {

using testing::AtFrame;
using testing::Descriptors;
using testing::FakeDrive;
using testing::Hex;
using testing::TrackStart;

TEST(DiscId, WorkedExample) {
  const auto info = DiscIdFromTable(1, 2, Descriptors({{0, 2, 0}, {3, 10, 30}, {7, 0, 0}}));
  EXPECT_EQ(Hex(info.m_DiscId), "0c01a202");
  EXPECT_EQ(info.m_NumTracks, 2u);
  EXPECT_EQ(info.m_FrameOffsets, (std::vector<std::uint32_t>{150, 14280}));
  EXPECT_EQ(info.m_TotalSeconds, 418u);
}

TEST(DiscId, DiscLengthIsTheLeadOutOverSeventyFive) {
  // An ordinary disc: two seconds more than the identifier's total.
  EXPECT_EQ(DiscIdFromTable(1, 2, Descriptors({{0, 2, 0}, {3, 10, 30}, {7, 0, 74}})).m_DiscLengthSeconds, 420u);
  // Hidden audio before track 1, which starts at frame 5475 (73 s): the
  // length is still the whole disc's, 73 s past the identifier's total.
  const auto hidden =
      DiscIdFromTable(1, 3, Descriptors({AtFrame(5475), AtFrame(20000), AtFrame(40000), AtFrame(60000)}));
  EXPECT_EQ(hidden.m_DiscLengthSeconds, 800u);
  EXPECT_EQ(hidden.m_TotalSeconds, 800u - 73u);
}

TEST(DiscId, FramesWithinTheSecondAreDropped) {
  // 00:02:74 counts 2 seconds for the figure sum and the total: the same
  // identifier as 00:02:00, only the offset differs.
  const auto info = DiscIdFromTable(1, 2, Descriptors({{0, 2, 74}, {3, 10, 30}, {7, 0, 74}}));
  EXPECT_EQ(Hex(info.m_DiscId), "0c01a202");
  EXPECT_EQ(info.m_FrameOffsets[0], 224u);
}

TEST(DiscId, ZeroTableGivesOneTrackAtZero) {
  const auto info = DiscIdFromTable(0, 0, {});
  EXPECT_EQ(Hex(info.m_DiscId), "00000001");
  EXPECT_EQ(info.m_FrameOffsets, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(info.m_TotalSeconds, 0u);
}

TEST(DecimalFigureSum, AddsTheFigures) {
  const std::array<std::pair<std::uint32_t, std::uint32_t>, 6> cases{
      {{0, 0}, {7, 7}, {10, 1}, {190, 10}, {4500, 9}, {4294967295u, 57}}};
  for (const auto& [number, sum] : cases) EXPECT_EQ(DecimalFigureSum(number), sum) << number;
}

struct ImpossibleTable {
  std::uint8_t first;
  std::uint8_t last;
};

class ImpossibleTables : public ::testing::TestWithParam<ImpossibleTable> {};

TEST_P(ImpossibleTables, CountAsNoTable) {
  // A full array behind the numbers, so that reading it would show.
  std::vector<std::uint8_t> bytes(256 * 8, 0x11);
  const auto info = DiscIdFromTable(GetParam().first, GetParam().last, bytes);
  EXPECT_EQ(Hex(info.m_DiscId), "00000001");
  EXPECT_EQ(info.m_FrameOffsets, (std::vector<std::uint32_t>{0}));
}

INSTANTIATE_TEST_SUITE_P(Tables, ImpossibleTables,
                         ::testing::Values(ImpossibleTable{2, 1}, ImpossibleTable{99, 0}, ImpossibleTable{1, 100},
                                           ImpossibleTable{1, 170}, ImpossibleTable{0, 255}),
                         [](const auto& row) {
                           return "First" + std::to_string(row.param.first) + "Last" + std::to_string(row.param.last);
                         });

TEST(DiscId, HundredTracksReadNothingBeyondTheTable) {
  // First track 0, last 99: 100 tracks whose lead-out would be descriptor
  // 100, beyond the working table; it reads as zero.
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i <= 100; ++i) {
    const TrackStart start = AtFrame(150 + i * 300);
    bytes.insert(bytes.end(), {0, 0x10, static_cast<std::uint8_t>(i), 0, 0, start.minute, start.second, start.frame});
  }
  const auto info = DiscIdFromTable(0, 99, bytes);
  EXPECT_EQ(info.m_NumTracks, 100u);
  ASSERT_EQ(info.m_FrameOffsets.size(), 100u);
  EXPECT_EQ(info.m_FrameOffsets[99], 150u + 99 * 300);
  EXPECT_EQ(info.m_TotalSeconds, 0u - 2u);  // lead-out 0 minus the first track's 2 seconds
}

TEST(DiscId, ReadsOnlyTheDescriptorsTheTableHas) {
  const auto table = Descriptors({{0, 2, 0}, {3, 10, 30}, {7, 0, 0}});
  // Bytes beyond descriptor `last` do not count...
  std::vector<std::uint8_t> longer = table;
  longer.resize(100 * 8, 0x55);
  EXPECT_EQ(Hex(DiscIdFromTable(1, 2, longer).m_DiscId), "0c01a202");
  // ...and descriptors missing from a short array read as zero.
  const auto shorter = DiscIdFromTable(1, 2, std::span(table).first(16));
  EXPECT_EQ(shorter.m_TotalSeconds, 0u - 2u);
  EXPECT_EQ(shorter.m_FrameOffsets, (std::vector<std::uint32_t>{150, 14280}));
}

TEST(DiscId, AgreesWithLibdiscid) {
  std::mt19937 random(20240601);
  std::unique_ptr<DiscId, decltype(&discid_free)> reference(discid_new(), &discid_free);
  for (int disc = 0; disc < 3000; ++disc) {
    const int tracks = std::uniform_int_distribution<int>(1, 99)(random);
    // Track lengths from 4 seconds to 12 minutes, the first track after the
    // lead-in and sometimes a gap before it; the disc stays below 89 minutes (libdiscid refuses longer ones).
    std::uniform_int_distribution<int> length(300, 12 * 60 * 75);
    std::array<int, 100> offsets{};
    int frame = 150 + (disc % 3 == 0 ? std::uniform_int_distribution<int>(0, 3000)(random) : 0);
    std::vector<TrackStart> starts;
    for (int t = 1; t <= tracks; ++t) {
      offsets[static_cast<std::size_t>(t)] = frame;
      starts.push_back(AtFrame(static_cast<std::uint32_t>(frame)));
      frame += std::min(length(random), (89 * 60 * 75 - frame) / (tracks - t + 1));
    }
    offsets[0] = frame;
    starts.push_back(AtFrame(static_cast<std::uint32_t>(frame)));

    ASSERT_TRUE(discid_put(reference.get(), 1, tracks, offsets.data())) << discid_get_error_msg(reference.get());
    const auto info = DiscIdFromTable(1, static_cast<std::uint8_t>(tracks), Descriptors(starts));
    ASSERT_EQ(Hex(info.m_DiscId), discid_get_freedb_id(reference.get()))
        << "disc " << disc << ", " << tracks << " tracks";
    ASSERT_EQ(info.m_FrameOffsets.size(), static_cast<std::size_t>(tracks));
    for (int t = 1; t <= tracks; ++t) {
      ASSERT_EQ(info.m_FrameOffsets[static_cast<std::size_t>(t - 1)],
                static_cast<std::uint32_t>(discid_get_track_offset(reference.get(), t)));
    }
  }
}

TEST(ComputeDiscId, ReadsInMsfFormAndPutsTheFlagBack) {
  for (const bool clientFlag : {false, true}) {
    auto drive = FakeDrive::Make('D');
    drive->SetTracks({{0, 2, 0}, {3, 10, 30}, {7, 0, 0}});
    drive->useMsf = clientFlag;
    EXPECT_EQ(Hex(ComputeDiscId(*drive).m_DiscId), "0c01a202");
    EXPECT_TRUE(drive->msfDuringRead);
    EXPECT_EQ(drive->useMsf, clientFlag);
  }
}

TEST(ComputeDiscId, DriveThatDeliversNoTableGivesTheZeroTable) {
  auto drive = FakeDrive::Make('D');
  drive->SetTracks({{0, 2, 0}, {3, 10, 30}, {7, 0, 0}});
  drive->SetReadStatus(4);  // not initialised: nothing written
  drive->useMsf = false;
  const auto info = ComputeDiscId(*drive);
  EXPECT_EQ(Hex(info.m_DiscId), "00000001");
  EXPECT_FALSE(drive->useMsf);
}

}  // namespace
}  // namespace quor
