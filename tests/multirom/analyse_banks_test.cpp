// What the search gives beside its rows: the health of the dump it read and, asked
// for, the banks of the games it searched.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/multirom/game_fixtures.h"
#include "tests/support/fixtures.h"
#include "tools/multirom/analyser.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::ByteVector;
using test::Concat;
using test::RandomBytes;
using test::WriteGame;

constexpr std::size_t kBank = 8192;

ByteVector Fill(std::size_t n, std::uint8_t value) {
  return ByteVector(n, value);
}

// A bank found at `offset`; the false says that it is not padding.
BankPlace At(std::uint64_t offset) {
  return {offset, false};
}
// The place of a bank of nothing but fill bytes: it has no offset, since a blank bank could lie in
// any blank stretch.
const BankPlace kPad{std::nullopt, true};

// `dir` is declared first because the two paths are built from it. The dump is left for each test
// to write.
struct Folder {
  test::TempDir dir;
  fs::path roms = dir / "roms";
  fs::path dump = dir / "dump.bin";
  Folder() { fs::create_directory(roms); }
};

TEST(AnalyseBanks, TheSearchGivesTheDumpsHealthAndTheBanksOfTheGamesItSearched) {
  Folder f;
  const auto junk = [](std::uint32_t seed) { return RandomBytes(kBank, seed); };
  const ByteVector a = junk(1), b = junk(2), c = junk(3), d = junk(4);
  // 0x0000 junk, 0x2000 C, 0x4000 A, 0x6000 blank, 0x8000 D, 0xA000 B, 0xC000 E, 0xE000 junk
  const ByteVector e = junk(5);
  // Eight banks, so bank n starts at n x 0x2000: A is third and lands at 0x4000, E is seventh and
  // lands at 0xC000.
  const ByteVector dump = Concat({junk(6), c, a, Fill(kBank, 0xFF), d, b, e, junk(7)});
  test::WriteBytes(f.dump, dump);
  WriteGame(f.roms / "Reordered.nes", Concat({a, b, c, d}));
  WriteGame(f.roms / "Padded.nes", Concat({e, Fill(kBank, 0x00)}));
  WriteGame(f.roms / "AllPad.nes", Fill(2 * kBank, 0xFF));       // nothing but padding
  WriteGame(f.roms / "Missing.nes", RandomBytes(2 * kBank, 8));  // no bank in the dump
  WriteGame(f.roms / "Empty.nes", {});                           // no PRG
  WriteGame(f.roms / "Whole.nes", dump);                         // as large as the dump
  // Places follow the game's own bank order, not the dump's: Reordered.nes is A, B, C, D, so its
  // offsets jump about. The blank bank of Padded.nes counts too, which makes it 2 of 2.
  const std::vector<BankResult> banks = {
      {"Padded.nes", 2, 2, 2 * kBank, {At(0xC000), kPad}},
      {"Reordered.nes", 4, 4, 4 * kBank, {At(0x4000), At(0xA000), At(0x2000), At(0x8000)}},
  };
  const DumpHealth health = ScanDump(dump);
  ASSERT_EQ(HealthLines(health),
            (std::vector<std::string>{"health: no faults seen",
                                      "health: blank 0x00006000-0x00007FFF (0xFF)"}));
  // Neither the tolerance nor the number of threads may alter the banks or the health.
  for (const test::Tolerance tolerance : {test::kExactOnly, test::Tolerance(50)}) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(test::ToleranceText(tolerance) + ", " + std::to_string(threads) + " threads");
      AnalyseRequest request{f.dump, f.roms, ChipPart::Prg, tolerance, threads};
      AnalyseResult plain, with_banks;
      Analyse(request, plain);
      request.banks = true;
      Analyse(request, with_banks);
      EXPECT_EQ(with_banks.banks, banks);
      EXPECT_EQ(with_banks.health, health);
      EXPECT_EQ(plain.health, health);
      EXPECT_TRUE(plain.banks.empty());
      // The banks change nothing else.
      EXPECT_EQ(with_banks.rows, plain.rows);
      EXPECT_EQ(with_banks.counts, plain.counts);
      // AllPad.nes and Missing.nes are searched although they give no banks; Empty.nes and
      // Whole.nes are skipped, which leaves four of six.
      EXPECT_EQ(with_banks.counts.searched, 4);
    }
  }
}

// The largest dump here is 12 KB and the game has 16 KB, so the game is skipped as being as large
// as the dump.
TEST(AnalyseBanks, DumpsTooSmallOrEmptyGiveThatHealthAndNoBanks) {
  Folder f;
  WriteGame(f.roms / "Game.nes", RandomBytes(2 * kBank, 1));
  for (const std::size_t size : {std::size_t{0}, std::size_t{4096}, 3 * kBank / 2}) {
    SCOPED_TRACE(size);
    test::WriteBytes(f.dump, RandomBytes(size, 2));
    AnalyseRequest request{f.dump, f.roms};
    request.banks = true;
    AnalyseResult result;
    Analyse(request, result);
    // Even an empty dump has a health, and it must be there before the next line dereferences it.
    ASSERT_TRUE(result.health);
    EXPECT_EQ(HealthLines(*result.health), std::vector<std::string>{"health: too small to judge"});
    EXPECT_TRUE(result.banks.empty());
    EXPECT_EQ(result.counts, AnalyseCounts{.as_large = 1});
  }
}

// Health is absent here, which differs from the "too small to judge" of a dump that was read.
TEST(AnalyseBanks, ACancelBeforeTheDumpWasReadGivesNoHealthAndNoBanks) {
  Folder f;
  const ByteVector game = RandomBytes(2 * kBank, 1);
  WriteGame(f.roms / "Game.nes", game);
  test::WriteBytes(f.dump, Concat({game, game}));
  struct AtOnce : Progress {
    bool Cancelled() override { return true; }
  } cancel;
  AnalyseRequest request{f.dump, f.roms};
  request.banks = true;
  AnalyseResult result;
  Analyse(request, result, &cancel);
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.health);
  EXPECT_TRUE(result.banks.empty());
}

}  // namespace
}  // namespace kestrel
