/*
 * Checks how a drive map is built and what it answers, whether it comes from a text of
 * LETTER=SOURCE entries, a sysfs tree, an environment variable or calls to Add. Letters and
 * DevicePath speak in drive letters, while IsCdRom and Open take an index with 0 for A, so D is 3
 * and K is 10. The last tests put a map behind a DeviceSource. The one in force is process-wide:
 * Devices() reaches it, SetDevices changes its map and UseDeviceSource swaps the source itself, so
 * a test that swaps it must put the old one back.
 */
#include "drives/devices.h"
#include "drives/drive_map.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/sgio_device.h"
#include "support/emulated_disc.h"
#include "support/param_names.h"

namespace quor::drives {
namespace {

namespace fs = std::filesystem;

// A scratch directory per test: a fake sysfs root and disc images.
class ScratchDir : public testing::TemporaryDirectory {
 public:
  void Write(const fs::path& relative, const std::string& text) const {
    // An ofstream creates a file but no directories, and a type file lies four levels down, as in
    // dev/char/1:3/device/type.
    fs::create_directories((Path() / relative).parent_path());
    std::ofstream(Path() / relative) << text;
  }
};

// Saves QUORSPTI_DRIVES and puts it back afterwards.
class DrivesVariable {
 public:
  DrivesVariable() {
    // Copies the text at once, because the memory behind the getenv pointer may change with the
    // next setenv.
    if (const char* value = std::getenv(kDrivesVariable)) saved_ = value;
  }
  ~DrivesVariable() {
    if (saved_) {
      ::setenv(kDrivesVariable, saved_->c_str(), 1);
    } else {
      ::unsetenv(kDrivesVariable);
    }
  }
  // The final 1 makes setenv replace a value that is already there.
  void Set(const char* value) const { ::setenv(kDrivesVariable, value, 1); }
  void Unset() const { ::unsetenv(kDrivesVariable); }

 private:
  // No value means the variable was unset, which is not the same as set to an empty text; the
  // destructor restores the one or the other.
  std::optional<std::string> saved_;
};

// The sysfs type file of a device node, as platform::IsCdRomDevice looks for it.
fs::path TypeFileOf(const fs::path& device) {
  // Zeroed so that the path below is still built from defined numbers if stat fails: EXPECT_EQ
  // reports and goes on, and ASSERT_EQ cannot be used in a function that returns a value.
  struct stat info {};
  EXPECT_EQ(::stat(device.c_str(), &info), 0);
  const char* kind = S_ISBLK(info.st_mode) ? "block" : "char";
  // The result is relative, to be joined to a scratch sysfs root. On Linux /dev/null is character
  // device 1:3, which gives dev/char/1:3/device/type.
  return fs::path("dev") / kind / (std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev))) /
         "device" / "type";
}

