/*
 * Checks that scanning a ROM dump reports stuck data bits, whole copies that repeat, and blank 8
 * KB blocks, in a fixed order and wording. Helpers build dumps with known faults from seeded
 * random bytes, and one table pairs dumps with the exact lines that ScanDump and then HealthLines
 * must give. The later tests drive DumpScan directly: Feed takes block-aligned pieces in any
 * order, and Finish, called once the whole dump is fed, gets a reader for bytes it must look at
 * again.
 */
#include "tools/multirom/dump_health.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/file_io.h"
#include "tests/multirom/game_fixtures.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
using test::ByteVector;
using test::Concat;
using test::RandomBytes;
using Lines = std::vector<std::string>;

constexpr std::size_t kKb = 1024;
// The expected offsets count in this unit: block 3 starts at 3 * 0x2000 = 0x6000 and ends at
// 0x7FFF.
constexpr std::size_t kBlock = 8 * kKb;

ByteVector Fill(std::size_t n, std::uint8_t value) {
  return ByteVector(n, value);
}

// Random bytes with `set` bits forced to 1 and `clear` bits forced to 0.
ByteVector Forced(std::size_t n, std::uint32_t seed, std::uint8_t set, std::uint8_t clear) {
  ByteVector bytes = RandomBytes(n, seed);
  // Setting comes before clearing, so a bit in both masks would end as 0. With set 0x80 and clear
  // 0x02, a random 0x13 becomes 0x93 and then 0x91.
  for (auto& b : bytes) b = static_cast<std::uint8_t>((b | set) & ~clear);
  return bytes;
}

// `bytes` with [at, at + n) set to `value`.
ByteVector Blanked(ByteVector bytes, std::size_t at, std::size_t n, std::uint8_t value) {
  // fill_n checks no bounds: at + n must not pass the end of the vector.
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, value);
  return bytes;
}

