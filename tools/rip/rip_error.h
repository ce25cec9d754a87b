#pragma once
// What quor-rip reports to people: one sentence and an exit code per kind of
// failure, so that scripts can tell "no disc" from "disk full".
#include <cstdio>
#include <stdexcept>
#include <string>

#include "automation/status.h"

namespace quor::rip {

enum class ExitCode : int {
  Ok = 0,
  Failed = 1,         // anything not listed below
  Usage = 2,          // the command line could not be understood
  NoServer = 3,       // the server could not be reached
  NoSuchDrive = 4,    // no CD-ROM drive under that letter (or none at all)
  NoDisc = 5,         // the drive holds no disc (or an empty one)
  NotAudio = 6,       // a data track or a track the disc lacks was asked for
  NoNames = 7,        // the CDDB lookup gave no names (lookup only: a rip goes on)
  CannotWrite = 8,    // an output file or folder could not be written
  ReadFailed = 9,     // the drive did not deliver the frames
  Interrupted = 130,  // stopped by a signal (as shells report SIGINT)
};

class RipError : public std::runtime_error {
 public:
  RipError(ExitCode code, const std::string& sentence) : std::runtime_error(sentence), code_(code) {}
  ExitCode Code() const { return code_; }

 private:
  ExitCode code_;
};

// Whether SIGINT or SIGTERM asked the program to stop (stop_request.cpp).
bool StopRequested();

// A negative status is the call's failure, not a method's answer: the server
// (or the way to it) is gone. `what` says what was asked, "read frame 75".
// A stop signal also ends a call: it cuts short the wait for the server's
// answer, and that failure is the stop, not a lost server.
inline void ThrowIfCallFailed(HRESULT status, const std::string& what) {
  if (!Failed(status)) return;
  if (StopRequested()) throw RipError(ExitCode::Interrupted, "Stopped during the call to " + what + ".");
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
  throw RipError(ExitCode::NoServer, "The call to " + what + " failed (status " + hex + ").");
}

}  // namespace quor::rip
