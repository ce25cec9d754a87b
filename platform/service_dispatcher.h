#pragma once
// The service dispatcher: what the service manager's control requests reach.
// The service's main routine runs on a thread of its own; the calling thread
// waits for the signals systemd sends and hands each to the control handler
// as a control code, until the main routine has returned.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/unique_fd.h"

namespace quor::platform {

inline constexpr std::uint32_t kControlStop = 1;         // SIGTERM, systemd's stop request
inline constexpr std::uint32_t kControlParamChange = 6;  // SIGHUP, a reload request

class ServiceDispatcher {
 public:
  // Blocks SIGTERM and SIGHUP in the calling thread, and so in every thread
  // it starts later, and opens a descriptor that receives them. Null when
  // that fails.
  static std::unique_ptr<ServiceDispatcher> Create();
  ~ServiceDispatcher();
  ServiceDispatcher(const ServiceDispatcher&) = delete;
  ServiceDispatcher& operator=(const ServiceDispatcher&) = delete;

  // Runs `serviceMain` on a new thread and `handler` on this one for each
  // control request, until `serviceMain` has returned. False when the thread
  // cannot be started.
  bool Run(const std::function<void()>& serviceMain, const std::function<void(std::uint32_t)>& handler);

 private:
  ServiceDispatcher() = default;
  UniqueFd signals_;
  UniqueFd done_;
};

}  // namespace quor::platform
