#pragma once
// The ripping client in-process: a fresh manager over emulated drives playing
// synthetic discs, its CDDB server a loopback fixture, and an output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "manager/cd_manager.h"
#include "manager/process_state.h"
#include "emulated/emulated_drive.h"
#include "support/cddb_hosts.h"
#include "support/cddb_server.h"
#include "support/emulated_disc.h"
#include "support/image_run.h"
#include "support/test_devices.h"
#include "tools/rip/commands.h"
#include "tools/rip/disc.h"

namespace quor::testing {

using Bytes = std::vector<std::uint8_t>;

// Equal, or where the first difference lies (a whole disc is too long to print).
inline ::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << actual.size() << " bytes instead of " << expected.size();
  const auto difference = std::mismatch(actual.begin(), actual.end(), expected.begin());
  if (difference.first == actual.end()) return ::testing::AssertionSuccess();
  const auto at = difference.first - actual.begin();
  return ::testing::AssertionFailure() << "first difference at byte " << at << " (frame " << at / rip::kFrameBytes
                                       << ")";
}

// The shift (in bytes, a whole number of samples within ±`reach`) at which
// `run` is one contiguous piece of the image starting near byte `from`; nullopt
// when it is none.
inline std::optional<std::int64_t> ContiguousShift(const emulated::DiscImage& image, std::int64_t from,
                                                   const Bytes& run, std::int64_t reach) {
  const std::size_t head = std::min<std::size_t>(run.size(), 4096);
  const Bytes start(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(head));
  for (std::int64_t shift = -reach; shift <= reach; shift += 4)
    if (ImageRun(image, from + shift, head) == start && ImageRun(image, from + shift, run.size()) == run) return shift;
  return std::nullopt;
}

class RipFixture : public ::testing::Test {
 protected:
  static constexpr int kD = 3;

  RipFixture() {
    ResetManagerStateForTesting();
    devices = TestDevices::Install();
  }
  ~RipFixture() override {
    manager.Reset();
    ResetManagerStateForTesting();
    TestDevices::Uninstall();
  }

  // A drive D: on `disc` (kept alive by the fixture), and the manager.
  std::shared_ptr<emulated::EmulatedDrive> AddDrive(const EmulatedDisc& disc, emulated::EmulatedDriveOptions options = {},
                                                    int index = kD) {
    auto drive = disc.MakeDrive(std::move(options));
    devices->Add(index, drive);
    return drive;
  }

  ICD_Manager& Manager() {
    if (!manager) {
      manager = CCD_Manager::Create();
      manager->InitManager();
    }
    return *manager;
  }

  ComPtr<ICD_Rom> Rom(std::string_view letter = "D") { return rip::FindDrive(Manager(), letter); }

  rip::CddbSettings LoopbackCddb() const {
    rip::CddbSettings settings;
    settings.host = "127.0.0.1";
    settings.port = cddb.Port();
    return settings;
  }

  // Each test runs on a process state of its own. No test reaches beyond
  // this machine: the start-up address fetch goes to loopback, where nothing
  // answers on port 80, and falls back to loopback.
  ProcessState process{CddbHostsAt("127.0.0.1")};
  ProcessState::InForce inForce{process};
  std::shared_ptr<TestDevices> devices;
  ComPtr<ICD_Manager> manager;
  CddbServer cddb;
  TemporaryDirectory output;
};

}  // namespace quor::testing
