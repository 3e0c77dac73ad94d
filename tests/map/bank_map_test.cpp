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

struct Seen {
  BankPage page;
  Bytes data;
};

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
  page.free = 16384;
  EXPECT_EQ(page.FreeText(), "free 16384 (256x64) bytes");
  page.free = 0;
  EXPECT_EQ(page.FreeText(), "free 0 (0x64) bytes");
  EXPECT_THROW(plan.Find(BankKind::Chr, 10), std::out_of_range);
  EXPECT_THROW(plan.Find(BankKind::Prg, -1), std::out_of_range);
}

TEST(BankMapText, CountsAndTotalsInWholeKb) {
  BankMapPlan plan;
  plan.prg_banks = 8;
  plan.chr_banks = 16;
  EXPECT_EQ(plan.CountsText() + TotalsText({12288, 3072}), "8xPRG 16xCHR    free PRG:12KB CHR:3KB");
  EXPECT_EQ(TotalsText({1023, 0}), "    free PRG:0KB CHR:0KB");
}

TEST(FreeCount, CountsWholeLinesOfZeroAndFf) {
  Bytes bank(kPrgBankSize, 0xFF);
  EXPECT_EQ(FreeCount(bank), 16384u);
  std::fill(bank.begin(), bank.begin() + 64, 0x00);  // 0x00 is empty too
  EXPECT_EQ(FreeCount(bank), 16384u);
  bank[64] = 0x01;
  EXPECT_EQ(FreeCount(bank), 16320u);
  bank[127] = 0x80;  // same line
  bank[kPrgBankSize - 1] = 0x7F;
  EXPECT_EQ(FreeCount(bank), 16256u);
  EXPECT_EQ(FreeCount(Bytes(kChrBankSize, 0x12)), 0u);
}

// Pixels of the map area that are not black, as (x, y).
std::vector<std::pair<int, int>> LitPixels(const PagePicture& picture) {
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
  EXPECT_TRUE(LitPixels(picture).empty());
  EXPECT_EQ(picture.At(0, 0), kPageColour);
  EXPECT_EQ(picture.At(100, 70), kPageColour);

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

  const Bytes chr(kChrBankSize, 0x12);
  picture = DrawPagePixels(BankKind::Chr, chr, kTextWidth + 1);  // odd and even widths
  EXPECT_EQ(LitPixels(picture).size(), 256u * 64u);
  for (const auto& [x, y] : LitPixels(picture)) ASSERT_EQ(picture.At(x, y), kChrColour);
  picture = DrawPagePixels(BankKind::Chr, chr, kTextWidth);
  EXPECT_EQ(LitPixels(picture).size(), 256u * 64u);
}

TEST(PagePicture, RepaintCoversTheFreeTextColumns) {
  EXPECT_EQ(BottomRowRepaintStart(BankKind::Prg, 100), 165);
  EXPECT_EQ(BottomRowRepaintStart(BankKind::Chr, 100), 164);
  EXPECT_EQ(BottomRowRepaintStart(BankKind::Chr, 101), 164);
  EXPECT_EQ(FreeTextPlace(100).x, 166);
  EXPECT_EQ(BottomRowRepaintStart(BankKind::Prg, 400), kMapLeft);  // never left of the map
}

TEST(ReadBankMap, PagesInSlotOrderWithTotals) {
  test::TempDir dir;
  // 2 PRG banks, 1 CHR bank: the 40 KB ROM; PRG 1 all 0xFF, CHR 0 mostly empty.
  Bytes rom = test::MakeRom(MakeHeader(2, 1), 0x10, 0x00);
  std::fill(rom.begin() + 16 + 16384, rom.begin() + 16 + 32768, 0xFF);
  rom[16 + 32768 + 100] = 0x33;
  test::WriteBytes(dir / "g.nes", rom);

  BankMapTotals totals;
  const auto seen = ReadAll(dir / "g.nes", &totals);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].page.Caption(), "PRG $00");
  EXPECT_EQ(seen[1].page.Caption(), "PRG $01");
  EXPECT_EQ(seen[2].page.Caption(), "CHR $00");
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
  rom.resize(16 + 2 * 16384 + 100);
  test::WriteBytes(dir / "s.nes", rom);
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
  EXPECT_EQ(chr[0].page.slot, 0);
  EXPECT_EQ(chr[0].page.Caption(), "CHR $00");
  EXPECT_EQ(chr[1].page.file_offset, 16u + 8192u);
}

TEST(BankFiles, SuggestedNames) {
  EXPECT_EQ(SuggestedBankName("Game", BankKind::Prg, 3), "Game.PRG$03.bin");
  EXPECT_EQ(SuggestedBankName("Game", BankKind::Prg, 12), "Game.PRG$12.bin");
  EXPECT_EQ(SuggestedBankName("Game", BankKind::Prg, 15), "Game.PRG$15.bin");
  EXPECT_EQ(SuggestedBankName("Game", BankKind::Chr, 0), "Game.CHR$00.bin");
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
  test::WriteBytes(dir / "short.nes", Bytes(rom.begin(), rom.begin() + 20000));
  try {
    ExportBank(dir / "short.nes", BankKind::Prg, 1, dir / "out.bin");
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), kReadBeyondEnd);
  }
  EXPECT_THROW(ExportBank(path, BankKind::Chr, 1, dir / "out.bin"), std::out_of_range);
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
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  const ImportResult result = ImportBank(path, BankKind::Prg, 1, dir / "bank.bin");
  ASSERT_TRUE(result.done) << result.refusal;
  EXPECT_EQ(result.page.free, 16384u - 64u);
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
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(test::ReadBytes(path), rom);
  }
  EXPECT_THROW(ImportBank(path, BankKind::Prg, 2, dir / "prg.bin"), std::out_of_range);
  EXPECT_THROW(ImportBank(path, BankKind::Prg, 0, dir / "missing.bin"), IoError);
  EXPECT_THROW(ImportBank(path, BankKind::Prg, 0, path), IoError);  // the ROM into itself
  EXPECT_EQ(test::ReadBytes(path), rom);
}

}  // namespace
}  // namespace kestrel
