#pragma once
// The D-Bus binding in the test's own process: the two class objects
// registered as the host registers them, and a loop thread of its own that
// runs the binding on an sd-event loop until the test ends or a client calls
// QuitSPTIService. The drives come from the process state in force, which
// the fixture makes with an emulated drive on a synthetic disc.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <span>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "support/emulated_disc.h"
#include "dbus/dbus_binding.h"
#include "dbus/dbus_client.h"
#include "dbus/dbus_proxies.h"
#include "manager/process_state.h"

namespace quor::testing {

class InProcessServer {
 public:
  using CallerRule = std::function<bool(uid_t, std::span<const gid_t>)>;
  // Serves on `settings` in `mode` (a service with `callerAllowed` as its
  // rule); Error() is non-empty when it could not.
  InProcessServer(dbus::ServerMode mode, dbus::DBusSettings settings, CallerRule callerAllowed = {});
  ~InProcessServer();
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;

  const std::string& Error() const { return error_; }
  // True once the loop has ended by itself (QuitSPTIService).
  bool WaitForEnd(std::chrono::milliseconds limit);

 private:
  void Run(std::promise<std::string> started);

  dbus::ServerMode mode_;
  dbus::DBusSettings settings_;
  CallerRule callerAllowed_;
  bool ownsClasses_ = false;
  int wake_ = -1;  // eventfd: ends the loop
  std::thread thread_;
  std::string error_;
  std::promise<void> endedPromise_;
  std::future<void> ended_;
};

// A running private bus daemon (dbus-daemon --session) for the test.
class PrivateBus {
 public:
  // `config` is the daemon's configuration file; empty: the session default.
  explicit PrivateBus(const std::string& config = {});
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool Running() const { return pid_ > 0; }
  const std::string& Address() const { return address_; }

 private:
  std::string address_;
  int pid_ = -1;
};

// A raw call with sd-bus on `bus`, for the checks of what the binding refuses:
// `build` appends the arguments. Gives the D-Bus error's name, or "" on success
// (then *reply, when given, holds the reply with one reference).
std::string RawCall(sd_bus* bus, const char* destination, const char* path, const char* interface,
                    const char* member, const std::function<int(sd_bus_message*)>& build = {},
                    sd_bus_message** reply = nullptr);

// A process state of the test's own, in force for its life, for a server on
// an emulated drive: the drive map with D: on `disc`, and the CDDB hosts on
// loopback so that InitManager's address fetch stays on this machine. It
// outlives the test's server (the manager releases its drives into it).
class EmulatedDriveProcess {
 public:
  explicit EmulatedDriveProcess(const EmulatedDisc& disc);

 private:
  ProcessState process_;
  ProcessState::InForce inForce_;
};

inline std::unique_ptr<EmulatedDriveProcess> UseEmulatedDrive(const EmulatedDisc& disc) {
  return std::make_unique<EmulatedDriveProcess>(disc);
}

// A local server in the test's process on a one-track emulated disc, reached
// over its direct socket, with the client's manager proxy: the set-up of the
// tests of the binding's own interfaces.
class ManagerOverDirectSocket : public ::testing::Test {
 protected:
  ManagerOverDirectSocket() : disc_({.audioTracks = 1, .trackFrames = 75}) {
    process_ = UseEmulatedDrive(disc_);
    dbus::DBusSettings settings;
    settings.socketPath = (folder_.Path() / "direct.sock").string();
    server_ = std::make_unique<InProcessServer>(dbus::ServerMode::kLocalServer, settings);
    std::string error;
    connection_ = dbus::ServerConnection::ToSocket(settings.socketPath, &error);
    EXPECT_TRUE(connection_) << error;
    EXPECT_EQ(dbus::ManagerProxy::Create(connection_, &manager_), S_OK);
  }
  ~ManagerOverDirectSocket() override {
    manager_.Reset();
    connection_.reset();
    server_.reset();
  }

  TemporaryDirectory folder_;
  EmulatedDisc disc_;
  std::unique_ptr<EmulatedDriveProcess> process_;
  std::unique_ptr<InProcessServer> server_;
  std::shared_ptr<dbus::ServerConnection> connection_;
  ComPtr<ICD_Manager> manager_;
};

}  // namespace quor::testing
