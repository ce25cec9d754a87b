#pragma once
// What a server process holds once, whoever of its objects reads it: its
// settings (read from the environment as it starts), the device source its
// drive objects open through, the device list with ManagerInitialized, the
// matches of the last CDDB query, and the CDDB server list. The system's
// rules make these one per process (one manager, one list of drives found
// once); the host creates the process's state and puts it in force for the
// whole run, and a test builds its own and puts that in force instead.
#include <memory>
#include <vector>

#include "automation/cd_rom_interface.h"
#include "automation/cddb_records.h"
#include "drives/devices.h"
#include "platform/settings.h"

namespace quor {

class ProcessState {
 public:
  explicit ProcessState(platform::Settings settings);
  ~ProcessState();
  ProcessState(const ProcessState&) = delete;
  ProcessState& operator=(const ProcessState&) = delete;

  // The state in force: the innermost InForce's, else the process's own,
  // made from the environment at first use (a program or test that sets up
  // none). Every call of the manager and the drive objects reaches it here.
  static ProcessState& Current();

  // Puts `state` in force for the life of the object, its device source
  // with it, then puts back the one before. On the thread that sets up the
  // process (or the test), before any object uses it.
  class InForce {
   public:
    explicit InForce(ProcessState& state);
    ~InForce();
    InForce(const InForce&) = delete;
    InForce& operator=(const InForce&) = delete;

   private:
    ProcessState* previous_;
    drives::DeviceSource* previousDevices_;
  };

  platform::Settings& Settings() { return settings_; }
  drives::DeviceSource& Devices() { return *devices_; }

  // DeviceList: the drives found by InitManager, in ascending drive-letter
  // order, one reference on each; ManagerInitialized: set by the first
  // InitManager, never reset.
  std::vector<ComPtr<ICD_Rom>>& DeviceList() { return deviceList_; }
  bool ManagerInitialized() const { return managerInitialized_; }
  void SetManagerInitialized() { managerInitialized_ = true; }

  // QueryItemList: the matches of the last query that reached the server,
  // in reply order. ServerList: always empty, since nothing adds a server.
  std::vector<CDDB_QueryItem>& QueryItems() { return queryItems_; }
  std::vector<CDDB_Site>& Servers() { return servers_; }

  // Empties the device list and clears ManagerInitialized (tests that need a
  // fresh start within one test program).
  void ResetDevicesForTesting();

 private:
  struct Shared {};
  // The process's own state: it shares the device source that drive objects
  // open through when nothing else is in force.
  ProcessState(platform::Settings settings, Shared);

  platform::Settings settings_;
  std::unique_ptr<drives::DeviceSource> ownDevices_;
  drives::DeviceSource* devices_;
  std::vector<ComPtr<ICD_Rom>> deviceList_;
  bool managerInitialized_ = false;
  std::vector<CDDB_QueryItem> queryItems_;
  std::vector<CDDB_Site> servers_;
};

}  // namespace quor
