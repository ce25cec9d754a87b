#pragma once
// Writing beside reading: the pieces of a stream go to a thread of their own
// that hands them to the track files, so the next read is already on its way
// while the last one is written. A few pieces wait at most; a failure of the
// writing side stops the reading side at its next piece, and is what the
// rip reports.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "tools/rip/audio_stream.h"

namespace quor::rip {

class WritePipeline {
 public:
  using Consumer = std::function<void(std::span<const std::uint8_t>)>;

  // `consumer` runs on the writing thread only, one piece after another.
  explicit WritePipeline(Consumer consumer, std::size_t depth = 4);
  // Stops the writing thread; pieces not yet written are dropped.
  ~WritePipeline();
  WritePipeline(const WritePipeline&) = delete;
  WritePipeline& operator=(const WritePipeline&) = delete;

  // Queues a piece, waiting while `depth` pieces wait already. Throws what
  // the consumer threw, once it has failed.
  void Push(StreamPiece piece);
  // Waits until every piece is written; throws what the consumer threw.
  void Finish();

 private:
  void Run();
  void RethrowFailure();

  Consumer consumer_;
  std::size_t depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<StreamPiece> pieces_;
  bool closed_ = false;     // no more pieces will come
  bool abandoned_ = false;  // drop what waits and end
  bool busy_ = false;       // the consumer is on a piece
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once everything above is in place
};

}  // namespace quor::rip
