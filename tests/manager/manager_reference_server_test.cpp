// The lookup against the loopback server answering as the reference CDDB
// server does: the disc length it matches on, the hello it parses, entries
// written over several lines, names in UTF-8, several exact matches, and
// answers cut short.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cddb/disc_id.h"
#include "manager_fixture.h"
#include "support/param_names.h"

namespace quor::testing {
namespace {

// Hidden audio before track 1, which starts at frame 5475 (01:13:00).
const std::vector<TrackStart> kHiddenAudio = {AtFrame(5475), AtFrame(20000), AtFrame(40000), AtFrame(60000)};

struct Disc {
  std::string id;
  std::uint32_t length = 0;  // lead-out / 75
};

Disc DiscOf(const std::vector<TrackStart>& tracks) {
  const DiscIdInfo info = DiscIdFromTable(1, static_cast<std::uint8_t>(tracks.size() - 1), Descriptors(tracks));
  return {Hex(info.m_DiscId), info.m_DiscLengthSeconds};
}

CddbDatabaseEntry EntryFor(const std::vector<TrackStart>& tracks, std::string category, std::string lines) {
  const Disc disc = DiscOf(tracks);
  return {std::move(category), disc.id, disc.length,
          "# xmcd\r\n#\r\n# Disc length: " + std::to_string(disc.length) + " seconds\r\n#\r\nDISCID=" + disc.id +
              "\r\n" + lines};
}

class ReferenceServer : public ManagerTest {
 protected:
  std::optional<std::vector<std::string>> TrackNames(const ComPtr<FakeDrive>& drive) {
    std::vector<std::string> names;
    for (const auto& [index, name] : drive->trackNames) {
      if (index != static_cast<std::int32_t>(names.size() + 1)) return std::nullopt;
      names.push_back(name.ToUtf8());
    }
    return names;
  }

