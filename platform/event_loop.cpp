/*
 * Runs an sd-event loop that other threads reach through an eventfd. Post and PostQuit change the
 * task queue or the quit flag under the mutex, then write to the eventfd, and OnWake takes up both
 * on the loop thread. A signal follows the same path, since OnSignal only calls PostQuit.
 */
#include "platform/event_loop.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace quor::platform {

std::unique_ptr<EventLoop> EventLoop::Create() {
  std::unique_ptr<EventLoop> loop(new EventLoop());
  loop->wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!loop->wake_) return nullptr;
  if (sd_event_new(&loop->event_) < 0) return nullptr;
  if (sd_event_add_io(loop->event_, &loop->wakeSource_, loop->wake_.Get(), EPOLLIN, &EventLoop::OnWake,
                      loop.get()) < 0) {
    return nullptr;
  }
  return loop;
}

EventLoop::~EventLoop() {
  sd_event_source_disable_unref(wakeSource_);
  sd_event_unref(event_);
}

int EventLoop::Run() { return sd_event_loop(event_); }

void EventLoop::Wake() {
  const std::uint64_t one = 1;
  // The eventfd adds up writes until it is read, so three quick posts may cause a single OnWake
  // with a count of 3.
  while (::write(wake_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void EventLoop::PostQuit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  Wake();
}

void EventLoop::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  Wake();
}

int EventLoop::OnWake(sd_event_source*, int fd, std::uint32_t, void* self) {
  auto* loop = static_cast<EventLoop*>(self);
  std::uint64_t count = 0;
  while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
  // Tasks run in the order posted, one batch per wake; a quit request posted
  // meanwhile ends the loop after them.
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(loop->mutex_);
    tasks.swap(loop->tasks_);
  }
  // The lock is not held here, so a task may itself call Post or PostQuit; its quit request is
  // seen just below.
  for (auto& task : tasks) task();
  bool quit = false;
  {
    std::lock_guard lock(loop->mutex_);
    quit = loop->quit_;
    loop->quit_ = false;
  }
  if (quit) return sd_event_exit(loop->event_, 0);
  return 0;
}

int EventLoop::QuitOnSignal(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // sd-event receives signals through a signalfd, which needs them blocked, so this comes before
  // the source is added.
  if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) return -error;
  return sd_event_add_signal(event_, nullptr, signal, &EventLoop::OnSignal, this);
}

int EventLoop::OnSignal(sd_event_source*, const struct signalfd_siginfo*, void* self) {
  static_cast<EventLoop*>(self)->PostQuit();
  return 0;
}

}  // namespace quor::platform