// A one-track cue sheet with a BIN of `frames` silent frames.
fs::path WriteImage(const ScratchDir& dir, int frames = 4) {
  // An audio frame is 2352 bytes, so the default of 4 frames makes 9408 bytes. The count form of
  // the string constructor is needed because a literal would end at its first NUL.
  dir.Write("disc.bin", std::string(static_cast<std::size_t>(frames) * 2352, '\0'));
  dir.Write("disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  return dir.Path() / "disc.cue";
}

TEST(DriveMapParse, DevicePathsUnderTheirLetters) {
  std::string error;
  // Blanks around letters and sources are dropped, the empty entries between and after the
  // semicolons are skipped, and the lower-case d is mapped as D. ToString below shows the
  // normalised form.
  auto map = DriveMap::FromString(" d = /dev/sr0 ;; E=/dev/sr1; ", &error);
  ASSERT_TRUE(map) << error;
  EXPECT_EQ(map->Letters(), (std::vector<char>{'D', 'E'}));
  EXPECT_EQ(map->DevicePath('D'), fs::path("/dev/sr0"));
  EXPECT_EQ(map->DevicePath('e'), fs::path("/dev/sr1"));
  EXPECT_EQ(map->DevicePath('F'), fs::path());
  // D is mapped, but to a device node; Drive gives a result for emulated drives and null here.
  EXPECT_EQ(map->Drive('D'), nullptr);
  EXPECT_EQ(map->ToString(), "D=/dev/sr0;E=/dev/sr1");
}

TEST(DriveMapParse, EmptyTextIsAMapWithoutDrives) {
  std::string error;
  auto map = DriveMap::FromString("", &error);
  // An empty text is valid: the result is a map with nothing in it, not the null that a refused
  // text gives.
  ASSERT_TRUE(map);
  EXPECT_TRUE(map->Empty());
}

// A text that must be refused. The entry differs from the text where a good one comes first:
// "D=/dev/sr0;1=/dev/sr1" must be reported as "1=/dev/sr1".
struct BadEntry {
  const char* text;
  const char* entry;   // the entry the message names
  const char* reason;  // a part of the reason
};

class DriveMapBadEntry : public ::testing::TestWithParam<BadEntry> {};

TEST_P(DriveMapBadEntry, IsRefusedWithTheEntryAndTheReason) {
  std::string error;
  // One bad entry refuses the whole text, so a good D entry before it does not survive as a
  // partial map.
  EXPECT_FALSE(DriveMap::FromString(GetParam().text, &error));
  // The quotes are part of the search, so that "D=" cannot be matched by the start of a longer
  // entry.
  EXPECT_NE(error.find(std::string("drive map entry \"") + GetParam().entry + "\""), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// The two rows without a path show that options after the comma do not pass for one, and the row
// with a missing cue sheet shows that the image is already opened while the text is parsed. The
// lambda turns each text into a test name, because gtest accepts neither punctuation nor
// duplicates there.
INSTANTIATE_TEST_SUITE_P(
    Entries, DriveMapBadEntry,
    ::testing::Values(BadEntry{"D/dev/sr0", "D/dev/sr0", "expected LETTER=SOURCE"},
                      BadEntry{"D=/dev/sr0;1=/dev/sr1", "1=/dev/sr1", "\"1\" is not a drive letter A to Z"},
                      BadEntry{"DE=/dev/sr0", "DE=/dev/sr0", "\"DE\" is not a drive letter"},
                      BadEntry{"=/dev/sr0", "=/dev/sr0", "\"\" is not a drive letter"},
                      BadEntry{"D=/dev/sr0;d=/dev/sr1", "d=/dev/sr1", "drive D: is mapped twice"},
                      BadEntry{"D=", "D=", "no device or image given"},
                      BadEntry{"D=sr0", "D=sr0", "neither an absolute device path nor image:PATH"},
                      BadEntry{"D=image:", "D=image:", "names no cue sheet"},
                      BadEntry{"D=image:,jitter=4", "D=image:,jitter=4", "names no cue sheet"},
                      BadEntry{"D=image:/nonexistent/disc.cue", "D=image:/nonexistent/disc.cue",
                               "cannot use the image"}),
    [](const auto& row) { return quor::testing::PrintableName(row.param.text); });

TEST(DriveMapParse, BadOptionIsRefused) {
  ScratchDir dir;
  const auto cue = WriteImage(dir);
  const std::string text = "D=image:" + cue.string() + ",nosuchoption=1";
  std::string error;
  EXPECT_FALSE(DriveMap::FromString(text, &error));
  EXPECT_NE(error.find("drive map entry \"" + text + "\": "), std::string::npos) << error;
  // The wording of the reason is left open, but there must be one. The fixed parts, 17 characters
  // up to the opening quote and 3 for the closing quote, colon and blank, make 20, so a message
  // without a reason would be exactly text.size() + 20 long.
  EXPECT_GT(error.size(), text.size() + 20) << error;
}

TEST(DriveMapParse, ImageEntryMakesAnEmulatedDriveWithItsOptions) {
  ScratchDir dir;
  const auto cue = WriteImage(dir);
  const std::string text = "e=image:" + cue.string() + ",vendor=ACME,jitter=8";
  std::string error;
  auto map = DriveMap::FromString(text, &error);
  ASSERT_TRUE(map) << error;
  const auto drive = map->Drive('E');
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->Options().vendor, "ACME");
  EXPECT_EQ(drive->Options().jitterBytes, 8u);
  // The image holds frames 0 to 3, so the lead-out starts at 4.
  EXPECT_EQ(drive->Image().LeadOut(), 4u);
  // The counterpart of the null Drive for a device entry: an emulated drive has no node to name.
  EXPECT_EQ(map->DevicePath('E'), fs::path());
  EXPECT_TRUE(map->IsCdRom(4));
  // The letter is normalised, while path and options come back as they were written and in the
  // same order.
  EXPECT_EQ(map->ToString(), "E=image:" + cue.string() + ",vendor=ACME,jitter=8");
}

TEST(DriveMapParse, ImageWithoutOptionsHasTheDefaults) {
  ScratchDir dir;
  const auto cue = WriteImage(dir);
  std::string error;
  auto map = DriveMap::FromString("D=image:" + cue.string(), &error);
  ASSERT_TRUE(map) << error;
  ASSERT_TRUE(map->Drive('D'));
  EXPECT_EQ(map->Drive('D')->Options().product, "VIRTUAL CD-ROM");
}

TEST(DriveMapEmulated, DriveOutlivesItsHandlesAndEveryOpenSharesIt) {
  ScratchDir dir;
  std::string error;
  auto map = DriveMap::FromString("D=image:" + WriteImage(dir).string(), &error);
  ASSERT_TRUE(map) << error;
  const auto drive = map->Drive('D');
  {
    // The second argument asks for write access. A handle with it and one without may be open on
    // the same drive together.
    auto first = map->Open(3, true);
    auto second = map->Open(3, false);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(drive->OpenHandles(), 2);
  }
  // Both handles ended with the block, which brings the count from 2 back to 0.
  EXPECT_EQ(drive->OpenHandles(), 0);
  // The same pointer as before: closing the last handle makes the map neither drop the drive nor
  // build it anew.
  EXPECT_EQ(map->Drive('D'), drive);
}

TEST(DriveMapEmulated, AddFromCode) {
  ScratchDir dir;
  std::string error;
  auto drive = emulated::EmulatedDrive::FromCueSheet(WriteImage(dir), {}, &error);
  ASSERT_TRUE(drive) << error;
  DriveMap map;
  EXPECT_TRUE(map.Add('f', drive));
  EXPECT_FALSE(map.Add('F', drive));    // taken
  EXPECT_FALSE(map.Add('1', drive));    // no letter
  // G is free, so the refusal is due to the null drive. The typed null selects the overload for
  // emulated drives, as Add also takes a path.
  EXPECT_FALSE(map.Add('G', std::shared_ptr<emulated::EmulatedDrive>()));
  EXPECT_EQ(map.Drive('F'), drive);
  EXPECT_TRUE(map.IsCdRom(5));
  EXPECT_TRUE(map.Open(5, false));
  // A drive added as an object has no source text to give back, hence the placeholder.
  EXPECT_EQ(map.ToString(), "F=(emulated drive)");
}

TEST(DriveMapEmulated, DriveThatCannotOpenGivesNull) {
  ScratchDir dir;
  std::string error;
  auto drive = emulated::EmulatedDrive::FromCueSheet(WriteImage(dir), {}, &error);
  ASSERT_TRUE(drive) << error;
  DriveMap map;
  map.Add('D', drive);
  // The map shares the drive object, so a fault armed after Add still takes effect. IsCdRom goes
  // by what is mapped and stays true, while Open has to reach the drive and gives null.
  drive->Arm(emulated::DriveFault::CannotOpen);
  EXPECT_TRUE(map.IsCdRom(3));
  EXPECT_FALSE(map.Open(3, true));
}

TEST(DriveMapDiscovery, KernelCdRomDevicesFromDInNumericOrder) {
  ScratchDir sysfs;
  // A name counts when it is sr followed by digits, so srx, a bare sr and the other block devices
  // get no letter. Empty directories are enough, since discovery goes by their names.
  for (const char* name : {"sr0", "sr10", "sr1", "sda", "loop0", "srx", "sr"}) {
    fs::create_directories(sysfs.Path() / "class" / "block" / name);
  }
  auto map = DriveMap::Discover(sysfs.Path());
  EXPECT_EQ(map->ToString(), "D=/dev/sr0;E=/dev/sr1;F=/dev/sr10");
  EXPECT_FALSE(map->IsCdRom(2));
  // This tree has no type files, yet the answer is true: a discovered device does not need the
  // type check that a path given in a text must pass.
  EXPECT_TRUE(map->IsCdRom(3));
  EXPECT_TRUE(map->IsCdRom(5));
  EXPECT_FALSE(map->IsCdRom(6));
}

TEST(DriveMapDiscovery, DevicesPastZAreLeftOut) {
  ScratchDir sysfs;
  for (int n = 0; n < 30; ++n) fs::create_directories(sysfs.Path() / "class" / "block" / ("sr" + std::to_string(n)));
  auto map = DriveMap::Discover(sysfs.Path());
  const auto letters = map->Letters();
  // D to Z are 26 - 3 = 23 letters, so 7 of the 30 devices get none. ASSERT is used because
  // front() and back() must not be called on an empty vector.
  ASSERT_EQ(letters.size(), 23u);
  EXPECT_EQ(letters.front(), 'D');
  EXPECT_EQ(letters.back(), 'Z');
  // Counting from sr0 at D, the 23rd device is sr22. This also proves the numeric order: sorted as
  // text, sr10 to sr19 would follow sr1 and sr29 would end up at Z.
  EXPECT_EQ(map->DevicePath('Z'), fs::path("/dev/sr22"));
}

TEST(DriveMapDiscovery, NoSysfsMeansNoDrives) {
  ScratchDir sysfs;
  EXPECT_TRUE(DriveMap::Discover(sysfs.Path() / "missing")->Empty());
}

// An explicit device path is a CD-ROM drive only when sysfs gives its SCSI
// device the type of one; /dev/null stands in for the device node.
struct TypeCase {
  const char* typeFile;  // null: no type file at all
  bool cdRom;
};

class DriveMapDeviceType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(DriveMapDeviceType, DecidesIsCdRomAndOpen) {
  ScratchDir sysfs;
  // The file must lie under the device number that /dev/null has on this machine, since the lookup
  // goes from the node to sysfs by that number.
  if (GetParam().typeFile) sysfs.Write(TypeFileOf("/dev/null"), GetParam().typeFile);
  std::string error;
  auto map = DriveMap::FromString("D=/dev/null", &error, sysfs.Path());
  // Parsing accepts the path whatever its type is; the check comes later, in IsCdRom and Open.
  ASSERT_TRUE(map) << error;
  EXPECT_EQ(map->IsCdRom(3), GetParam().cdRom);
  EXPECT_EQ(map->Open(3, false) != nullptr, GetParam().cdRom);
}

// These are SCSI device types: 5 is a CD or DVD drive, 4 a write-once device and 0 a disk. The
// newline is there because sysfs ends its values with one.
INSTANTIATE_TEST_SUITE_P(Types, DriveMapDeviceType,
                         ::testing::Values(TypeCase{"5\n", true}, TypeCase{"4\n", true}, TypeCase{"0\n", false},
                                           TypeCase{"garbage", false}, TypeCase{nullptr, false}),
                         [](const auto& row) {
                           // The row without a type file has no text to make a name from, so it
                           // gets a fixed one.
                           const char* type = row.param.typeFile;
                           return type ? "Type_" + quor::testing::PrintableName(type) : std::string("NoTypeFile");
                         });

TEST(DriveMapDevice, WhatIsNoDeviceNodeIsNoCdRom) {
  ScratchDir sysfs;
  sysfs.Write("regular", "x");
  DriveMap map(sysfs.Path());
  // Add judges the letter and not the path, so both entries are taken, and it is IsCdRom that
  // turns them down: one is no device node, the other does not exist.
  EXPECT_TRUE(map.Add('D', sysfs.Path() / "regular"));
  EXPECT_TRUE(map.Add('E', fs::path("/nonexistent/sr0")));
  EXPECT_FALSE(map.IsCdRom(3));
  EXPECT_FALSE(map.IsCdRom(4));
  EXPECT_FALSE(map.Open(4, true));
}

TEST(DriveMapDevice, IndexesOutsideAToZ) {
  DriveMap map;
  // Valid indexes run from 0 to 25; -1 and 26 are the nearest on either side and must give false
  // or null.
  EXPECT_FALSE(map.IsCdRom(-1));
  EXPECT_FALSE(map.IsCdRom(26));
  EXPECT_FALSE(map.Open(-1, false));
  EXPECT_FALSE(map.Open(26, false));
}

TEST(DriveMapDevice, OpensAnSgioDevice) {
  ScratchDir sysfs;
  sysfs.Write(TypeFileOf("/dev/null"), "5\n");
  DriveMap map(sysfs.Path());
  map.Add('D', fs::path("/dev/null"));
  auto device = map.Open(3, true);
  ASSERT_TRUE(device);
  // The type of the result tells a real device apart from a handle on an emulated drive.
  EXPECT_NE(dynamic_cast<platform::SgioDevice*>(device.get()), nullptr);
}

TEST(DriveMapEnvironment, UnsetMeansDiscovery) {
  // Must be made before the variable is touched, as its constructor takes the value to restore.
  DrivesVariable variable;
  variable.Unset();
  ScratchDir sysfs;
  auto none = DriveMap::FromEnvironment(sysfs.Path());
  EXPECT_EQ(none.source, DriveMapSource::Discovery);
  // The map is there even when nothing was found, so a caller can use it without a null check.
  ASSERT_TRUE(none.map);
  EXPECT_TRUE(none.NoDeviceFound());
  EXPECT_EQ(none.Description(), "no CD-ROM device found");

  fs::create_directories(sysfs.Path() / "class" / "block" / "sr0");
  // Each call looks at sysfs again, so the device added since the first call is found.
  auto one = DriveMap::FromEnvironment(sysfs.Path());
  EXPECT_FALSE(one.NoDeviceFound());
  EXPECT_EQ(one.Description(), "CD-ROM devices the kernel lists: D=/dev/sr0");
}

TEST(DriveMapEnvironment, SetMeansTheVariableEvenWhenEmpty) {
  DrivesVariable variable;
  ScratchDir sysfs;
  // A device that discovery would find, so that falling back to it would show up in the results
  // below.
  fs::create_directories(sysfs.Path() / "class" / "block" / "sr0");

  variable.Set("");
  auto empty = DriveMap::FromEnvironment(sysfs.Path());
  EXPECT_EQ(empty.source, DriveMapSource::Variable);
  EXPECT_TRUE(empty.map->Empty());
  // NoDeviceFound is about a discovery without result; a variable set to nothing is a choice of no
  // drives.
  EXPECT_FALSE(empty.NoDeviceFound());
  EXPECT_EQ(empty.Description(), "drives from QUORSPTI_DRIVES: none");

  variable.Set("G=/dev/sr3");
  auto set = DriveMap::FromEnvironment(sysfs.Path());
  EXPECT_TRUE(set.error.empty());
  EXPECT_EQ(set.map->ToString(), "G=/dev/sr3");
  EXPECT_EQ(set.Description(), "drives from QUORSPTI_DRIVES: G=/dev/sr3");
}

TEST(DriveMapEnvironment, BadVariableGivesErrorAndNoDrives) {
  DrivesVariable variable;
  // D is a good entry, yet it is dropped with the bad one, and the source stays Variable: a
  // refused text does not lead to discovery.
  variable.Set("D=/dev/sr0;Q");
  auto load = DriveMap::FromEnvironment();
  EXPECT_EQ(load.source, DriveMapSource::Variable);
  ASSERT_TRUE(load.map);
  EXPECT_TRUE(load.map->Empty());
  EXPECT_EQ(load.error, "drive map entry \"Q\": expected LETTER=SOURCE");
  EXPECT_EQ(load.Description(), "QUORSPTI_DRIVES refused: drive map entry \"Q\": expected LETTER=SOURCE");
}

TEST(ProcessDevices, ForwardsToTheProviderSetAndRebuildsFromItsSetting) {
  ScratchDir dir;
  std::string error;
  auto drive = emulated::EmulatedDrive::FromCueSheet(WriteImage(dir), {}, &error);
  ASSERT_TRUE(drive) << error;
  // The setting maps K (index 10) and the provider below maps H (index 7), so each answer tells
  // which of the two is in use.
  DeviceSource source("K=image:" + (dir.Path() / "disc.cue").string());
  auto map = std::make_shared<DriveMap>();
  map->Add('H', drive);
  source.Set(map);
  EXPECT_TRUE(source.IsCdRom(7));
  EXPECT_FALSE(source.IsCdRom(3));
  EXPECT_TRUE(source.Open(7, false));

  // Without a provider the next call builds the map of its setting.
  source.Set(nullptr);
  EXPECT_TRUE(source.IsCdRom(10));
  EXPECT_FALSE(source.IsCdRom(7));
}

// A refused setting is said, not kept: the server logs why it has no drives.
TEST(ProcessDevices, ASourceSaysWhyItsSettingWasRefused) {
  DeviceSource refused("D=/dev/sr0;Q");
  // Asked before IsCdRom or Open, so the error does not depend on an earlier use of the source.
  EXPECT_EQ(refused.LoadError(), "drive map entry \"Q\": expected LETTER=SOURCE");
  EXPECT_FALSE(refused.IsCdRom(3));
  for (const char* fine : {"", "D=/dev/sr0"}) {
    DeviceSource source{std::optional<std::string>(fine)};
    EXPECT_EQ(source.LoadError(), "") << fine;
  }
  // A provider put in place has no setting to refuse.
  refused.Set(std::make_shared<DriveMap>());
  EXPECT_EQ(refused.LoadError(), "");
}

TEST(ProcessDevices, TheSourceInForceIsWhatDevicesReaches) {
  DeviceSource none("");
  // The process now points at a local object. The call at the end must put the old source back
  // before that object is gone, and the checks in between are EXPECTs so that a failure does not
  // skip it.
  DeviceSource* before = UseDeviceSource(&none);
  auto map = std::make_shared<DriveMap>();
  ScratchDir dir;
  std::string error;
  map->Add('D', emulated::EmulatedDrive::FromCueSheet(WriteImage(dir), {}, &error));
  SetDevices(map);
  EXPECT_TRUE(Devices().IsCdRom(3));
  // SetDevices acted on the source in force, so the map is found in the local object as well.
  EXPECT_TRUE(none.IsCdRom(3));
  EXPECT_EQ(UseDeviceSource(before), &none);
  EXPECT_NE(&Devices(), static_cast<platform::DeviceProvider*>(&none));
}

TEST(ProcessDevices, ReferenceStaysValidAcrossReplacement) {
  // The reference is to the source and not to the map behind it, so it may be kept while
  // SetDevices replaces the map.
  platform::DeviceProvider& devices = Devices();
  SetDevices(std::make_shared<DriveMap>());
  auto map = std::make_shared<DriveMap>();
  ScratchDir dir;
  std::string error;
  map->Add('D', emulated::EmulatedDrive::FromCueSheet(WriteImage(dir), {}, &error));
  SetDevices(map);
  EXPECT_TRUE(devices.IsCdRom(3));
  SetDevices(std::make_shared<DriveMap>());
  EXPECT_FALSE(devices.IsCdRom(3));
}

}  // namespace
}  // namespace quor::drives
