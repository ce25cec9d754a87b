#include "cddb/protocol_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quor {
namespace {

DiscIdInfo WorkedExample() { return {0x0c01a202, 2, {150, 14280}, 418}; }

TEST(QueryCommand, CarriesTheDiscAndTheHelloInPlusForm) {
  EXPECT_EQ(BuildQueryCommand(WorkedExample(), "me@my.host", "Harmovex v7.4"),
            "cmd=cddb+query+0c01a202+2+150+14280+418&hello=me+my.host+Harmovex+v7.4&proto=3");
}

TEST(QueryCommand, DiscIdKeepsItsLeadingZeros) {
  EXPECT_TRUE(BuildQueryCommand({0x00000001, 1, {0}, 0}, "u@h", "c").starts_with("cmd=cddb+query+00000001+1+0+0&"));
  EXPECT_TRUE(BuildQueryCommand({0x0000abcd, 1, {150}, 3}, "u@h", "c").starts_with("cmd=cddb+query+0000abcd+1+150+3&"));
}

TEST(ReadCommand, SendsCategoryAndIdAsTheyAre) {
  EXPECT_EQ(BuildReadCommand("rock", "0c01a202", "me@my.host", "Harmovex v7.4"),
            "cmd=cddb+read+rock+0c01a202&hello=me+my.host+Harmovex+v7.4&proto=3");
  EXPECT_EQ(BuildReadCommand("new age", "a@b", "u", "c"), "cmd=cddb+read+new age+a@b&hello=u+c&proto=3");
}

TEST(Commands, AreBuiltWholeHoweverLongTheSettings) {
  // Far past the 1024 bytes such a body once had to fit in.
  const std::string email = std::string(3000, 'e') + "@" + std::string(3000, 'h');
  const std::string client = std::string(4000, 'c') + " 1.0";
  DiscIdInfo info{0x12345663, 99, std::vector<std::uint32_t>(99, 335000), 4466};
  const std::string query = BuildQueryCommand(info, email, client);
  EXPECT_TRUE(query.ends_with("+4466&hello=" + std::string(3000, 'e') + "+" + std::string(3000, 'h') + "+" +
                              std::string(4000, 'c') + "+1.0&proto=3"));
  const std::string category(5000, 'k');
  const std::string read = BuildReadCommand(category, std::string(5000, 'i'), email, client);
  EXPECT_EQ(read.size(), 14 + 5000 + 1 + 5000 + 7 + email.size() + 1 + client.size() + 8);
}

}  // namespace
}  // namespace quor
