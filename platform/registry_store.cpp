#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

std::uint32_t RegistryStore::Load(RegistryTree* tree) const {
  *tree = RegistryTree();
  UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? 0 : FileErrorFromErrno(errno);
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileErrorFromErrno(errno);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  auto parsed = ParseRegText(text);
  if (!parsed) return kErrorBadDatabase;
  *tree = std::move(*parsed);
  return 0;
}

std::int32_t RegistryStore::Update(const std::function<std::int32_t(RegistryTree&)>& change) const {
  // The store's own directory is private to its owner unless it is the system's.
  if (const int error = MakeDirectories(DirectoryOf(path_), ::geteuid() == 0 ? 0755 : 0700); error != 0) {
    return StatusFromError(FileErrorFromErrno(error));
  }
  const std::string lockPath = path_ + ".lock";
  UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!lock) return StatusFromError(FileErrorFromErrno(errno));
  while (::flock(lock.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) return StatusFromError(FileErrorFromErrno(errno));
  }

  RegistryTree tree;
  if (const std::uint32_t error = Load(&tree); error != 0) return StatusFromError(error);
  const std::int32_t result = change(tree);
  if (result < 0) return result;

  const auto text = FormatRegText(tree);
  if (!text) return StatusFromError(kErrorInvalidData);
  if (const int error = WriteFileAtomically(path_, *text, 0644); error != 0) {
    return StatusFromError(FileErrorFromErrno(error));
  }
  return result;
}

}  // namespace quor::platform
