#include "manager/process_state.h"

#include <atomic>
#include <utility>

namespace quor {
namespace {

std::atomic<ProcessState*> g_inForce{nullptr};

}  // namespace

ProcessState::ProcessState(platform::Settings settings)
    : settings_(std::move(settings)),
      ownDevices_(std::make_unique<drives::DeviceSource>(settings_.drives)),
      devices_(ownDevices_.get()) {}

ProcessState::ProcessState(platform::Settings settings, Shared)
    : settings_(std::move(settings)), devices_(&drives::ProcessDeviceSource()) {}

// The manager empties the device list as it goes (at the host's shutdown);
// what a test left in its own state is released with it.
ProcessState::~ProcessState() = default;

ProcessState& ProcessState::Current() {
  if (ProcessState* state = g_inForce.load()) return *state;
  // Never destroyed: at process exit its lists go without further releases,
  // as the drives may already be beyond use then.
  static auto* own = new ProcessState(platform::Settings::FromEnvironment(), Shared{});
  return *own;
}

ProcessState::InForce::InForce(ProcessState& state)
    : previous_(g_inForce.exchange(&state)), previousDevices_(drives::UseDeviceSource(&state.Devices())) {}

ProcessState::InForce::~InForce() {
  drives::UseDeviceSource(previousDevices_);
  g_inForce.store(previous_);
}

void ProcessState::ResetDevicesForTesting() {
  deviceList_.clear();
  managerInitialized_ = false;
}

}  // namespace quor
