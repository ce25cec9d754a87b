// AreMultipleCDDBResultsPresent: the one-call lookup and the drive's cache.
#include <gtest/gtest.h>

#include <string>

#include "manager_fixture.h"

namespace quor::testing {
namespace {

// Lookup plants this value before each call, so a result that still holds 7 shows the call
// returned without writing its out parameter.
constexpr VARIANT_BOOL kUnwritten = 7;

class MultipleResults : public ManagerTest {
 protected:
  // Attached while the fixture is constructed, so each test starts with one drive, letter D, and
  // may seed its cache before the first lookup.
  ComPtr<FakeDrive> drive = AddDrive('D');

  HRESULT Lookup(std::string_view letter, VARIANT_BOOL* result) {
    *result = kUnwritten;
    return manager->AreMultipleCDDBResultsPresent(BString::FromUtf8(letter), result);
  }
};

TEST_F(MultipleResults, UnknownLetterTouchesNothing) {
  VARIANT_BOOL result;
  // No drive has the letter E, "D:" is more than the bare letter, and an empty string names
  // nothing. Each is refused before the drive or the server is asked.
  for (const char* letter : {"E", "D:", ""}) {
    EXPECT_EQ(Lookup(letter, &result), kStatusFailed);
    EXPECT_EQ(result, kUnwritten);
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(drive->tableReads, 0);
}

TEST_F(MultipleResults, OneMatchFillsTheCache) {
  // Replies are used up in the order given: the first answers the query, the second the read of
  // the matched entry.
  server.Answer(Reply(kMatchLine));
  server.Answer(Reply(kEntryReply));
  VARIANT_BOOL result;
  // A lower-case letter finds drive D as well.
  EXPECT_EQ(Lookup("d", &result), S_OK);
  EXPECT_EQ(result, kFalse);
  EXPECT_TRUE(drive->cached);
  EXPECT_EQ(drive->cachedDiscId, kTwoTracksId);
  // Artist and album come from the match, not from the entry's DTITLE.
  EXPECT_EQ(drive->artist.ToUtf8(), "Some Artist");
  EXPECT_EQ(drive->album.ToUtf8(), "Some Title");
  ASSERT_EQ(drive->trackNames.size(), 2u);
  // Track names are keyed by track number, so the first title is at 1, not 0.
  EXPECT_EQ(drive->trackNames[1].ToUtf8(), "One");
  EXPECT_EQ(drive->trackNames[2].ToUtf8(), "Two");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The query carries the disc ID and the track count, 2; what follows the count is not compared
  // here.
  EXPECT_TRUE(RequestBody(requests[0]).starts_with("cmd=cddb+query+0c01a202+2+"));
  EXPECT_EQ(RequestBody(requests[1]), "cmd=cddb+read+rock+0c01a202&hello=me+my.host+Harmovex+v7.4&proto=6");
}

TEST_F(MultipleResults, ThreeMatchesThenTheSameDiscWithoutAQuery) {
  // Old names are seeded so that the checks below show the lookup dropping them, not merely
  // finding none.
  drive->artist = BString::FromUtf8("old artist");
  drive->trackNames[1] = BString::FromUtf8("old title");
  server.Answer(Reply(kThreeMatches));
  VARIANT_BOOL result;
  EXPECT_EQ(Lookup("D", &result), S_OK);
  EXPECT_EQ(result, kTrue);
  EXPECT_TRUE(drive->cached);
  EXPECT_EQ(drive->cachedDiscId, kTwoTracksId);
  EXPECT_TRUE(drive->artist.IsNull());
  EXPECT_TRUE(drive->trackNames.empty());

  // The first call stored the disc ID although no match was chosen. The second finds it equal and
  // returns kFalse with no request and no further clearing, so kTrue is reported once per cached
  // disc.
  EXPECT_EQ(Lookup("D", &result), S_OK);
  EXPECT_EQ(result, kFalse);
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(drive->cacheClears, 1);
}

TEST_F(MultipleResults, NoMatchThenTheSameDiscWithoutAQuery) {
  server.Answer(Reply("202 No match for disc ID 0c01a202.\r\n"));
  VARIANT_BOOL result;
  EXPECT_EQ(Lookup("D", &result), kStatusFailed);
  EXPECT_EQ(result, kUnwritten);
  // A failed match also leaves the disc ID cached, so the repeat succeeds with kFalse instead of
  // asking the server again.
  EXPECT_EQ(Lookup("D", &result), S_OK);
  EXPECT_EQ(result, kFalse);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(MultipleResults, CacheOfThisDiscAnswersAtOnce) {
  drive->SetCachedDiskID(kTwoTracksId);
  drive->artist = BString::FromUtf8("kept");
  VARIANT_BOOL result;
  EXPECT_EQ(Lookup("D", &result), S_OK);
  EXPECT_EQ(result, kFalse);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(drive->artist.ToUtf8(), "kept");
  EXPECT_FALSE(drive->useMsf);  // the lookup put the address form back
}

TEST_F(MultipleResults, ChangedDiscIsLookedUpAgain) {
  drive->SetCachedDiskID(0x12345678);  // the disc that was in the drive before
  drive->artist = BString::FromUtf8("previous disc");
  // The new disc has tracks 1 and 2 only. Title 5 would survive if names were just overwritten, so
  // the size of 2 below proves the clearing.
  drive->trackNames[5] = BString::FromUtf8("previous title");
  server.Answer(Reply(kMatchLine));
  server.Answer(Reply(kEntryReply));
  VARIANT_BOOL result;
  EXPECT_EQ(Lookup("D", &result), S_OK);
  EXPECT_EQ(drive->cachedDiscId, kTwoTracksId);
  EXPECT_EQ(drive->artist.ToUtf8(), "Some Artist");
  EXPECT_EQ(drive->trackNames.size(), 2u);
}

TEST_F(MultipleResults, FailedEntryReadKeepsTheMatchNames) {
  server.Answer(Reply(kMatchLine));
  // The entry read fails after the match has already given artist and album. The lookup still
  // succeeds, with the track names missing.
  server.Answer(Reply("401 rock 0c01a202 No such CD entry in database.\r\n"));
  VARIANT_BOOL result;
  EXPECT_EQ(Lookup("D", &result), S_OK);
  EXPECT_EQ(result, kFalse);
  EXPECT_EQ(drive->album.ToUtf8(), "Some Title");
  EXPECT_TRUE(drive->trackNames.empty());
}

}  // namespace
}  // namespace quor::testing
