#include <gtest/gtest.h>
#include <fcntl.h>
#include <dirent.h>

#include "core/ines.h"
#include "core/io_error.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
using test::Header;
using test::MakeHeader;

NES_class Read(const test::TempDir& dir, const Header& h) {
  const auto path = dir / "h.nes";
  test::WriteBytes(path, std::vector<std::uint8_t>(h.begin(), h.end()));
  NES_class r;
  ReadNesHeader(path, r);
  return r;
}

int OpenFileCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

TEST(ReadNesHeader, StandardHeaderDecodesAndGivesNineLines) {
  test::TempDir dir;
  const NES_class r = Read(dir, MakeHeader(8, 16, 0x40, 0x00));
  EXPECT_EQ(r.sign, std::string("NES\x1A"));
  EXPECT_EQ(r.prg_kb, 128);
  EXPECT_EQ(r.chr_kb, 128);
  EXPECT_EQ(r.mapper, 4);
  EXPECT_EQ(r.mirroring, "Horizontal");
  EXPECT_FALSE(r.battery || r.trainer || r.four_screen || r.vs_system || r.dirty);
  EXPECT_TRUE(r.ntsc);
  EXPECT_EQ(r.raw, std::string("NES\x1A\x08\x10\x40", 7) + std::string(9, '\0'));
  EXPECT_EQ(InfoText(r),
            "HDR: NES\x1A\r\n"
            "Mapper: 4 [MMC3]\r\n"
            "Mirroring: Horizontal\r\n"
            "PRG: 128KB (8x16KB)\r\n"
            "CHR: 128KB (16x8KB)\r\n"
            "Battery: N/A\r\n"
            "Trainer: N/A\r\n"
            "4 Scr VRAM: N/A\r\n"
            "Region: NTSC\r\n");
}

// One header byte changed from a clean 2 x 16 KB / 1 x 8 KB NROM header; what must show.
TEST(ReadNesHeader, InformationLinesFollowTheBytes) {
  const struct {
    int offset;
    std::uint8_t value;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {5, 0x00, {"CHR: Static RAM"}, {}},
      {4, 0x00, {"PRG: 0KB (0x16KB)"}, {}},
      {8, 0x01, {"RAM: 8KB (1x8KB)"}, {}},
      {7, 0x01, {"VS Unisystem"}, {}},
      {6, 0x13, {"Mapper: 1 [MMC1]", "Mirroring: Vertical", "Battery: YES", "Trainer: N/A"}, {}},
      {6, 0x04, {"Trainer: Installed"}, {}},
      {6, 0x08, {"4 Scr VRAM: YES"}, {}},
      {9, 0x01, {"Region: PAL"}, {}},
      {6, 0x10, {"Mapper: 1 [MMC1]"}, {"\r\nRAM:"}},
      {7, 0xF0, {"Mapper: 240 [C&E/Supertone]"}, {}},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    Header h = MakeHeader(2, 1);
    h[static_cast<std::size_t>(c.offset)] = c.value;
    const std::string text = InfoText(Read(dir, h));
    for (const auto& line : c.present)
      EXPECT_NE(text.find(line + "\r\n"), std::string::npos) << line << " in\n" << text;
    for (const auto& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part;
  }
}

TEST(ReadNesHeader, VsLineComesBeforeMapperAndRamAfterChr) {
  test::TempDir dir;
  Header h = MakeHeader(2, 1, 0, 0x01);
  h[8] = 2;
  const auto lines = InfoLines(Read(dir, h));
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[1], "VS Unisystem");
  EXPECT_EQ(lines[2], "Mapper: 0 [NROM]");
  EXPECT_EQ(lines[5], "CHR: 8KB (1x8KB)");
  EXPECT_EQ(lines[6], "RAM: 16KB (2x8KB)");
}

TEST(ReadNesHeader, MapperTakesBothNibbles) {
  test::TempDir dir;
  EXPECT_EQ(Read(dir, MakeHeader(1, 1, 0x40, 0x10)).mapper, 20);
}

