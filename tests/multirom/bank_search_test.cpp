/*
 * Assembles dumps from seeded random 8 KB banks at known offsets and checks where each bank of a
 * game is found. The helper used by most tests scans the dump into blocks, moves them into an
 * index together with a reader over the same bytes, and asks for the places of a whole game. A
 * place is an offset, padding with no offset, or neither when the bank is missing. Later tests use
 * the index directly, to share it between threads, to feed a game in pieces and to look up single
 * banks.
 */
#include "tools/multirom/bank_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/file_io.h"
#include "tests/multirom/game_fixtures.h"
#include "tests/support/fixtures.h"
#include "tools/multirom/analyser.h"

namespace kestrel {

// Readable failures: "0x00004000", "pad" or "-".
void PrintTo(const BankPlace& place, std::ostream* out) {
  *out << (place.padding ? "pad" : place.offset ? OffsetText(*place.offset) : "-");
}

namespace {
using test::ByteVector;
using test::Concat;
using test::RandomBytes;
using test::Slice;
using Places = std::vector<BankPlace>;

constexpr std::size_t kKb = 1024;
// 8192 bytes, or 0x2000, so the n-th whole bank of a dump starts at n * 0x2000.
constexpr std::size_t kBank = 8 * kKb;

const BankPlace kPad{std::nullopt, true};
const BankPlace kMissing{};
BankPlace At(std::uint64_t offset) {
  return {offset, false};
}

ByteVector Fill(std::size_t n, std::uint8_t value) {
  return ByteVector(n, value);
}

// Bank i of a game.
ByteVector Bank(const ByteVector& game, std::size_t i) {
  return Slice(game, i * kBank, kBank);
}

// The hash goes to the scan alone; the index is built from the blocks and a reader. A test can
// thus force collisions and still expect the same places.
BankResult Search(const ByteVector& dump, const ByteVector& part,
                  BlockHashFunction hash = &BlockHash) {
  DumpBlocks blocks;
  ScanDump(dump, &blocks, hash);
  const BankIndex index(std::move(blocks), SpanReader(dump));
  return index.FindBanks("Game.nes", part);
}

struct BankCase {
  const char* what;
  ByteVector dump;
  ByteVector part;
  Places banks;
};

TEST(BankSearch, GamesWhoseBanksAreScatteredOrMissing) {
  const ByteVector game = RandomBytes(4 * kBank, 1);  // banks A B C D
  const auto A = Bank(game, 0), B = Bank(game, 1), C = Bank(game, 2), D = Bank(game, 3);
  const auto junk = [](std::uint32_t seed) { return RandomBytes(kBank, seed); };
  const ByteVector ff = Fill(kBank, 0xFF), zeros = Fill(kBank, 0x00);
  // Places are listed in game order, not dump order. In the reordered case the dump is junk, C, A,
  // D, B, junk, so A is entry 2 at 0x4000 and C is entry 1 at 0x2000. In the unaligned case the 4
  // KB in front moves bank A to 0x1000, where no block starts, so nothing matches. In the last
  // case the dump ends in 5000 bytes of A, which is not enough for the full 8 KB bank.
  const std::vector<BankCase> cases = {
      {"in place",
       Concat({junk(2), game, junk(3)}),
       game,
       {At(0x2000), At(0x4000), At(0x6000), At(0x8000)}},
      {"reordered",
       Concat({junk(2), C, A, D, B, junk(3)}),
       game,
       {At(0x4000), At(0x8000), At(0x2000), At(0x6000)}},
      {"one bank missing",
       Concat({D, junk(2), A, B, junk(3)}),
       game,
       {At(0x4000), At(0x6000), kMissing, At(0x0)}},
      {"split over both halves of the dump",
       Concat({junk(2), A, junk(3), B, /* half */ C, junk(4), junk(5), D}),
       game,
       {At(0x2000), At(0x6000), At(0x8000), At(0xE000)}},
      {"banks repeated: the first offset wins",
       Concat({junk(2), B, A, B, junk(3), A, D, C, D}),
       game,
       {At(0x4000), At(0x2000), At(0xE000), At(0xC000)}},
      {"at no 8 KB-aligned offset",
       Concat({Fill(4 * kKb, 0), game, Fill(4 * kKb, 0)}),
       game,
       {kMissing, kMissing, kMissing, kMissing}},
      {"padding banks, whether or not the dump has them",
       Concat({B, junk(2), A}),
       Concat({A, ff, B, zeros}),
       {At(0x4000), kPad, At(0x0), kPad}},
      {"every bank padding", Concat({ff, A}), Concat({ff, ff, ff}), {kPad, kPad, kPad}},
      {"a game of 0 bytes", Concat({A, B}), {}, {}},
      {"a game larger than the dump",
       Concat({C, A}),
       game,
       {At(0x2000), kMissing, At(0x0), kMissing}},
      {"a bank in a dump whose size is not whole blocks",
       Concat({junk(2), B, Slice(A, 0, 5000)}),
       Concat({A, B}),
       {kMissing, At(0x2000)}},
  };
  for (const BankCase& c : cases) {
    SCOPED_TRACE(c.what);
    const BankResult result = Search(c.dump, c.part);
    EXPECT_EQ(result.banks, c.banks);
    EXPECT_EQ(result.total, c.banks.size());
    std::uint64_t found = 0;
    // Each place adds 0 or 1. Offset 0 counts as found, because the optional is asked whether it
    // holds a value, not whether that value is nonzero.
    for (const BankPlace& place : c.banks) found += place.padding || place.offset;
    EXPECT_EQ(result.found, found);
  }
}

// Padding counts towards found, so that number alone cannot decide the listing: two 0xFF banks
// give 2 of 2 and the game is still not listed.
TEST(BankSearch, AGameIsListedOnlyWhenABankThatIsNotPaddingWasFound) {
  const ByteVector game = RandomBytes(2 * kBank, 10);
  const ByteVector dump = Concat({RandomBytes(kBank, 11), Bank(game, 1)});
  EXPECT_TRUE(Search(dump, Concat({Bank(game, 1), Fill(kBank, 0xFF)})).listed());
  EXPECT_FALSE(Search(dump, Fill(2 * kBank, 0xFF)).listed());  // every bank padding
  EXPECT_FALSE(Search(dump, Bank(game, 0)).listed());          // nothing found
  EXPECT_FALSE(Search(dump, {}).listed());                     // no PRG
}

TEST(BankSearch, TheBanksLineAndItsTexts) {
  const ByteVector game = RandomBytes(4 * kBank, 12);
  const ByteVector dump = Concat({Bank(game, 3), RandomBytes(kBank, 13), Bank(game, 0)});
  const ByteVector part = Concat({Bank(game, 0), Fill(kBank, 0x00), Bank(game, 2), Bank(game, 3)});
  const BankResult result = Search(dump, part);
  // Two banks have an offset and one is padding, which makes 3; bank 2 is not in the dump and
  // appears as "-" in the texts below.
  EXPECT_EQ(result.found, 3u);
  EXPECT_EQ(result.total, 4u);
  EXPECT_EQ(BanksTexts(result),
            (std::array<std::string, 3>{"Game.nes", "3/4", "0x00004000,pad,-,0x00000000"}));
  EXPECT_EQ(BanksLine(result), "BANKS\tGame.nes\t3/4\t0x00004000,pad,-,0x00000000");
}

// Every block and bank hashes alike: only the bytes can tell them apart.
std::uint64_t SameHash(std::span<const std::uint8_t>) {
  return 7;
}

TEST(BankSearch, ABlockThatOnlySharesTheHashDoesNotHideTheTrueOne) {
  const ByteVector game = RandomBytes(2 * kBank, 20);
  ByteVector decoy = Bank(game, 0);  // same first bytes, AND and OR; one byte differs
  // Over 8192 random bytes the AND is all but surely 0x00 and the OR 0xFF, so flipping one bit in
  // the middle changes neither.
  decoy[5000] = static_cast<std::uint8_t>(decoy[5000] ^ 0x01);
  const ByteVector dump = Concat({decoy, RandomBytes(kBank, 21), Bank(game, 1), Bank(game, 0)});
  // With equal hashes the decoy at offset 0 is also a candidate for bank 0. A lookup that gave up
  // after the first failed comparison would report the bank missing instead of going on to 0x6000.
  EXPECT_EQ(Search(dump, game, &SameHash).banks, (Places{At(0x6000), At(0x4000)}));
  EXPECT_EQ(Search(dump, game).banks, (Places{At(0x6000), At(0x4000)}));
}

TEST(BankSearch, AShortLastBankIsLookedForAsTheStartOfABlock) {
  const ByteVector game = RandomBytes(kBank + 3000, 30);
  const ByteVector tail = Slice(game, kBank, 3000);
  const ByteVector A = Bank(game, 0);
  ByteVector decoy = Concat({tail, RandomBytes(kBank - 3000, 31)});  // same first 8 bytes
  // Only the last of the 3000 bytes differs, so a comparison that stops early would accept the
  // decoy.
  decoy[2999] = static_cast<std::uint8_t>(decoy[2999] ^ 0x80);
  // The filling after the tail has another seed: a short bank must match whatever follows it in
  // the block.
  const ByteVector behind = Concat({tail, RandomBytes(kBank - 3000, 32)});
  struct ShortCase {
    const char* what;
    ByteVector dump;
    Places banks;
  };
  // The third dump ends one byte short of the 3000 needed. In the fourth the tail starts at
  // 0x2064, 100 bytes into a block, so it is not found.
  const std::vector<ShortCase> cases = {
      {"at the start of a later block, after one that differs in its last byte",
       Concat({decoy, A, behind}),
       {At(0x2000), At(0x4000)}},
      {"in the dump's short last block",
       Concat({A, RandomBytes(kBank, 33), tail}),
       {At(0x0), At(0x4000)}},
      {"a short last block too short for it",
       Concat({A, RandomBytes(kBank, 33), Slice(tail, 0, 2999)}),
       {At(0x0), kMissing}},
      {"not at the start of a block",
       Concat({A, RandomBytes(100, 34), tail, RandomBytes(kBank, 35)}),
       {At(0x0), kMissing}},
  };
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Search(c.dump, game).banks, c.banks);
    EXPECT_EQ(Search(c.dump, game, &SameHash).banks, c.banks);
  }
  // Short padding is padding; a short bank of a few bytes compares only those.
  EXPECT_EQ(Search(A, Concat({A, Fill(100, 0xFF)})).banks, (Places{At(0x0), kPad}));
  // Both banks of the part land on the same block: a block already matched by the full bank can be
  // matched again by its first 3 bytes.
  EXPECT_EQ(Search(Concat({RandomBytes(kBank, 36), A}), Concat({A, Slice(A, 0, 3)})).banks,
            (Places{At(0x2000), At(0x2000)}));
}

