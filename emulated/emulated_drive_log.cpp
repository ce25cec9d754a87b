// One line of the emulated drive's command log, a SCSI trace for the people
// who test against the drive:
//
//   cdb=BE0000000000000001F00000 dir=in len=2352 timeout=5 result=0 status=0
//   cdb=150000000C00 dir=out len=12 timeout=5 result=0 status=2 sense=05/26/00 out=000000080000000000000930
//
// The CDB and the bytes sent in hex, the direction as the request gave it
// (out 0, in 1, unspecified 2), the transfer length, the time-out in seconds,
// the request's result, the SCSI status with the sense key, ASC and ASCQ of a
// CHECK CONDITION, the data-in bytes the drive did not write (when any), and
// the shift of a jittered audio read in bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "emulated/emulated_drive_state.h"

namespace quor::emulated {
namespace {

void AppendHex(std::string& line, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const std::uint8_t byte : bytes) {
    line += kDigits[byte >> 4];
    line += kDigits[byte & 0x0F];
  }
}

const char* DirectionName(std::uint8_t direction) {
  switch (direction) {
    case platform::kDataOut: return "out";
    case platform::kDataIn: return "in";
    case platform::kDataUnspecified: return "unspecified";
    default: return "invalid";
  }
}

}  // namespace

std::string FormatLogLine(const LoggedCommand& entry) {
  std::string line = "cdb=";
  AppendHex(line, entry.cdb);
  line += " dir=";
  line += DirectionName(entry.direction);
  line += " len=" + std::to_string(entry.length) + " timeout=" + std::to_string(entry.timeoutSeconds) +
          " result=" + std::to_string(entry.result) + " status=" + std::to_string(entry.scsiStatus);
  if (entry.scsiStatus == 2) {
    char sense[16];
    std::snprintf(sense, sizeof sense, " sense=%02X/%02X/%02X", entry.senseKey, entry.asc, entry.ascq);
    line += sense;
  }
  if (entry.residual != 0) line += " residual=" + std::to_string(entry.residual);
  if (entry.jitterShift != 0) line += " jitter=" + std::to_string(entry.jitterShift);
  if (!entry.dataOut.empty()) {
    line += " out=";
    AppendHex(line, entry.dataOut);
  }
  return line;
}

platform::UniqueFd OpenCommandLog(const std::filesystem::path& path, std::string* error) {
  const auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = path.string() + ": cannot open the command log for appending: " + why;
    return platform::UniqueFd();
  };
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
  // A FIFO nobody reads (or a device node without its device) opens for
  // writing without blocking only to fail with ENXIO.
  if (!fd) return fail(errno == ENXIO ? "is not a regular file" : std::strerror(errno));
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(status.st_mode)) return fail("is not a regular file");
  return fd;
}

void WriteLogLine(int fd, std::string line) {
  line += '\n';
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t wrote = ::write(fd, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace quor::emulated
