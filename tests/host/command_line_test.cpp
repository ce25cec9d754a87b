/*
 * Checks how the host reads its command line, first through the parsing functions alone and then
 * by running the built program. The function tests walk tables of lines or argument arrays and
 * compare the switch found. The program tests go through RunHost, which starts a child process
 * whose registry, installation root and data folder lie under the fixture's work folder. They then
 * judge it by exit status, output text and the files it leaves there.
 */
#include "host/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace quor::host {
namespace {

// The search ignores case, takes blanks and tabs as separators and accepts only a complete word
// after "-" or "/". The first of RegServer and UnregServer on the line wins, but either would be
// found ahead of Service, so "-Service -RegServer" gives RegServer.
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
      {"/usr/bin/quorSPTIService --RegServer", S::RegServer},  // the second "-" starts a word too
      {"/usr/bin/quorSPTIService x/Service", S::Service},      // anywhere on the line
      {"/usr/bin/quorSPTIService -", S::None},
      {"", S::None},
  };
  for (const Case& c : cases) EXPECT_EQ(FindRegistrationSwitch(c.line), c.expected) << c.line;
}

// The program path stays in the joined line as its first word.
TEST(CommandLine, JoinsTheArgumentsWithBlanks) {
  const char* argv[] = {"/usr/bin/quorSPTIService", "-RegServer", "x"};
  EXPECT_EQ(JoinCommandLine(argv), "/usr/bin/quorSPTIService -RegServer x");
}

// This search needs the argument array, not the joined line: the single argument "-h x" must not
// count as help, though once joined it looks the same as two arguments. A null entry is passed
// over, and an empty array gives None.
TEST(CommandLine, FindsHelpAndVersionOnlyAsWholeArguments) {
  using I = InfoSwitch;
  struct Case {
    std::vector<const char*> argv;
    I expected;
  };
  const Case cases[] = {
      {{"/usr/bin/quorSPTIService"}, I::None},
      {{"/usr/bin/quorSPTIService", "--help"}, I::Help},
      {{"/usr/bin/quorSPTIService", "-h"}, I::Help},
      {{"/usr/bin/quorSPTIService", "--version"}, I::Version},
      {{"/usr/bin/quorSPTIService", "-RegServer", "--help"}, I::Help},    // asking for help registers nothing
      {{"/usr/bin/quorSPTIService", "--version", "--help"}, I::Version},  // the first one decides
      {{"/usr/bin/quorSPTIService", "--HELP"}, I::None},                  // exactly as written
      {{"/usr/bin/quorSPTIService", "-help"}, I::None},
      {{"/usr/bin/quorSPTIService", "--helpme"}, I::None},
      {{"/usr/bin/quorSPTIService", "x--help"}, I::None},
      {{"/usr/bin/quorSPTIService", "-h x"}, I::None},
      {{"/opt/-h/--help"}, I::None},  // the program path is no argument
      {{"/usr/bin/quorSPTIService", nullptr, "-h"}, I::Help},
      {{}, I::None},
  };
  for (const Case& c : cases) {
    // The line only labels a failure, but building it also takes JoinCommandLine through the null
    // entry and the empty array.
    const std::string line = JoinCommandLine(c.argv);
    EXPECT_EQ(FindInfoSwitch(c.argv), c.expected) << line;
  }
  // None of them is a registration switch: the host's own reading is unchanged.
  for (const char* line :
       {"/usr/bin/quorSPTIService --help", "/usr/bin/quorSPTIService -h", "/usr/bin/quorSPTIService --version"})
    EXPECT_EQ(FindRegistrationSwitch(line), RegistrationSwitch::None) << line;
}

using testing::ProgramRun;
using testing::Slurp;

// The program with `args`, its registry, installation root and data folder
// in `dir` (so that whatever it registers lands there).
ProgramRun RunHost(const std::filesystem::path& dir, const std::string& args) {
  // The assignments stand before the command, so they hold for this one run. The paths are quoted
  // to stay single words, while args is not, so that "-Service -h" arrives as two arguments.
  return testing::RunCommand("QUORSPTI_REGISTRY='" + (dir / "work/registry.reg").string() +
                                 "' QUORSPTI_INSTALL_ROOT='" + (dir / "work/root").string() + "' XDG_DATA_HOME='" +
                                 (dir / "work/data").string() + "' '" + QUOR_BINARY_DIR + "/host/quorSPTIService' " +
                                 args,
                             dir);
}

