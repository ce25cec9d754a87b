// The programs' command lines as a shell sees them: --version and --help on
// standard output with exit code 0, anything they cannot understand refused
// on standard error with the usage and exit code 2, before any work starts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "support/emulated_disc.h"
#include "support/param_names.h"
#include "support/program_run.h"

namespace quor::testing {
namespace {

// Runs tools/PROGRAM with `args` (words without shell characters) in a
// temporary folder, with no drive map and no server to reach.
ProgramRun RunProgram(const std::string& program, const std::string& args) {
  const TemporaryDirectory directory;
  return RunCommand("cd '" + directory.Path().string() + "' && QUORSPTI_DRIVES='D=image:/nonexistent.cue' " +
                        "QUORSPTI_SOCKET=/nonexistent/socket '" + QUOR_BINARY_DIR + "/tools/" + program + "' " + args,
                    directory.Path());
}

struct ProgramCase {
  const char* name;
  const char* program;
  const char* args;
  int exitCode;
  const char* out;  // a pattern the whole of standard output matches
  const char* err;  // a pattern the whole of standard error matches
};

class ProgramCommandLine : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramCommandLine, EndsAsACommandLineShould) {
  const ProgramCase& c = GetParam();
  const ProgramRun run = RunProgram(c.program, c.args);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  EXPECT_TRUE(std::regex_match(run.out, std::regex(c.out))) << run.out;
  EXPECT_TRUE(std::regex_match(run.err, std::regex(c.err))) << run.err;
}

constexpr const char* kNothing = "";
constexpr const char* kVersion = "[a-z-]+ [0-9]+(\\.[0-9]+)+\n";
constexpr const char* kHelp = "[^]*Usage: [^]*";
// One sentence naming the program, then the usage.
constexpr const char* kRefusedRip = "quor-rip: [^\n]+\nUsage: quor-rip [^]+";
constexpr const char* kRefusedList = "quor-list-drives: [^\n]+\nUsage: quor-list-drives [^]+";
constexpr const char* kRefusedImage = "quor-make-image: [^\n]+\nUsage: quor-make-image [^]+";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramCommandLine,
    ::testing::Values(ProgramCase{"RipVersion", "quor-rip", "--version", 0, kVersion, kNothing},
                      ProgramCase{"RipHelp", "quor-rip", "--help", 0, kHelp, kNothing},
                      ProgramCase{"RipUnknownOption", "quor-rip", "rip --bogus", 2, kNothing, kRefusedRip},
                      ProgramCase{"RipNoCommand", "quor-rip", "", 2, kNothing, kRefusedRip},
                      // Understood: the next step is the server, which is not there.
                      ProgramCase{"RipFormatThenTracks", "quor-rip", "rip -f wav 1-3", 3, kNothing,
                                  "quor-rip: Cannot reach the quorSPTIService server[^]*"},
                      // Only the version: the drive map is not read, no drive is listed.
                      ProgramCase{"ListDrivesVersion", "quor-list-drives", "--version", 0, kVersion, kNothing},
                      ProgramCase{"ListDrivesHelp", "quor-list-drives", "--help", 0, kHelp, kNothing},
                      ProgramCase{"ListDrivesUnknownOption", "quor-list-drives", "--bogus", 2, kNothing, kRefusedList},
                      ProgramCase{"ListDrivesArgument", "quor-list-drives", "D", 2, kNothing, kRefusedList},
                      ProgramCase{"MakeImageVersion", "quor-make-image", "--version", 0, kVersion, kNothing},
                      ProgramCase{"MakeImageHelp", "quor-make-image", "--help", 0, kHelp, kNothing},
                      ProgramCase{"MakeImageNoStem", "quor-make-image", "", 2, kNothing, kRefusedImage},
                      ProgramCase{"MakeImageTwoStems", "quor-make-image", "a b", 2, kNothing, kRefusedImage},
                      ProgramCase{"MakeImageUnknownOption", "quor-make-image", "--bogus a", 2, kNothing, kRefusedImage},
                      ProgramCase{"MakeImageBadValue", "quor-make-image", "--tracks x a", 2, kNothing, kRefusedImage},
                      ProgramCase{"MakeImageOptionWithoutValue", "quor-make-image", "a --seed", 2, kNothing,
                                  kRefusedImage},
                      ProgramCase{"MakeImageSecondsAndFrames", "quor-make-image", "--seconds 1 --frames 2 a", 2,
                                  kNothing, kRefusedImage}),
    CaseName{});

}  // namespace
}  // namespace quor::testing
