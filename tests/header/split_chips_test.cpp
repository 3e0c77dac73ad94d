// A game over several chips: split cuts a part into chip-sized pieces, splice joins
// them back; the images carry their sums and may be Intel HEX or S-records.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/io_error.h"
#include "tests/support/fixtures.h"
#include "tools/header/splice.h"
#include "tools/header/split.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;
using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SplitSeveralChips, PiecesInAddressOrderAndSpliceJoinsThemBack) {
  const struct {
    int prg16, chr8;
    int prg_row, chr_row;  // 128 KB PRG chips, 32 KB CHR chips
    std::vector<std::string> files;
  } cases[] = {
      // 256 KB PRG on two 27C010s, 64 KB CHR on two 27C256s.
      {16, 8, 3, 2,
       {"Game.1of2.chr.bin", "Game.1of2.prg.bin", "Game.2of2.chr.bin", "Game.2of2.prg.bin",
        "Game.hdr.bin", "Game.nes"}},
      // 512 KB PRG on four; CHR on one chip that holds it.
      {32, 4, 3, 2,
       {"Game.1of4.prg.bin", "Game.2of4.prg.bin", "Game.3of4.prg.bin", "Game.4of4.prg.bin",
        "Game.chr.bin", "Game.hdr.bin", "Game.nes"}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const auto header = MakeHeader(static_cast<std::uint8_t>(c.prg16), static_cast<std::uint8_t>(c.chr8));
    const fs::path rom = test::WriteRom(dir / "Game.nes", header);
    const Bytes bytes = test::ReadBytes(rom);
    NES_class record;
    ReadNesHeader(rom, record);
    SplitOptions options;
    options.header_image = true;
    options.several_chips = true;
    const auto written = SplitRomImages(rom, record, "Game", c.prg_row, c.chr_row, options, dir.path());
    EXPECT_EQ(Names(dir.path()), c.files);
    // The first piece holds the lowest addresses.
    const Bytes first =
        test::ReadBytes(dir / ("Game.1of" + std::to_string(c.prg16 / 8) + ".prg.bin"));
    ASSERT_EQ(first.size(), 128u * 1024);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes.begin() + 16));
    for (const auto& image : written) {
      const Bytes data = test::ReadBytes(image.path);
      EXPECT_EQ(image.sums.size, data.size());
      EXPECT_EQ(image.sums.crc32, test::BitwiseCrc32(data)) << image.path;
      EXPECT_EQ(image.sums.sum32, test::ByteSum32(data)) << image.path;
    }

    // Back: byte for byte the ROM split.
    fs::rename(rom, dir / "Original.nes");
    const auto pieces = FindSplicePieces(dir / "Game.hdr.bin");
    ASSERT_TRUE(pieces);
    const fs::path spliced = Splice(dir.path(), *pieces);
    EXPECT_EQ(test::ReadBytes(spliced), bytes);
  }
}

TEST(SplitSeveralChips, SpliceRefusesASetWithAPieceMissing) {
  test::TempDir dir;
  const fs::path rom = test::WriteRom(dir / "Game.nes", MakeHeader(24, 1));  // 384 KB: 3 chips
  NES_class record;
  ReadNesHeader(rom, record);
  SplitOptions options;
  options.header_image = true;
  options.several_chips = true;
  SplitRomImages(rom, record, "Game", 3, -1, options, dir.path());
  fs::remove(rom);
  fs::remove(dir / "Game.2of3.prg.bin");
  const auto before = test::Snapshot(dir.path());
  try {
    FindSplicePieces(dir / "Game.hdr.bin");
    FAIL() << "a set with a piece missing was taken";
  } catch (const IoError& e) {
    EXPECT_EQ(e.path(), dir / "Game.2of3.prg.bin");
    EXPECT_NE(e.reason().find("piece missing"), std::string::npos) << e.reason();
  }
  EXPECT_EQ(test::Snapshot(dir.path()), before);
}

TEST(SplitSeveralChips, DataThatFitsOneChipMakesOneImageAndFormatsNameTheFiles) {
  test::TempDir dir;
  const fs::path rom = test::WriteRom(dir / "Game.nes", MakeHeader(2, 1));
  NES_class record;
  ReadNesHeader(rom, record);
  SplitOptions options;
  options.several_chips = true;
  options.header_image = true;
  options.format = ImageFormat::Ihex;
  const auto written = SplitRomImages(rom, record, "Game", 3, 1, options, dir.path());
  EXPECT_EQ(Names(dir.path()),
            (std::vector<std::string>{"Game.hdr.bin", "Game.nes", "Game.x2.chr.hex", "Game.x4.prg.hex"}));
  // The sums are of the chip's bytes: four copies of the 32 KB of PRG.
  Bytes prg;
  const Bytes bytes = test::ReadBytes(rom);
  for (int i = 0; i < 4; ++i) prg.insert(prg.end(), bytes.begin() + 16, bytes.begin() + 16 + 32768);
  EXPECT_EQ(written[1].sums.crc32, test::BitwiseCrc32(prg));
  EXPECT_EQ(written[1].sums.size, prg.size());
}

}  // namespace
}  // namespace kestrel