ByteVector Times(const ByteVector& piece, int count) {
  ByteVector all;
  for (int i = 0; i < count; ++i) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// Twenty blocks, the odd ones blank with values 0x00, 0x11, ...: ten stretches.
ByteVector TenBlankStretches() {
  ByteVector dump = RandomBytes(20 * kBlock, 40);
  // b / 2 numbers the odd blocks 0 to 9, so block 19 gets 0x11 * 9 = 0x99. The random even blocks
  // keep the stretches apart.
  for (std::size_t b = 1; b < 20; b += 2)
    dump = Blanked(std::move(dump), b * kBlock, kBlock, static_cast<std::uint8_t>(0x11 * (b / 2)));
  return dump;
}

struct HealthCase {
  const char* what;
  std::function<ByteVector()> dump;
  // Compared as a whole list, so a missing, extra or misplaced line fails the case.
  Lines lines;
};

TEST(DumpHealth, MadeDumpsGiveTheirHealthLines) {
  const ByteVector x16 = RandomBytes(16 * kKb, 7);
  const std::vector<HealthCase> cases = {
      {"a clean dump", [] { return RandomBytes(64 * kKb, 1); }, {"health: no faults seen"}},
      {"bit 3 stuck at 1",
       [] { return Forced(64 * kKb, 2, 0x08, 0); },
       {"health: bit 3 is always 1"}},
      {"bit 0 stuck at 0",
       [] { return Forced(64 * kKb, 3, 0, 0x01); },
       {"health: bit 0 is always 0"}},
      {"two stuck bits, listed from bit 0 up",
       [] { return Forced(64 * kKb, 4, 0x80, 0x02); },
       {"health: bit 1 is always 0", "health: bit 7 is always 1"}},
      {"halves identical",
       [] {
         const ByteVector half = RandomBytes(32 * kKb, 5);
         return Concat({half, half});
       },
       {"health: the dump repeats every 32768 bytes"}},
      {"four copies: the smallest repeat, above 8 KB",
       [x16] { return Times(x16, 4); },
       {"health: the dump repeats every 16384 bytes"}},
      {"three copies of 16 KB: K divides a size that is no power of two",
       [x16] { return Times(x16, 3); },
       {"health: the dump repeats every 16384 bytes"}},
      {"eight copies of 8 KB",
       [] { return Times(RandomBytes(kBlock, 6), 8); },
       {"health: the dump repeats every 8192 bytes"}},
      {"halves identical but the last byte",
       [] {
         const ByteVector half = RandomBytes(32 * kKb, 8);
         ByteVector dump = Concat({half, half});
         // The changed byte is the very last one, so a comparison that stopped short of the end
         // would report a repeat.
         dump.back() ^= 1;
         return dump;
       },
       {"health: no faults seen"}},
      {"copies of 8 KB and a 100-byte tail that goes on repeating: not whole copies",
       [] {
         const ByteVector piece = RandomBytes(kBlock, 9);
         // 4 * 8192 + 100 = 32868 bytes: each byte past the first 8192 equals the one 8192 before
         // it, but 8192 does not divide the size.
         return Concat({Times(piece, 4), test::Slice(piece, 0, 100)});
       },
       {"health: no faults seen"}},
      {"a repeat with a stuck bit and a blank block: the first copy only",
       [] {
         // The blank value needs bit 7 clear: 0xFF would set that bit in half of the bytes and
         // hide the stuck 0. The blank recurs at 0x6000 and in the later copies, yet one line is
         // expected.
         const ByteVector copy = Blanked(Forced(16 * kKb, 10, 0, 0x80), kBlock, kBlock, 0x7F);
         return Times(copy, 4);
       },
       {"health: the dump repeats every 16384 bytes", "health: bit 7 is always 0",
        "health: blank 0x00002000-0x00003FFF (0x7F)"}},
      {"a blank 8 KB block at an odd 8 KB offset",
       [] { return Blanked(RandomBytes(64 * kKb, 11), 3 * kBlock, kBlock, 0xFF); },
       {"health: no faults seen", "health: blank 0x00006000-0x00007FFF (0xFF)"}},
      {"a blank run of three blocks, then one of another value",
       [] {
         // Blocks 1 to 3 end at 0x7FFF and block 4 starts at 0x8000. They touch, but the change of
         // value starts a new stretch.
         return Blanked(Blanked(RandomBytes(64 * kKb, 12), kBlock, 3 * kBlock, 0xFF), 4 * kBlock,
                        kBlock, 0x00);
       },
       {"health: no faults seen", "health: blank 0x00002000-0x00007FFF (0xFF)",
        "health: blank 0x00008000-0x00009FFF (0x00)"}},
      {"blank bytes that are not a whole aligned block",
       [] { return Blanked(RandomBytes(64 * kKb, 13), 0x1001, kBlock + 0x800, 0xFF); },
       {"health: no faults seen"}},
      {"a blank short tail is not a block",
       [] {
         return Concat({RandomBytes(32 * kKb, 14), Fill(4 * kKb, 0x00)});
       },
       {"health: no faults seen"}},
      {"ten blank stretches: eight lines and the count of the rest",
       TenBlankStretches,
       {"health: no faults seen", "health: blank 0x00002000-0x00003FFF (0x00)",
        "health: blank 0x00006000-0x00007FFF (0x11)", "health: blank 0x0000A000-0x0000BFFF (0x22)",
        "health: blank 0x0000E000-0x0000FFFF (0x33)", "health: blank 0x00012000-0x00013FFF (0x44)",
        "health: blank 0x00016000-0x00017FFF (0x55)", "health: blank 0x0001A000-0x0001BFFF (0x66)",
        "health: blank 0x0001E000-0x0001FFFF (0x77)", "health: 2 more blank stretches"}},
      {"a one-value dump",
       [] { return Fill(64 * kKb, 0xFF); },
       {"health: the dump repeats every 8192 bytes", "health: blank 0x00000000-0x00001FFF (0xFF)"}},
      {"a one-value dump that is not whole blocks cannot repeat, and is no clean dump",
       [] { return Fill(20 * kKb, 0x00); },
       {"health: blank 0x00000000-0x00003FFF (0x00)"}},
      {"a dump of 12 KB", [] { return RandomBytes(12 * kKb, 15); }, {"health: too small to judge"}},
      {"a dump of 0 bytes", [] { return ByteVector{}; }, {"health: too small to judge"}},
      {"one byte short of 16 KB",
       [] { return Fill(16 * kKb - 1, 0x00); },
       {"health: too small to judge"}},
      {"16 KB is judged",
       [] { return Blanked(RandomBytes(16 * kKb, 16), kBlock, kBlock, 0xA5); },
       {"health: no faults seen", "health: blank 0x00002000-0x00003FFF (0xA5)"}},
      {"a size that is not whole 8 KB blocks",
       [] { return Forced(40 * kKb + 100, 17, 0x40, 0); },
       {"health: bit 6 is always 1"}},
  };
  for (const HealthCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ByteVector dump = c.dump();
    EXPECT_EQ(HealthLines(ScanDump(dump)), c.lines);
  }
}

TEST(DumpHealth, TheFactsBehindTheLines) {
  // 0x21 forces bits 0 and 5 to 1, and 0x04 forces bit 2 to 0. The other five bits take both
  // values, so the scan must return exactly these masks.
  const ByteVector half = Forced(32 * kKb, 20, 0x21, 0x04);
  const DumpHealth health = ScanDump(Concat({half, half}));
  EXPECT_FALSE(health.too_small);
  EXPECT_EQ(health.size, 64 * kKb);
  EXPECT_EQ(health.repeat_every, 32 * kKb);
  EXPECT_EQ(health.always_1, 0x21);
  EXPECT_EQ(health.always_0, 0x04);
  EXPECT_FALSE(health.one_value);
  EXPECT_TRUE(health.faults());

  // With one value throughout, each bit is constant: always_1 is the value itself and always_0 its
  // complement, 0xFF - 0xC3 = 0x3C. The dump repeats every 8 KB, so the blank stretch stops at
  // 0x1FFF.
  const DumpHealth blank = ScanDump(Fill(24 * kKb, 0xC3));
  EXPECT_TRUE(blank.one_value);
  EXPECT_EQ(blank.always_1, 0xC3);
  EXPECT_EQ(blank.always_0, 0x3C);
  EXPECT_EQ(blank.blanks, (std::vector<BlankStretch>{{0, 0x1FFF, 0xC3}}));
}

// Every block hashes alike: only the bytes can tell a repeat.
std::uint64_t SameHash(std::span<const std::uint8_t>) {
  return 42;
}

// If hashes decided, 8 KB would pass as the repeat of both dumps. The random one must still show
// none, and the doubled one 32 KB instead of a smaller size.
TEST(DumpHealth, ARepeatIsConfirmedByTheBytesNotTheHashes) {
  EXPECT_EQ(HealthLines(ScanDump(RandomBytes(64 * kKb, 21), nullptr, &SameHash)),
            Lines{"health: no faults seen"});
  const ByteVector half = RandomBytes(32 * kKb, 22);
  EXPECT_EQ(ScanDump(Concat({half, half}), nullptr, &SameHash).repeat_every, 32 * kKb);
}

TEST(DumpHealth, FeedsInAnyOrderFromSeveralThreadsGiveTheSameHealthAndBlocks) {
  // Blocks 5 and 6 are blank. At three blocks to a piece they fall into pieces 1 and 2, which
  // different threads feed, so the stretch must be joined across a piece border.
  const ByteVector copy = Blanked(RandomBytes(256 * kKb, 23), 5 * kBlock, 2 * kBlock, 0xFF);
  ByteVector dump = Concat({copy, copy, test::Slice(copy, 0, 3000)});
  DumpBlocks whole;
  const DumpHealth want = ScanDump(dump, &whole);

  DumpScan scan(dump.size());
  // Pieces of 3 blocks, fed from the end by two threads; the last is the short tail.
  const std::span<const std::uint8_t> all(dump);
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < dump.size(); at += 3 * kBlock) starts.push_back(at);
  const auto feed = [&](std::size_t parity) {
    // Testing i before decreasing it lets the unsigned index reach 0 without wrapping. Each parity
    // goes to one thread, so each piece is fed once.
    for (std::size_t i = starts.size(); i-- > 0;)
      if (i % 2 == parity)
        scan.Feed(starts[i], all.subspan(starts[i], std::min(3 * kBlock, dump.size() - starts[i])));
  };
  std::thread other(feed, 1);
  feed(0);
  // Finish needs the whole dump, so the second thread must be done first.
  other.join();
  EXPECT_EQ(scan.Finish(SpanReader(dump)), want);
  EXPECT_EQ(scan.blocks().hashes, whole.hashes);
  EXPECT_EQ(scan.blocks().heads, whole.heads);
  EXPECT_EQ(scan.blocks().ands, whole.ands);
  EXPECT_EQ(scan.blocks().ors, whole.ors);
}