  HRESULT Lookup(VARIANT_BOOL& several) {
    several = 7;
    return manager->AreMultipleCDDBResultsPresent(BString::FromUtf8("D"), &several);
  }
};

// A disc whose first track starts late is found under its exact identifier:
// the query's length is the whole disc's, as the entry's "# Disc length".
TEST_F(ReferenceServer, DiscWithHiddenAudioIsFound) {
  ComPtr<FakeDrive> drive = AddDrive('D', kHiddenAudio);
  server.AnswerFrom(
      {EntryFor(kHiddenAudio, "rock", "DTITLE=Hidden / Track\r\nTTITLE0=One\r\nTTITLE1=Two\r\nTTITLE2=Three\r\n")});
  VARIANT_BOOL several;
  ASSERT_EQ(Lookup(several), S_OK);
  EXPECT_EQ(several, kFalse);
  EXPECT_EQ(drive->artist.ToUtf8(), "Hidden");
  EXPECT_EQ(TrackNames(drive), (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_TRUE(RequestBody(server.Requests().front())
                  .starts_with("cmd=cddb+query+" + DiscOf(kHiddenAudio).id + "+3+5475+20000+40000+800&hello="));
}

struct HelloCase {
  const char* name;
  std::string email, client;
};

class Hellos : public ReferenceServer, public ::testing::WithParamInterface<HelloCase> {};

// Every hello these settings give is one the server splits into its four
// words, so the query is answered, never refused with 500.
TEST_P(Hellos, AreParsedByTheServer) {
  AddDrive('D');
  server.AnswerFrom({EntryFor(kTwoTracks, "rock", "DTITLE=A / B\r\nTTITLE0=One\r\nTTITLE1=Two\r\n")});
  ASSERT_EQ(Set(kUserEmail, GetParam().email), S_OK);
  ASSERT_EQ(Set(kClientName, GetParam().client), S_OK);
  VARIANT_BOOL several;
  ASSERT_EQ(Lookup(several), S_OK) << server.LastRequest();
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(server.Requests().size(), 2u);  // the query and the read, both answered
}

INSTANTIATE_TEST_SUITE_P(Settings, Hellos,
                         ::testing::Values(HelloCase{"Defaults", "me@my.host", "Harmovex v7.4"},
                                           HelloCase{"PlusAddressing", "me+cddb@my.host", "Harmovex v7.4"},
                                           HelloCase{"Ampersand", "tom&jerry@my.host", "Harmovex v7.4"},
                                           HelloCase{"NoAtSign", "me", "Harmovex v7.4"},
                                           HelloCase{"ReservedCharacters", "a%b=c?d#e@h/x", "R;1 v=2"},
                                           HelloCase{"OneWordClient", "me@my.host", "Ripper"},
                                           HelloCase{"ThreeWordClient", "me@my.host", "My Ripper 2.0"},
                                           HelloCase{"Utf8Client", "me@my.host", "R\u00e9ppeur 1"}),
                         testing::CaseName());

// A hello that would not parse: the server's answer, which this fixture
// gives as the reference server does.
TEST(ReferenceAnswers, RefuseAHelloWithoutFourWords) {
  const std::vector<CddbDatabaseEntry> database = {EntryFor(kTwoTracks, "rock", "DTITLE=A / B\r\n")};
  const auto request = [](std::string_view hello) {
    const std::string body = "cmd=cddb+read+rock+0c01a202&hello=" + std::string(hello) + "&proto=6";
    return "POST /~cddb/cddb.cgi HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  for (const char* hello : {"me+my.host+Ripper", "me+cd+my.host+Harmovex+v7.4", "me%20x+h+R+1", "a+b+c+d+e"}) {
    EXPECT_EQ(ReferenceCddbAnswer(database, request(hello)),
              "500 Command syntax error: incorrect arg count for handshake.\r\n")
        << hello;
  }
  EXPECT_TRUE(ReferenceCddbAnswer(database, request("me+my.host+Ripper+1")).starts_with("210 rock 0c01a202 "));
}

// What the level asked for changes in the answers: below 6 the names lose
// every character outside ASCII, below 4 two entries under one identifier
// come back as the first alone.
TEST(ReferenceAnswers, DependOnTheProtocolLevel) {
  const std::vector<CddbDatabaseEntry> database = {
      EntryFor(kTwoTracks, "rock", "DTITLE=\u0141\u00f3d\u017a / \u65e5\u672c\r\n"),
      EntryFor(kTwoTracks, "jazz", "DTITLE=B / C\r\n")};
  const auto query = [](int level) {
    const std::string body = "cmd=cddb+query+0c01a202+2+150+14280+420&hello=me+h+R+1&proto=" + std::to_string(level);
    return "POST /~cddb/cddb.cgi HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  EXPECT_EQ(ReferenceCddbAnswer(database, query(3)), "200 rock 0c01a202 ??d? / ??\r\n");
  EXPECT_EQ(ReferenceCddbAnswer(database, query(6)),
            "210 Found exact matches, list follows (until terminating `.')\r\n"
            "rock 0c01a202 \u0141\u00f3d\u017a / \u65e5\u672c\r\njazz 0c01a202 B / C\r\n.\r\n");
}

TEST_F(ReferenceServer, EntryIsReadAsTheProtocolDefinesIt) {
  ComPtr<FakeDrive> drive = AddDrive('D');
  const std::string artist(100, 'a');  // over 80 characters
  server.AnswerFrom(
      {EntryFor(kTwoTracks, "classical",
                "DTITLE=" + artist +
                    " / Symphony\r\nDYEAR=1999\r\nDGENRE=Classical\r\n"
                    "TTITLE0=I. Allegro con brio, a title long enough to be\r\nTTITLE0= written on two lines\r\n"
                    "TTITLE1=Line\\none\\ttab\\\\back\r\nEXTD=\r\nEXTT0=\r\nEXTT1=\r\nPLAYORDER=\r\n")});
  VARIANT_BOOL several;
  ASSERT_EQ(Lookup(several), S_OK);
  EXPECT_EQ(several, kFalse);
  EXPECT_EQ(drive->artist.ToUtf8(), artist);
  EXPECT_EQ(drive->album.ToUtf8(), "Symphony");
  EXPECT_EQ(TrackNames(drive),
            (std::vector<std::string>{"I. Allegro con brio, a title long enough to be written on two lines",
                                      "Line\none\ttab\\back"}));
}

TEST_F(ReferenceServer, NamesComeInUtf8) {
  ComPtr<FakeDrive> drive = AddDrive('D');
  server.AnswerFrom(
      {EntryFor(kTwoTracks, "world",
                "DTITLE=\u0141\u00f3d\u017a / \u65e5\u672c\r\nTTITLE0=\u00c9t\u00e9\r\nTTITLE1=\u2192\r\n")});
  VARIANT_BOOL several;
  ASSERT_EQ(Lookup(several), S_OK);
  EXPECT_EQ(drive->artist.ToUtf8(), "\u0141\u00f3d\u017a");
  EXPECT_EQ(drive->album.ToUtf8(), "\u65e5\u672c");
  EXPECT_EQ(TrackNames(drive), (std::vector<std::string>{"\u00c9t\u00e9", "\u2192"}));
}

// Two entries under one identifier in two categories: a 210 list, taken as
// several matches for the client to choose from.
TEST_F(ReferenceServer, TwoExactMatchesAreBothOffered) {
  ComPtr<FakeDrive> drive = AddDrive('D');
  server.AnswerFrom({EntryFor(kTwoTracks, "rock", "DTITLE=A / Rock\r\nTTITLE0=x\r\nTTITLE1=y\r\n"),
                     EntryFor(kTwoTracks, "jazz", "DTITLE=A / Jazz\r\nTTITLE0=x\r\nTTITLE1=y\r\n")});
  VARIANT_BOOL several;
  ASSERT_EQ(Lookup(several), S_OK);
  EXPECT_EQ(several, kTrue);
  ASSERT_EQ(Count(), 2);
  for (std::int32_t i = 0; i < 2; ++i) {
    CDDB_QueryItem item;
    ASSERT_EQ(manager->GetCDDBQueryItemAt(i, &item), S_OK);
    EXPECT_EQ(item.m_ExactMatch, kTrue);
    EXPECT_EQ(item.m_Title.ToUtf8(), i == 0 ? "Rock" : "Jazz");
  }
  EXPECT_TRUE(drive->trackNames.empty());
}

// Answers cut short, as a dropped connection or a time limit leaves them.
struct CutCase {
  const char* name;
  std::string queryReply;
  std::string readReply;
  HRESULT status;
};

class CutShort : public ReferenceServer, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutShort, IsNeverTakenAsWhole) {
  ComPtr<FakeDrive> drive = AddDrive('D');
  server.Answer(Reply(GetParam().queryReply));
  if (!GetParam().readReply.empty()) server.Answer(Reply(GetParam().readReply));
  VARIANT_BOOL several;
  EXPECT_EQ(Lookup(several), GetParam().status);
  EXPECT_TRUE(drive->trackNames.empty());
  if (GetParam().status == kStatusFailed) {
    EXPECT_EQ(Count(), 0);
  }
}

const std::string kEntryStatus = "210 rock 0c01a202 CD database entry follows (until terminating `.')\r\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, CutShort,
    ::testing::Values(
        CutCase{"EntryWithoutItsDot", kMatchLine, kEntryStatus + "DTITLE=A / B\r\nTTITLE0=One\r\nTTITLE1=Two\r\n",
                S_OK},
        CutCase{"EntryInMidLine", kMatchLine, kEntryStatus + "DTITLE=A / B\r\nTTITLE0=On", S_OK},
        CutCase{"InexactListAfterItsFirstMatch",
                "211 Found inexact matches, list follows (until terminating `.')\r\nrock 0c01a202 A / One\r\n", "",
                kStatusFailed},
        CutCase{"ExactListAfterItsFirstMatch",
                "210 Found exact matches, list follows (until terminating `.')\r\nrock 0c01a202 A / One\r\n", "",
                kStatusFailed}),
    testing::CaseName());

}  // namespace
}  // namespace quor::testing
