/*
 * Builds 16-byte cartridge headers in memory, has them decoded, and compares both the decoded
 * fields and the text lines made from them. Most tests go through a file in their own temporary
 * folder, so opening, reading and decoding are covered together. Where the file length matters and
 * the data would be large, the decoder is called directly with a length instead. One large table
 * covers plain iNES, headers with foreign text in the upper bytes, and NES 2.0, including claims
 * of NES 2.0 that are turned down and read as iNES. The last tests check name lookup and where the
 * PRG and CHR data start.
 */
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

// The file holds the header and nothing after it, so none of the PRG or CHR data it declares
// exists. Decoding must therefore succeed on a bare header.
NES_class Read(const test::TempDir& dir, const Header& h) {
  const auto path = dir / "h.nes";
  test::WriteBytes(path, std::vector<std::uint8_t>(h.begin(), h.end()));
  NES_class r;
  ReadNesHeader(path, r);
  return r;
}

// The count includes "." and ".." and the descriptor that opendir itself holds, so it is too high
// by a constant. Compare two results with each other; a single one is not the number of open
// files.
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
  // 8 units of 16 KB and 16 units of 8 KB both come to 128 KB, and the upper nibble of 0x40 gives
  // mapper 4.
  const NES_class r = Read(dir, MakeHeader(8, 16, 0x40, 0x00));
  EXPECT_EQ(r.sign, std::string("NES\x1A"));
  EXPECT_EQ(r.prg_kb, 128);
  EXPECT_EQ(r.chr_kb, 128);
  EXPECT_EQ(r.mapper, 4);
  EXPECT_EQ(r.mirroring, "Horizontal");
  EXPECT_FALSE(r.battery || r.trainer || r.four_screen || r.vs_system || r.dirty);
  EXPECT_TRUE(r.ntsc);
  // Zero bytes after the signature stay zero bytes in raw, so the expected string is built with
  // explicit lengths that can hold them.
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
    // Index of the one byte to replace. Byte 6 packs several facts: 0x13 is mapper 1 in the upper
    // nibble, with bit 0 for vertical mirroring and bit 1 for the battery.
    int offset;
    std::uint8_t value;
    std::vector<std::string> present;
    // Text that must not occur. "RAM:" needs the line break in front of it, because "4 Scr VRAM:
    // N/A" contains the same letters in every output.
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
    // The line break is part of the search, so a line with something extra at its end does not
    // match.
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
  // Stops the test here if lines are missing, since the checks below index up to lines[6].
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[1], "VS Unisystem");
  EXPECT_EQ(lines[2], "Mapper: 0 [NROM]");
  EXPECT_EQ(lines[5], "CHR: 8KB (1x8KB)");
  EXPECT_EQ(lines[6], "RAM: 16KB (2x8KB)");
}

TEST(ReadNesHeader, MapperTakesBothNibbles) {
  test::TempDir dir;
  // Byte 6 supplies the low nibble and byte 7 the high one: 0x40 gives 4, 0x10 gives 16, together
  // 20.
  EXPECT_EQ(Read(dir, MakeHeader(1, 1, 0x40, 0x10)).mapper, 20);
}

TEST(ReadNesHeader, DirtyHeaderShowsTheForeignTextAndDistrustsRamAndRegion) {
  test::TempDir dir;
  Header h = MakeHeader(2, 1, 0x40);
  const std::string tool = "DiskDude!";
  // Nine letters fill bytes 7 to 15 exactly, overwriting the mapper nibble, RAM size and region
  // that a clean header keeps there.
  for (std::size_t i = 0; i < 9; ++i) h[7 + i] = static_cast<std::uint8_t>(tool[i]);
  const NES_class r = Read(dir, h);
  EXPECT_TRUE(r.dirty);
  EXPECT_EQ(r.sign, "NES\x1A DiskDude!");
  EXPECT_EQ(r.mapper, 4);  // byte 7 is a letter of the text, not a mapper nibble
  // Read as numbers, byte 8 ('i', 0x69) would mean 105 units of 8 KB, and the set low bit of byte
  // 9 ('s', 0x73) would mean PAL. Both must be ignored.
  EXPECT_EQ(r.ram_kb, 0);
  EXPECT_TRUE(r.ntsc);
  const std::string text = InfoText(r);
  // Searched from the line break, since the "4 Scr VRAM:" line would match a bare "RAM:".
  EXPECT_EQ(text.find("\r\nRAM:"), std::string::npos);
  EXPECT_NE(text.find("Region: NTSC\r\n"), std::string::npos);
}

