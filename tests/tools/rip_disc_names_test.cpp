// Disc names: a CDDB entry read into artist, album and titles, and the
// drive's name cache written and read back through its interface.
#include <gtest/gtest.h>

#include "cdrom/cd_rom.h"
#include "tools/rip/disc_names.h"

namespace quor::rip {
namespace {

// TTITLE keys count from 0 and Title() from 1, so TTITLE3 is Title(4), and the missing TTITLE2
// leaves Title(3) empty. A repeated key is joined to the text before it, escapes are decoded, a
// trailing tab is dropped, and reading stops at the lone dot.
TEST(RipDiscNames, EntryGivesArtistAlbumAndTitlesByNumber) {
  const DiscNames names = ParseDiscEntry(
      "# xmcd\r\n#\r\nDISCID=0c01a202\r\nDTITLE=Some Artist / Some Album\r\nDYEAR=1999\r\n"
      "TTITLE1=Second\r\nTTITLE0=First part,\r\nTTITLE0= continued\r\nTTITLE3=Line\\nbreak \\\\ tab\\t\r\n"
      "EXTT0=ignored\r\n.\r\nTTITLE4=after the end\r\n");
  EXPECT_EQ(names.artist, "Some Artist");
  EXPECT_EQ(names.album, "Some Album");
  ASSERT_EQ(names.titles.size(), 4u);
  EXPECT_EQ(names.Title(1), "First part, continued");
  EXPECT_EQ(names.Title(2), "Second");
  EXPECT_EQ(names.Title(3), "");
  EXPECT_EQ(names.Title(4), "Line\nbreak \\ tab");
  EXPECT_EQ(names.Title(5), "");
}

// Without " / " the whole text serves as both names, and a TTITLE key without a number adds no
// title.
TEST(RipDiscNames, TitleWithoutSeparatorIsArtistAndAlbum) {
  const DiscNames names = ParseDiscEntry("DTITLE=Compilation\nTTITLEx=bad key\n");
  EXPECT_EQ(names.artist, "Compilation");
  EXPECT_EQ(names.album, "Compilation");
  EXPECT_TRUE(names.titles.empty());
  EXPECT_TRUE(ParseDiscEntry("").Empty());
}

// A new object has no names. Three tracks are asked for but two were stored, and the list read
// back ends at the second.
TEST(RipDiscNames, StoredNamesReadBackFromTheDrive) {
  const ComPtr<ICD_Rom> rom = CCD_Rom::Create();
  EXPECT_TRUE(ReadCachedNames(*rom, 3).Empty());
  const DiscNames names{"Artist", "Album", {"One", "Two"}};
  StoreNames(*rom, 0x1234, names);
  std::uint32_t id = 0;
  rom->GetCachedDiskID(&id);
  EXPECT_EQ(id, 0x1234u);
  const DiscNames back = ReadCachedNames(*rom, 3);
  EXPECT_EQ(back.artist, "Artist");
  EXPECT_EQ(back.album, "Album");
  EXPECT_EQ(back.titles, (std::vector<std::string>{"One", "Two"}));
}

}  // namespace
}  // namespace quor::rip
