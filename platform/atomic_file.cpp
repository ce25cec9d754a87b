/*
 * Replaces a file in one step, so that a reader finds either the old contents or the new, and
 * supplies the path and directory helpers this needs. The write goes to a temporary file in the
 * target's own directory, because a rename is atomic only within one file system. Failures come
 * back as errno values, with 0 for success.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace quor::platform {

std::string DirectoryOf(const std::string& path) {
  // "/etc/x" gives "/etc", and "/x" gives "/" because the cut is at 0.
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

int MakeDirectories(const std::string& directory, mode_t mode) {
  if (directory.empty() || directory == "/" || directory == ".") return 0;
  struct stat st {};
  if (::stat(directory.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  // Parents come first; each call shortens the path until it reaches an existing directory, "/" or
  // ".".
  if (const int error = MakeDirectories(DirectoryOf(directory), mode); error != 0) return error;
  // EEXIST is accepted because another process may create the directory after the stat above.
  if (::mkdir(directory.c_str(), mode) != 0 && errno != EEXIST) return errno;
  return 0;
}

int WriteFileAtomically(const std::string& path, std::string_view contents, mode_t mode) {
  const std::string directory = DirectoryOf(path);
  if (const int error = MakeDirectories(directory, 0755); error != 0) return error;
  std::string temporary = path + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return errno;
  // mkostemp creates the file with mode 0600; fchmod sets the exact mode, which the umask does not
  // alter.
  int error = ::fchmod(fd.Get(), mode) == 0 ? 0 : errno;
  for (std::string_view rest = contents; error == 0 && !rest.empty();) {
    const ssize_t n = ::write(fd.Get(), rest.data(), rest.size());
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    // A write may take only part of the data; the loop continues with what is left.
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Synced before the rename, so that a crash cannot leave the final name on data that never
  // reached the disk.
  if (error == 0 && ::fsync(fd.Get()) != 0) error = errno;
  fd.Reset();
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return error;
  }
  // Makes the rename itself durable. Its failure is not reported, as the new file is already in
  // place.
  if (UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) ::fsync(dir.Get());
  return 0;
}

int RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
  return errno;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string UnderRoot(std::string_view root, std::string_view path) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  return std::string(root) + std::string(path);
}

}  // namespace quor::platform
