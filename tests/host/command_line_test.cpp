#include "host/command_line.h"

#include <gtest/gtest.h>

namespace quor::host {
namespace {

TEST(CommandLine, FindsTheSwitchAsTheHostReadsIt) {
  using S = RegistrationSwitch;
  struct Case {
    const char* line;
    S expected;
  };
  const Case cases[] = {
      {"/usr/bin/quorSPTIService", S::None},
      {"/usr/bin/quorSPTIService /RegServer", S::RegServer},
      {"/usr/bin/quorSPTIService /regserver", S::RegServer},
      {"/usr/bin/quorSPTIService -REGSERVER", S::RegServer},
      {"/usr/bin/quorSPTIService\t-RegServer\t", S::RegServer},
      {"/usr/bin/quorSPTIService /RegServerX", S::None},
      {"/usr/bin/quorSPTIService RegServer", S::None},  // a switch needs its "-" or "/"
      {"/usr/bin/quorSPTIService -UnregServer", S::UnregServer},
      {"/usr/bin/quorSPTIService -unregserver /RegServer", S::UnregServer},
      {"/usr/bin/quorSPTIService /RegServer -UnregServer", S::RegServer},  // the first one decides
      {"/usr/bin/quorSPTIService -Service", S::Service},
      {"/usr/bin/quorSPTIService /SERVICE", S::Service},
      {"/usr/bin/quorSPTIService -Service -RegServer", S::RegServer},  // looked for before Service
      {"/usr/bin/quorSPTIService -Services", S::None},
      {"/usr/bin/quorSPTIService --RegServer", S::RegServer},          // the second "-" starts a word too
      {"/usr/bin/quorSPTIService x/Service", S::Service},              // anywhere on the line
      {"/usr/bin/quorSPTIService -", S::None},
      {"", S::None},
  };
  for (const Case& c : cases) EXPECT_EQ(FindRegistrationSwitch(c.line), c.expected) << c.line;
}

TEST(CommandLine, JoinsTheArgumentsWithBlanks) {
  const char* argv[] = {"/usr/bin/quorSPTIService", "-RegServer", "x"};
  EXPECT_EQ(JoinCommandLine(argv), "/usr/bin/quorSPTIService -RegServer x");
}

}  // namespace
}  // namespace quor::host
