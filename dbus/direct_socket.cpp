/*
 * Turns a path into a listening Unix socket file and removes that file again when its owning
 * object goes. Listen builds the address, checks the folder, clears a leftover, binds, notes the
 * file's identity, sets permissions and only then listens; a failure at any step returns an object
 * that holds no descriptor. The device and inode noted after bind are what Remove compares later,
 * so a file someone else has since put at the path stays. Moves carry descriptor, path and
 * identity together, so one object at a time answers for the file.
 */
#include "dbus/direct_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "dbus/caller_credentials.h"
#include "platform/user_groups.h"

namespace quor::dbus {
namespace {

// Reads errno as it stands when called, so Listen builds its message before file.Remove(), whose
// own system calls may overwrite it.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// "/run/x/sock" gives "/run/x", "/sock" gives "/" and a bare "sock" gives the current folder.
std::string ParentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool MakeAddress(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  // The path must be shorter than sun_path, not equal to it: the zeroed byte after the copy is its
  // terminator.
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// Creates the socket's folder when it is missing, then checks that nobody but
// its owner (as a service: root) can put a file of their own in it, and as a
// local server that nobody else can even enter it.
bool PrepareFolder(const std::string& folder, ServerMode mode, std::string* error) {
  const bool service = mode == ServerMode::kService;
  // Only the last folder of the path is created. The group is set just on a folder made here; an
  // existing one keeps its group and is merely checked below.
  if (::mkdir(folder.c_str(), service ? 0750 : 0700) == 0) {
    const auto cdrom = service ? platform::GroupId("cdrom") : std::nullopt;
    if (cdrom && ::chown(folder.c_str(), static_cast<uid_t>(-1), *cdrom) != 0) {
      *error = Errno("cannot give " + folder + " to group cdrom");
      return false;
    }
  } else if (errno != EEXIST) {
    *error = Errno("cannot create the folder " + folder);
    return false;
  }
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a folder fails the S_ISDIR test.
  if (::lstat(folder.c_str(), &st) != 0) {
    *error = Errno("cannot examine " + folder);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = folder + " is not a folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *error = folder + " belongs to another user";
    return false;
  }
  // A service folder of mode 0750 passes, since 0750 & 0022 is 0; a local server's folder of mode
  // 0755 is refused, since 0755 & 0077 leaves 0055.
  const mode_t forbidden = service ? (S_IWGRP | S_IWOTH) : (S_IRWXG | S_IRWXO);
  if ((st.st_mode & forbidden) != 0) {
    *error = folder + (service ? " can be written by others" : " can be entered by others") +
             "; the direct socket needs a folder of its own";
    return false;
  }
  return true;
}

// Clears the way for a new socket at `path`: a socket nobody answers on is a
// leftover and goes; a live one, or any other file, stays and stops us.
bool ClearLeftover(const std::string& path, const sockaddr_un& address, std::string* error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    *error = Errno("cannot examine " + path);
    return false;
  }
  if (!S_ISSOCK(st.st_mode)) {
    *error = path + " exists and is not a socket";
    return false;
  }
  platform::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (probe && ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    *error = "another server is listening at " + path;
    return false;
  }
  // bind fails while any file holds the path. A file that vanished in the meantime is as good as
  // one removed here.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    *error = Errno("cannot remove the old socket " + path);
    return false;
  }
  return true;
}

}  // namespace

DirectSocketFile::DirectSocketFile(DirectSocketFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      device_(std::exchange(other.device_, 0)),
      inode_(std::exchange(other.inode_, 0)) {
  // A moved-from string may keep its text, and an empty path is what makes the other object's
  // Remove do nothing.
  other.path_.clear();
}

DirectSocketFile& DirectSocketFile::operator=(DirectSocketFile&& other) noexcept {
  if (this != &other) {
    // The file held so far must go before its path is overwritten. The self-assignment test above
    // keeps an object from deleting its own socket here.
    Remove();
    fd_ = std::move(other.fd_);
    path_ = std::exchange(other.path_, {});
    device_ = std::exchange(other.device_, 0);
    inode_ = std::exchange(other.inode_, 0);
  }
  return *this;
}

DirectSocketFile::~DirectSocketFile() { Remove(); }

void DirectSocketFile::Remove() {
  if (path_.empty()) return;
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) ::unlink(path_.c_str());
  path_.clear();
  fd_.Reset();
}

DirectSocketFile DirectSocketFile::Listen(const std::string& path, ServerMode mode, std::string* error) {
  DirectSocketFile file;
  sockaddr_un address{};
  if (!MakeAddress(path, &address)) {
    *error = "the direct socket's path is empty or longer than a socket address takes: " + path;
    return file;
  }
  if (!PrepareFolder(ParentOf(path), mode, error) || !ClearLeftover(path, address, error)) return file;

  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    *error = Errno("cannot make a socket");
    return file;
  }
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *error = Errno("cannot bind " + path);
    return file;
  }
  struct stat st {};
  // The identity comes from the path because fstat on the descriptor would describe the socket
  // itself, not its file.
  if (::lstat(path.c_str(), &st) != 0) {
    *error = Errno("cannot examine " + path);
    return file;
  }
  file.path_ = path;  // from here on the file is ours to remove
  file.device_ = st.st_dev;
  file.inode_ = st.st_ino;

  mode_t permissions = 0600;
  const auto cdrom = mode == ServerMode::kService ? platform::GroupId("cdrom") : std::nullopt;
  if (cdrom) {
    if (::chown(path.c_str(), static_cast<uid_t>(-1), *cdrom) != 0) {
      *error = Errno("cannot give " + path + " to group cdrom");
      file.Remove();
      return file;
    }
    permissions = 0660;
  }
  // Callers cannot connect before listen, so owner, group and mode are final by the time the first
  // one gets in.
  if (::chmod(path.c_str(), permissions) != 0 || ::listen(fd.Get(), SOMAXCONN) != 0) {
    *error = Errno("cannot open " + path + " to callers");
    file.Remove();
    return file;
  }
  // Handing over the descriptor last means Valid() turns true only once every step has succeeded.
  file.fd_ = std::move(fd);
  return file;
}

}  // namespace quor::dbus
