// quor-rip's command line: options and the track list in any order, one
// value an option, and every command line it cannot understand refused with
// the usage and exit code 2 before anything reaches the server.
#include "tools/rip/command_line.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/param_names.h"

namespace quor::rip {
namespace {

using F = AudioFormat;

// What one ParseCommandLine call gave. `line` is empty for a refusal and for --version and --help
// alike; `exitCode` tells them apart. It starts at -1, which no test expects, so a parser that
// leaves it unset is noticed.
struct Parse {
  std::optional<CommandLine> line;
  int exitCode = -1;
  std::string out, err;
};

// `args` split at blanks, after the program name.
Parse ParseWords(const std::string& args) {
  // The first word stands where argv[0] would, so empty `args` give the program name alone. There
  // is no quoting: a value that is empty or holds a blank cannot be written this way.
  std::vector<std::string> words{"quor-rip"};
  std::istringstream in(args);
  for (std::string word; in >> word;) words.push_back(word);
  std::vector<const char*> argv;
  // The pointers lead into the strings of `words`, so they are taken only once it is complete: a
  // later push_back could move the strings and leave them dangling.
  for (const std::string& word : words) argv.push_back(word.c_str());
  std::ostringstream out, err;
  Parse parse;
  parse.line = ParseCommandLine(argv, out, err, &parse.exitCode);
  parse.out = out.str();
  parse.err = err.str();
  return parse;
}

// A command line and the values it must give. Without -d `drive` is empty; without a track list or
// -f the defaults are "all" and FLAC.
struct Accepted {
  const char* name;
  const char* args;
  Command command;
  const char* drive;
  const char* tracks;
  std::vector<F> formats;
};

class RipCommandLineAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(RipCommandLineAccepted, GivesTheCommandItsValues) {
  const Accepted& c = GetParam();
  const Parse parse = ParseWords(c.args);
  ASSERT_TRUE(parse.line) << parse.err;
  EXPECT_EQ(parse.exitCode, 0);
  EXPECT_EQ(parse.err, "");
  EXPECT_EQ(parse.line->command, c.command);
  EXPECT_EQ(parse.line->drive, c.drive);
  // The drive is kept in two places, and both must be filled for commands other than rip too.
  EXPECT_EQ(parse.line->rip.drive, c.drive);
  EXPECT_EQ(parse.line->rip.tracks, c.tracks);
  EXPECT_EQ(parse.line->rip.formats, c.formats);
}

// In "rip -f wav 1-3" -f takes wav alone, which leaves 1-3 as the track list. The first -f
// replaces the FLAC default and a further one adds to it, in the order given. The word after speed
// is no track list, so `tracks` stays "all".
INSTANTIATE_TEST_SUITE_P(
    Cases, RipCommandLineAccepted,
    ::testing::Values(
        Accepted{"FormatThenTracks", "rip -f wav 1-3", Command::Rip, "", "1-3", {F::Wav}},
        Accepted{"TracksThenFormat", "rip 1-3 -f wav", Command::Rip, "", "1-3", {F::Wav}},
        Accepted{"LongFormatThenTracks", "rip --format wav 2,4", Command::Rip, "", "2,4", {F::Wav}},
        Accepted{"FormatWithEquals", "rip --format=wav 5", Command::Rip, "", "5", {F::Wav}},
        Accepted{"TwoFormatsAroundTracks", "rip -f wav 1-3 -f flac", Command::Rip, "", "1-3", {F::Wav, F::Flac}},
        Accepted{"DriveThenTracks", "rip -d E 7", Command::Rip, "E", "7", {F::Flac}},
        Accepted{"DriveBeforeTheCommand", "-d E rip 7", Command::Rip, "E", "7", {F::Flac}},
        Accepted{"EveryValueOptionBeforeTracks",
                 "rip -o out --mode 0 --pick 2 --cddb-server h:1 --email a@b -f wav 3",
                 Command::Rip,
                 "",
                 "3",
                 {F::Wav}},
        Accepted{"NoTracksMeansAll", "rip -f wav", Command::Rip, "", "all", {F::Wav}},
        Accepted{"List", "list", Command::List, "", "all", {F::Flac}},
        Accepted{"InfoWithDrive", "info -d F", Command::Info, "F", "all", {F::Flac}},
        Accepted{"LookupWithPickAndRaw", "lookup --pick 2 --raw -d D", Command::Lookup, "D", "all", {F::Flac}},
        Accepted{"SpeedAfterDrive", "speed -d D 8x", Command::Speed, "D", "all", {F::Flac}},
        Accepted{"SpeedBeforeDrive", "speed max -d D", Command::Speed, "D", "all", {F::Flac}},
        Accepted{"EjectWithSocket", "eject --socket /tmp/s -d D", Command::Eject, "D", "all", {F::Flac}},
        Accepted{"Load", "load", Command::Load, "", "all", {F::Flac}},
        Accepted{"QuitWithBus", "--bus session quit", Command::Quit, "", "all", {F::Flac}}),
    quor::testing::CaseName{});

TEST(RipCommandLine, EveryValueOptionTakesOneValue) {
  // The blank that ends the first literal keeps --no-lookup and --refresh apart. --socket takes
  // /tmp/s only, so the closing 9 is the track list.
  const Parse parse = ParseWords(
      "rip -o out --mode 0 --pick 2 --cddb-server h:1 --email a@b --flat --no-lookup "
      "--refresh --socket /tmp/s 9");
  ASSERT_TRUE(parse.line) << parse.err;
  const CommandLine& line = *parse.line;
  EXPECT_EQ(line.rip.output, "out");
  EXPECT_EQ(line.rip.mode, ReadMode::Plain);
  EXPECT_EQ(line.pick, 2);
  EXPECT_EQ(line.cddbServer, "h:1");
  EXPECT_EQ(line.cddb.email, "a@b");
  EXPECT_FALSE(line.rip.albumFolder);
  EXPECT_FALSE(line.rip.lookup);
  EXPECT_TRUE(line.refresh);
  EXPECT_EQ(line.socket, "/tmp/s");
  EXPECT_EQ(line.rip.tracks, "9");
}

// A command line that must be refused. The usage expected is the general one, "list|info|", while
// no command is known, and the command's own after that.
struct Refused {
  const char* name;
  const char* args;
  const char* usage;  // the usage line's start
};

class RipCommandLineRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(RipCommandLineRefused, SaysWhyShowsTheUsageAndExitsTwo) {
  const Parse parse = ParseWords(GetParam().args);
  EXPECT_FALSE(parse.line);
  EXPECT_EQ(parse.exitCode, 2);
  EXPECT_EQ(parse.out, "");
  // rfind from position 0 matches only at the very start, so the message comes first; the newline
  // sought below puts the usage on a line of its own.
  EXPECT_EQ(parse.err.rfind("quor-rip: ", 0), 0u) << parse.err;
  EXPECT_NE(parse.err.find(std::string("\nUsage: quor-rip ") + GetParam().usage), std::string::npos) << parse.err;
}

// A second -d is refused, although -f may be repeated. "list " ends in a blank, so the general
// usage does not match it. If -d took --socket in "rip -d --socket /x", /x would be left as the
// track list.
INSTANTIATE_TEST_SUITE_P(
    Cases, RipCommandLineRefused,
    ::testing::Values(
        Refused{"NoCommand", "", "list|info|"}, Refused{"UnknownCommand", "bogus", "list|info|"},
        Refused{"UnknownOptionAlone", "--bogus", "list|info|"},
        Refused{"UnknownOptionOfRip", "rip --bogus", "rip [-d D]"},
        Refused{"UnknownShortOption", "rip -x 1", "rip [-d D]"},
        Refused{"SecondTrackList", "rip -f wav 1-3 5", "rip [-d D]"},
        Refused{"FormatNotKnown", "rip -f mp3 1", "rip [-d D]"}, Refused{"FormatWithoutValue", "rip -f", "rip [-d D]"},
        Refused{"ModeNotKnown", "rip --mode 2", "rip [-d D]"}, Refused{"PickNotPositive", "rip --pick 0", "rip [-d D]"},
        Refused{"PickNotANumber", "lookup --pick x", "lookup [-d D]"},
        Refused{"RawIsNoRipOption", "rip --raw", "rip [-d D]"}, Refused{"SpeedWithoutValue", "speed", "speed [-d D]"},
        Refused{"SpeedTwice", "speed 8x 4x", "speed [-d D]"}, Refused{"ArgumentToList", "list extra", "list "},
        Refused{"ArgumentToEject", "eject now", "eject [-d D]"}, Refused{"DriveTwice", "info -d D -d E", "info [-d D]"},
        // A missing value is not taken from the next option.
        Refused{"DriveTakingAnOption", "rip -d --socket /x", "rip [-d D]"},
        Refused{"OutputTakingAnOption", "rip -o --mode 1", "rip [-d D]"},
        Refused{"EmailTakingAnOption", "lookup --email -d D", "lookup [-d D]"},
        Refused{"CddbServerTakingAnOption", "rip --cddb-server --pick 1", "rip [-d D]"},
        Refused{"SocketTakingAnOption", "list --socket --bus x", "list "},
        Refused{"ModeTakingAnOption", "rip --mode -f wav", "rip [-d D]"}),
    quor::testing::CaseName{});

TEST(RipCommandLine, NamesTheWordThatIsNoCommand) {
  // The word named is the first that is neither an option nor an option's value: D and session are
  // passed over, and the last case names bogus, not 1-3.
  for (const char* args : {"bogus", "-d D bogus", "--bus session bogus", "--socket=/tmp/s bogus 1-3"}) {
    const Parse parse = ParseWords(args);
    EXPECT_EQ(parse.exitCode, 2) << args;
    EXPECT_EQ(parse.err.rfind("quor-rip: bogus is not a command: give list, info, ", 0), 0u)
        << args << ": " << parse.err;
  }
}

TEST(RipCommandLine, VersionAndHelpGoToStandardOutputAndExitZero) {
  const Parse version = ParseWords("--version");
  EXPECT_FALSE(version.line);
  EXPECT_EQ(version.exitCode, 0);
  // regex_match covers the whole output: a single line with at least two numbers joined by dots,
  // such as 1.2.
  EXPECT_TRUE(std::regex_match(version.out, std::regex("quor-rip [0-9]+(\\.[0-9]+)+\n"))) << version.out;
  EXPECT_EQ(version.err, "");

  for (const char* args : {"--help", "-h", "rip --help"}) {
    const Parse help = ParseWords(args);
    EXPECT_FALSE(help.line) << args;
    EXPECT_EQ(help.exitCode, 0) << args;
    EXPECT_NE(help.out.find("Usage:"), std::string::npos) << args << ": " << help.out;
    EXPECT_EQ(help.err, "") << args;
  }
  // Help asked for after rip has to cover rip's own options, here --format.
  EXPECT_NE(ParseWords("rip --help").out.find("--format"), std::string::npos);
}

}  // namespace
}  // namespace quor::rip
