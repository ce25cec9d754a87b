#include "drives/open_failure.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/device_access.h"
#include "platform/sgio_device.h"

namespace quor::drives {
namespace {

struct Record {
  std::string device;
  std::string reason;  // empty while the device opens
  std::string logged;  // the reason last said for this device
};

class Failures {
 public:
  // What to log, if anything, after an open of `letter`.
  std::string Note(char letter, const std::filesystem::path& path, bool failed, const std::string& reason) {
    std::lock_guard lock(mutex_);
    Record& record = records_[letter];
    record.device = path.string();
    record.reason = failed ? reason : std::string();
    if (!failed) {
      // A device that opens again is said again should it fail later.
      record.logged.clear();
      return {};
    }
    if (record.logged == reason || !log_) return {};
    record.logged = reason;
    return OpenFailure{letter, record.device, reason}.Describe();
  }

  std::vector<OpenFailure> All() const {
    std::lock_guard lock(mutex_);
    std::vector<OpenFailure> failures;
    for (const auto& [letter, record] : records_)
      if (!record.reason.empty()) failures.push_back({letter, record.device, record.reason});
    return failures;
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

  void SetLog(std::function<void(std::string_view)> log) {
    std::lock_guard lock(mutex_);
    log_ = std::move(log);
    // What a new log has not heard is said to it.
    for (auto& [letter, record] : records_) record.logged.clear();
  }

  void Log(const std::string& text) {
    std::function<void(std::string_view)> log;
    {
      std::lock_guard lock(mutex_);
      log = log_;
    }
    if (log && !text.empty()) log(text);
  }

 private:
  mutable std::mutex mutex_;
  std::map<char, Record> records_;  // by letter, so listed in letter order
  std::function<void(std::string_view)> log_;
};

Failures& Instance() {
  static Failures failures;
  return failures;
}

}  // namespace

std::string OpenFailure::Describe() const { return std::string(1, letter) + ": cannot open " + device + ": " + reason; }

std::unique_ptr<platform::ScsiDevice> OpenDeviceNode(char letter, const std::filesystem::path& path, bool readWrite) {
  int error = 0;
  std::unique_ptr<platform::ScsiDevice> device = platform::SgioDevice::Open(path, readWrite, &error);
  // A refused read-write open is followed by a read-only one; only when that
  // fails too is the drive out of reach.
  if (!device && readWrite) return device;
  const std::string reason = device ? std::string() : platform::DeviceAccessProblem(path, error);
  Instance().Log(Instance().Note(letter, path, !device, reason));
  return device;
}

std::vector<OpenFailure> OpenFailures() { return Instance().All(); }

void ClearOpenFailures() { Instance().Clear(); }

OpenFailureLog::OpenFailureLog(std::function<void(std::string_view)> log) { Instance().SetLog(std::move(log)); }

OpenFailureLog::~OpenFailureLog() { Instance().SetLog(nullptr); }

}  // namespace quor::drives
