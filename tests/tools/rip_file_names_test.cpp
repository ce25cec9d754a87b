// File names from CDDB text: nothing in a name may choose where a file goes.
#include <gtest/gtest.h>

#include "tools/rip/file_names.h"

namespace quor::rip {
namespace {

TEST(RipFileNames, UnsafeTextBecomesOneHarmlessComponent) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // Slash, backslash and bar become a dash, characters such as ? and : an underscore, a run of
  // white space one space, and each invalid byte U+FFFD. Dots at either end go, so
  // "../../etc/passwd" loses its first two; if nothing is left, the fallback is used.
  const Case cases[] = {
      {"Plain Title", "Plain Title"},
      {"AC/DC", "AC-DC"},
      {"../../etc/passwd", "-..-etc-passwd"},
      {"..", "fallback"},
      {".hidden", "hidden"},
      {"   ", "fallback"},
      {"", "fallback"},
      {"What? Who: \"Me\" <*>", "What_ Who_ _Me_ ___"},
      {"back\\slash|pipe", "back-slash-pipe"},
      {"tab\tand\nnew  line", "tab and new line"},
      {"ends with dots...", "ends with dots"},
      {"Björk – Jóga", "Björk – Jóga"},
      {"bad \xff\xfe bytes", "bad \xef\xbf\xbd\xef\xbf\xbd bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeFileName(c.name, "fallback"), c.expected) << c.name;
}

TEST(RipFileNames, LongNamesAreCutOnACharacterBoundary) {
  std::string name;
  for (int i = 0; i < 150; ++i) name += "é";  // two bytes each
  // The first 100 characters take 200 bytes; the next would end at byte 202, over the limit of
  // 201, so the cut falls before it.
  const std::string safe = SafeFileName(name, "x", 201);
  EXPECT_EQ(safe.size(), 200u);
  EXPECT_EQ(safe, name.substr(0, 200));
}

// A title of only dots counts as none. For a folder, unusable text gives "Unknown disc", but no
// text at all gives an empty name.
TEST(RipFileNames, TrackAndFolderNames) {
  EXPECT_EQ(TrackFileName(7, "One/Two", "flac"), "07 - One-Two.flac");
  EXPECT_EQ(TrackFileName(12, "", "wav"), "Track 12.wav");
  EXPECT_EQ(TrackFileName(3, "...", "wav"), "Track 03.wav");
  EXPECT_EQ(AlbumFolderName("Artist", "Album"), "Artist - Album");
  EXPECT_EQ(AlbumFolderName("", "Album"), "Album");
  EXPECT_EQ(AlbumFolderName("..", ""), "Unknown disc");
  EXPECT_EQ(AlbumFolderName("", ""), "");
}

}  // namespace
}  // namespace quor::rip
