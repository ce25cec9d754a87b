#pragma once
// The loop thread's event loop (sd-event). Whatever serves clients attaches
// its sockets to it; other threads reach the loop only by posting to it: a
// task to run on the loop thread, or the quit request, which ends the loop
// once the event being handled has been handled.
#include <systemd/sd-event.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/unique_fd.h"

namespace quor::platform {

class EventLoop {
 public:
  // Null when the loop cannot be made.
  static std::unique_ptr<EventLoop> Create();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  sd_event* Native() const { return event_; }

  // Runs on the calling thread until a quit request is handled. A request
  // posted before Run is handled by it. Returns 0 or a negative errno.
  int Run();

  // From any thread.
  void PostQuit();
  void Post(std::function<void()> task);

  // Ends the loop when `signal` arrives. Blocks the signal in the calling
  // thread (and so in the threads it starts later), so call it before other
  // threads start. Returns 0 or a negative errno.
  int QuitOnSignal(int signal);

 private:
  EventLoop() = default;
  static int OnWake(sd_event_source*, int fd, std::uint32_t, void* self);
  static int OnSignal(sd_event_source*, const struct signalfd_siginfo*, void* self);
  void Wake();

  sd_event* event_ = nullptr;
  sd_event_source* wakeSource_ = nullptr;
  UniqueFd wake_;  // eventfd
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
};

}  // namespace quor::platform
