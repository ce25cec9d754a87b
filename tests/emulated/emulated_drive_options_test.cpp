// The emulated drive's options as the drive map writes them.
#include <gtest/gtest.h>

#include "emulated/emulated_drive.h"
#include "support/param_names.h"

namespace quor::testing {
namespace {

using emulated::EmulatedDriveOptions;

// Feeds option strings to EmulatedDriveOptions::Parse and checks the fields that come out, the
// defaults when nothing is given, and the error text when a string is refused. Parse returns an
// optional and writes the reason for a failure to the string passed in, so the tests of good input
// print that string when they fail. The strings are lists of key=value pairs split at commas, with
// `+` joining several values of one key.
TEST(EmulatedDriveOptionsParse, EveryKey) {
  std::string error;
  const auto options = EmulatedDriveOptions::Parse(
      "vendor=ACME,product=FAST DRIVE 52X,revision=B2,address=1:3:2,reads=d8+READCD-user+read10,jitter=8,seed=99,"
      "pages=0d,maxspeed=5644,page2a-length=28,log=/tmp/scsi.log",
      &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->vendor, "ACME");
  EXPECT_EQ(options->product, "FAST DRIVE 52X");
  EXPECT_EQ(options->revision, "B2");
  EXPECT_EQ(options->address.PortNumber, 1);
  EXPECT_EQ(options->address.TargetId, 3);
  EXPECT_EQ(options->address.Lun, 2);
  // The list replaces the default and does not add to it: kReadCd is on by default but absent
  // here. READCD-user also shows that case does not matter.
  EXPECT_EQ(options->reads, emulated::kReadD8 | emulated::kReadCdUser | emulated::kRead10);
  EXPECT_EQ(options->jitterBytes, 8u);
  EXPECT_EQ(options->seed, 99u);
  // Likewise only page 0Dh is left of the two default pages.
  EXPECT_EQ(options->pages, emulated::kPage0D);
  EXPECT_EQ(options->maxSpeed, 5644);
  EXPECT_EQ(options->page2ALength, 28);
  EXPECT_EQ(options->log, "/tmp/scsi.log");
}

TEST(EmulatedDriveOptionsParse, RealDriveBehaviours) {
  std::string error;
  const auto options = EmulatedDriveOptions::Parse(
      "refuse-3f=1,bounce=1,medium-errors=1200+3000-3010,change=ATAPI,spinup=3,max-transfer=131072,locked=1,"
      "speed=refuse",
      &error);
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->refuseAllPages);
  EXPECT_TRUE(options->bounce);
  ASSERT_EQ(options->mediumErrors.size(), 2u);
  // A single frame is stored as a range whose first and last are the same. Both ends of a range
  // belong to it, so 3000-3010 is eleven frames.
  EXPECT_EQ(options->mediumErrors[0].first, 1200u);
  EXPECT_EQ(options->mediumErrors[0].last, 1200u);
  EXPECT_EQ(options->mediumErrors[1].first, 3000u);
  EXPECT_EQ(options->mediumErrors[1].last, 3010u);
  EXPECT_EQ(options->change, emulated::ChangeReport::NotReadyThenChanged);
  EXPECT_EQ(options->spinUpCommands, 3u);
  EXPECT_EQ(options->maxTransferBytes, 131072u);
  EXPECT_TRUE(options->locked);
  EXPECT_TRUE(options->refuseSpeed);

