// Why a drive could not be opened: the reason for each kind of failure, the
// record of failed devices (only the last, read-only open counts; an open
// clears it), the log that hears each failure once, and a user outside the
// device's group told which group gives access, through the drive map.
#include "drives/open_failure.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drives/drive_map.h"
#include "platform/device_access.h"
#include "support/emulated_disc.h"

namespace quor::drives {
namespace {

namespace fs = std::filesystem;

using ScratchDir = testing::TemporaryDirectory;

// Builds the names that the expected messages contain. The result is copied into a string because
// the entry lies in static storage, which a later lookup may overwrite; an id without an entry is
// given as its number.
std::string GroupName(gid_t gid) {
  const group* entry = ::getgrgid(gid);
  return entry ? entry->gr_name : std::to_string(gid);
}

std::string UserName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry ? entry->pw_name : std::to_string(uid);
}

class OpenFailureTest : public ::testing::Test {
 protected:
  // The record of failures belongs to the process and not to a test, so it is cleared on both
  // sides.
  void SetUp() override { ClearOpenFailures(); }
  void TearDown() override { ClearOpenFailures(); }

  ScratchDir scratch_;
};

struct ReasonCase {
  const char* name;
  int error;
  mode_t mode;  // of a file standing for the node, which belongs to this process
  std::string expected;
};

TEST_F(OpenFailureTest, ReasonSaysWhatToDo) {
  // A new file takes its owner, and normally its group, from the effective ids, so these are the
  // names to expect.
  const std::string group = GroupName(::getegid());
  const std::string user = UserName(::geteuid());
  // The error is passed in rather than provoked, so the cases also hold for root, whom file modes
  // do not stop. For EACCES and EPERM the mode decides the reason: 0660 admits the group, 0600 the
  // owner alone, 0000 nobody but root. The other errors say nothing about the mode.
  const std::vector<ReasonCase> cases = {
      {"group that this process is in", EACCES, 0660,
       "Permission denied: the device belongs to group " + group +
           " (-rw-rw----), which this process is in; an access list or a security policy refuses it"},
      {"owner alone", EACCES, 0600, "Permission denied: only user " + user + " may open the device (-rw-------)"},
      {"nobody", EPERM, 0000, "Operation not permitted: only root may open the device (----------)"},
      {"busy", EBUSY, 0660, "Device or resource busy: another program holds the device for itself"},
      {"gone", ENXIO, 0660, "No such device or address: no drive answers behind the device node (was it removed?)"},
      {"other", EIO, 0660, "Input/output error"},
  };
  const fs::path node = scratch_.Path() / "sr0";
  std::ofstream(node).put('x');
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set with chmod because the umask would take bits from the mode a file is created with.
    ASSERT_EQ(::chmod(node.c_str(), c.mode), 0);
    EXPECT_EQ(platform::DeviceAccessProblem(node, c.error), c.expected);
  }
  EXPECT_EQ(platform::DeviceAccessProblem(scratch_.Path() / "missing", ENOENT),
            "No such file or directory: there is no such device node (was the drive removed?)");
  EXPECT_EQ(platform::DeviceAccessProblem(scratch_.Path() / "missing", EACCES), "Permission denied")
      << "a node that cannot be looked at gives the error alone";
}

TEST_F(OpenFailureTest, OnlyAFailedReadOnlyOpenCountsAndIsLoggedOnce) {
  std::vector<std::string> logged;
  // The text arrives as a view, so the callback makes its own copy. The vector is declared before
  // the log and therefore outlives it.
  const OpenFailureLog log([&logged](std::string_view text) { logged.emplace_back(text); });
  const fs::path node = scratch_.Path() / "sr1";

  // A first try with write access: it fails, but leaves neither a record nor a line, as a drive
  // may still open for reading.
  EXPECT_EQ(OpenDeviceNode('E', node, true), nullptr);
  EXPECT_TRUE(OpenFailures().empty()) << "the read-only open comes next";
  EXPECT_TRUE(logged.empty());

  // Three failures in a row leave one record and one line in the log.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(OpenDeviceNode('E', node, false), nullptr);
  const std::vector<OpenFailure> failures = OpenFailures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].letter, 'E');
  EXPECT_EQ(failures[0].device, node.string());
  const std::string line = "E: cannot open " + node.string() +
                           ": No such file or directory: there is no such device node (was the drive removed?)";
  EXPECT_EQ(failures[0].Describe(), line);
  EXPECT_EQ(logged, std::vector<std::string>{line}) << "said once, however often it is tried";

  // An ordinary file will do, since OpenDeviceNode opens the path without asking whether it is a
  // CD-ROM drive.
  std::ofstream(node).put('x');
  // This open has write access and clears the record all the same: success counts in either mode.
  EXPECT_NE(OpenDeviceNode('E', node, true), nullptr);
  EXPECT_TRUE(OpenFailures().empty()) << "a device that opens is no longer a problem";

  fs::remove(node);
  EXPECT_EQ(OpenDeviceNode('E', node, false), nullptr);
  EXPECT_EQ(logged.size(), 2u) << "failing again after it opened is said again";
}

