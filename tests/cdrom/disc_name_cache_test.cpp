// The drive's disc-name cache: the flag that makes the getters answer, the
// track-name list counted from 1, its index rules and the code-page round trip.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "cdrom/cd_rom.h"
#include "scripted_drive.h"
#include "support/test_devices.h"

namespace quor {
namespace {

// Most tests create a fresh CCD_Rom, call its setters and read back through the helpers below,
// which keep the returned status next to the text. Stored artist and album names stay hidden until
// a flag is set, either by SetCachedDiskID or by a SetTrackNameForIndex call that succeeds.
// ClearTrackNameCache drops the flag and the contents together, so a test that looks inside the
// cache afterwards has to set the flag again first. Only the last test needs a device, and it
// installs and uninstalls the test registry itself.
BString Text(const char* utf8) { return BString::FromUtf8(utf8); }

struct Answer {
  HRESULT status;
  BString text;
};

Answer TrackName(ICD_Rom& rom, std::int32_t index) {
  // Neither -1 nor "left over" is an answer the tests expect from a working getter, so an output
  // that was not written stays visible to the caller.
  Answer a{-1, Text("left over")};
  a.status = rom.GetTrackNameForIndex(index, &a.text);
  return a;
}

Answer Artist(ICD_Rom& rom) {
  Answer a{-1, Text("left over")};
  a.status = rom.GetArtistName(&a.text);
  return a;
}

Answer Album(ICD_Rom& rom) {
  Answer a{-1, Text("left over")};
  a.status = rom.GetAlbumName(&a.text);
  return a;
}

VARIANT_BOOL Cached(ICD_Rom& rom) {
  // 7 is neither of the expected values 0 and 1, so a getter that returns S_OK without writing
  // makes the caller's comparison fail.
  VARIANT_BOOL value = 7;
  EXPECT_EQ(rom.AreCDDBResultsCached(&value), S_OK);
  return value;
}

std::uint32_t DiscId(ICD_Rom& rom) {
  std::uint32_t id = 0xDEADBEEF;
  EXPECT_EQ(rom.GetCachedDiskID(&id), S_OK);
  return id;
}

// The number of entries, found as the first index that does not answer.
int Count(ICD_Rom& rom) {
  // The loop ends only because the getter refuses the first index past the end. With three
  // entries, 1 to 3 answer S_OK, 4 answers 1, and n stays at 3.
  int n = 0;
  while (TrackName(rom, n + 1).status == S_OK) ++n;
  return n;
}

TEST(DiscNameCache, NewObjectIsEmpty) {
  auto rom = CCD_Rom::Create();
  EXPECT_EQ(Cached(*rom), 0);
  EXPECT_EQ(DiscId(*rom), 0u);
  // The two kinds of getter differ when they refuse: the artist getter leaves the caller's string
  // as it was, while the track getter has already replaced it with an empty one.
  const Answer artist = Artist(*rom);
  EXPECT_EQ(artist.status, 1);
  EXPECT_EQ(artist.text.ToUtf8(), "left over") << "the output is not written";
  EXPECT_EQ(Album(*rom).status, 1);
  const Answer track = TrackName(*rom, 1);
  EXPECT_EQ(track.status, 1);
  EXPECT_FALSE(track.text.IsNull());
  EXPECT_EQ(track.text.Length(), 0u) << "an empty string, written before any check";
}

TEST(DiscNameCache, ArtistAndAlbumAloneDoNotSetTheFlag) {
  auto rom = CCD_Rom::Create();
  rom->SetArtistName(Text("Artist"));
  rom->SetAlbumName(Text("Album"));
  EXPECT_EQ(Cached(*rom), 0);
  EXPECT_EQ(Artist(*rom).status, 1);
  // Names stored before the flag was set are kept, not dropped, and become readable as soon as it
  // is set, so the setters may be called in either order.
  rom->SetCachedDiskID(0);
  EXPECT_EQ(Cached(*rom), 1) << "an identifier of 0 sets the flag all the same";
  EXPECT_EQ(Artist(*rom).text.ToUtf8(), "Artist");
  EXPECT_EQ(Album(*rom).text.ToUtf8(), "Album");
}

TEST(DiscNameCache, EmptyNamesReadBackAsEmptyNotNull) {
  auto rom = CCD_Rom::Create();
  rom->SetCachedDiskID(0x0c01a202);
  rom->SetArtistName(BString::Null());
  const Answer artist = Artist(*rom);
  EXPECT_EQ(artist.status, S_OK);
  EXPECT_FALSE(artist.text.IsNull());
  EXPECT_EQ(artist.text.Length(), 0u);
  EXPECT_EQ(DiscId(*rom), 0x0c01a202u);
}

TEST(DiscNameCache, SettingATrackFillsTheEntriesBeforeIt) {
  auto rom = CCD_Rom::Create();
  // On an empty list, index 3 creates entries 1 and 2 as empty strings. They answer S_OK, which is
  // why Count reaches 3 instead of stopping at 0.
  EXPECT_EQ(rom->SetTrackNameForIndex(3, Text("Three")), S_OK);
  EXPECT_EQ(Cached(*rom), 1) << "a track name sets the flag";
  EXPECT_EQ(Count(*rom), 3);
  for (const int i : {1, 2}) {
    const Answer a = TrackName(*rom, i);
    EXPECT_EQ(a.status, S_OK);
    EXPECT_FALSE(a.text.IsNull());
    EXPECT_EQ(a.text.Length(), 0u);
  }
  EXPECT_EQ(TrackName(*rom, 3).text.ToUtf8(), "Three");
}

TEST(DiscNameCache, SettingAnExistingEntryReplacesIt) {
  auto rom = CCD_Rom::Create();
  // Five entries make an insertion distinguishable from a replacement: inserting at 2 would give a
  // count of 6 and move the old "2" to index 3.
  for (int i = 1; i <= 5; ++i) rom->SetTrackNameForIndex(i, Text(std::to_string(i).c_str()));
  rom->SetTrackNameForIndex(2, Text("Two"));
  EXPECT_EQ(Count(*rom), 5);
  EXPECT_EQ(TrackName(*rom, 2).text.ToUtf8(), "Two");
  EXPECT_EQ(TrackName(*rom, 3).text.ToUtf8(), "3");
}

TEST(DiscNameCache, GetterIndexOutsideTheListAnswersEmpty) {
  auto rom = CCD_Rom::Create();
  rom->SetTrackNameForIndex(1, Text("One"));
  rom->SetTrackNameForIndex(2, Text("Two"));
  // With two entries, 0 and 3 are the nearest misses on each side; the extremes catch arithmetic
  // on the index that overflows before the range check.
  for (const std::int32_t index : {0, 3, -1, INT_MIN, INT_MAX}) {
    const Answer a = TrackName(*rom, index);
    EXPECT_EQ(a.status, 1) << index;
    EXPECT_EQ(a.text.ToUtf8(), "") << index;
    EXPECT_FALSE(a.text.IsNull()) << index;
  }
}

// Indexes a client may not use: below 1 there is nothing to fill up to, and
// past the bound the list would grow as far as a client asks.
TEST(DiscNameCache, SetterRefusesIndexesOutsideOneToTheBoundAndChangesNothing) {
  for (const std::int32_t index : {0, -1, INT_MIN, 256, 100000, INT_MAX}) {
    SCOPED_TRACE(index);
    // A new object for each index, so that a flag set in one round cannot hide a wrong result in
    // the next.
    auto rom = CCD_Rom::Create();
    EXPECT_EQ(rom->SetTrackNameForIndex(index, Text("x")), 1);
    EXPECT_EQ(Cached(*rom), 0) << "a refused call leaves the flag too";

    // The same refusal on a cache in use: entry 1 must be neither replaced nor followed by new
    // ones.
    rom->SetCachedDiskID(1);
    rom->SetTrackNameForIndex(1, Text("One"));
    EXPECT_EQ(rom->SetTrackNameForIndex(index, Text("x")), 1);
    EXPECT_EQ(Count(*rom), 1);
    EXPECT_EQ(TrackName(*rom, 1).text.ToUtf8(), "One");
  }
}

TEST(DiscNameCache, SetterAcceptsTheBound) {
  auto rom = CCD_Rom::Create();
  // A full disc of 99 tracks whose long titles spill over to further lines.
  EXPECT_EQ(rom->SetTrackNameForIndex(255, Text("Last")), S_OK);
  // 255 is the last accepted index, as 256 is refused above. Entries 1 to 254 were filled in
  // empty, so the count covers the whole list.
  EXPECT_EQ(Count(*rom), 255);
  EXPECT_EQ(TrackName(*rom, 255).text.ToUtf8(), "Last");
}

TEST(DiscNameCache, ClearForgetsEverything) {
  auto rom = CCD_Rom::Create();
  rom->SetCachedDiskID(0x12345678);
  rom->SetArtistName(Text("Artist"));
  rom->SetAlbumName(Text("Album"));
  rom->SetTrackNameForIndex(2, Text("Two"));
  EXPECT_EQ(rom->ClearTrackNameCache(), S_OK);
  EXPECT_EQ(Cached(*rom), 0);
  EXPECT_EQ(DiscId(*rom), 0u);
  // Without the flag the artist getter would refuse and leave "left over" in place, which would
  // say nothing about whether the stored name is gone.
  rom->SetCachedDiskID(1);
  EXPECT_EQ(Artist(*rom).text.ToUtf8(), "") << "the artist went with the clear";
  EXPECT_EQ(Album(*rom).text.ToUtf8(), "");
  EXPECT_EQ(Count(*rom), 0);
}

TEST(DiscNameCache, NamesKeepEveryCharacter) {
  auto rom = CCD_Rom::Create();
  rom->SetCachedDiskID(1);
  rom->SetTrackNameForIndex(1, Text("Caf\xC3\xA9 \xE2\x82\xAC"));
  rom->SetTrackNameForIndex(2, Text("\xCE\xA9mega \xF0\x9F\x8E\xB5"));       // Ω and a surrogate pair
  // The explicit length of 8 carries the NUL and "here" into the BString; the text read back ends
  // at the NUL.
  rom->SetTrackNameForIndex(3, BString(std::u16string_view(u"cut\0here", 8)));  // an embedded NUL
  // The literal is split before the d because d is a hex digit and would otherwise be taken into
  // the \xB3 escape.
  rom->SetTrackNameForIndex(4, Text("\xC5\x81\xC3\xB3""d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC"));  // Łódź 東京
  EXPECT_EQ(TrackName(*rom, 1).text.ToUtf8(), "Caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(TrackName(*rom, 2).text.ToUtf8(), "\xCE\xA9mega \xF0\x9F\x8E\xB5");
  EXPECT_EQ(TrackName(*rom, 3).text.ToUtf8(), "cut");
  EXPECT_EQ(TrackName(*rom, 4).text.ToUtf8(), "\xC5\x81\xC3\xB3""d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC");
  rom->SetArtistName(Text("\xCE\xA9"));
  EXPECT_EQ(Artist(*rom).text.ToUtf8(), "\xCE\xA9");
}

TEST(DiscNameCache, InitDeviceLeavesTheCacheAlone) {
  auto devices = testing::TestDevices::Install();
  devices->AddFactory(3, testing::ScriptedFactory(std::make_shared<testing::ScriptedAnswers>()));
  auto rom = CCD_Rom::Create();
  // The cache is filled before InitDevice runs, so a reset anywhere in the initialisation would
  // show in the checks after it.
  rom->SetCachedDiskID(0x0c01a202);
  rom->SetAlbumName(Text("Album"));
  rom->SetTrackNameForIndex(1, Text("One"));
  ASSERT_EQ(rom->InitDevice(3), S_OK);
  EXPECT_EQ(DiscId(*rom), 0x0c01a202u);
  EXPECT_EQ(Album(*rom).text.ToUtf8(), "Album");
  EXPECT_EQ(TrackName(*rom, 1).text.ToUtf8(), "One");
  testing::TestDevices::Uninstall();
}

}  // namespace
}  // namespace quor
