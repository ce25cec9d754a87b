/*
 * Turns the errno of a failed device open into a sentence that tells the user what stands in the
 * way and, where possible, what to do. Permission errors get the closest look: the node's mode and
 * group are compared with the user and group databases and with the groups the process really runs
 * with. Nothing is opened or changed here, and the result describes the node as it is now, which
 * may differ from the moment of the failure.
 */
#include "platform/device_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace quor::platform {
namespace {

std::string ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// "crw-rw----", as ls shows it.
std::string ModeText(mode_t mode) {
  std::string text = S_ISCHR(mode) ? "c" : S_ISBLK(mode) ? "b" : "-";
  constexpr mode_t kBits[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
  // The nine masks run in the order of the letters, so i % 3 picks r, w or x: i = 4 is the group's
  // write bit and gives 'w'.
  for (std::size_t i = 0; i < std::size(kBits); ++i) text += (mode & kBits[i]) != 0 ? "rwx"[i % 3] : '-';
  return text;
}

// The entries are read with the reentrant calls, with a buffer that grows as
// they ask.
template <class Entry, class Lookup>
bool Find(Lookup lookup, Entry* entry, std::vector<char>& buffer) {
  // The strings of the entry point into this buffer, which is why the caller owns it and must keep
  // it as long as it reads the entry.
  buffer.resize(1024);
  for (;;) {
    Entry* found = nullptr;
    const int error = lookup(entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small. It doubles from 1024 bytes up to 1 MiB; an entry that
    // needs more counts as not found.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A missing entry is reported as error 0 with a null result, so both have to be tested.
    return error == 0 && found != nullptr;
  }
}

struct Group {
  std::string name;
  std::vector<std::string> members;
};

Group GroupOf(gid_t gid) {
  group entry{};
  std::vector<char> buffer;
  // Without a database entry the group goes by its number and has no members.
  Group result{std::to_string(gid), {}};
  if (!Find([gid](group* e, char* b, std::size_t n, group** f) { return ::getgrgid_r(gid, e, b, n, f); }, &entry,
            buffer))
    return result;
  result.name = entry.gr_name;
  for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
    result.members.emplace_back(*member);
  return result;
}

struct User {
  std::string name;
  // The value -1 stands for no known group.
  gid_t primaryGroup = static_cast<gid_t>(-1);
};

User UserOf(uid_t uid) {
  passwd entry{};
  std::vector<char> buffer;
  if (!Find([uid](passwd* e, char* b, std::size_t n, passwd** f) { return ::getpwuid_r(uid, e, b, n, f); }, &entry,
            buffer))
    return {"with uid " + std::to_string(uid), static_cast<gid_t>(-1)};
  return {entry.pw_name, entry.pw_gid};
}

// The groups this process runs with: its effective group and the
// supplementary ones, as the kernel checks them.
bool ProcessInGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  // A size of 0 only asks for the number of groups; the second call fetches them, and its own
  // count is the one that holds.
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  if (got <= 0) return false;
  groups.resize(static_cast<std::size_t>(got));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

std::string PermissionProblem(const std::filesystem::path& path, int error) {
  struct stat node {};
  // With no node to examine, the plain error text is all that can be said.
  if (::stat(path.c_str(), &node) != 0) return ErrorText(error);
  const std::string mode = ModeText(node.st_mode);
  const User user = UserOf(::geteuid());
  // Every open asks for reading at least; the last try of a drive is the
  // read-only one.
  if ((node.st_mode & S_IRGRP) != 0) {
    const Group group = GroupOf(node.st_gid);
    const std::string belongs = ": the device belongs to group " + group.name + " (" + mode + ")";
    if (ProcessInGroup(node.st_gid))
      return ErrorText(error) + belongs + ", which this process is in; an access list or a security policy refuses it";
    // The member list of a group usually leaves out users who have it as their primary group, so
    // that is compared separately. A user found either way, while the process lacks the group, has
    // a login older than the membership, since groups are fixed at login.
    const bool listed = user.primaryGroup == node.st_gid ||
                        std::find(group.members.begin(), group.members.end(), user.name) != group.members.end();
    if (listed)
      return ErrorText(error) + belongs + "; user " + user.name +
             " was added to it after this login began: log in again";
    return ErrorText(error) + belongs + ", which user " + user.name +
           " is not in; add the user to it (sudo usermod -aG " + group.name + " " + user.name + ") and log in again";
  }
  // Reached only when the group may not read, so joining it would not help and no such advice is
  // given.
  if ((node.st_mode & S_IRUSR) != 0)
    return ErrorText(error) + ": only user " + UserOf(node.st_uid).name + " may open the device (" + mode + ")";
  return ErrorText(error) + ": only root may open the device (" + mode + ")";
}

}  // namespace

std::string DeviceAccessProblem(const std::filesystem::path& path, int error) {
  switch (error) {
    case EACCES:
    case EPERM: return PermissionProblem(path, error);
    case ENOENT: return ErrorText(error) + ": there is no such device node (was the drive removed?)";
    case ENXIO:
    case ENODEV: return ErrorText(error) + ": no drive answers behind the device node (was it removed?)";
    case EBUSY: return ErrorText(error) + ": another program holds the device for itself";
    // The system's text for 0 would report success, which would mislead in a failure message.
    case 0: return "Unknown error";
    default: return ErrorText(error);
  }
}

}  // namespace quor::platform