// One byte of an otherwise clean header changes per row. In byte 7 the mapper nibble and bit 0 are
// legitimate, while 0x02 and 0x04 are not; byte 8 may hold even 0xFF; byte 9 may use bit 0; a
// value in byte 10 or 15 marks the header dirty.
TEST(ReadNesHeader, DirtyRules) {
  const struct {
    int offset;
    std::uint8_t value;
    bool dirty;
  } cases[] = {{7, 0x04, true}, {7, 0x02, true}, {7, 0x01, false}, {7, 0xF0, false},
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
  // A zero inside the signature would cut the text short for anything that treats it as a C
  // string. It is shown as a dot, and raw keeps its full 16 characters.
  h[1] = 0;
  const NES_class r = Read(dir, h);
  EXPECT_EQ(r.sign, "N.S\x1A");
  EXPECT_EQ(r.raw.substr(0, 4), "N.S\x1A");
  EXPECT_EQ(r.raw.size(), 16u);
}

TEST(ReadNesHeader, ShortOrMissingFileFailsAndClosesTheFile) {
  test::TempDir dir;
  test::WriteBytes(dir / "short.nes", {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0});
  // Taken after the fixture is written and before the failing read, so a descriptor left open when
  // the exception leaves the reader shows up as a difference.
  const int before = OpenFileCount();
  NES_class r;
  try {
    ReadNesHeader(dir / "short.nes", r);
    FAIL() << "no error for a 10-byte file";
  } catch (const IoError& e) {
    // Ten bytes cannot fill a 16-byte header, and the failure is reported as a read past the end,
    // with the file named in the message.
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
  // 0x4F sets all four low flag bits of byte 6 along with mapper 4, and 0x01 in byte 7 sets the VS
  // flag.
  NES_class r = Read(dir, MakeHeader(8, 16, 0x4F, 0x01));
  // Without flags that were really set the first time, the checks after the second read would
  // prove nothing.
  ASSERT_TRUE(r.vs_system && r.battery);
  const auto path = dir / "plain.nes";
  const Header h = MakeHeader(1, 0);
  test::WriteBytes(path, {h.begin(), h.end()});
  // The same object is passed again on purpose: the reader must reset what this header does not
  // set.
  ReadNesHeader(path, r);
  EXPECT_FALSE(r.vs_system || r.battery || r.trainer || r.four_screen);
  EXPECT_EQ(r.mapper, 0);
}

// How long the file behind a header is: a 16-byte header image, exactly the header's
// data, or a file too short for it.
enum class FileLength { Image, Fits, Short };

// One row of the table below. Rows are filled by position, so a field added or moved here means
// changing every row.
struct HeaderCase {
  const char* name;
  Header bytes;
  FileLength length;
  HeaderFormat format;
  std::int32_t mapper, submapper;
  std::uint64_t prg_bytes, chr_bytes;
  // Whole kilobytes, rounded down: 512 bytes of PRG-RAM give a ram_kb of 0, although the
  // information line still shows "RAM: 512 bytes".
  std::int32_t prg_kb, ram_kb;
  // ntsc is also true for a multiple-region header, whose timing is 2; PAL (1) and Dendy (3) make
  // it false.
  bool vs_system, ntsc, dirty;  // dirty: the repair is offered
  std::int32_t console_type, timing;
  // The complete output in order, without line ends. Mirroring, battery and trainer have no column
  // of their own and are checked through these lines.
  std::vector<std::string> info;
};

// Bytes not given stay zero. The list may hold at most 16 values, as the index is not checked.
Header Bytes16(std::initializer_list<int> bytes) {
  Header h{};
  std::size_t i = 0;
  for (const int b : bytes) h[i++] = static_cast<std::uint8_t>(b);
  return h;
}

// Overwrites bytes 7 to 15, so text needs at least nine characters; a terminator after them is not
// copied. The header is a copy, and the caller's stays as it was.
Header WithText(Header h, const char* text) {
  for (std::size_t i = 0; i < 9; ++i) h[7 + i] = static_cast<std::uint8_t>(text[i]);
  return h;
}

std::vector<std::string> Lines(std::vector<std::string> head, std::vector<std::string> tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The three lines of a header with no battery, trainer or four-screen memory. Rows that have a
// battery spell out their whole ending instead.
const std::vector<std::string> kNoFlags = {"Battery: N/A", "Trainer: N/A", "4 Scr VRAM: N/A"};

TEST(ReadNesHeader, TableOfHeaderKinds) {
  using F = HeaderFormat;
  // Values start at byte 4, after the signature: PRG count, CHR count, then the flag bytes 6 and 7
  // and so on, twelve at most.
  const auto nes = [](std::initializer_list<int> rest) {
    Header h = Bytes16({'N', 'E', 'S', 0x1A});
    std::size_t i = 4;
    for (const int b : rest) h[i++] = static_cast<std::uint8_t>(b);
    return h;
  };
  const auto flags = [](const char* region) {
    auto lines = kNoFlags;
    lines.emplace_back(region);
    return lines;
  };
  // For a dirty header the first line goes on with a space and bytes 7 to 15, zeros shown as dots;
  // nine characters always follow the space.
  const std::string sig = "HDR: NES\x1A";
  // Being dirty does not by itself discard byte 7. With 'A' (0x41) there and bytes 12 to 15 zero,
  // its nibble still counts, giving mapper 0x40 + 1 = 65, and its low bit sets VS. When text runs
  // through from byte 7, as in "Written..", the mapper comes from byte 6 alone. In the exponent
  // row, 0x35 holds exponent 13 and multiplier code 1, so PRG is 2^13 x 3 = 24576 bytes. The row
  // with 0xA0 would need 2^40 bytes, so it falls back to iNES and 160 x 16 KB.
  const std::vector<HeaderCase> cases = {
      {"iNES", nes({2, 1, 0x01, 0, 1}), FileLength::Fits, F::Ines, 0, 0, 32768, 8192, 32, 8,
       false, true, false, 0, 0,
       Lines({sig, "Mapper: 0 [NROM]", "Mirroring: Vertical", "PRG: 32KB (2x16KB)",
              "CHR: 8KB (1x8KB)", "RAM: 8KB (1x8KB)"},
             flags("Region: NTSC"))},
      {"dirty, bytes 12-15 clean", nes({2, 1, 0x10, 'A', 0, 0x02}), FileLength::Fits, F::Ines,
       0x41, 0, 32768, 8192, 32, 0, true, true, true, 1, 0,
       Lines({sig + std::string(" A.\x02......"), "VS Unisystem", "Mapper: 65 [Irem H-3001]",
              "Mirroring: Horizontal", "PRG: 32KB (2x16KB)", "CHR: 8KB (1x8KB)"},
             flags("Region: NTSC"))},
      {"dirty, byte 7 not text", nes({2, 1, 0x00, 0x10, 0, 0, 0, 0, 'A', 'B', 'C', 'D'}),
       FileLength::Fits, F::Ines, 0x10, 0, 32768, 8192, 32, 0, false, true, true, 0, 0,
       Lines({sig + std::string(" \x10....ABCD"), "Mapper: 16 [Bandai]",
              "Mirroring: Horizontal", "PRG: 32KB (2x16KB)", "CHR: 8KB (1x8KB)"},
             flags("Region: NTSC"))},
      {"DiskDude!", WithText(nes({2, 1, 0x41}), "DiskDude!"), FileLength::Fits, F::Ines, 4, 0,
       32768, 8192, 32, 0, false, true, true, 0, 0,
       Lines({sig + " DiskDude!", "Mapper: 4 [MMC3]", "Mirroring: Vertical",
              "PRG: 32KB (2x16KB)", "CHR: 8KB (1x8KB)"},
             flags("Region: NTSC"))},
      {"demiforce", WithText(nes({8, 0, 0x12}), "demiforce"), FileLength::Fits, F::Ines, 1, 0,
       131072, 0, 128, 0, false, true, true, 0, 0,
       Lines({sig + " demiforce", "Mapper: 1 [MMC1]", "Mirroring: Horizontal",
              "PRG: 128KB (8x16KB)", "CHR: Static RAM", "Battery: YES", "Trainer: N/A",
              "4 Scr VRAM: N/A", "Region: NTSC"},
             {})},
      {"text with an odd first letter", WithText(nes({1, 1, 0x00}), "Written.."),
       FileLength::Fits, F::Ines, 0, 0, 16384, 8192, 16, 0, false, true, true, 0, 0,
       Lines({sig + " Written..", "Mapper: 0 [NROM]", "Mirroring: Horizontal",
              "PRG: 16KB (1x16KB)", "CHR: 8KB (1x8KB)"},
             flags("Region: NTSC"))},
      {"NES 2.0 submapper 1", nes({2, 1, 0x10, 0x08, 0x10}), FileLength::Fits, F::Nes2, 1, 1,
       32768, 8192, 32, 0, false, true, false, 0, 0,
       Lines({sig, "Format: NES 2.0", "Mapper: 1 [MMC1]", "Submapper: 1",
              "Mirroring: Horizontal", "PRG: 32KB (2x16KB)", "CHR: 8KB (1x8KB)"},
             flags("Region: NTSC"))},
      {"NES 2.0 mapper 268, 512 bytes PRG-RAM", nes({4, 0, 0xC1, 0x08, 0x01, 0, 0x03, 0x07}),
       FileLength::Image, F::Nes2, 268, 0, 65536, 0, 64, 0, false, true, false, 0, 0,
       Lines({sig, "Format: NES 2.0", "Mapper: 268 [No Info]", "Mirroring: Vertical",
              "PRG: 64KB (4x16KB)", "CHR: Static RAM", "RAM: 512 bytes"},
             flags("Region: NTSC"))},
      {"NES 2.0 exponent-form PRG", nes({0x35, 1, 0x00, 0x08, 0, 0x0F}), FileLength::Fits,
       F::Nes2, 0, 0, 24576, 8192, 24, 0, false, true, false, 0, 0,
       Lines({sig, "Format: NES 2.0", "Mapper: 0 [NROM]", "Mirroring: Horizontal",
              "PRG: 24576 bytes", "CHR: 8KB (1x8KB)"},
             flags("Region: NTSC"))},
      {"NES 2.0 PRG-NVRAM shift 7", nes({2, 0, 0x42, 0x08, 0, 0, 0x70}), FileLength::Fits,
       F::Nes2, 4, 0, 32768, 0, 32, 8, false, true, false, 0, 0,
       Lines({sig, "Format: NES 2.0", "Mapper: 4 [MMC3]", "Mirroring: Horizontal",
              "PRG: 32KB (2x16KB)", "CHR: Static RAM", "RAM: 8KB", "Battery: YES",
              "Trainer: N/A", "4 Scr VRAM: N/A", "Region: NTSC"},
             {})},
      {"NES 2.0 PAL", nes({1, 1, 0, 0x08, 0, 0, 0, 0, 1}), FileLength::Fits, F::Nes2, 0, 0,
       16384, 8192, 16, 0, false, false, false, 0, 1,
       Lines({sig, "Format: NES 2.0", "Mapper: 0 [NROM]", "Mirroring: Horizontal",
              "PRG: 16KB (1x16KB)", "CHR: 8KB (1x8KB)"},
             flags("Region: PAL"))},
      {"NES 2.0 multiple regions", nes({1, 1, 0, 0x08, 0, 0, 0, 0, 2}), FileLength::Image,
       F::Nes2, 0, 0, 16384, 8192, 16, 0, false, true, false, 0, 2,
       Lines({sig, "Format: NES 2.0", "Mapper: 0 [NROM]", "Mirroring: Horizontal",
              "PRG: 16KB (1x16KB)", "CHR: 8KB (1x8KB)"},
             flags("Region: Multiple"))},
      {"NES 2.0 Dendy", nes({1, 1, 0, 0x08, 0, 0, 0, 0, 3}), FileLength::Fits, F::Nes2, 0, 0,
       16384, 8192, 16, 0, false, false, false, 0, 3,
       Lines({sig, "Format: NES 2.0", "Mapper: 0 [NROM]", "Mirroring: Horizontal",
              "PRG: 16KB (1x16KB)", "CHR: 8KB (1x8KB)"},
             flags("Region: Dendy"))},
      {"NES 2.0 Vs. System", nes({2, 2, 0x01, 0x09, 0, 0, 0, 0, 0, 0x12}), FileLength::Fits,
       F::Nes2, 0, 0, 32768, 16384, 32, 0, true, true, false, 1, 0,
       Lines({sig, "Format: NES 2.0", "VS Unisystem", "Mapper: 0 [NROM]", "Mirroring: Vertical",
              "PRG: 32KB (2x16KB)", "CHR: 16KB (2x8KB)"},
             flags("Region: NTSC"))},
      {"NES 2.0 PlayChoice-10", nes({2, 2, 0x00, 0x0A}), FileLength::Fits, F::Nes2, 0, 0,
       32768, 16384, 32, 0, false, true, false, 2, 0,
       Lines({sig, "Format: NES 2.0", "PlayChoice-10", "Mapper: 0 [NROM]",
              "Mirroring: Horizontal", "PRG: 32KB (2x16KB)", "CHR: 16KB (2x8KB)"},
             flags("Region: NTSC"))},
      {"NES 2.0 extended console", nes({1, 0, 0x00, 0x0B, 0, 0, 0, 0, 0, 0x35}),
       FileLength::Image, F::Nes2, 0, 0, 16384, 0, 16, 0, false, true, false, 3, 0,
       Lines({sig, "Format: NES 2.0", "Console: extended 5", "Mapper: 0 [NROM]",
              "Mirroring: Horizontal", "PRG: 16KB (1x16KB)", "CHR: Static RAM"},
             flags("Region: NTSC"))},
      {"says NES 2.0, file too short", nes({2, 1, 0x00, 0x08}), FileLength::Short, F::Ines, 0, 0,
       32768, 8192, 32, 0, false, true, true, 0, 0,
       Lines({sig + std::string(" \x08........"), "Mapper: 0 [NROM]", "Mirroring: Horizontal",
              "PRG: 32KB (2x16KB)", "CHR: 8KB (1x8KB)"},
             flags("Region: NTSC"))},
      {"says NES 2.0, PRG of 2^40 bytes", nes({0xA0, 0, 0x00, 0x08, 0, 0x0F}), FileLength::Image,
       F::Ines, 0, 0, 2621440, 0, 2560, 0, false, true, true, 0, 0,
       Lines({sig + std::string(" \x08.\x0F......"), "Mapper: 0 [NROM]",
              "Mirroring: Horizontal", "PRG: 2560KB (160x16KB)", "CHR: Static RAM"},
             flags("Region: NTSC"))},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    // Adds the row's name to each failure message in this pass.
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> file(c.bytes.begin(), c.bytes.end());
    // Bit 2 of byte 6 announces a 512-byte trainer, which lies between the header and the PRG data
    // and so counts towards the length.
    const std::uint64_t data = c.prg_bytes + c.chr_bytes + ((c.bytes[6] & 4) ? 512 : 0);
    if (c.length == FileLength::Fits) file.resize(16 + data, 0x5A);
    // 116 bytes is more than a bare header but far less than the 40976 that the short row
    // declares, so its claim to be NES 2.0 must be rejected. Image rows stay at 16 bytes.
    if (c.length == FileLength::Short) file.resize(16 + 100, 0x5A);
    test::WriteBytes(dir / "case.nes", file);
    NES_class r;
    ReadNesHeader(dir / "case.nes", r);
    EXPECT_EQ(r.format, c.format);
    EXPECT_EQ(r.mapper, c.mapper);
    EXPECT_EQ(r.submapper, c.submapper);
    EXPECT_EQ(r.prg_bytes, c.prg_bytes);
    EXPECT_EQ(r.chr_bytes, c.chr_bytes);
    EXPECT_EQ(r.prg_kb, c.prg_kb);
    EXPECT_EQ(r.chr_kb, static_cast<std::int32_t>(c.chr_bytes / 1024));
    EXPECT_EQ(r.ram_kb, c.ram_kb);
    EXPECT_EQ(r.vs_system, c.vs_system);
    EXPECT_EQ(r.ntsc, c.ntsc);
    EXPECT_EQ(r.dirty, c.dirty);
    EXPECT_EQ(r.console_type, c.console_type);
    EXPECT_EQ(r.timing, c.timing);
    // Compared from byte 4 on, where raw must equal the header byte for byte, zeros included.
    EXPECT_EQ(r.raw.substr(4), std::string(c.bytes.begin() + 4, c.bytes.end()));
    EXPECT_EQ(InfoLines(r), c.info);
    // Joined here independently, so the two output functions cannot drift apart: every line, the
    // last one too, ends in a carriage return and line feed.
    std::string text;
    for (const auto& line : c.info) text += line + "\r\n";
    EXPECT_EQ(InfoText(r), text);
  }
}

TEST(ReadNesHeader, Nes2RamFieldsAndSizeForms) {
  // PRG-RAM shift 7, PRG-NVRAM 9, CHR-RAM 1, CHR-NVRAM 15; PRG MSB nibble 1, CHR 2^13 x 7.
  const Header h{'N', 'E', 'S', 0x1A, 0x02, 0x3B, 0x00, 0x08, 0x00, 0xF1, 0x97, 0xF1, 0, 0, 0, 0};
  // Passing the header's own size as the file length makes this a bare header, which is accepted
  // as NES 2.0 without its megabytes of data.
  const NES_class r = DecodeNesHeader(h, kHeaderSize);
  ASSERT_TRUE(r.IsNes2());
  // The low nibble of byte 9 extends byte 4: 0x1 and 0x02 make 0x102, or 258 units of 16 KB.
  EXPECT_EQ(r.prg_bytes, 0x102u * 16384);
  // A high nibble of 15 in byte 9 switches CHR to the exponent form. Byte 5, 0x3B, then holds
  // exponent 14 and multiplier code 3: 2^14 x (3 x 2 + 1) = 114688 bytes.
  EXPECT_EQ(r.chr_bytes, 7u << 14);
  // RAM sizes are 64 shifted left by a nibble, so 7 gives 8192 bytes here and 9 gives 32768 below.
  EXPECT_EQ(r.prg_ram_bytes, 8192u);
  EXPECT_EQ(r.prg_nvram_bytes, 32768u);
  EXPECT_EQ(r.chr_ram_bytes, 128u);
  EXPECT_EQ(r.chr_nvram_bytes, 64u << 15);
  // Volatile and battery-backed PRG memory are added, 8 + 32; the CHR memories are left out.
  EXPECT_EQ(r.ram_kb, 40);
  // The sizes decide the layout, after the trainer.
  NES_class t = r;
  // Set on a copy, moving the data from offset 16 to 16 + 512 = 528 without changing any size.
  t.trainer = true;
  EXPECT_EQ(LayoutOf(t).chr_offset, 528u + 0x102u * 16384);
  EXPECT_EQ(NeededFileSize(t), 528u + 0x102u * 16384 + (7u << 14));
  // One byte less than that is too short for NES 2.0.
  EXPECT_FALSE(DecodeNesHeader(h, 16 + 0x102u * 16384 + (7u << 14) - 1).IsNes2());
  // Exactly 4341776 bytes is enough: the length check includes its limit.
  EXPECT_TRUE(DecodeNesHeader(h, 16 + 0x102u * 16384 + (7u << 14)).IsNes2());
}

// Numbers beyond the name table, up to 4095, the largest twelve-bit mapper number, get a fallback
// text in both the short and the long form.
TEST(ReadNesHeader, MapperNamesBeyondTheTable) {
  EXPECT_EQ(ShortMapperNameOf(4), "MMC3");
  EXPECT_EQ(ShortMapperNameOf(268), "No Info");
  EXPECT_EQ(MapperNameOf(0), "NROM - (No Mapper)");
  EXPECT_EQ(MapperNameOf(4095), "No Info");
}

TEST(LayoutOf, TrainerMovesTheData) {
  NES_class r;
  // Only the kilobyte fields are filled in and the byte counts stay as constructed, so the layout
  // has to work from kilobytes too.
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
