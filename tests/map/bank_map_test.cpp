/*
 * Checks how a ROM is split into bank pages, how a page is drawn, and how one bank is exported or
 * imported. Most file tests build a header and data in a temporary folder and write them out; the
 * map tests then go from HeaderOf through PlanBankMap to ReadBankMap, which hands each page and
 * its bytes to a callback. The drawing and counting tests need no file and work on plain byte
 * arrays. Expected values follow from lines of 64 bytes, PRG banks of 16384 bytes and CHR banks of
 * 8192 bytes. Failures come in two forms: exceptions, and an ImportResult that carries a refusal
 * text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/io_error.h"
#include "tests/support/fixtures.h"
#include "tools/map/bank_io.h"
#include "tools/map/bank_map.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;
using Bytes = std::vector<std::uint8_t>;

NES_class HeaderOf(const fs::path& rom) {
  NES_class header;
  ReadNesHeader(rom, header);
  return header;
}

// Owns a copy of the bytes, so a test can look at them after the callback and its span are gone.
struct Seen {
  BankPage page;
  Bytes data;
};

// When ReadBankMap throws, the pages collected so far are lost and `totals` stays untouched. A
// test that needs the pages read before an error must pass its own callback.
std::vector<Seen> ReadAll(const fs::path& rom, BankMapTotals* totals = nullptr) {
  std::vector<Seen> seen;
  const BankMapTotals t = ReadBankMap(rom, PlanBankMap(HeaderOf(rom)),
                                      [&](const BankPage& page, std::span<const std::uint8_t> d) {
                                        seen.push_back({page, Bytes(d.begin(), d.end())});
                                      });
  if (totals) *totals = t;
  return seen;
}

TEST(BankPage, CaptionsOffsetsAndFreeTexts) {
  // The digits are the hex offset within the bank's own kind, without the file header, and for CHR
  // without the PRG before it: PRG 3 is 3 x 16384 = 49152 = 00C000, CHR 5 is 5 x 8192 = 40960 =
  // 00A000.
  const struct {
    BankKind kind;
    int bank;
    std::string caption, digits;
  } cases[] = {
      {BankKind::Prg, 0, "PRG $00", "000000"},       {BankKind::Prg, 3, "PRG $03", "00C000"},
      {BankKind::Prg, 10, "PRG $10", "028000"},  // decimal after "$", hex digits
      {BankKind::Chr, 5, "CHR $05", "00A000"},       {BankKind::Prg, 254, "PRG $254", "3F8000"},
      {BankKind::Prg, 1100, "PRG $1100", "1130000"},  // grows past six digits
  };
  BankMapPlan plan;
  plan.prg_banks = 2000;
  plan.chr_banks = 10;
  for (const auto& c : cases) {
    const BankPage page = plan.Find(c.kind, c.bank);
    EXPECT_EQ(page.Caption(), c.caption);
    EXPECT_EQ(page.OffsetDigits(), c.digits) << c.caption;
  }
  BankPage page;
  // The first number in the brackets is the count of free lines: 16384 / 64 = 256.
  page.free = 16384;
  EXPECT_EQ(page.FreeText(), "free 16384 (256x64) bytes");
  page.free = 0;
  EXPECT_EQ(page.FreeText(), "free 0 (0x64) bytes");
  // Banks count from 0, so with 10 CHR banks number 9 is the last valid one.
  EXPECT_THROW(plan.Find(BankKind::Chr, 10), std::out_of_range);
  EXPECT_THROW(plan.Find(BankKind::Prg, -1), std::out_of_range);
}

TEST(BankMapText, CountsAndTotalsInWholeKb) {
  BankMapPlan plan;
  plan.prg_banks = 8;
  plan.chr_banks = 16;
  // The two texts are made to be joined: the spaces between them belong to TotalsText. 12288 /
  // 1024 gives 12.
  EXPECT_EQ(plan.CountsText() + TotalsText({12288, 3072}), "8xPRG 16xCHR    free PRG:12KB CHR:3KB");
  // Rounded down: 1023 bytes are less than one whole KB and show as 0.
  EXPECT_EQ(TotalsText({1023, 0}), "    free PRG:0KB CHR:0KB");
}

TEST(FreeCount, CountsWholeLinesOfZeroAndFf) {
  Bytes bank(kPrgBankSize, 0xFF);
  EXPECT_EQ(FreeCount(bank), 16384u);
  std::fill(bank.begin(), bank.begin() + 64, 0x00);  // 0x00 is empty too
  EXPECT_EQ(FreeCount(bank), 16384u);
  // One used byte costs its whole line of 64: 16384 - 64 = 16320.
  bank[64] = 0x01;
  EXPECT_EQ(FreeCount(bank), 16320u);
  bank[127] = 0x80;  // same line
  bank[kPrgBankSize - 1] = 0x7F;
  EXPECT_EQ(FreeCount(bank), 16256u);
  EXPECT_EQ(FreeCount(Bytes(kChrBankSize, 0x12)), 0u);
}

// Pixels of the map area that are not black, as (x, y).
std::vector<std::pair<int, int>> LitPixels(const PagePicture& picture) {
  // Whatever is not kEmptyColour counts, the page colour included, so this suits full banks. For a
  // part page, where uncovered columns keep the page colour, use PixelsOf.
  std::vector<std::pair<int, int>> lit;
  for (int y = 0; y < kMapRows; ++y)
    for (int x = kMapLeft; x < kPageWidth; ++x)
      if (picture.At(x, y) != kEmptyColour) lit.emplace_back(x, y);
  return lit;
}

TEST(PagePicture, DrawsEveryByteWithTheBottomRowComplete) {
  constexpr int kTextWidth = 97;  // wide enough to reach over the bottom row
  Bytes prg(kPrgBankSize, 0xFF);
  PagePicture picture = DrawPagePixels(BankKind::Prg, prg, kTextWidth);
  // The free text takes up part of the bottom row, yet an empty bank must come back entirely black
  // there.
  EXPECT_TRUE(LitPixels(picture).empty());
  // One point left of the map area and one below its 64 rows: both keep the page colour.
  EXPECT_EQ(picture.At(0, 0), kPageColour);
  EXPECT_EQ(picture.At(100, 70), kPageColour);

  // Each line is a column drawn upwards from y = 63. For PRG a column is one pixel wide, so byte
  // 64 is at x = 10 + 64 / 64 = 11.
  prg[64] = 0x01;  // line 1, first byte: column 11, the bottom row
  picture = DrawPagePixels(BankKind::Prg, prg, kTextWidth);
  EXPECT_EQ(LitPixels(picture), (std::vector<std::pair<int, int>>{{11, 63}}));
  EXPECT_EQ(picture.At(11, 63), kPrgColour);

  // Under the free text: the last line's first byte, and its last byte at the top.
  prg[kPrgBankSize - 64] = 0x42;
  prg[kPrgBankSize - 1] = 0x42;
  picture = DrawPagePixels(BankKind::Prg, prg, kTextWidth);
  EXPECT_EQ(picture.At(265, 63), kPrgColour);
  EXPECT_EQ(picture.At(265, 0), kPrgColour);

  // A CHR bank has 8192 / 64 = 128 lines, each two pixels wide, so it fills the same 256 columns
  // as a PRG bank. The text width is tried odd and even because the repaint of the bottom row must
  // not cut such a pair in half.
  const Bytes chr(kChrBankSize, 0x12);
  picture = DrawPagePixels(BankKind::Chr, chr, kTextWidth + 1);  // odd and even widths
  EXPECT_EQ(LitPixels(picture).size(), 256u * 64u);
  for (const auto& [x, y] : LitPixels(picture)) ASSERT_EQ(picture.At(x, y), kChrColour);
  picture = DrawPagePixels(BankKind::Chr, chr, kTextWidth);
  EXPECT_EQ(LitPixels(picture).size(), 256u * 64u);
}

// Pixels of the map area in `colour`, as (x, y).
std::vector<std::pair<int, int>> PixelsOf(const PagePicture& picture, std::uint32_t colour) {
  // Takes the colour as an argument, so black for empty bytes and the page colour for places
  // without bytes can be counted apart.
  std::vector<std::pair<int, int>> found;
  for (int y = 0; y < kMapRows; ++y)
    for (int x = kMapLeft; x < kPageWidth; ++x)
      if (picture.At(x, y) == colour) found.emplace_back(x, y);
  return found;
}

TEST(PagePicture, APartPageDrawsItsBytesOnly) {
  constexpr int kTextWidth = 97;  // over the bottom row, right of the part's columns
  // 8 KB of PRG: 128 columns of one pixel; the rest of the map area keeps the page colour.
  PagePicture picture = DrawPagePixels(BankKind::Prg, Bytes(8192, 0x12), kTextWidth);
  const auto drawn = PixelsOf(picture, kPrgColour);
  EXPECT_EQ(drawn.size(), 128u * 64u);
  for (const auto& [x, y] : drawn) ASSERT_LT(x, kMapLeft + 128);
  // The other 256 - 128 columns hold no bytes. They must not be black, or a missing half would
  // look like free space.
  EXPECT_EQ(PixelsOf(picture, kPageColour).size(), 128u * 64u);
  // 100 bytes of CHR: a whole line in two columns, then 36 bytes of the next one.
  picture = DrawPagePixels(BankKind::Chr, Bytes(100, 0x12), kTextWidth);
  // 100 = 64 + 36 bytes, and each byte is two pixels wide: 128 + 72 = 200 pixels.
  EXPECT_EQ(PixelsOf(picture, kChrColour).size(), 2u * 64u + 2u * 36u);
  EXPECT_EQ(picture.At(kMapLeft + 3, kBottomRow), kChrColour);
  EXPECT_EQ(picture.At(kMapLeft + 3, kBottomRow - 35), kChrColour);
  EXPECT_EQ(picture.At(kMapLeft + 3, kBottomRow - 36), kPageColour);
  // Five bytes, all empty ones: the start of one column, black.
  picture = DrawPagePixels(BankKind::Prg, Bytes(5, 0x00), kTextWidth);
  EXPECT_EQ(PixelsOf(picture, kEmptyColour).size(), 5u);
  // 250 lines: under the free text the bottom row comes back where there are bytes.
  picture = DrawPagePixels(BankKind::Prg, Bytes(250 * 64, 0x12), kTextWidth);
  EXPECT_EQ(picture.At(kMapLeft + 249, kBottomRow), kPrgColour);
  EXPECT_EQ(picture.At(kMapLeft + 250, kBottomRow), kPageColour);
  EXPECT_EQ(PixelsOf(picture, kPrgColour).size(), 250u * 64u);
  // One byte more than a CHR bank is refused, not cut off.
  EXPECT_THROW(DrawPagePixels(BankKind::Chr, Bytes(8193, 0x12), kTextWidth), std::invalid_argument);
}

TEST(PagePicture, RepaintCoversTheFreeTextColumns) {
  // The page is 266 pixels wide and the text ends at its right edge, so a width of 100 starts at x
  // = 166. The repaint starts one pixel earlier, at 165.
  EXPECT_EQ(BottomRowRepaintStart(BankKind::Prg, 100), 165);
  // 165 would be the right half of the CHR line drawn at 164 and 165, so the start moves back to
  // 164. With a width of 101 it falls on 164 directly.
  EXPECT_EQ(BottomRowRepaintStart(BankKind::Chr, 100), 164);
  EXPECT_EQ(BottomRowRepaintStart(BankKind::Chr, 101), 164);
  EXPECT_EQ(FreeTextPlace(100).x, 166);
  EXPECT_EQ(BottomRowRepaintStart(BankKind::Prg, 400), kMapLeft);  // never left of the map
}

TEST(ReadBankMap, PagesInSlotOrderWithTotals) {
  test::TempDir dir;
  // 2 PRG banks, 1 CHR bank: the 40 KB ROM; PRG 1 all 0xFF, CHR 0 mostly empty.
  Bytes rom = test::MakeRom(MakeHeader(2, 1), 0x10, 0x00);
  // PRG 1 lies at file bytes 16400 to 32783, after the 16 header bytes and PRG 0.
  std::fill(rom.begin() + 16 + 16384, rom.begin() + 16 + 32768, 0xFF);
  rom[16 + 32768 + 100] = 0x33;
  test::WriteBytes(dir / "g.nes", rom);

  BankMapTotals totals;
  const auto seen = ReadAll(dir / "g.nes", &totals);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].page.Caption(), "PRG $00");
  EXPECT_EQ(seen[1].page.Caption(), "PRG $01");
  EXPECT_EQ(seen[2].page.Caption(), "CHR $00");
  // file_offset counts from the start of the file, header included: 16 + 2 x 16384 = 32784. The
  // digits in the page's text leave the header out.
  EXPECT_EQ(seen[2].page.file_offset, 32784u);
  EXPECT_EQ(seen[2].data[100], 0x33);
  EXPECT_EQ(seen[0].page.free, 0u);
  EXPECT_EQ(seen[1].page.free, 16384u);
  EXPECT_EQ(seen[2].page.free, 8192u - 64u);
  EXPECT_EQ(totals.free_prg, 16384u);
  EXPECT_EQ(totals.free_chr, 8128u);
}

TEST(ReadBankMap, TrainerIsSkipped) {
  test::TempDir dir;
  Bytes rom = test::MakeRom(MakeHeader(1, 1, 0x04));  // trainer bytes 0x54
  // Marks the first PRG byte, at 16 + 512 = 528. A reader that did not skip the trainer would
  // start with 0x54 instead.
  rom[16 + 512] = 0xAB;
  test::WriteBytes(dir / "t.nes", rom);
  const auto seen = ReadAll(dir / "t.nes");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].page.file_offset, 528u);
  EXPECT_EQ(seen[0].data, Bytes(rom.begin() + 528, rom.begin() + 528 + 16384));
  EXPECT_EQ(seen[1].data, Bytes(rom.begin() + 528 + 16384, rom.end()));
}

TEST(ReadBankMap, ShortFileStopsAfterTheWholeBanks) {
  test::TempDir dir;
  Bytes rom = test::MakeRom(MakeHeader(3, 1));
  // The header announces three PRG banks and one CHR bank, but the data ends 100 bytes into PRG 2.
  rom.resize(16 + 2 * 16384 + 100);
  test::WriteBytes(dir / "s.nes", rom);
  // Collected here and not through ReadAll, because the two pages delivered before the exception
  // must still be there to count.
  std::vector<Seen> seen;
  try {
    ReadBankMap(dir / "s.nes", PlanBankMap(HeaderOf(dir / "s.nes")),
                [&](const BankPage& page, std::span<const std::uint8_t> d) {
                  seen.push_back({page, Bytes(d.begin(), d.end())});
                });
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), kReadBeyondEnd);
  }
  EXPECT_EQ(seen.size(), 2u);
}

TEST(ReadBankMap, NoChrOrNoPrg) {
  test::TempDir dir;
  test::WriteRom(dir / "p.nes", MakeHeader(2, 0));
  test::WriteRom(dir / "c.nes", MakeHeader(0, 2));
  EXPECT_EQ(ReadAll(dir / "p.nes").size(), 2u);
  const auto chr = ReadAll(dir / "c.nes");
  ASSERT_EQ(chr.size(), 2u);
  // Without PRG the CHR pages take the slots from 0 on, and their data follows the header
  // directly.
  EXPECT_EQ(chr[0].page.slot, 0);
  EXPECT_EQ(chr[0].page.Caption(), "CHR $00");
  EXPECT_EQ(chr[1].page.file_offset, 16u + 8192u);
}

// NES 2.0 headers with PRG in the exponent form (byte 9's nibble 0xF): 2^E x (2M + 1)
// bytes from the size byte EEEEEEMM; CHR in that form too, or in 8 KB units.
test::Header Nes2Exponent(std::uint8_t prg, std::uint8_t chr, bool chr_exponent = true) {
  // 0x08 in byte 7 is the mark of NES 2.0; without it the size bytes would be read as plain bank
  // counts.
  test::Header h = MakeHeader(prg, chr, 0x00, 0x08);
  // The low nibble of byte 9 belongs to PRG and the high one to CHR, so 0x0F leaves CHR in 8 KB
  // units.
  h[9] = chr_exponent ? 0xFF : 0x0F;
  return h;
}

// Data bytes that differ from bank to bank and line to line.
Bytes WithData(const test::Header& h, std::size_t data) {
  // `data` is independent of the sizes in the header, so a caller can make a file shorter than it
  // claims.
  Bytes rom(h.begin(), h.end());
  // i * 31 cut to a byte repeats after 256 bytes, which would make all 8 KB blocks alike. Adding i
  // / 8192 shifts each block: byte 0 is 0 and byte 8192 is 1.
  for (std::size_t i = 0; i < data; ++i) rom.push_back(static_cast<std::uint8_t>(i * 31 + i / 8192));
  return rom;
}

// A size that is not whole banks ends in a part bank: a page of its own size.
TEST(ReadBankMap, APartBankIsAPageOfItsOwnSize) {
  // The size byte 0x35 is 001101 01 in bits, so E = 13 and M = 1: 8192 x 3 = 24576 bytes, one page
  // of 16384 and one of 8192. Likewise 0x02 has E = 0 and M = 2, which gives 5 bytes. A part bank
  // counts as a bank in the counts text.
  const struct {
    const char* label;
    test::Header header;
    std::size_t prg, chr;
    std::vector<std::string> captions;
    std::vector<std::uint64_t> sizes;
    std::string counts;
  } cases[] = {
      {"PRG 24 KB", Nes2Exponent(0x35, 0, false), 24576, 0,  // 2^13 x 3
       {"PRG $00", "PRG $01"}, {16384, 8192}, "2xPRG 0xCHR"},
      {"PRG 24 KB, CHR 12 KB", Nes2Exponent(0x35, 0x31), 24576, 12288,  // 2^12 x 3
       {"PRG $00", "PRG $01", "CHR $00", "CHR $01"}, {16384, 8192, 8192, 4096}, "2xPRG 2xCHR"},
      {"PRG 16 bytes, CHR 5 bytes", Nes2Exponent(0x10, 0x02), 16, 5,
       {"PRG $00", "CHR $00"}, {16, 5}, "1xPRG 1xCHR"},
      {"PRG 80 KB", Nes2Exponent(0x3A, 0, false), 81920, 0,  // 2^14 x 5: whole banks
       {"PRG $00", "PRG $01", "PRG $02", "PRG $03", "PRG $04"},
       {16384, 16384, 16384, 16384, 16384}, "5xPRG 0xCHR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    const Bytes rom = WithData(c.header, c.prg + c.chr);
    test::WriteBytes(dir / "p.nes", rom);
    // Guards the cases below: read as an older header, 0x35 would mean 53 whole banks.
    ASSERT_TRUE(HeaderOf(dir / "p.nes").IsNes2());
    const BankMapPlan plan = PlanBankMap(HeaderOf(dir / "p.nes"));
    EXPECT_EQ(plan.CountsText(), c.counts);
    BankMapTotals totals;
    const auto seen = ReadAll(dir / "p.nes", &totals);
    ASSERT_EQ(seen.size(), c.captions.size());
    std::uint64_t covered = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      const BankPage& page = seen[i].page;
      EXPECT_EQ(page.Caption(), c.captions[i]);
      EXPECT_EQ(page.size, c.sizes[i]) << page.Caption();
      ASSERT_EQ(seen[i].data.size(), c.sizes[i]) << page.Caption();
      EXPECT_EQ(seen[i].data, Bytes(rom.begin() + static_cast<long>(page.file_offset),
                                    rom.begin() + static_cast<long>(page.file_offset + page.size)));
      covered += page.size;
    }
    EXPECT_EQ(covered, c.prg + c.chr);  // every byte on a page, none twice
    // Together with the sum above, this shows that the last page ends exactly where the file does.
    EXPECT_EQ(seen.back().page.file_offset + seen.back().page.size, rom.size());
  }
}

// A file shorter than its header says is refused, also where the sizes make no page or
// pages smaller than a bank: the message names both lengths.
TEST(ReadBankMap, AFileShorterThanItsHeaderSaysIsRefused) {
  test::Header trainer = MakeHeader(0, 0, 0x04);
  // The needed length includes the 16 header bytes: 16 + 16 + 5 = 37, 16 + 24576 = 24592, and 16 +
  // 512 = 528 for a trainer with no banks behind it.
  const struct {
    const char* label;
    Bytes rom;
    std::string detail;
  } cases[] = {
      {"NES 2.0 header alone, 16 + 5 bytes of data stated",
       WithData(Nes2Exponent(0x10, 0x02), 0), "the file has 16 bytes, its header needs 37"},
      {"NES 2.0 header alone, 24 KB of PRG stated", WithData(Nes2Exponent(0x35, 0, false), 0),
       "the file has 16 bytes, its header needs 24592"},
      {"a trainer and no banks", WithData(trainer, 100),
       "the file has 116 bytes, its header needs 528"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    test::WriteBytes(dir / "s.nes", c.rom);
    try {
      ReadAll(dir / "s.nes");
      // ADD_FAILURE, unlike FAIL, does not return, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
      EXPECT_EQ(e.reason(), kReadBeyondEnd);
      EXPECT_EQ(e.detail(), c.detail);
    }
  }
}

// Export and import take a part bank at its own size.
TEST(BankFiles, APartBankIsExportedAndImportedAtItsSize) {
  test::TempDir dir;
  const Bytes rom = WithData(Nes2Exponent(0x35, 0x31), 24576 + 12288);
  const auto path = dir / "Game.nes";
  test::WriteBytes(path, rom);
  ExportBank(path, BankKind::Prg, 1, dir / "prg1.bin");
  // PRG 1 holds what is left of 24576 bytes after one whole bank: 8192 bytes, from file offset
  // 16400.
  EXPECT_EQ(test::ReadBytes(dir / "prg1.bin"), Bytes(rom.begin() + 16 + 16384, rom.begin() + 16 + 24576));
  ExportBank(path, BankKind::Chr, 1, dir / "chr1.bin");
  EXPECT_EQ(test::ReadBytes(dir / "chr1.bin"), Bytes(rom.end() - 4096, rom.end()));

  test::WriteBytes(dir / "whole.bin", Bytes(kPrgBankSize, 0x01));
  // The size needed is that of the page, not of a full bank, so 16384 bytes are too many for PRG
  // 1. A wrong size is reported in the result, not thrown.
  ImportResult result = ImportBank(path, BankKind::Prg, 1, dir / "whole.bin");
  EXPECT_FALSE(result.done);
  EXPECT_EQ(result.refusal, "Wrong file size.\r\nneeded 8192 bytes");
  // prg1.bin has 8192 bytes, the size of a whole CHR bank, but CHR 1 is a part of 4096.
  result = ImportBank(path, BankKind::Chr, 1, dir / "prg1.bin");
  EXPECT_EQ(result.refusal, "Wrong file size.\r\nneeded 4096 bytes");
  EXPECT_EQ(test::ReadBytes(path), rom);

  Bytes part(8192, 0xFF);
  part[100] = 0x42;
  test::WriteBytes(dir / "part.bin", part);
  result = ImportBank(path, BankKind::Prg, 1, dir / "part.bin");
  ASSERT_TRUE(result.done) << result.refusal;
  EXPECT_EQ(result.page.size, 8192u);
  EXPECT_EQ(result.page.free, 8192u - 64u);
  Bytes expected = rom;
  std::copy(part.begin(), part.end(), expected.begin() + 16 + 16384);
  EXPECT_EQ(test::ReadBytes(path), expected);
}

TEST(BankFiles, SuggestedNames) {
  EXPECT_EQ(SuggestedBankName("Game", BankKind::Prg, 3), "Game.PRG$03.bin");
  // Decimal, as in the captions: hex would give $0C for bank 12.
  EXPECT_EQ(SuggestedBankName("Game", BankKind::Prg, 12), "Game.PRG$12.bin");
  EXPECT_EQ(SuggestedBankName("Game", BankKind::Prg, 15), "Game.PRG$15.bin");
  EXPECT_EQ(SuggestedBankName("Game", BankKind::Chr, 0), "Game.CHR$00.bin");
  // Only the last extension is dropped, so "Game.v1" stays whole, and the folder of the ROM is
  // kept.
  EXPECT_EQ(SuggestedBankPath("/x/y/Game.v1.nes", BankKind::Chr, 0), "/x/y/Game.v1.CHR$00.bin");
}

TEST(BankFiles, ExportWritesTheBankOnly) {
  test::TempDir dir;
  const Bytes rom = test::MakeRom(MakeHeader(2, 1));
  const auto path = dir / "Game.nes";
  test::WriteBytes(path, rom);
  ExportBank(path, BankKind::Prg, 0, dir / "Game.PRG$00.bin");
  EXPECT_EQ(test::ReadBytes(dir / "Game.PRG$00.bin"), Bytes(rom.begin() + 16, rom.begin() + 16400));
  ExportBank(path, BankKind::Chr, 0, dir / "Game.CHR$00.bin");
  EXPECT_EQ(test::ReadBytes(dir / "Game.CHR$00.bin"), Bytes(rom.begin() + 32784, rom.end()));

  // The ROM as the output, a bank past the end of a short ROM, a bank not announced.
  EXPECT_THROW(ExportBank(path, BankKind::Prg, 1, path), IoError);
  EXPECT_EQ(test::ReadBytes(path), rom);
  // PRG 1 would need the bytes up to 32783. With 20000 the header and PRG 0 are complete, but this
  // bank is cut off.
  test::WriteBytes(dir / "short.nes", Bytes(rom.begin(), rom.begin() + 20000));
  try {
    ExportBank(dir / "short.nes", BankKind::Prg, 1, dir / "out.bin");
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), kReadBeyondEnd);
  }
  EXPECT_THROW(ExportBank(path, BankKind::Chr, 1, dir / "out.bin"), std::out_of_range);
  // Checked after both failed exports: neither may leave an output file behind.
  EXPECT_FALSE(fs::exists(dir / "out.bin"));
}

TEST(BankFiles, ImportChangesOnlyTheBank) {
  test::TempDir dir;
  const Bytes rom = test::MakeRom(MakeHeader(2, 1));
  const auto path = dir / "Game.nes";
  test::WriteBytes(path, rom);
  Bytes bank(kPrgBankSize, 0xFF);
  bank[5000] = 0x01;
  test::WriteBytes(dir / "bank.bin", bank);
  // The inode number is taken before the import. Writing a new file and renaming it over the ROM
  // would change it.
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  const ImportResult result = ImportBank(path, BankKind::Prg, 1, dir / "bank.bin");
  ASSERT_TRUE(result.done) << result.refusal;
  EXPECT_EQ(result.page.free, 16384u - 64u);
  // The result carries the new bytes and the recounted page, so a caller has both without reading
  // the ROM again.
  EXPECT_EQ(result.data, bank);
  Bytes expected = rom;
  std::copy(bank.begin(), bank.end(), expected.begin() + 16400);  // bytes 16400-32783
  EXPECT_EQ(test::ReadBytes(path), expected);
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // changed in place, not replaced
}

TEST(BankFiles, ImportRefusalsChangeNothing) {
  test::TempDir dir;
  const Bytes rom = test::MakeRom(MakeHeader(2, 1));
  const auto path = dir / "Game.nes";
  test::WriteBytes(path, rom);
  // One byte too many is enough for a refusal; the size must match exactly.
  test::WriteBytes(dir / "big.bin", Bytes(kPrgBankSize + 1, 0x01));
  test::WriteBytes(dir / "prg.bin", Bytes(kPrgBankSize, 0x01));

  ImportResult result = ImportBank(path, BankKind::Prg, 1, dir / "big.bin");
  EXPECT_FALSE(result.done);
  EXPECT_EQ(result.refusal, "Wrong file size.\r\nneeded 16384 bytes");
  result = ImportBank(path, BankKind::Chr, 0, dir / "prg.bin");
  EXPECT_EQ(result.refusal, "Wrong file size.\r\nneeded 8192 bytes");
  EXPECT_EQ(test::ReadBytes(path), rom);

  // A ROM shorter than its header announces: nothing written, length kept.
  const Bytes short_rom(rom.begin(), rom.begin() + 30000);
  test::WriteBytes(dir / "short.nes", short_rom);
  try {
    ImportBank(dir / "short.nes", BankKind::Prg, 1, dir / "prg.bin");
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), kReadBeyondEnd);
  }
  EXPECT_EQ(test::ReadBytes(dir / "short.nes"), short_rom);

  if (geteuid() != 0) {  // root writes through a read-only mode
    fs::permissions(path, fs::perms::owner_read);
    EXPECT_THROW(ImportBank(path, BankKind::Prg, 1, dir / "prg.bin"), IoError);
    // Write permission comes back before the imports below, so that the mode of the file is not
    // what makes them fail.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(test::ReadBytes(path), rom);
  }
  // Three separate causes: a bank past the last one (0 and 1 exist), a source file that is not
  // there, and the ROM as its own source. The final comparison covers them all.
  EXPECT_THROW(ImportBank(path, BankKind::Prg, 2, dir / "prg.bin"), std::out_of_range);
  EXPECT_THROW(ImportBank(path, BankKind::Prg, 0, dir / "missing.bin"), IoError);
  EXPECT_THROW(ImportBank(path, BankKind::Prg, 0, path), IoError);  // the ROM into itself
  EXPECT_EQ(test::ReadBytes(path), rom);
}

}  // namespace
}  // namespace kestrel