TEST(DumpHealth, MisplacedFeedsAndAnEarlyFinishAreRefused) {
  // Two whole blocks and a 4 KB tail at 0x4000; a piece may end off a block border just at the end
  // of that tail.
  const ByteVector dump = RandomBytes(20 * kKb, 24);
  const std::span<const std::uint8_t> all(dump);
  DumpScan scan(dump.size());
  EXPECT_THROW(scan.Feed(100, all.subspan(100, kBlock)), std::invalid_argument);
  EXPECT_THROW(scan.Feed(0, all.subspan(0, 100)), std::invalid_argument);  // short, not the end
  EXPECT_THROW(scan.Feed(2 * kBlock, all.subspan(0, 5 * kKb)), std::invalid_argument);  // past it
  EXPECT_THROW(scan.Feed(3 * kBlock, {}), std::invalid_argument);
  // The refused pieces have not spoiled the scan. Finish throws for want of the last 4 KB, and
  // feeding can still go on after that.
  scan.Feed(0, all.subspan(0, 2 * kBlock));
  EXPECT_THROW((void)scan.Finish(SpanReader(dump)), std::logic_error);
  scan.Feed(2 * kBlock, all.subspan(2 * kBlock));
  EXPECT_EQ(HealthLines(scan.Finish(SpanReader(dump))), Lines{"health: no faults seen"});
}

