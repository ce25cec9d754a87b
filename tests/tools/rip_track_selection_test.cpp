// Which tracks a rip takes, and which requests are refused.
#include <gtest/gtest.h>

#include "tools/rip/rip_error.h"
#include "tools/rip/track_selection.h"

namespace quor::rip {
namespace {

// Audio tracks 1 to 4 and a data track 5.
Disc Enhanced() {
  Disc disc;
  disc.firstTrack = 1;
  disc.lastTrack = 5;
  // Each track is 100 frames long and starts where the one before it ends: track 1 at 0, track 5
  // at 400, which puts the lead-out at 500. The flag n != 5 makes only the last one data.
  for (int n = 1; n <= 5; ++n) disc.tracks.push_back({n, n != 5, std::uint32_t(n - 1) * 100, 100});
  disc.leadOut = 500;
  return disc;
}

std::vector<int> Numbers(const std::vector<Track>& tracks) {
  std::vector<int> numbers;
  for (const Track& t : tracks) numbers.push_back(t.number);
  return numbers;
}

TEST(RipTrackSelection, ListsAndRanges) {
  const Disc disc = Enhanced();
  EXPECT_EQ(Numbers(SelectTracks(disc, "all")), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Numbers(SelectTracks(disc, "")), (std::vector<int>{1, 2, 3, 4}));
  // Spaces are accepted, and track 2, named twice, comes back once. The result is in disc order,
  // not in the order typed.
  EXPECT_EQ(Numbers(SelectTracks(disc, "4, 1-2,2")), (std::vector<int>{1, 2, 4}));
  // From frame 200 the readable stretch ends at 400, where the data track starts; from 450, inside
  // that track, it ends at the lead-out.
  EXPECT_EQ(disc.ReadableEnd(200), 400u);
  EXPECT_EQ(disc.ReadableEnd(450), 500u);
}

TEST(RipTrackSelection, RefusedRequests) {
  const Disc disc = Enhanced();
  struct Case {
    const char* selection;
    ExitCode code;
  };
  // NotAudio is for well-formed numbers that name no audio track, including 7, which is not on the
  // disc. Usage is for text that cannot be a selection, and 0 belongs there.
  const Case cases[] = {
      {"5", ExitCode::NotAudio},   {"3-5", ExitCode::NotAudio}, {"7", ExitCode::NotAudio},
      {"x", ExitCode::Usage},      {"1,,2", ExitCode::Usage},   {"3-1", ExitCode::Usage},
      {"0", ExitCode::Usage},      {"1-", ExitCode::Usage},
  };
  for (const Case& c : cases) {
    try {
      SelectTracks(disc, c.selection);
      ADD_FAILURE() << c.selection << ": taken";
    } catch (const RipError& e) {
      EXPECT_EQ(e.Code(), c.code) << c.selection << ": " << e.what();
    }
  }
  // With no audio track on the disc, "all" must throw instead of returning an empty list.
  Disc data;
  data.tracks.push_back({1, false, 0, 100});
  EXPECT_THROW(SelectTracks(data, "all"), RipError);
}

TEST(RipTrackSelection, RunsOfTracksThatFollowEachOther) {
  const Disc disc = Enhanced();
  // Track 3 is left out, so 4 does not follow 2 and starts a run of its own.
  const auto runs = ConsecutiveRuns(SelectTracks(disc, "1,2,4"));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(Numbers(runs[0]), (std::vector<int>{1, 2}));
  EXPECT_EQ(Numbers(runs[1]), (std::vector<int>{4}));
}

}  // namespace
}  // namespace quor::rip
