// Rows of the file list and the drive box, the name cut and the path label.

#include "browser/list_layout.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

// Every character 8 pixels wide, as the IBM font is.
int Fixed8(std::string_view s) { return 8 * static_cast<int>(s.size()); }

TEST(ListRowStyle, ColoursIconsAndSizeTexts) {
  struct Case {
    tf_list entry;
    std::uint32_t rgb;
    const char* icon;
    const char* size;
  };
  const Case cases[] = {
      {{"Game", EntryKind::Nes, 40976, "Game.nes"}, 0x55AAFF, "NES", "40Kb"},
      {{"Tiny", EntryKind::Nes, 1023, "Tiny.nes"}, 0x55AAFF, "NES", "0Kb"},
      {{"Game.prg", EntryKind::Bin, 1024, "Game.prg.bin"}, 0x00FF00, "PRGFILE", "1Kb"},
      {{"Game.CHR", EntryKind::Bin, 8192, "Game.CHR.bin"}, 0x00FF00, "CHRFILE", "8Kb"},
      {{"Game.hdr", EntryKind::Bin, 16, "Game.hdr.bin"}, 0x00FF00, "HDRFILE", "16b"},
      {{"dump", EntryKind::Bin, 1023, "dump.bin"}, 0x00FF00, "BIN", "1023b"},
      {{"roms", EntryKind::Folder, kFolderSize, ""}, 0xFFA000, "FOLDER", "Folder"},
      {{"odd", static_cast<EntryKind>(99), 10, "odd.txt"}, 0xC8C8C8, "", ""},  // no kind of the listing
  };
  for (const Case& c : cases) {
    const RowStyle style = ListRowStyle(c.entry);
    EXPECT_EQ(style.text_rgb, c.rgb) << c.entry.name;
    EXPECT_EQ(style.icon, c.icon) << c.entry.name;
    EXPECT_EQ(style.size_text, c.size) << c.entry.name;
  }
  EXPECT_EQ(RowBackground(0), 0x000000u);
  EXPECT_EQ(RowBackground(1), 0x1E1E1Eu);
  EXPECT_EQ(RowBackground(6), 0x000000u);
}

TEST(FitRowName, CutsSoTheSizeTextStaysVisible) {
  // 200 pixels of client, a 4-character size text: the name may take 200 - 32 - 19.
  EXPECT_EQ(FitRowName("Short", 200, 32, Fixed8), "Short");
  EXPECT_EQ(FitRowName(std::string(18, 'a'), 200, 32, Fixed8), std::string(18, 'a'));  // 144 <= 149
  // 19 characters (152) are too wide: cut to what fits with "..." (149 - 24 = 125 -> 15).
  EXPECT_EQ(FitRowName(std::string(19, 'a'), 200, 32, Fixed8), std::string(15, 'a') + "...");
  const std::string cut = FitRowName("A very long game name (USA) (Rev 1)", 200, 32, Fixed8);
  EXPECT_EQ(cut, "A very long gam...");
  EXPECT_LE(Fixed8(cut), 200 - 32 - 19);
  // Nothing left but the dots in a very narrow list.
  EXPECT_EQ(FitRowName("Name", 40, 32, Fixed8), "...");
}

TEST(FitRowName, NeverSplitsAUtf8Character) {
  std::string name;
  for (int i = 0; i < 8; ++i) name += "\xC3\xA9";  // e-acute, two bytes each
  const TextWidth chars = [](std::string_view s) {
    int n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return 10 * n;
  };
  // 80 pixels do not fit in 89 - 19; 89 - 30 - 19 leaves room for four.
  EXPECT_EQ(FitRowName(name, 89, 0, chars), "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9...");
}

TEST(EllipsizePath, LeadingFoldersGiveWayOneAtATime) {
  const std::string path = "/home/user/roms/nes";  // 19 characters
  EXPECT_EQ(EllipsizePath(path, 8 * 19, Fixed8), path);
  EXPECT_EQ(EllipsizePath(path, 8 * 18, Fixed8), "/.../user/roms/nes");
  EXPECT_EQ(EllipsizePath(path, 8 * 13, Fixed8), "/.../roms/nes");
  EXPECT_EQ(EllipsizePath(path, 8 * 12, Fixed8), "/.../nes");
  EXPECT_EQ(EllipsizePath(path, 8 * 7, Fixed8), ".../nes");  // then the root goes
  EXPECT_EQ(EllipsizePath(path, 8 * 6, Fixed8), "nes");
  EXPECT_EQ(EllipsizePath(path, 0, Fixed8), "nes");  // the last name always stays
  EXPECT_EQ(EllipsizePath("/nes", 8, Fixed8), "nes");
  EXPECT_EQ(EllipsizePath("/", 0, Fixed8), "/");
}

TEST(EllipsizeMiddle, KeepsBothEndsOfALongMountPath) {
  const std::string item = "/media/user/ABCDEFGHIJ [Removable]";  // 34 characters
  EXPECT_EQ(EllipsizeMiddle(item, 8 * 34, Fixed8), item);
  EXPECT_EQ(EllipsizeMiddle(item, 8 * 33, Fixed8), "/media/user/ABC...HIJ [Removable]");
  EXPECT_EQ(EllipsizeMiddle(item, 8 * 20, Fixed8), "/media/us...movable]");
  EXPECT_EQ(EllipsizeMiddle(item, 8 * 3, Fixed8), "...");
  EXPECT_EQ(EllipsizeMiddle("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 8 * 5, Fixed8).size() % 2, 1u);
}

TEST(DriveIconName, ByTheVolumesKindEvenUnderALabel) {
  EXPECT_EQ(DriveIconName("Removable", true), "DISKETTA");
  EXPECT_EQ(DriveIconName("Removable", false), "REMOVABLE");
  EXPECT_EQ(DriveIconName("Fixed", false), "FIXED");
  EXPECT_EQ(DriveIconName("Remote", false), "REMOTE");
  EXPECT_EQ(DriveIconName("RAM", false), "REMOTE");
  EXPECT_EQ(DriveIconName("CDROM", false), "CDR");
  EXPECT_EQ(DriveIconName("", false), "REMOTE");
}

}  // namespace
}  // namespace kestrel
