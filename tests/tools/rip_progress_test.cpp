// Progress lines: a redrawn bar on a terminal, a line per tenth otherwise,
// with the speed as a multiple of real time.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/rip/progress.h"

namespace quor::rip {
namespace {

constexpr std::uint64_t kSecond = 2352 * 75;  // bytes of one second of audio

TEST(RipProgress, PlainLinesAtEveryTenth) {
  std::ostringstream out;
  double now = 0;
  Progress progress(out, false, [&] { return now; });
  progress.StartTrack(3, 1, 2, 10 * kSecond);
  for (int i = 0; i < 10; ++i) {
    now += 0.5;  // a second of audio every half second: 2x
    progress.Advance(kSecond);
  }
  progress.FinishTrack("/music/03 - Three.flac");
  EXPECT_EQ(out.str(),
            "track 3 (1 of 2): 10%, 2.0x real time\n"
            "track 3 (1 of 2): 20%, 2.0x real time\n"
            "track 3 (1 of 2): 30%, 2.0x real time\n"
            "track 3 (1 of 2): 40%, 2.0x real time\n"
            "track 3 (1 of 2): 50%, 2.0x real time\n"
            "track 3 (1 of 2): 60%, 2.0x real time\n"
            "track 3 (1 of 2): 70%, 2.0x real time\n"
            "track 3 (1 of 2): 80%, 2.0x real time\n"
            "track 3 (1 of 2): 90%, 2.0x real time\n"
            "track 3 (1 of 2): done, 0:10 in 5.0 s, 2.0x real time\n"
            "  /music/03 - Three.flac\n");
}

TEST(RipProgress, TerminalBarRedrawsInPlaceAtMostTenTimesASecond) {
  std::ostringstream out;
  double now = 0;
  Progress progress(out, true, [&] { return now; });
  progress.StartTrack(1, 1, 1, 4 * kSecond);
  now = 0.05;
  progress.Advance(kSecond);  // too soon after the first drawing
  now = 0.5;
  progress.Advance(kSecond);
  const std::string text = out.str();
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find("\rTrack  1 (1 of 1) [" + std::string(15, '#') + std::string(15, '-') + "]  50%    4.0x\033[K"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(" 25%"), std::string::npos);
}

}  // namespace
}  // namespace quor::rip
