/*
 * Loads and rewrites the registry file named by path_. Load reads the whole file, parses it and
 * hands over a filled tree only once all of the text was understood. Update takes the lock, loads,
 * runs the caller's change and formats the result, and writes the new text only after these have
 * succeeded. File failures arrive as errno values, pass through FileErrorFromErrno and leave
 * Update as negative statuses.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/reg_text.h"
#include "platform/unique_fd.h"

namespace quor::platform {

RegistryStore RegistryStore::FromSettings(const Settings& settings) {
  const auto path = Settings::NonEmpty(settings.registry);
  return RegistryStore(path ? std::string(*path) : DefaultPath(settings));
}

std::string RegistryStore::DefaultPath(const Settings& settings) {
  if (::geteuid() == 0) return "/var/lib/quorSPTIService/registry.reg";
  return settings.UserDataHome().value_or(".") + "/quorSPTIService/registry.reg";
}

namespace {

// What is wrong with a store's text, for a person.
std::string WhyUnreadable(std::string_view text, std::size_t badLine) {
  const std::string line = "line " + std::to_string(badLine);
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (badLine == lines && !text.ends_with('\n')) return "it ends in the middle of " + line + ", cut short";
  if (badLine == 1) return "line 1 is no registry header";
  return line + " is no key or value of a registry";
}

}  // namespace

std::uint32_t RegistryStore::Load(RegistryTree* tree, std::string* problem) const {
  *tree = RegistryTree();
  std::string ignored;
  std::string& said = problem ? *problem : ignored;
  // Without O_NONBLOCK a FIFO in the store's place would hold the process in open().
  UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    if (errno == ENOENT) return 0;
    said = "The registry " + path_ + " cannot be opened: " + std::strerror(errno);
    return FileErrorFromErrno(errno);
  }
  struct stat status {};
  // The open descriptor is asked rather than the path, so the checks concern the very file that is
  // read below.
  if (::fstat(fd.Get(), &status) != 0) {
    said = "The registry " + path_ + " cannot be read: " + std::strerror(errno);
    return FileErrorFromErrno(errno);
  }
  if (S_ISDIR(status.st_mode)) {
    said = "The registry " + path_ + " is a folder, not a file";
    return FileErrorFromErrno(EISDIR);
  }
  if (!S_ISREG(status.st_mode)) {
    said = "The registry " + path_ + " is no regular file";
    return FileErrorFromErrno(EINVAL);
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      said = "The registry " + path_ + " cannot be read: " + std::strerror(errno);
      return FileErrorFromErrno(errno);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t badLine = 0;
  auto parsed = ParseRegText(text, &badLine);
  if (!parsed) {
    said = "The registry " + path_ + " is damaged: " + WhyUnreadable(text, badLine);
    return kErrorBadDatabase;
  }
  *tree = std::move(*parsed);
  return 0;
}

std::int32_t RegistryStore::Update(const std::function<std::int32_t(RegistryTree&)>& change, Damaged damaged,
                                   std::string* said) const {
  // The store's own directory is private to its owner unless it is the system's.
  if (const int error = MakeDirectories(DirectoryOf(path_), ::geteuid() == 0 ? 0755 : 0700); error != 0) {
    return StatusFromError(FileErrorFromErrno(error));
  }
  const std::string lockPath = path_ + ".lock";
  // The lock sits on a file of its own because the store is replaced by rename: a lock on the
  // store would stay with the old file, while later writers open the new one. It is released when
  // `lock` closes on return.
  UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!lock) return StatusFromError(FileErrorFromErrno(errno));
  while (::flock(lock.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) return StatusFromError(FileErrorFromErrno(errno));
  }

  RegistryTree tree;
  std::string ignored;
  std::string& note = said ? *said : ignored;
  // Loading waits until the lock is held, so the tree includes what the previous writer stored and
  // its change is not overwritten.
  if (const std::uint32_t error = Load(&tree, &note); error != 0) {
    // Only unreadable text may be replaced. A store that could not be opened or read may still be
    // intact, so its error is returned and the file stays in place.
    if (error != kErrorBadDatabase || damaged != Damaged::Replace) return StatusFromError(error);
    // Nothing of the damaged file is lost: it stays beside the new one.
    if (::rename(path_.c_str(), DamagedCopyPath().c_str()) != 0) {
      note += "; it cannot be kept as " + DamagedCopyPath() + ": " + std::strerror(errno);
      return StatusFromError(FileErrorFromErrno(errno));
    }
    note += "; it was kept as " + DamagedCopyPath() + " and is written anew";
    tree = RegistryTree();
  }
  const std::int32_t result = change(tree);
  // A negative status cancels the write, and whatever `change` did to the tree is dropped.
  if (result < 0) return result;

  const auto text = FormatRegText(tree);
  // The whole tree is formatted before anything is written, so a value with a line break ends here
  // with status 8007000Dh (code 13) and no half-made text reaches the disk.
  if (!text) return StatusFromError(kErrorInvalidData);
  if (const int error = WriteFileAtomically(path_, *text, 0644); error != 0) {
    return StatusFromError(FileErrorFromErrno(error));
  }
  return result;
}

}  // namespace quor::platform