// Each test gets a fresh directory whose work folder starts empty. Only that folder is examined
// for traces of a run, so the paths set in RunHost must stay below it.
class HostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/quor-host-line-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directories(dir_ / "work");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  bool NothingWritten() const { return std::filesystem::is_empty(dir_ / "work"); }

  std::filesystem::path dir_;
};

// Without a registration the server would end with the registry's error, and
// registered it would run; --help and --version end at once with 0.
TEST_F(HostProgram, HelpAndVersionPrintAndEndBeforeAnythingStarts) {
  // The last two rows put a registration switch first, which must not take effect when help is
  // asked for as well.
  for (const char* args : {"--help", "-h", "-RegServer --help", "-Service -h"}) {
    const ProgramRun run = RunHost(dir_, args);
    EXPECT_EQ(run.exitCode, 0) << args << ": " << run.err;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(run.out.rfind("Usage: quorSPTIService ", 0), 0u) << args << ": " << run.out;
    EXPECT_NE(run.out.find("-UnregServer"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "") << args;
    EXPECT_TRUE(NothingWritten()) << args;
  }
  // Only the program name, some digit and the closing newline are required, so a new version
  // number does not break the test.
  const ProgramRun version = RunHost(dir_, "--version -RegServer");
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out.rfind("quorSPTIService ", 0), 0u) << version.out;
  EXPECT_NE(version.out.find_first_of("0123456789"), std::string::npos) << version.out;
  EXPECT_EQ(version.out.back(), '\n');
  EXPECT_TRUE(NothingWritten());

  // The same set-up does register: the checks above would have seen it.
  const ProgramRun registered = RunHost(dir_, "-RegServer");
  EXPECT_EQ(registered.exitCode, 0) << registered.out << registered.err;
  EXPECT_FALSE(NothingWritten());
}

// The program's own exit statuses for a store it cannot use, each with its
// sentence on standard error; -RegServer mends the damaged one.
TEST_F(HostProgram, AnUnusableRegistryIsNamedWithItsExitStatus) {
  // The same path is in turn absent, a folder, a damaged file and a mended one. Each step relies
  // on what the step before left behind, so the order matters. The path must also match the one
  // RunHost hands to the program.
  const std::filesystem::path store = dir_ / "work/registry.reg";
  const std::string named = "quorSPTIService: The registry " + store.string();

  const ProgramRun missing = RunHost(dir_, "");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, named + " does not exist; run quorSPTIService -RegServer (or -Service) first\n");
  EXPECT_EQ(missing.out, "");

  std::filesystem::create_directory(store);
  const ProgramRun folder = RunHost(dir_, "");
  EXPECT_EQ(folder.exitCode, 21);
  EXPECT_EQ(folder.err, named + " is a folder, not a file\n");
  // Removing a folder this way works only while it is empty, so this would throw if the run had
  // put something inside.
  std::filesystem::remove(store);

  { std::ofstream(store, std::ios::binary) << "\x1b[2Jnot a registry\n"; }
  // The damaged content begins with a terminal escape sequence. The messages are compared whole,
  // so they may give the line number but not echo those bytes.
  const std::string damaged = named + " is damaged: line 1 is no registry header";
  const ProgramRun server = RunHost(dir_, "");
  EXPECT_EQ(server.exitCode, 241);
  EXPECT_EQ(server.err, damaged + "; run quorSPTIService -RegServer (or -Service) to write it anew\n");
  EXPECT_EQ(server.out, "");
  // A refused -UnregServer must leave the file alone: the -RegServer run after it still has to
  // find the damage.
  const ProgramRun unregister = RunHost(dir_, "-UnregServer");
  EXPECT_EQ(unregister.exitCode, 241);
  EXPECT_EQ(unregister.err, damaged + "; -UnregServer cannot read it (-RegServer writes it anew)\n");
  // Mending counts as success, so the status is 0 even though standard error carries a message.
  const ProgramRun mended = RunHost(dir_, "-RegServer");
  EXPECT_EQ(mended.exitCode, 0);
  EXPECT_EQ(mended.err, damaged + "; it was kept as " + store.string() + ".damaged and is written anew\n");
  EXPECT_EQ(Slurp(store.string() + ".damaged"), "\x1b[2Jnot a registry\n");
  // Unregistering now succeeds silently, which shows that the newly written store can be read.
  const ProgramRun unregistered = RunHost(dir_, "-UnregServer");
  EXPECT_EQ(unregistered.exitCode, 0) << unregistered.err;
  EXPECT_EQ(unregistered.err, "");
}

}  // namespace
}  // namespace quor::host
