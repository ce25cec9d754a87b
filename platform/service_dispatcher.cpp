/*
 * Runs a service's main routine on its own thread while the calling thread turns SIGTERM and
 * SIGHUP into control codes for a handler. A signalfd reports the signals and an eventfd the end
 * of the routine, so one poll waits for both. Create belongs before other threads start: one that
 * has the signals unblocked could take them itself.
 */
#include "platform/service_dispatcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace quor::platform {

std::unique_ptr<ServiceDispatcher> ServiceDispatcher::Create() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return nullptr;
  std::unique_ptr<ServiceDispatcher> dispatcher(new ServiceDispatcher());
  dispatcher->signals_ = UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  dispatcher->done_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!dispatcher->signals_ || !dispatcher->done_) return nullptr;
  return dispatcher;
}

ServiceDispatcher::~ServiceDispatcher() = default;

bool ServiceDispatcher::Run(const std::function<void()>& serviceMain,
                            const std::function<void(std::uint32_t)>& handler) {
  std::thread service;
  try {
    service = std::thread([&] {
      serviceMain();
      const std::uint64_t one = 1;
      while (::write(done_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  for (;;) {
    pollfd fds[2] = {{signals_.Get(), POLLIN, 0}, {done_.Get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Tested before the signals, so a request that arrives together with the end of serviceMain is
    // not handed on.
    if (fds[1].revents != 0) break;
    signalfd_siginfo info{};
    // The descriptor is non-blocking, so the read fails and ends the loop once the pending signals
    // are drained.
    while (::read(signals_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      handler(info.ssi_signo == SIGTERM ? kControlStop : kControlParamChange);
    }
  }
  // The thread uses this call's arguments by reference, so it must end before Run returns.
  service.join();
  return true;
}

}  // namespace quor::platform
