// What quor-rip says about a drive when the drive says less than usual: the
// devices the server could not open in the drive list, capabilities a drive
// did not report (never shown as "no"), a drive that answers its pages only
// one by one, and an enhanced CD whose audio ends before the data session.
#include <gtest/gtest.h>

#include <sstream>

#include "cddb/disc_id.h"
#include "rip_fixture.h"
#include "support/sound_file_reader.h"

namespace quor::testing {
namespace {

namespace fs = std::filesystem;

// Adds no drive by itself: each test sets the drive's options first, or goes without a drive.
class RipDriveReport : public RipFixture {
 protected:
  std::string List(const rip::DriveProblemSource& problems) {
    std::ostringstream out;
    rip::ListDrives(Manager(), out, problems);
    return out.str();
  }
  std::string Info(std::string_view letter = "D") {
    std::ostringstream out;
    rip::ShowDriveInfo(Manager(), std::string(letter), out);
    return out.str();
  }

  EmulatedDisc disc{{.audioTracks = 2, .trackFrames = 300}};
};

// Plays the part of a server that could not open one device. The list joins the letter, path and
// reason as "E: cannot open /dev/sr1: ...".
const rip::DriveProblemSource kPermissionProblem = [] {
  return std::vector<rip::DriveProblem>{
      {"E", "/dev/sr1",
       "Permission denied: the device belongs to group cdrom (crw-rw----), which user alice is not in"}};
};

// rfind from position 0 matches only at the very start, so the working drive must come first; the
// leading newline in the second search makes the problem begin a line of its own.
TEST_F(RipDriveReport, ListNamesTheDevicesTheServerCouldNotOpen) {
  AddDrive(disc);
  const std::string text = List(kPermissionProblem);
  EXPECT_EQ(text.rfind("D: QUORSPTI, VIRTUAL CD-ROM", 0), 0u) << text;
  EXPECT_NE(text.find("\nE: cannot open /dev/sr1: Permission denied: the device belongs to group cdrom "
                      "(crw-rw----), which user alice is not in\n"),
            std::string::npos)
      << text;
}

TEST_F(RipDriveReport, NoDriveAtAllStillSaysWhy) {
  EXPECT_EQ(List(kPermissionProblem),
            "The server found no CD-ROM drive.\n"
            "E: cannot open /dev/sr1: Permission denied: the device belongs to group cdrom (crw-rw----), which user "
            "alice is not in\n");
  EXPECT_EQ(List({}), "The server found no CD-ROM drive.\n") << "a server that cannot say adds nothing";
}

// Builds a row as ShowDriveInfo prints it: two spaces, the label filled to 44 characters, a space,
// the value. With the newline included, a search matches the whole value, not just its beginning.
// A longer label would be cut.
std::string Row(std::string_view label, std::string_view value) {
  std::string row = "  " + std::string(label);
  row.resize(2 + 44, ' ');
  return row + " " + std::string(value) + "\n";
}

// With no pages reported, each of these rows must read "not reported"; the last check makes sure
// that no line ends in a plain "no".
TEST_F(RipDriveReport, CapabilitiesADriveDidNotReportAreNotANo) {
  emulated::EmulatedDriveOptions options;
  options.pages = 0;
  AddDrive(disc, options);
  const std::string text = Info();
  for (const char* label : {"Reads CD-R discs", "Plays audio CDs", "Reads audio frames (CD-DA)", "Ejects on command",
                            "Maximum read speed", "F units per S unit (MSF)"})
    EXPECT_NE(text.find(Row(label, "not reported")), std::string::npos) << label << "\n" << text;
  EXPECT_EQ(text.find(" no\n"), std::string::npos) << text;
}

// Here the "no" for writing is a real answer from the drive. At 176 kB/s for 1x, 704 is shown as
// 4x.
TEST_F(RipDriveReport, DriveThatAnswersItsPagesOneByOneShowsThem) {
  emulated::EmulatedDriveOptions options;
  options.refuseAllPages = true;
  options.maxSpeed = 704;
  AddDrive(disc, options);
  const std::string text = Info();
  for (const auto& [label, value] : std::vector<std::pair<const char*, const char*>>{
           {"Reads CD-RW discs", "yes"},
           {"Plays audio CDs", "yes"},
           {"Returns ISRC codes", "yes"},
           {"Writes CD-R discs", "no"},
           {"Maximum read speed", "704 kB/s (4x)"},
           {"F units per S unit (MSF)", "75"},
       })
    EXPECT_NE(text.find(Row(label, value)), std::string::npos) << label << "\n" << text;
}

class EnhancedCd : public RipFixture {
 protected:
  EnhancedCd() { AddDrive(disc); }
  EmulatedDisc disc{{.audioTracks = 2, .trackFrames = 300, .dataTrack = true, .dataSession = true}};
};

TEST_F(EnhancedCd, AudioEndsAtItsSessionsLeadOutAndRipsWhole) {
  const rip::Disc seen = rip::ReadDisc(*Rom());
  ASSERT_EQ(seen.tracks.size(), 3u);
  // The second audio track runs from frame 300 to 600. The data track lies 11,700 frames after
  // that start, at 12,000, so the 11,400 frames between must count neither as track length nor as
  // readable.
  EXPECT_EQ(seen.tracks[1].length, 300u) << "not the 11,700 frames up to the data track";
  EXPECT_EQ(seen.ReadableEnd(seen.tracks[1].End()), 600u) << "reads stay out of the session gap";
  EXPECT_EQ(seen.leadOut, disc.Image().LeadOut());

  rip::RipRequest request;
  request.output = output.Path();
  request.formats = {rip::AudioFormat::Wav};
  request.lookup = false;
  std::ostringstream out, err;
  const rip::RipSummary summary = rip::RipTracks(Manager(), request, {}, out, err);
  // The disc has three tracks, but the default choice rips only the two audio ones.
  ASSERT_EQ(summary.files.size(), 2u) << err.str();
  for (int track = 1; track <= 2; ++track) {
    const fs::path file = output.Path() / ("Track 0" + std::to_string(track) + ".wav");
    EXPECT_TRUE(
        SameBytes(ReadSoundFile(file).audio, ImageRun(disc.Image(), std::int64_t{track - 1} * 300 * 2352, 300 * 2352)))
        << file;
  }
  EXPECT_EQ(summary.counters.failedReads, 0u);
}

TEST_F(EnhancedCd, DiscIdentifierCountsTheWholeDisc) {
  // The identifier is computed from the starts and the lead-out, not from the
  // track lengths: its total runs to the disc's lead-out, past the gap.
  const DiscIdInfo id = ComputeDiscId(*Rom());
  EXPECT_EQ(id.m_NumTracks, 3u);
  // Both terms are cut to whole seconds before the subtraction; 150 / 75 is the two seconds before
  // frame 0. The offsets add the same 150: 0 and 300 become 150 and 450, and the data track at
  // 12,000 becomes 12,150.
  EXPECT_EQ(id.m_TotalSeconds, (disc.Image().LeadOut() + 150) / 75 - 150 / 75);
  EXPECT_EQ(id.m_FrameOffsets, (std::vector<std::uint32_t>{150, 450, 150 + disc.Image().Tracks().back().start}));
}

}  // namespace
}  // namespace quor::testing
