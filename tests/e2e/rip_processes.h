#pragma once
// The real programs for the ripping client's end-to-end tests: a program run
// to its end with its output captured, the server running in the background
// on emulated drives, and a private bus daemon.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quor::testing {

using Environment = std::map<std::string, std::string>;

struct RunResult {
  int exitCode = -1;  // -1: killed by a signal or by the time limit
  std::string out;
  std::string err;
};

struct RunOptions {
  Environment environment;  // added to (or replacing in) this process's own
  std::string input;        // written to its standard input, which then ends
  std::optional<long> fileSizeLimit;  // RLIMIT_FSIZE, bytes
  std::chrono::seconds timeLimit{120};
};

// Runs `argv` to its end.
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// A program left running until Stop (or the object's end): SIGTERM, then
// SIGKILL when it has not ended within a few seconds.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::vector<std::string>& argv, const Environment& environment,
                    const std::filesystem::path& log);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  bool Running();
  // The exit status once it has ended (-1 for a signal).
  int Stop();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool ended_ = false;
};

// A bus daemon of its own on a socket in `folder`; Address() for clients.
class PrivateBus {
 public:
  explicit PrivateBus(const std::filesystem::path& folder);
  const std::string& Address() const { return address_; }

 private:
  std::string address_;
  std::optional<BackgroundProcess> daemon_;
};

// The programs of the build.
std::string ProgramPath(const char* relative);

// Waits until `path` exists (a socket the server opens), up to `limit`.
bool WaitForPath(const std::filesystem::path& path, std::chrono::milliseconds limit);

}  // namespace quor::testing
