// quor-rip's subcommands in-process, on emulated drives and a loopback CDDB
// server: what people read, the files a rip leaves, and the errors.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>
#include <sstream>

#include "rip_fixture.h"
#include "support/cddb_replies.h"
#include "tools/rip/rip_error.h"

namespace quor::testing {
namespace {

namespace fs = std::filesystem;
using rip::AudioFormat;
using rip::ExitCode;
using rip::RipError;

constexpr int kE = 4, kF = 5;

// Reads one text tag through libsndfile. The text belongs to the open handle, so it is copied into
// `value` before sf_close. A missing tag gives an empty string; a file that cannot be opened gives
// a message with its path, so the failing comparison shows why.
std::string Tag(const fs::path& file, int kind) {
  SF_INFO info{};
  SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
  if (sound == nullptr) return "(cannot open " + file.string() + ")";
  const char* text = sf_get_string(sound, kind);
  std::string value = text ? text : "";
  sf_close(sound);
  return value;
}

// Decodes a WAV or FLAC file to bytes, low byte of each sample first, so that both formats compare
// directly with the image. A file that cannot be opened gives no bytes, which SameBytes reports as
// a wrong size.
Bytes Samples(const fs::path& file) {
  SF_INFO info{};
  SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
  if (sound == nullptr) return {};
  std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_read_short(sound, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(sound);
  Bytes bytes;
  for (const short s : samples) {
    // The cast to unsigned comes before the shift so that no sign bits are carried in: -2 is
    // 0xFFFE and gives FE, then FF.
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
  }
  return bytes;
}

class RipCommands : public RipFixture {
 protected:
  RipCommands() { AddDrive(disc); }

  rip::RipRequest Request() {
    rip::RipRequest request;
    request.output = output.Path();
    request.lookupRequest.cddb = LoopbackCddb();
    return request;
  }

  // Empties both streams first, so a test that rips twice sees the text of the last rip only. An
  // empty `pick` is replaced by one that chooses nothing.
  rip::RipSummary Rip(const rip::RipRequest& request, const rip::MatchPicker& pick = {}) {
    out.str("");
    err.str("");
    return rip::RipTracks(Manager(), request, pick ? pick : NoPick(), out, err);
  }

  static rip::MatchPicker NoPick() {
    return [](const std::vector<CDDB_QueryItem>&) { return std::optional<std::size_t>(); };
  }

  // Turns a RipError into its exit code and a normal return into Ok. Other exceptions pass through
  // and fail the test.
  template <class F>
  static ExitCode ErrorOf(F&& run) {
    try {
      run();
    } catch (const RipError& e) {
      return e.Code();
    }
    return ExitCode::Ok;
  }

  // Three tracks of 400 frames make 1200 frames; at 75 a second that is the 0:16 in the expected
  // texts. Each track is 400 * 2352 = 940,800 bytes.
  EmulatedDisc disc{{.audioTracks = 3, .trackFrames = 400}};
  std::ostringstream out, err;
};

// The mixed disc counts its data track too: three tracks of 300 frames are 900 / 75 = 12 seconds.
// Vendor and product are padded to 8 and 16 characters on a drive's first line but trimmed on its
// identity line.
TEST_F(RipCommands, ListShowsEveryDriveAndItsDisc) {
  EmulatedDisc mixed({.audioTracks = 2, .trackFrames = 300, .dataTrack = true});
  emulated::EmulatedDriveOptions acme;
  acme.vendor = "ACME";
  acme.product = "CDROM 52X";
  AddDrive(mixed, acme, kE);
  auto empty = AddDrive(disc, {}, kF);
  empty->Open(true);  // nothing; the tray is opened through the client below
  rip::Eject(Manager(), "F", out);
  out.str("");
  rip::ListDrives(Manager(), out);
  EXPECT_EQ(out.str(),
            "D: QUORSPTI, VIRTUAL CD-ROM   v1.0  (0:0:0)\n"
            "    identity:  QUORSPTI VIRTUAL CD-ROM 1.0\n"
            "    disc in:   yes, 3 tracks, 0:16\n"
            "    all audio: yes\n"
            "E: ACME    , CDROM 52X        v1.0  (0:0:0)\n"
            "    identity:  ACME CDROM 52X 1.0\n"
            "    disc in:   yes, 3 tracks, 0:12\n"
            "    all audio: no\n"
            "F: QUORSPTI, VIRTUAL CD-ROM   v1.0  (0:0:0)\n"
            "    identity:  QUORSPTI VIRTUAL CD-ROM 1.0\n"
            "    disc in:   no\n");
}

// The drive letter is accepted in lower case. Each line is looked for by itself, so the text
// around it may change. Lengths are rounded down: 400 / 75 is 5.33 seconds, shown as 0:05.
TEST_F(RipCommands, InfoShowsCapabilitiesAndTheTableOfContents) {
  rip::ShowDriveInfo(Manager(), "d", out);
  const std::string text = out.str();
  for (const char* line : {
           "Drive D:  QUORSPTI, VIRTUAL CD-ROM",
           "  SCSI address     0:0:0\n",
           "  Read overlap     3 frames, jitter 1 frames\n",
           "  Reads audio frames (CD-DA)                   yes\n",
           "  Maximum read speed                           7056 kB/s (40x)\n",
           "  Loading mechanism                            tray\n",
           "  Track  Kind   Start frame   Length\n",
           "      1  audio            0     0:05  (400 frames)\n",
           "      3  audio          800     0:05  (400 frames)\n",
           "  lead-out             1200     0:16  in all\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

TEST_F(RipCommands, SteadyRipGivesExactlyTheImageInWavAndFlac) {
  rip::RipRequest request = Request();
  request.formats = {AudioFormat::Wav, AudioFormat::Flac};
  request.lookup = false;
  const rip::RipSummary summary = Rip(request);
  ASSERT_EQ(summary.files.size(), 6u);
  for (int track = 1; track <= 3; ++track) {
    // Track n starts (n - 1) * 400 frames into the image, so track 2 begins at byte 940,800. FLAC
    // is lossless, so both formats must give the same bytes.
    const Bytes expected = ImageRun(disc.Image(), std::int64_t{track - 1} * 400 * 2352, 400 * 2352);
    for (const char* extension : {"wav", "flac"}) {
      const fs::path file = output.Path() / ("Track 0" + std::to_string(track) + "." + extension);
      EXPECT_TRUE(SameBytes(Samples(file), expected)) << file;
      EXPECT_EQ(Tag(file, SF_STR_TRACKNUMBER), std::to_string(track));
    }
  }
  EXPECT_NE(out.str().find("Ripped 3 tracks (0:16 of audio) in "), std::string::npos) << out.str();
  EXPECT_EQ(summary.counters.failedReads, 0u);
}

// The two replies are used in order: the first answers the query, the second the read of the
// entry. The slash in the title is replaced in the file name but kept in the tag.
TEST_F(RipCommands, SingleMatchNamesTheFilesAndTagsAndStaysInTheDrive) {
  cddb.Answer(CddbReply::Http(200, kOneMatch));
  cddb.Answer(CddbReply::Http(200, kEntry));
  rip::RipRequest request = Request();
  request.tracks = "2";
  Rip(request);
  const fs::path file = output.Path() / "The Artist - The Album" / "02 - Second-Song.flac";
  ASSERT_TRUE(fs::exists(file)) << out.str() << err.str();
  EXPECT_EQ(Tag(file, SF_STR_ARTIST), "The Artist");
  EXPECT_EQ(Tag(file, SF_STR_ALBUM), "The Album");
  EXPECT_EQ(Tag(file, SF_STR_TITLE), "Second/Song");
  EXPECT_EQ(Tag(file, SF_STR_TRACKNUMBER), "2");

  // A second rip of the same disc takes the names from the drive, without a query.
  const std::size_t requests = cddb.Requests().size();
  request.tracks = "1";
  Rip(request);
  EXPECT_TRUE(fs::exists(output.Path() / "The Artist - The Album" / "01 - First Song.flac"));
  EXPECT_EQ(cddb.Requests().size(), requests);
}

// The same kEntry goes with "The Artist" in the single-match test, so the artist and album
// expected here come from the chosen match, and the titles from the entry.
TEST_F(RipCommands, SeveralMatchesThePickedOneIsReadAndStored) {
  cddb.Answer(CddbReply::Http(200, kTwoMatches));
  cddb.Answer(CddbReply::Http(200, kEntry));
  std::vector<std::string> offered;
  rip::LookupRequest lookup;
  lookup.cddb = LoopbackCddb();
  rip::LookUpDisc(
      Manager(), lookup,
      [&](const std::vector<CDDB_QueryItem>& items) {
        for (const auto& item : items) offered.push_back(rip::DescribeMatch(item));
        // The index counts from 0, so this picks the second match, the jazz one.
        return std::optional<std::size_t>(1);
      },
      out);
  EXPECT_EQ(offered, (std::vector<std::string>{"rock 0c01a202: Wrong Artist / Wrong Album",
                                               "jazz 0c01a2ff: Right Artist / Right Album"}));
  // The read must carry the category and ID of the picked match, not those of the first; `&he`
  // shows that the ID ends there.
  EXPECT_EQ(RequestBody(cddb.LastRequest()).substr(0, 30), "cmd=cddb+read+jazz+0c01a2ff&he");
  EXPECT_NE(out.str().find("Artist:  Right Artist\nAlbum:   Right Album\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("   2  Second/Song\n"), std::string::npos) << out.str();

  BString artist;
  EXPECT_EQ(Rom()->GetArtistName(&artist), S_OK);
  EXPECT_EQ(artist.ToUtf8(), "Right Artist");
  BString title;
  EXPECT_EQ(Rom()->GetTrackNameForIndex(3, &title), S_OK);
  EXPECT_EQ(title.ToUtf8(), "Third");
}

// Only the query has a reply queued: with nothing chosen there is no entry to read. The message
// must come directly before the progress line, where "1 of 1" counts the requested tracks, not
// those on the disc.
TEST_F(RipCommands, SeveralMatchesNoneChosenRipsWithoutNames) {
  cddb.Answer(CddbReply::Http(200, kTwoMatches));
  rip::RipRequest request = Request();
  request.tracks = "3";
  Rip(request);
  EXPECT_TRUE(fs::exists(output.Path() / "Track 03.flac"));
  EXPECT_TRUE(err.str().starts_with("quor-rip: No names for disc ")) << err.str();
  EXPECT_NE(err.str().find(": the CDDB server offered 2 matches and none was chosen. Ripping without names.\ntrack 3 "
                           "(1 of 1): "),
            std::string::npos)
      << err.str();
}

TEST_F(RipCommands, UnreachableCddbServerRipsWithoutNamesAndLooksUpAgainNextTime) {
  rip::RipRequest request = Request();
  request.lookupRequest.cddb.port = UnusedLoopbackPort();
  request.tracks = "1";
  Rip(request);
  EXPECT_TRUE(fs::exists(output.Path() / "Track 01.flac"));
  EXPECT_NE(err.str().find("the CDDB server could not be reached"), std::string::npos) << err.str();

  // The drive now holds this disc's ID without names; the lookup asks again.
  cddb.Answer(CddbReply::Http(200, kOneMatch));
  cddb.Answer(CddbReply::Http(200, kEntry));
  rip::LookupRequest lookup;
  lookup.cddb = LoopbackCddb();
  rip::LookUpDisc(Manager(), lookup, NoPick(), out);
  EXPECT_NE(out.str().find("Artist:  The Artist\n"), std::string::npos) << out.str();
}

// The CDDB code 202 arrives inside a successful HTTP reply, so the body decides. Where the rips
// above go on without names, a lookup ends in an error.
TEST_F(RipCommands, LookupWithoutNamesIsAnError) {
  cddb.Answer(CddbReply::Http(200, "202 No match for disc ID 0c01a202.\r\n"));
  rip::LookupRequest lookup;
  lookup.cddb = LoopbackCddb();
  EXPECT_EQ(ErrorOf([&] { rip::LookUpDisc(Manager(), lookup, NoPick(), out); }), ExitCode::NoNames);
}

// E: has one audio track, so its track 2 is the data track; F: has its tray open; and a regular
// file stands where the last case needs a folder.
TEST_F(RipCommands, RefusedRips) {
  EmulatedDisc mixed({.audioTracks = 1, .trackFrames = 300, .dataTrack = true});
  AddDrive(mixed, {}, kE);
  auto ejected = AddDrive(disc, {}, kF);
  rip::Eject(Manager(), "F", out);
  std::ofstream(output.Path() / "a file") << "x";

  struct Case {
    const char* name;
    const char* drive;
    const char* tracks;
    fs::path output;
    ExitCode code;
  };
  const Case cases[] = {
      {"no such drive", "G", "all", output.Path(), ExitCode::NoSuchDrive},
      {"not a letter", "DD", "all", output.Path(), ExitCode::NoSuchDrive},
      {"no disc", "F", "all", output.Path(), ExitCode::NoDisc},
      {"data track", "E", "2", output.Path(), ExitCode::NotAudio},
      {"no such track", "D", "9", output.Path(), ExitCode::NotAudio},
      {"folder is a file", "D", "1", output.Path() / "a file" / "x", ExitCode::CannotWrite},
  };
  for (const Case& c : cases) {
    rip::RipRequest request = Request();
    request.drive = c.drive;
    request.tracks = c.tracks;
    request.output = c.output;
    request.lookup = false;
    EXPECT_EQ(ErrorOf([&] { Rip(request); }), c.code) << c.name;
  }
  // Nothing was written anywhere.
  EXPECT_EQ(std::distance(fs::directory_iterator(output.Path()), fs::directory_iterator()), 1);
}

TEST_F(RipCommands, AStopLeavesNoFileOfTheTrackUnderWay) {
  rip::RipRequest request = Request();
  request.lookup = false;
  // The request is made before the rip starts and stays in force until it is cleared, which must
  // happen before later tests rip. ErrorOf catches the RipError, so the clearing is reached.
  rip::RequestStop();  // as the signal handler does
  const ExitCode code = ErrorOf([&] { Rip(request); });
  rip::ClearStopRequest();
  EXPECT_EQ(code, ExitCode::Interrupted);
  EXPECT_TRUE(fs::is_empty(output.Path()));
}

// 1x is 176 kB/s, so 8x is 1408. A number without "x" is taken as it stands, and "max" gives
// 0xFFFF. `out` is not emptied between the calls, so it holds all three sentences in order.
TEST_F(RipCommands, SpeedEjectAndLoad) {
  auto drive = AddDrive(disc, {}, kE);
  rip::SetSpeed(Manager(), "E", "8x", out);
  EXPECT_EQ(drive->CurrentReadSpeed(), 8 * 176);
  rip::Eject(Manager(), "E", out);
  EXPECT_TRUE(drive->TrayOpen());
  rip::Load(Manager(), "E", out);
  EXPECT_FALSE(drive->TrayOpen());
  EXPECT_EQ(out.str(), "Drive E: asked to read at 1408 kB/s (8x).\nDrive E: ejected.\nDrive E: loaded.\n");
  EXPECT_EQ(ErrorOf([&] { rip::SetSpeed(Manager(), "E", "fast", out); }), ExitCode::Usage);
  EXPECT_EQ(rip::ParseSpeed("max"), 0xFFFF);
  EXPECT_EQ(rip::ParseSpeed("2000"), 2000);
}

}  // namespace
}  // namespace quor::testing
