// CDDBQuery and its list, and GetCDDBDiskInfo, through the manager.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "manager_fixture.h"

namespace quor::testing {
namespace {

using namespace std::chrono_literals;

// Drives CDDBQuery, the match list it fills, and GetCDDBDiskInfo against scripted server replies.
// A test queues a reply, makes the call, then checks the status, the list or entry handed back,
// and the request the server received. The two calls treat trouble differently: a query that gets
// no usable reply still succeeds with an empty list, while an entry read fails and leaves the
// caller's string alone. The match list outlives a single call, so several tests fill it first to
// show what the next query does to it.
class Queries : public ManagerTest {
 protected:
  ComPtr<FakeDrive> drive = AddDrive('D');

  CDDB_QueryItem ItemAt(std::int32_t index, HRESULT expected = S_OK) {
    CDDB_QueryItem item;
    // Filled beforehand so that a failing call has to clear the record: the out-of-range checks
    // compare the result with an empty item.
    item.m_Category = BString::FromUtf8("stale");
    EXPECT_EQ(manager->GetCDDBQueryItemAt(index, &item), expected);
    return item;
  }

  static CDDB_QueryItem Item(std::string_view category, std::string_view id, std::string_view artist,
                             std::string_view title, VARIANT_BOOL exact) {
    return {BString::FromUtf8(category), BString::FromUtf8(id), BString::FromUtf8(artist), BString::FromUtf8(title),
            exact};
  }
};

TEST_F(Queries, WithoutADriveNothingIsSent) {
  // An entry from earlier that must survive: a missing drive is refused before the list is
  // emptied.
  QueryItemList().push_back(Item("old", "1", "a", "b", kTrue));
  EXPECT_EQ(manager->CDDBQuery(nullptr), kStatusFailed);
  // Here the pointer passed is valid but the drive it points to is null, the other half of the
  // null check.
  EXPECT_EQ(Query(nullptr), kStatusFailed);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(Count(), 1);
}

TEST_F(Queries, ExactMatch) {
  server.Answer(Reply(kMatchLine));
  EXPECT_EQ(Query(drive.Get()), S_OK);
  // The tracks start at 2 and 190 seconds, whose digits add up to 2 + 10 = 12 (0c); the lead-out
  // at 420 less 2 is 418 (01a2); two tracks give 02. The second offset is 190 * 75 + 30 = 14280
  // frames, and the last number, 420, is the lead-out in seconds.
  EXPECT_EQ(RequestBody(server.LastRequest()),
            "cmd=cddb+query+0c01a202+2+150+14280+420&hello=me+my.host+Harmovex+v7.4&proto=6");
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(ItemAt(0), Item("rock", "0c01a202", "Some Artist", "Some Title", kTrue));
}

TEST_F(Queries, InexactMatchesInReplyOrderAndTheListBounds) {
  server.Answer(Reply(kThreeMatches));
  EXPECT_EQ(Query(drive.Get()), S_OK);
  ASSERT_EQ(Count(), 3);
  // Code 211 marks its matches as inexact, where the 200 line above gave an exact one.
  EXPECT_EQ(ItemAt(0), Item("rock", "0c01a202", "A", "One", kFalse));
  EXPECT_EQ(ItemAt(2), Item("misc", "0c01a204", "C", "Three", kFalse));
  // Three items take indexes 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(ItemAt(3, kStatusFailed), CDDB_QueryItem{});
  EXPECT_EQ(ItemAt(-1, kStatusFailed), CDDB_QueryItem{});
}

TEST_F(Queries, ASecondQueryReplacesTheListAlsoWithNothing) {
  server.Answer(Reply(kThreeMatches));
  Query(drive.Get());
  server.Answer(Reply("202 No match for disc ID 0c01a202.\r\n"));
  EXPECT_EQ(Query(drive.Get()), S_OK);
  EXPECT_EQ(Count(), 0);
}

TEST_F(Queries, UnreachableServerGivesAnEmptyListAndSuccess) {
  server.Answer(Reply(kThreeMatches));
  Query(drive.Get());
  Set(kServerPort, "", UnusedLoopbackPort());
  // A failed connection is not reported in the status. The caller sees it only as a count of 0,
  // the same as for a disc without a match.
  EXPECT_EQ(Query(drive.Get()), S_OK);
  EXPECT_EQ(Count(), 0);
}

TEST_F(Queries, SilentServerIsEndedByTheTimeLimit) {
  // The server takes the request, says nothing and keeps the connection open, so the 200 ms
  // silence limit ends the exchange long before the 10 s limit on the whole. The base destructor
  // puts the usual limits back.
  SetExchangeTimeLimitsForTesting({.silence = 200ms, .whole = 10s});
  server.Answer(CddbReply().KeepOpen());
  EXPECT_EQ(Query(drive.Get()), S_OK);
  EXPECT_EQ(Count(), 0);
}

TEST_F(Queries, DriveWithoutATableIsStillQueried) {
  // The failed table read is not an error for the query: it goes out as one track with offset 0
  // and length 0, which gives the ID 00000001.
  drive->SetReadStatus(4);
  server.Answer(Reply("202 No match\r\n"));
  EXPECT_EQ(Query(drive.Get()), S_OK);
  EXPECT_TRUE(RequestBody(server.LastRequest()).starts_with("cmd=cddb+query+00000001+1+0+0&hello="));
}

TEST_F(Queries, LongSettingsAreSentWhole) {
  const std::string client(4000, 'c');
  const std::string user(3000, 'u');
  Set(kClientName, client);
  // The @ separates user and host, so it becomes a plus in the hello. The client name has no space
  // and therefore gets "unknown" as its version.
  Set(kUserEmail, user + "@" + user);
  server.Answer(Reply(kMatchLine));
  EXPECT_EQ(Query(drive.Get()), S_OK);
  EXPECT_EQ(RequestBody(server.LastRequest()),
            "cmd=cddb+query+0c01a202+2+150+14280+420&hello=" + user + "+" + user + "+" + client + "+unknown&proto=6");
  EXPECT_EQ(Count(), 1);
}

class DiskInfo : public Queries {
 protected:
  // The record a client would pass on from the match list; only its category and ID appear in the
  // read request.
  CDDB_QueryItem match = Item("rock", "0c01a202", "A", "B", kTrue);
};

TEST_F(DiskInfo, HandsOutTheEntryAfterThe210Line) {
  server.Answer(Reply(kEntryReply));
  BString entry;
  // The record is passed by pointer, so a copy is kept to show that the call does not change it.
  const CDDB_QueryItem before = match;
  EXPECT_EQ(manager->GetCDDBDiskInfo(32000, &entry, &match), S_OK);
  // The status line is cut off, but the closing dot line is part of what the client gets.
  EXPECT_EQ(entry.ToUtf8(), kEntry);
  EXPECT_EQ(match, before);
  EXPECT_EQ(RequestBody(server.LastRequest()), "cmd=cddb+read+rock+0c01a202&hello=me+my.host+Harmovex+v7.4&proto=6");
}

TEST_F(DiskInfo, MaxLengthLimitsNothing) {
  const std::string longEntry = "TTITLE0=" + std::string(1986, 'x') + "\r\n.\r\n";
  // 8 characters of key, 1986 of title, 2 for the line end and 3 for the dot line. The limit of 10
  // passed below cuts none of them.
  ASSERT_EQ(longEntry.size(), 1999u);
  server.Answer(Reply("210 rock 0c01a202 CD database entry follows\r\n" + longEntry));
  BString entry;
  EXPECT_EQ(manager->GetCDDBDiskInfo(10, &entry, &match), S_OK);
  EXPECT_EQ(entry.ToUtf8(), longEntry);
}

TEST_F(DiskInfo, OtherRepliesLeaveTheEntryAsItWas) {
  for (const char* reply :
       {"211 rock 0c01a202 inexact\r\nTTITLE0=x\r\n.\r\n", "202 No match\r\n",
        "401 rock deadbeef No such CD entry in database.\r\n", "403 jazz 01006401 CD database entry corrupt.\r\n",
        "210 rock 0c01a202 nothing after\r\n", "210 rock 0c01a202 cut short\r\nDTITLE=A / B\r\nTTITLE0=One\r\n",
        "210 rock 0c01a202 cut in a line\r\nDTITLE=A / B\r\nTTITLE0=On", ""}) {
    // Two conditions are tried: the code must be 210, so the complete entry under 211 fails, and
    // the text must end with its dot line, so an entry cut after a whole line fails as well as one
    // cut inside a line.
    server.Answer(Reply(reply));
    BString entry = BString::FromUtf8("untouched");
    EXPECT_EQ(manager->GetCDDBDiskInfo(32000, &entry, &match), kStatusFailed) << reply;
    EXPECT_EQ(entry.ToUtf8(), "untouched");
  }
}

TEST_F(DiskInfo, NullArgumentsSendNothing) {
  BString entry;
  EXPECT_EQ(manager->GetCDDBDiskInfo(0, nullptr, &match), kStatusFailed);
  EXPECT_EQ(manager->GetCDDBDiskInfo(0, &entry, nullptr), kStatusFailed);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(DiskInfo, LongCategoryAndIdAreSentWhole) {
  match.m_Category = BString::FromUtf8(std::string(5000, 'k'));
  match.m_CDDBId = BString::FromUtf8(std::string(3000, 'i'));
  server.Answer(Reply(kEntryReply));
  BString entry;
  EXPECT_EQ(manager->GetCDDBDiskInfo(0, &entry, &match), S_OK);
  EXPECT_EQ(RequestBody(server.LastRequest()), "cmd=cddb+read+" + std::string(5000, 'k') + "+" +
                                                   std::string(3000, 'i') + "&hello=me+my.host+Harmovex+v7.4&proto=6");
}

// The category and disc ID go into the request as they stand (in the GET
// line itself when POST is off); a line end in either would let the record's
// sender write header lines or further lines of its own to the server.
TEST_F(DiskInfo, ControlCharactersInCategoryOrIdSendNothing) {
  // With POST off the command stands in the request line, where a line end would break the request
  // apart.
  Set(kUsePost, "", 0);
  const std::vector<std::pair<BString, BString>> records = {
      {BString::FromUtf8("rock\r\nHost: elsewhere"), BString::FromUtf8("0c01a202")},
      {BString::FromUtf8("rock"), BString::FromUtf8("0c01a202\nX")},
      {BString::FromUtf8("ro\tck"), BString::FromUtf8("0c01a202")},
      {BString::FromUtf8("rock"), BString::FromUtf8("0c01\x7f")},
  };
  for (const auto& [category, id] : records) {
    match.m_Category = category;
    match.m_CDDBId = id;
    // A usable entry is waiting each time, so a request that did go out would succeed and change
    // the string; the failure shows that the record itself was refused.
    server.Answer(Reply(kEntryReply));
    BString entry = BString::FromUtf8("untouched");
    EXPECT_EQ(manager->GetCDDBDiskInfo(32000, &entry, &match), kStatusFailed) << category.ToUtf8() << id.ToUtf8();
    EXPECT_EQ(entry.ToUtf8(), "untouched");
  }
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace quor::testing