TEST_F(OpenFailureTest, FailuresBeforeTheLogAreSaidToIt) {
  const fs::path node = scratch_.Path() / "sr2";
  EXPECT_EQ(OpenDeviceNode('F', node, false), nullptr);
  EXPECT_EQ(OpenFailures().size(), 1u) << "kept without a log";
  std::vector<std::string> logged;
  {
    const OpenFailureLog log([&logged](std::string_view text) { logged.emplace_back(text); });
    EXPECT_EQ(OpenDeviceNode('F', node, false), nullptr);
  }
  // Checked after the second try, so it does not matter whether the log heard of the failure when
  // it was made or on that try; it must hear of it once.
  EXPECT_EQ(logged.size(), 1u);
  EXPECT_EQ(OpenDeviceNode('F', node, false), nullptr);
  EXPECT_EQ(logged.size(), 1u) << "nothing is said once the log is gone";
}

// The drive map's device under a user outside the node's group: the child
// process drops to nobody, as a user who is not in group cdrom, and opens the
// node the way a drive object does.
TEST_F(OpenFailureTest, AUserOutsideTheGroupLearnsWhichGroupGivesAccess) {
  const group* cdrom = ::getgrnam("cdrom");
  if (::geteuid() != 0 || cdrom == nullptr) GTEST_SKIP() << "needs root (to make the node) and a group cdrom";
  // Copied now, because a later group lookup may overwrite the entry behind the pointer.
  const gid_t cdromGid = cdrom->gr_gid;
  // The child must be able to pass through this directory. Otherwise the path itself would be
  // refused, and the node's group and mode could not be read for the message.
  ASSERT_EQ(::chmod(scratch_.Path().c_str(), 0755), 0);
  const fs::path node = scratch_.Path() / "sr0";
  // On Linux 1:3 is the null device, which exists without a drive. The same numbers name the sysfs
  // directory below and have to match.
  if (::mknod(node.c_str(), S_IFCHR | 0660, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device node here";
  ASSERT_EQ(::chown(node.c_str(), 0, cdromGid), 0);
  // The umask has cut the mode given to mknod; with 022, 0660 would have become 0640.
  ASSERT_EQ(::chmod(node.c_str(), 0660), 0);
  const fs::path sysfs = scratch_.Path() / "sys";
  fs::create_directories(sysfs / "dev/char/1:3/device");
  // Without the type of a CD-ROM drive, Open would give null for that reason and the node's
  // permissions would not be tested.
  std::ofstream(sysfs / "dev/char/1:3/device/type") << "5\n";
  std::string error;
  auto map = DriveMap::FromString("D=" + node.string(), &error, sysfs);
  ASSERT_TRUE(map) << error;

  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  // Giving up root cannot be undone, so it happens in a child, which sends its result back through
  // the pipe.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe[0]);
    // The user id goes last, since without root the groups could no longer be changed. The
    // supplementary groups are emptied because cdrom might be among them. _exit ends the child
    // without running destructors, which would remove the scratch directory under the parent.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    // Tries writing first and then reading, and only the second failure is recorded, hence exactly
    // one record below.
    const bool opened = map->Open(3, true) != nullptr || map->Open(3, false) != nullptr;
    const std::vector<OpenFailure> failures = OpenFailures();
    const std::string text = opened || failures.size() != 1 ? "unexpected" : failures[0].Describe();
    const bool written = ::write(pipe[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(pipe[1]);
  std::string text;
  char buffer[512];
  // Reads until the end of the pipe, which comes because the parent has closed its own write end
  // and the child exits. A negative result ends the loop too.
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit code 2 means that the rights could not be dropped, 3 that the message was not written in
  // full.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string nobody = UserName(65534);
  // The mode starts with c here, as this node is a real character device and not an ordinary file.
  EXPECT_EQ(text, "D: cannot open " + node.string() +
                      ": Permission denied: the device belongs to group cdrom (crw-rw----), which user " + nobody +
                      " is not in; add the user to it (sudo usermod -aG cdrom " + nobody + ") and log in again");
}

}  // namespace
}  // namespace quor::drives
