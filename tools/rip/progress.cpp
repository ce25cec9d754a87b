/*
 * Turns byte counts into progress text on a stream. StartTrack resets the counters and takes the
 * start time, Advance adds bytes and lets Draw decide whether to print, and FinishTrack closes the
 * track with its length, time and speed. StartTrack has to come first for each track, since the
 * other two measure against the total and start time it stores.
 */
#include "tools/rip/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tools/rip/disc.h"

namespace quor::rip {
namespace {

constexpr int kBarWidth = 30;
constexpr double kRedrawSeconds = 0.1;

// Text past 255 characters is cut, so FinishTrack streams the file paths directly.
std::string Format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

}  // namespace

double Progress::SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Progress::Progress(std::ostream& out, bool terminal, Clock clock)
    : out_(out), terminal_(terminal), clock_(std::move(clock)) {}

// The floor of 1e-6 seconds keeps the division finite when a track has only just started.
double Progress::Speed(std::uint64_t bytes, double seconds) {
  const double audioSeconds = static_cast<double>(bytes) / (kFrameBytes * kFramesPerSecond);
  return audioSeconds / std::max(seconds, 1e-6);
}

void Progress::StartTrack(int number, int index, int count, std::uint64_t totalBytes) {
  number_ = number;
  index_ = index;
  count_ = count;
  total_ = totalBytes;
  done_ = 0;
  started_ = clock_();
  drawn_ = -1;
  lastTenth_ = 0;
  if (terminal_) Draw(true);
}

void Progress::Advance(std::uint64_t bytes) {
  // Capped at the total so that percent stays within 100; above it Draw's count of '-' would go
  // negative and wrap to a huge string size.
  done_ = std::min(done_ + bytes, total_);
  Draw(false);
}

void Progress::Draw(bool force) {
  const double now = clock_();
  const int percent = total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_);
  const double speed = Speed(done_, now - started_);
  if (terminal_) {
    if (!force && drawn_ >= 0 && now - drawn_ < kRedrawSeconds) return;
    drawn_ = now;
    const int filled = percent * kBarWidth / 100;
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(kBarWidth - filled), '-');
    out_ << Format("\rTrack %2d (%d of %d) [%s] %3d%%  %5.1fx\033[K", number_, index_, count_, bar.c_str(), percent,
                   speed)
         << std::flush;
    return;
  }
  // Plain lines come at most once per tenth: a jump from 9% to 25% prints only the 20% line, and
  // 100% is left to FinishTrack.
  const int tenth = percent / 10;
  if (tenth <= lastTenth_ || tenth >= 10) return;
  lastTenth_ = tenth;
  out_ << Format("track %d (%d of %d): %d%%, %.1fx real time\n", number_, index_, count_, tenth * 10, speed)
       << std::flush;
}

void Progress::FinishTrack(const std::string& where) {
  const double seconds = clock_() - started_;
  const double speed = Speed(total_, seconds);
  const std::string length = MinutesSeconds(static_cast<std::uint32_t>(total_ / kFrameBytes));
  if (terminal_) {
    out_ << Format("\rTrack %2d (%d of %d) done: %s in %.1f s, %.1fx\033[K\n", number_, index_, count_,
                   length.c_str(), seconds, speed);
  } else {
    out_ << Format("track %d (%d of %d): done, %s in %.1f s, %.1fx real time\n", number_, index_, count_,
                   length.c_str(), seconds, speed);
  }
  out_ << "  " << where << "\n" << std::flush;
}

}  // namespace quor::rip
