#pragma once
// quor-rip's subcommands, each against the manager's interface (in-process
// or through the server's client proxy alike). Output for people goes to
// `out`; warnings and progress to `err`. Failures throw RipError.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "automation/cd_manager_interface.h"
#include "tools/rip/audio_stream.h"
#include "tools/rip/cddb_lookup.h"
#include "tools/rip/drive_session.h"
#include "tools/rip/track_writer.h"

namespace quor::rip {

// A device the server could not open, and why (the server's own words).
struct DriveProblem {
  std::string letter;
  std::string device;
  std::string reason;
};
using DriveProblemSource = std::function<std::vector<DriveProblem>()>;

// Drive letter, letter, description, identity, disc in, all audio; then each
// device the server could not open, from `problems` (asked after the drives
// were found; none given: nothing said).
void ListDrives(ICD_Manager& manager, std::ostream& out, const DriveProblemSource& problems = {});

// Identity, capabilities as a table, and the table of contents.
void ShowDriveInfo(ICD_Manager& manager, const std::string& drive, std::ostream& out);

struct LookupRequest {
  std::string drive;
  CddbSettings cddb;
  bool refresh = false;
  bool raw = false;              // also print the match's entry as the server sent it (asks the server)
  ReplyLineSource serverLine;    // why a lookup found nothing (none given: not said)
};

// Looks the disc up and prints its disc ID and names. Throws RipError
// (NoNames) when there are none, with a message that names the disc ID and
// the case: the server not reached, no match, the server's refusal in its
// own words, an answer that was no list of matches.
void LookUpDisc(ICD_Manager& manager, const LookupRequest& request, const MatchPicker& pick, std::ostream& out);

struct RipRequest {
  std::string drive;
  std::string tracks = "all";
  std::vector<AudioFormat> formats{AudioFormat::Flac};
  std::filesystem::path output = ".";
  bool albumFolder = true;  // put the files in "Artist - Album" under `output`
  ReadMode mode = ReadMode::Corrected;
  bool lookup = true;
  LookupRequest lookupRequest;  // its drive is `drive`
  bool terminal = false;        // draw a progress bar on `err`
};

struct RipSummary {
  std::vector<std::filesystem::path> files;
  std::uint64_t bytes = 0;  // audio bytes of every track ripped
  double seconds = 0;
  StreamCounters counters;
};

// Rips the chosen tracks. A lookup that finds no names is a warning on
// `err`: the rip goes on without names.
RipSummary RipTracks(ICD_Manager& manager, const RipRequest& request, const MatchPicker& pick, std::ostream& out,
                     std::ostream& err);

// "max", "24x" (times 176 kB/s) or a number of kB/s.
std::int32_t ParseSpeed(const std::string& text);
void SetSpeed(ICD_Manager& manager, const std::string& drive, const std::string& speed, std::ostream& out);
void Eject(ICD_Manager& manager, const std::string& drive, std::ostream& out);
void Load(ICD_Manager& manager, const std::string& drive, std::ostream& out);

// A stop asked for (SIGINT, SIGTERM): the rip ends at the next piece of
// data, keeping the tracks already complete and nothing of the one under way.
void RequestStop();
bool StopRequested();
// For a program that goes on after a stop (and for tests).
void ClearStopRequest();

}  // namespace quor::rip
