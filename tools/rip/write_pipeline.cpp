/*
 * One mutex guards a bounded queue, and both sides wait on one condition variable. Push adds at
 * the back; Run takes from the front and calls the consumer. An exception from the consumer is
 * kept in failure_, stops further pieces and is rethrown by Push and Finish.
 */
#include "tools/rip/write_pipeline.h"

#include <algorithm>

namespace quor::rip {

WritePipeline::WritePipeline(Consumer consumer, std::size_t depth)
    : consumer_(std::move(consumer)), depth_(std::max<std::size_t>(depth, 1)), thread_([this] { Run(); }) {}

WritePipeline::~WritePipeline() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = abandoned_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WritePipeline::RethrowFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

void WritePipeline::Push(StreamPiece piece) {
  std::unique_lock lock(mutex_);
  // A failure also ends the wait, as nothing would drain a full queue any more.
  changed_.wait(lock, [this] { return failure_ || pieces_.size() < depth_; });
  RethrowFailure();
  pieces_.push_back(std::move(piece));
  lock.unlock();
  changed_.notify_all();
}

void WritePipeline::Finish() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  changed_.notify_all();
  // An empty queue is not enough: the last piece may still be with the consumer.
  changed_.wait(lock, [this] { return failure_ || (pieces_.empty() && !busy_); });
  RethrowFailure();
}

void WritePipeline::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return abandoned_ || closed_ || !pieces_.empty(); });
    if (abandoned_ || failure_ || (closed_ && pieces_.empty())) break;
    StreamPiece piece = std::move(pieces_.front());
    pieces_.pop_front();
    busy_ = true;
    // Unlocked, so Push can refill the freed slot meanwhile: at depth 4, four pieces wait while a
    // fifth is written.
    lock.unlock();
    changed_.notify_all();
    std::exception_ptr failure;
    try {
      consumer_(piece.Bytes());
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    busy_ = false;
    if (failure) failure_ = failure;
    changed_.notify_all();
  }
}

}  // namespace quor::rip