TEST(BankSearch, OneIndexServesSeveralThreadsThroughAFileReader) {
  test::TempDir dir;
  constexpr int kGames = 8;
  std::vector<ByteVector> games;
  ByteVector dump;
  for (int g = 0; g < kGames; ++g) {
    games.push_back(RandomBytes(4 * kBank, 40 + g));
    // Game g's banks stored in reverse order, one game after the other.
    for (int b = 3; b >= 0; --b) {
      const ByteVector bank = Bank(games.back(), static_cast<std::size_t>(b));
      dump.insert(dump.end(), bank.begin(), bank.end());
    }
  }
  test::WriteBytes(dir / "dump.bin", dump);
  const InFile file(dir / "dump.bin");
  DumpBlocks blocks;
  // The scan reads the bytes in memory while lookups go through the file, so both must hold the
  // same content.
  ScanDump(dump, &blocks);
  const BankIndex index(std::move(blocks), FileReader(file));
  std::vector<BankResult> results(kGames);
  std::vector<std::thread> threads;
  // Thread 0 takes the even games and thread 1 the odd ones. The results are sized beforehand and
  // each thread writes its own elements, so no lock is needed around them.
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int g = t; g < kGames; g += 2)
        results[g] = index.FindBanks("g" + std::to_string(g), games[g]);
    });
  for (auto& t : threads) t.join();
  for (int g = 0; g < kGames; ++g) {
    // Game 1 starts at 0x8000; with its banks reversed, bank 0 is the last one, at 0xE000.
    const std::uint64_t base = static_cast<std::uint64_t>(g) * 4 * kBank;
    EXPECT_EQ(results[g].banks,
              (Places{At(base + 3 * kBank), At(base + 2 * kBank), At(base + kBank), At(base)}))
        << g;
  }
}

