/*
 * Starts the programs under test as child processes with fork and execve, either run to the end
 * with their output collected or left in the background with their output in a log. Both ways
 * first build the argument and environment arrays, then fork, and in the child only redirect
 * descriptors, set a limit if asked and exec. A background process is reaped exactly once, and its
 * exit status is kept from then on. The private bus daemon is such a background process, started
 * from a configuration written on the spot and awaited until its socket exists.
 */
#include "rip_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/wait_until.h"

extern char** environ;

namespace quor::testing {
namespace {

// argv and envp as execve wants them, built before fork so that the child
// only calls what is safe after a fork in a program with threads.
struct ExecArguments {
  // These strings own the characters that argv and envp point into, so the object has to live
  // until execve has been called.
  std::vector<std::string> strings;
  std::vector<std::string> environmentStrings;
  std::vector<char*> argv;
  std::vector<char*> envp;

  ExecArguments(const std::vector<std::string>& args, const Environment& extra) : strings(args) {
    // Start from this process's environment and let `extra` replace entries of the same name; the
    // map leaves one entry for each name.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::size_t equals = entry.find('=');
      // Split at the first '=', so "A=b=c" gives the name A and the value "b=c".
      if (equals != std::string::npos) merged[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto& [name, value] : extra) merged[name] = value;
    for (const auto& [name, value] : merged) environmentStrings.push_back(name + "=" + value);
    // Pointers are taken only once the vectors of strings are complete. Growing a vector moves its
    // strings, and a short string keeps its characters inside itself, so earlier pointers would
    // dangle.
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : environmentStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
};

// Close-on-exec keeps the pipe ends out of the started program, except for the copies dup2 makes
// as 0, 1 and 2. If the child kept the write end of its own input, it would never see that input
// end.
void Pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

std::string ProgramPath(const char* relative) { return std::string(QUOR_BINARY_DIR) + "/" + relative; }

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  ExecArguments exec(argv, options.environment);
  int in[2], out[2], err[2];
  Pipe(in);
  Pipe(out);
  Pipe(err);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (options.fileSizeLimit) {
      // Set between fork and exec, so the limit binds the child and not the test. Soft and hard
      // limit are equal, so the child cannot simply raise it again.
      const rlimit limit{static_cast<rlim_t>(*options.fileSizeLimit), static_cast<rlim_t>(*options.fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The input is small: written whole, then the pipe is closed (end of input).
  if (!options.input.empty()) {
    // Neither output pipe is being read yet, so the input has to fit into the pipe's buffer or
    // this could block.
    const ssize_t ignored = ::write(in[1], options.input.data(), options.input.size());
    (void)ignored;
  }
  ::close(in[1]);

  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  bool killed = false;
  // Both pipes are watched together: if one were read to its end first, a child filling the other
  // would block and never finish.
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !killed) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    // By now either time is left or the child was killed, so the timeout is always positive. It is
    // at most a second, after which the deadline is looked at again.
    if (::poll(fds, 2, killed ? 1000 : static_cast<int>(std::min<long>(left.count(), 1000))) < 0 && errno != EINTR)
      break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up is handled by reading as well, so output still in the pipe is collected before
      // read returns 0.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll skips entries with a negative descriptor.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A run that hit the time limit reports -1 whatever its status says.
  result.exitCode = killed ? -1 : ExitCodeOf(status);
  return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const Environment& environment,
                                     const std::filesystem::path& log) {
  ExecArguments exec(argv, environment);
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(nullFd, 0);
    ::dup2(logFd, 1);
    ::dup2(logFd, 2);
    ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    ::_exit(127);
  }
  ::close(logFd);
  ::close(nullFd);
}

BackgroundProcess::~BackgroundProcess() { Stop(); }

// Asks without blocking, and reaps the process if it has ended. That works only once, so the
// result is kept: afterwards the system may give the pid to another process, and it must not be
// waited for or signalled again.
bool BackgroundProcess::Running() {
  if (ended_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    ended_ = true;
    status_ = ExitCodeOf(status);
  }
  return !ended_;
}

// May be called repeatedly; once the process has ended it just returns the stored status.
int BackgroundProcess::Stop() {
  if (!Running()) return status_;
  ::kill(pid_, SIGTERM);
  // Running() reaps the process during this wait, so an exit within 5 seconds leaves its real
  // status in status_.
  WaitUntil([&] { return !Running(); }, std::chrono::seconds(5));
  if (Running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    status_ = -1;
  }
  return status_;
}

PrivateBus::PrivateBus(const std::filesystem::path& folder) {
  const std::filesystem::path config = folder / "bus.conf";
  const std::filesystem::path socket = folder / "bus.socket";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the daemon reads it.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
                        << socket.string()
                        << "</listen>\n  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
  // --nofork keeps the daemon as the direct child, so the pid that gets signalled and waited for
  // is the daemon's own.
  daemon_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork", "--nopidfile",
                                           "--config-file=" + config.string()},
                  Environment{}, folder / "bus.log");
  // If this throws, daemon_ has already been constructed and its destructor stops the process.
  if (!WaitForPath(socket, std::chrono::seconds(10))) throw std::runtime_error("the bus daemon did not start");
  address_ = "unix:path=" + socket.string();
}

bool WaitForPath(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  return WaitUntil(
      [&] {
        // With an error code, a path that cannot be examined counts as not there yet instead of
        // ending the wait with an exception.
        std::error_code error;
        return std::filesystem::exists(path, error);
      },
      limit);
}

}  // namespace quor::testing