TEST(DumpHealth, AReaderFromTheFileConfirmsARepeatLikeTheMappedBytes) {
  test::TempDir dir;
  const ByteVector copy = RandomBytes(64 * kKb, 25);
  const ByteVector dump = Concat({copy, copy, copy});
  test::WriteBytes(dir / "dump.bin", dump);
  const InFile file(dir / "dump.bin");
  DumpScan scan(dump.size());
  scan.Feed(0, dump);
  EXPECT_EQ(scan.Finish(FileReader(file)).repeat_every, 64 * kKb);
}

TEST(DumpHealth, ABlank4GbDumpRepeatsWithoutBeingReadAgain) {
  const std::uint64_t size = 4ull << 30;
  const ByteVector zeros(1 << 20, 0);
  DumpScan scan(size);
  // 4096 feeds of one 1 MB buffer make up the dump, so the test does not hold 4 GB in memory.
  for (std::uint64_t at = 0; at < size; at += zeros.size()) scan.Feed(at, zeros);
  int reads = 0;
  // Hands out the same zeros as the dump, so a needless read would still give the right lines; the
  // count is what shows it.
  const DumpReader counting = [&](std::uint64_t, std::size_t length, std::vector<std::uint8_t>& s) {
    ++reads;
    s.assign(length, 0);
    return std::span<const std::uint8_t>(s);
  };
  EXPECT_EQ(HealthLines(scan.Finish(counting)),
            (Lines{"health: the dump repeats every 8192 bytes",
                   "health: blank 0x00000000-0x00001FFF (0x00)"}));
  // One value throughout already proves the 8 KB repeat, which leaves nothing to confirm by
  // reading.
  EXPECT_EQ(reads, 0);
}

}  // namespace
}  // namespace kestrel