TEST(ReadNesHeader, DirtyHeaderShowsTheForeignTextAndDistrustsRamAndRegion) {
  test::TempDir dir;
  Header h = MakeHeader(2, 1, 0x40);
  const std::string tool = "DiskDude!";
  for (std::size_t i = 0; i < 9; ++i) h[7 + i] = static_cast<std::uint8_t>(tool[i]);
  const NES_class r = Read(dir, h);
  EXPECT_TRUE(r.dirty);
  EXPECT_EQ(r.sign, "NES\x1A DiskDude!");
  EXPECT_EQ(r.mapper, 4 | ('D' & 0xF0));  // byte 7's high nibble still counts
  EXPECT_EQ(r.ram_kb, 0);
  EXPECT_TRUE(r.ntsc);
  const std::string text = InfoText(r);
  EXPECT_EQ(text.find("\r\nRAM:"), std::string::npos);
  EXPECT_NE(text.find("Region: NTSC\r\n"), std::string::npos);
}

TEST(ReadNesHeader, DirtyRules) {
  const struct {
    int offset;
    std::uint8_t value;
    bool dirty;
  } cases[] = {{7, 0x08, true}, {7, 0x02, true}, {7, 0x01, false}, {7, 0xF0, false},
               {8, 0xFF, false}, {9, 0x02, true}, {9, 0x01, false}, {10, 1, true},
               {15, 0x80, true}};
  test::TempDir dir;
  for (const auto& c : cases) {
    Header h = MakeHeader(1, 1);
    h[static_cast<std::size_t>(c.offset)] = c.value;
    EXPECT_EQ(Read(dir, h).dirty, c.dirty) << "byte " << c.offset << " = " << int(c.value);
  }
}

TEST(ReadNesHeader, ZeroSignatureByteIsADotInSignAndRaw) {
  test::TempDir dir;
  Header h = MakeHeader(1, 1);
  h[1] = 0;
  const NES_class r = Read(dir, h);
  EXPECT_EQ(r.sign, "N.S\x1A");
  EXPECT_EQ(r.raw.substr(0, 4), "N.S\x1A");
  EXPECT_EQ(r.raw.size(), 16u);
}

TEST(ReadNesHeader, ShortOrMissingFileFailsAndClosesTheFile) {
  test::TempDir dir;
  test::WriteBytes(dir / "short.nes", {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0});
  const int before = OpenFileCount();
  NES_class r;
  try {
    ReadNesHeader(dir / "short.nes", r);
    FAIL() << "no error for a 10-byte file";
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), kReadBeyondEnd);
    EXPECT_NE(std::string(e.what()).find("short.nes"), std::string::npos);
  }
  EXPECT_EQ(OpenFileCount(), before);
  try {
    ReadNesHeader(dir / "missing.nes", r);
    FAIL() << "no error for a missing file";
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), kFileNotFound);
  }
}

TEST(ReadNesHeader, NoFieldSurvivesFromAnEarlierRead) {
  test::TempDir dir;
  NES_class r = Read(dir, MakeHeader(8, 16, 0x4F, 0x01));
  ASSERT_TRUE(r.vs_system && r.battery);
  const auto path = dir / "plain.nes";
  const Header h = MakeHeader(1, 0);
  test::WriteBytes(path, {h.begin(), h.end()});
  ReadNesHeader(path, r);
  EXPECT_FALSE(r.vs_system || r.battery || r.trainer || r.four_screen);
  EXPECT_EQ(r.mapper, 0);
}

TEST(LayoutOf, TrainerMovesTheData) {
  NES_class r;
  r.prg_kb = 32;
  r.chr_kb = 8;
  EXPECT_EQ(LayoutOf(r).prg_offset, 16u);
  EXPECT_EQ(LayoutOf(r).chr_offset, 16u + 32768);
  r.trainer = true;
  EXPECT_EQ(LayoutOf(r).prg_offset, 528u);
  EXPECT_EQ(LayoutOf(r).chr_offset, 528u + 32768);
  EXPECT_EQ(LayoutOf(r).chr_size, 8192u);
}

}  // namespace
}  // namespace kestrel
