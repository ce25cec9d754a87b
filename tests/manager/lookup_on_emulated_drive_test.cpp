// The whole lookup as a client runs it: InitManager on an emulated drive,
// the drive by its letter, then AreMultipleCDDBResultsPresent against the
// loopback server, and the names read back from the drive's cache.
#include <discid/discid.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "cddb/server_bootstrap.h"
#include "emulated/emulated_drive.h"
#include "manager_fixture.h"
#include "support/test_devices.h"

namespace quor::testing {
namespace {

// Runs disc lookups end to end through the manager's calls, with an emulated five-track drive as D
// and one loopback server that plays both the address service and the CDDB server. The fixture's
// constructor queues the reply to the address fetch, so InitManager has to run first and take it;
// the replies a test queues afterwards serve the query and the read. One test follows a single
// match into the drive's cache, the other gets several matches and reads a chosen entry itself.
constexpr int kDriveD = 3;

// Five audio tracks of different lengths; the audio itself does not matter here.
std::shared_ptr<emulated::EmulatedDrive> FiveTrackDrive() {
  // The starts come out as 0, 900, 1351, 2551 and 3079, with 3412 frames in all. With the
  // 150-frame lead-in added, the query lists 150, 1050, 1501, 2701 and 3229.
  const std::array<std::uint32_t, 5> lengths = {900, 451, 1200, 75 * 7 + 3, 333};
  std::vector<emulated::ImageTrack> tracks;
  std::uint32_t start = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    tracks.push_back({static_cast<int>(i + 1), true, start, lengths[i]});
    start += lengths[i];
  }
  std::vector<std::uint8_t> frames(std::size_t{start} * emulated::kFrameBytes);
  return emulated::EmulatedDrive::Create(emulated::DiscImage::FromMemory(tracks, std::move(frames)), {});
}

// The disc's identifier and offsets as libdiscid computes them from the image.
std::string ExpectedQueryStart(const emulated::DiscImage& image) {
  // The layout discid_put expects: 100 slots, the lead-out in slot 0 and track n in slot n,
  // counted in frames with the lead-in included.
  std::array<int, 100> offsets{};
  const auto& tracks = image.Tracks();
  for (std::size_t i = 0; i < tracks.size(); ++i) offsets[i + 1] = static_cast<int>(tracks[i].start + 150);
  offsets[0] = static_cast<int>(image.LeadOut() + 150);
  std::unique_ptr<DiscId, decltype(&discid_free)> disc(discid_new(), &discid_free);
  EXPECT_TRUE(discid_put(disc.get(), 1, static_cast<int>(tracks.size()), offsets.data()));
  std::string text = std::string("cmd=cddb+query+") + discid_get_freedb_id(disc.get()) + "+" +
                     std::to_string(tracks.size()) + "+";
  // The plus after the last offset closes that number, so 3229 cannot pass for the start of 32291.
  // The disc length that follows in the request is not part of this text.
  for (std::size_t i = 1; i <= tracks.size(); ++i) text += std::to_string(offsets[i]) + "+";
  return text;
}

class LookupOnEmulatedDrive : public ManagerTest {
 protected:
  // Members are initialised before this body runs, so the emulated drive exists when it is added.
  // The base has already set the server's port, which stays in force because the fetched URL names
  // none.
  LookupOnEmulatedDrive() {
    TestDevices::Install()->Add(kDriveD, emulated);
    process.Settings().bootstrapHost = "127.0.0.1";
    server.Answer(Reply("<url>http://127.0.0.1</url>"));  // the fetched host: this server again
    // Replaces the base's loopback host, so the lookup has a host to ask only if the fetch
    // supplies one.
    Set(kServerHost, "");
  }
  ~LookupOnEmulatedDrive() override { TestDevices::Uninstall(); }

