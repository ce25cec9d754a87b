/*
 * Checks the request bodies for CDDB queries and reads, character by character. HelloFrom turns an
 * email and a client name into the words of the hello, or gives nothing when it cannot; the two
 * command builders then put those words behind the command itself. The parameterized cases also
 * decode the finished command as a server would, so that a blank or plus sign in a setting cannot
 * shift the word count unnoticed.
 */
#include "cddb/protocol_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/param_names.h"

namespace quor {
namespace {

// The parts of the identifier agree with the table: 14280 / 75 is 190 whole seconds, figures 1+9+0
// = 10, plus 2 for the track at 150, gives 0x0c; 418 seconds is 0x01a2; the last byte is the 2
// tracks. The final 420 is the disc's length, the figure a query sends.
DiscIdInfo WorkedExample() { return {0x0c01a202, 2, {150, 14280}, 418, 420}; }

HelloWords Hello(std::string_view email = "me@my.host", std::string_view client = "Harmovex v7.4") {
  // value() throws when the hello is refused, so pass only settings that HelloFrom accepts.
  return HelloFrom(email, client).value();
}

TEST(QueryCommand, CarriesTheDiscItsLengthAndTheHello) {
  EXPECT_EQ(BuildQueryCommand(WorkedExample(), Hello()),
            "cmd=cddb+query+0c01a202+2+150+14280+420&hello=me+my.host+Harmovex+v7.4&proto=6");
}

TEST(QueryCommand, LengthIsTheDiscsNotTheIdentifiersTotal) {
  // Hidden audio before track 1 at frame 5475: the identifier's total is 73 s
  // short of the disc's length, which is what goes out.
  const DiscIdInfo hidden{0x1902d503, 3, {5475, 20000, 40000}, 727, 800};
  EXPECT_TRUE(BuildQueryCommand(hidden, Hello()).starts_with("cmd=cddb+query+1902d503+3+5475+20000+40000+800&hello="));
}

TEST(QueryCommand, DiscIdKeepsItsLeadingZeros) {
  EXPECT_TRUE(BuildQueryCommand({0x00000001, 1, {0}, 0, 0}, Hello()).starts_with("cmd=cddb+query+00000001+1+0+0&"));
  EXPECT_TRUE(BuildQueryCommand({0x0000abcd, 1, {150}, 1, 3}, Hello()).starts_with("cmd=cddb+query+0000abcd+1+150+3&"));
}

TEST(ReadCommand, EncodesCategoryAndIdAsSingleWords) {
  EXPECT_EQ(BuildReadCommand("rock", "0c01a202", Hello()),
            "cmd=cddb+read+rock+0c01a202&hello=me+my.host+Harmovex+v7.4&proto=6");
  // Inside a word a blank becomes %20, since a plain plus separates the words of the command.
  EXPECT_EQ(BuildReadCommand("new age", "a@b&c", Hello("u@h", "c 1")),
            "cmd=cddb+read+new%20age+a%40b%26c&hello=u+h+c+1&proto=6");
}

TEST(Commands, AreBuiltWholeHoweverLongTheSettings) {
  // Far past the 1024 bytes such a body once had to fit in.
  const std::string email = std::string(3000, 'e') + "@" + std::string(3000, 'h');
  const std::string client = std::string(4000, 'c') + " 1.0";
  // 99 offsets of six digits, each with its plus, take 693 characters on their own.
  DiscIdInfo info{0x12345663, 99, std::vector<std::uint32_t>(99, 335000), 4466, 4468};
  const std::string query = BuildQueryCommand(info, Hello(email, client));
  EXPECT_TRUE(query.ends_with("+4468&hello=" + std::string(3000, 'e') + "+" + std::string(3000, 'h') + "+" +
                              std::string(4000, 'c') + "+1.0&proto=6"));
  const std::string category(5000, 'k');
  const std::string read = BuildReadCommand(category, std::string(5000, 'i'), Hello(email, client));
  // 14 is "cmd=cddb+read+", 7 is "&hello=" and 8 is "&proto=6"; the ones are separating pluses.
  // The email keeps its size because its @ turns into a plus. Together that makes 20036
  // characters.
  EXPECT_EQ(read.size(), 14 + 5000 + 1 + 5000 + 7 + email.size() + 1 + client.size() + 8);
}

// The hello as the server reads it: the form value decoded ('+' a space, %XX
// its byte), then split into words at spaces.
std::vector<std::string> WordsTheServerReads(const std::string& command) {
  // The 7 skips "&hello=" itself; the command must contain it.
  const std::size_t start = command.find("&hello=") + 7;
  const std::string value = command.substr(start, command.find('&', start) - start);
  std::string decoded;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // One pass decodes both forms, so a %2B yields a real plus that is not then taken for a blank:
    // me%2Bcd gives me+cd.
    if (value[i] == '+') {
      decoded += ' ';
    } else if (value[i] == '%' && i + 2 < value.size()) {
      decoded += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
      // Steps over the two hex digits; the loop's own increment passes the percent sign.
      i += 2;
    } else {
      decoded += value[i];
    }
  }
  std::vector<std::string> words;
  std::size_t from = 0;
  // Runs of blanks are skipped, so an empty word would simply be missing from the list and fail
  // the comparison. After the last word `to` is npos: substr clips at the end and the next search
  // stops the loop.
  while ((from = decoded.find_first_not_of(' ', from)) != std::string::npos) {
    const std::size_t to = decoded.find(' ', from);
    words.push_back(decoded.substr(from, to - from));
    from = to;
  }
  return words;
}

struct HelloCase {
  const char* name;
  std::string email, client;
  std::optional<std::vector<std::string>> words;  // the four words the server reads, or refused
  std::string wire;                               // the hello value as sent, when not refused
};

class Hellos : public ::testing::TestWithParam<HelloCase> {};

TEST_P(Hellos, AlwaysCarryFourWords) {
  const std::optional<HelloWords> hello = HelloFrom(GetParam().email, GetParam().client);
  // An assertion rather than an expectation: past this point both optionals agree, so the words
  // can be dereferenced once the hello is known to exist.
  ASSERT_EQ(hello.has_value(), GetParam().words.has_value());
  if (!hello) return;
  const std::string command = BuildReadCommand("rock", "0c01a202", *hello);
  EXPECT_EQ(WordsTheServerReads(command), *GetParam().words);
  // The decoded words alone would not tell + from %20, so the exact spelling is compared as well.
  EXPECT_NE(command.find("&hello=" + GetParam().wire + "&proto=6"), std::string::npos) << command;
}

// The last blank inside the client name separates the version, and earlier blanks become
// underscores one for one: " My  Ripper  2 " gives My__Ripper and 2. Missing parts are filled in,
// with localhost for the host and unknown for the version, but an empty user, host or client
// refuses the hello.
INSTANTIATE_TEST_SUITE_P(
    Values, Hellos,
    ::testing::Values(
        HelloCase{"Defaults",
                  "me@my.host",
                  "Harmovex v7.4",
                  {{"me", "my.host", "Harmovex", "v7.4"}},
                  "me+my.host+Harmovex+v7.4"},
        HelloCase{"PlusAddressing",
                  "me+cd@my.host",
                  "Harmovex v7.4",
                  {{"me+cd", "my.host", "Harmovex", "v7.4"}},
                  "me%2Bcd+my.host+Harmovex+v7.4"},
        HelloCase{"AmpersandAndEquals", "a&b=c@h%", "R 1", {{"a&b=c", "h%", "R", "1"}}, "a%26b%3Dc+h%25+R+1"},
        HelloCase{"NoAtSign", "someone", "R 1", {{"someone", "localhost", "R", "1"}}, "someone+localhost+R+1"},
        HelloCase{"LastAtSplits", "@lead@host", "R 1", {{"@lead", "host", "R", "1"}}, "%40lead+host+R+1"},
        HelloCase{"OneWordClient", "me@h", "Ripper", {{"me", "h", "Ripper", "unknown"}}, "me+h+Ripper+unknown"},
        HelloCase{"ThreeWordClient", "me@h", "My Ripper 2.0", {{"me", "h", "My_Ripper", "2.0"}}, "me+h+My_Ripper+2.0"},
        HelloCase{"BlanksAroundAndBetween",
                  "  me@h ",
                  " My  Ripper  2 ",
                  {{"me", "h", "My__Ripper", "2"}},
                  "me+h+My__Ripper+2"},
        HelloCase{
            "SpaceInTheEmail", "my name@my host", "R 1", {{"my_name", "my_host", "R", "1"}}, "my_name+my_host+R+1"},
        HelloCase{
            "Utf8", "j\xc3\xb6rg@h", "R\xc3\xa9 1", {{"j\xc3\xb6rg", "h", "R\xc3\xa9", "1"}}, "j%C3%B6rg+h+R%C3%A9+1"},
        HelloCase{"EmptyEmail", "", "R 1", std::nullopt, ""}, HelloCase{"BlankClient", "me@h", "   ", std::nullopt, ""},
        HelloCase{"NoUser", "@host", "R 1", std::nullopt, ""}, HelloCase{"NoHost", "me@ ", "R 1", std::nullopt, ""}),
    testing::CaseName());

}  // namespace
}  // namespace quor
