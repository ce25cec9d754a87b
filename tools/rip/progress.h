#pragma once
// Progress of a rip for people: on a terminal one bar that redraws itself
// (track, percent, speed as a multiple of real time); otherwise, for logs and
// pipes, a plain line at every tenth of a track and one when it is done.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace quor::rip {

class Progress {
 public:
  using Clock = std::function<double()>;  // seconds, from any start
  static double SteadySeconds();

  Progress(std::ostream& out, bool terminal, Clock clock = SteadySeconds);

  // A track of `totalBytes` begins; it is the `index`-th of `count` (from 1).
  void StartTrack(int number, int index, int count, std::uint64_t totalBytes);
  // `bytes` more of the current track are done.
  void Advance(std::uint64_t bytes);
  // The current track is written, to `where`.
  void FinishTrack(const std::string& where);

  // Audio seconds per second of work: 1.0 is real time.
  static double Speed(std::uint64_t bytes, double seconds);

 private:
  void Draw(bool force);

  std::ostream& out_;
  bool terminal_;
  Clock clock_;
  int number_ = 0, index_ = 0, count_ = 0;
  std::uint64_t total_ = 0, done_ = 0;
  double started_ = 0, drawn_ = -1;
  int lastTenth_ = 0;
};

}  // namespace quor::rip