TEST(BankSearch, APartReadPieceByPieceGivesTheWholePartsResult) {
  const ByteVector game = RandomBytes(5 * kBank + 700, 60);
  const ByteVector dump = Concat({Bank(game, 4), RandomBytes(kBank, 61), Bank(game, 1),
                                  Bank(game, 0), Slice(game, 5 * kBank, 700)});
  DumpBlocks blocks;
  ScanDump(dump, &blocks);
  const BankIndex index(std::move(blocks), SpanReader(dump));
  const BankResult whole = index.FindBanks("Game.nes", game);
  EXPECT_EQ(whole.banks, (Places{At(0x6000), At(0x4000), kMissing, kMissing, At(0x0), At(0x8000)}));
  EXPECT_EQ(whole.bytes, game.size());
  BankResult pieces;
  // AddBanks appends to a result the caller has set up, so the name must be filled in here for the
  // comparison with the whole to hold.
  pieces.name = "Game.nes";
  const std::span<const std::uint8_t> all(game);
  index.AddBanks(pieces, all.subspan(0, 2 * kBank));
  // An empty piece adds no bank and does not end the part.
  index.AddBanks(pieces, all.subspan(2 * kBank, 0));
  index.AddBanks(pieces, all.subspan(2 * kBank));
  EXPECT_EQ(pieces, whole);
  // The part now ends in a 700-byte bank, 41660 bytes in all. A short bank can only be the last
  // one, so even a piece of exactly one bank is refused.
  EXPECT_THROW(index.AddBanks(pieces, all.subspan(0, kBank)), std::invalid_argument);
}

TEST(BankSearch, FindTakesOneBankOfUpTo8Kb) {
  const ByteVector dump = RandomBytes(2 * kBank, 50);
  DumpBlocks blocks;
  ScanDump(dump, &blocks);
  const BankIndex index(std::move(blocks), SpanReader(dump));
  EXPECT_EQ(index.Find(Slice(dump, kBank, kBank)), At(0x2000));
  // Padding is not limited to 0x00 and 0xFF; a bank filled with this one value is padding too.
  EXPECT_EQ(index.Find(Fill(kBank, 0xEA)), kPad);
  // Unlike FindBanks, which accepts a part of 0 bytes, Find needs at least one byte and at most
  // 8192.
  EXPECT_THROW((void)index.Find({}), std::invalid_argument);
  EXPECT_THROW((void)index.Find(dump), std::invalid_argument);
}

}  // namespace
}  // namespace kestrel