  const std::pair<const char*, emulated::ChangeReport> changes[] = {
      {"change=28", emulated::ChangeReport::MediumChanged},
      {"change=3a-28", emulated::ChangeReport::NoMediumThenChanged},
      {"change=no-28", emulated::ChangeReport::NoMediumNeverChanged}};
  // MediumChanged is also the default, so the first row shows only that the spelling is accepted;
  // the other two show that the value is used.
  for (const auto& [text, change] : changes) EXPECT_EQ(EmulatedDriveOptions::Parse(text, &error)->change, change);
  EXPECT_FALSE(EmulatedDriveOptions::Parse("speed=accept", &error)->refuseSpeed);
}

TEST(EmulatedDriveOptionsParse, NothingGivesTheDefaults) {
  std::string error;
  const auto options = EmulatedDriveOptions::Parse("", &error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->vendor, "QUORSPTI");
  EXPECT_EQ(options->product, "VIRTUAL CD-ROM");
  EXPECT_EQ(options->revision, "1.0");
  EXPECT_EQ(options->reads, emulated::kReadCd);
  EXPECT_EQ(options->pages, emulated::kPage2A | emulated::kPage0D);
  EXPECT_EQ(options->maxSpeed, 7056);
  EXPECT_EQ(options->seed, 1u);
  EXPECT_EQ(options->jitterBytes, 0u);
  EXPECT_TRUE(options->log.empty());
  EXPECT_FALSE(options->refuseAllPages);
  EXPECT_FALSE(options->bounce);
  EXPECT_TRUE(options->mediumErrors.empty());
  EXPECT_EQ(options->change, emulated::ChangeReport::MediumChanged);
  EXPECT_EQ(options->spinUpCommands, 0u);
  EXPECT_EQ(options->maxTransferBytes, 0u);
  EXPECT_FALSE(options->locked);
  EXPECT_FALSE(options->refuseSpeed);
  // The word none clears the mask, which differs from leaving the key out: that would keep both
  // pages.
  EXPECT_EQ(EmulatedDriveOptions::Parse("pages=none,reads=none", &error)->pages, 0u);
}

struct BadOption {
  const char* text;
  // Only a fragment is compared, so the rest of the message may be reworded without touching the
  // table.
  const char* says;  // part of the error
};

class EmulatedDriveOptionsBad : public ::testing::TestWithParam<BadOption> {};

// Both halves matter: Parse must return nothing, and the error must name the actual cause. A
// string refused for another reason fails the second check, and the full message is then printed.
TEST_P(EmulatedDriveOptionsBad, IsRejectedWithAClearError) {
  std::string error;
  EXPECT_FALSE(EmulatedDriveOptions::Parse(GetParam().text, &error));
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

// Many rows sit right at a limit: NINECHARS is one letter too long, 256 is one above the largest
// address part, and 6 is no multiple of 4. -4 would be one, but a sign is refused before that
// counts. A trailing comma is an error too, as it leaves an empty item without a key. The texts
// hold characters that test names may not, hence PrintableName.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmulatedDriveOptionsBad,
    ::testing::Values(BadOption{"colour=red", "unknown option \"colour\""}, BadOption{"vendor", "not key=value"},
                      BadOption{"=ACME", "not key=value"}, BadOption{"vendor=ACME,", "not key=value"},
                      BadOption{"vendor=NINECHARS", "longer than 8"}, BadOption{"product=\x01", "printable ASCII"},
                      BadOption{"address=1:2", "HA:TGT:LUN"}, BadOption{"address=1:2:3:4", "HA:TGT:LUN"},
                      BadOption{"address=1:256:0", "0 to 255"}, BadOption{"reads=readcd+d9", "unknown value \"d9\""},
                      BadOption{"reads=", "unknown value"}, BadOption{"pages=2a+3f", "unknown value \"3f\""},
                      BadOption{"jitter=6", "4-byte samples"}, BadOption{"jitter=-4", "not a number"},
                      BadOption{"seed=1x", "not a number"}, BadOption{"maxspeed=0", "1 to 65535"},
                      BadOption{"maxspeed=70000", "1 to 65535"}, BadOption{"log=", "needs a file name"},
                      BadOption{"seed=1,seed=2", "given twice"}, BadOption{"refuse-3f=yes", "not 0 or 1"}),
    [](const auto& row) { return PrintableName(row.param.text); });

}  // namespace
}  // namespace quor::testing