  std::shared_ptr<emulated::EmulatedDrive> emulated = FiveTrackDrive();
};

TEST_F(LookupOnEmulatedDrive, FillsTheDriveCacheFromTheServer) {
  const std::string entry =
      "# xmcd\r\nDISCID=x\r\nDTITLE=Entry Artist / Entry Album\r\nTTITLE0=Intro\r\nTTITLE1=Second \r\n"
      "TTITLE2=Caf\xe9\r\nTTITLE3=Four\r\nTTITLE4=Last\r\nEXTD=\r\nPLAYORDER=\r\n.\r\n";
  // The ID is not the disc's own, which works out as 19002d05 (digit sum 25, 45 seconds, 5
  // tracks), and the names differ from the entry's DTITLE. The checks below can therefore tell the
  // sources apart: the read uses this line's ID, and artist and album are this line's too.
  server.Answer(Reply("200 rock 10021302 Test Artist / Test Album\r\n"));
  server.Answer(Reply("210 rock 10021302 CD database entry follows (until terminating `.')\r\n" + entry));

  ASSERT_EQ(manager->InitManager(), S_OK);
  ComPtr<ICD_Rom> drive;
  ASSERT_EQ(manager->GetCDRomDeviceFromDriveLetter(BString::FromUtf8("D"), drive.Put()), S_OK);
  // Neither truth value, so the check after the call shows that a result was written.
  VARIANT_BOOL several = 7;
  ASSERT_EQ(manager->AreMultipleCDDBResultsPresent(BString::FromUtf8("D"), &several), S_OK);
  EXPECT_EQ(several, kFalse);

  // In order: the address fetch, the query, the read of the single match.
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(RequestBody(requests[1]).starts_with(ExpectedQueryStart(emulated->Image()))) << requests[1];
  EXPECT_TRUE(requests[1].starts_with("POST /~cddb/cddb.cgi HTTP/1.0\r\n"));
  EXPECT_EQ(RequestBody(requests[2]), "cmd=cddb+read+rock+10021302&hello=me+my.host+Harmovex+v7.4&proto=6");

  BString text;
  EXPECT_EQ(drive->GetArtistName(&text), S_OK);
  EXPECT_EQ(text.ToUtf8(), "Test Artist");
  EXPECT_EQ(drive->GetAlbumName(&text), S_OK);
  EXPECT_EQ(text.ToUtf8(), "Test Album");
  // The trailing space is kept, and the lone byte e9 of the entry, which is not valid UTF-8,
  // arrives as U+00E9.
  const std::array<const char*, 5> titles = {"Intro", "Second ", "Caf\u00e9", "Four", "Last"};
  for (std::int32_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(drive->GetTrackNameForIndex(i, &text), S_OK) << i;
    EXPECT_EQ(text.ToUtf8(), titles[static_cast<std::size_t>(i - 1)]) << i;
  }

  // The same disc again: answered from the cache, nothing sent.
  EXPECT_EQ(manager->AreMultipleCDDBResultsPresent(BString::FromUtf8("d"), &several), S_OK);
  EXPECT_EQ(several, kFalse);
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(LookupOnEmulatedDrive, SeveralMatchesLeaveTheChoiceToTheClient) {
  server.Answer(Reply(kThreeMatches));
  // Stays queued through the lookup, which sends no read when there are several matches;
  // GetCDDBDiskInfo takes it.
  server.Answer(Reply(kEntryReply));
  ASSERT_EQ(manager->InitManager(), S_OK);
  VARIANT_BOOL several = 7;
  ASSERT_EQ(manager->AreMultipleCDDBResultsPresent(BString::FromUtf8("D"), &several), S_OK);
  EXPECT_EQ(several, kTrue);

  // The client picks the second match and reads its entry.
  CDDB_QueryItem chosen;
  // Indexes count from 0, so 1 is the jazz 0c01a203 line. The reply's own status line says rock
  // 0c01a202 and is accepted all the same, so it is the request check below that proves which
  // match was read.
  ASSERT_EQ(manager->GetCDDBQueryItemAt(1, &chosen), S_OK);
  BString entry;
  EXPECT_EQ(manager->GetCDDBDiskInfo(32000, &entry, &chosen), S_OK);
  EXPECT_EQ(entry.ToUtf8(), kEntry);
  EXPECT_EQ(RequestBody(server.LastRequest()), "cmd=cddb+read+jazz+0c01a203&hello=me+my.host+Harmovex+v7.4&proto=6");
}

}  // namespace
}  // namespace quor::testing
