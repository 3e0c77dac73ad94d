// The three formats in memory: round trips over made pairs, the numbers, and every
// malformed patch refused with its reason.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tools/patch/bps.h"
#include "tools/patch/ips.h"
#include "tools/patch/patch_apply.h"
#include "tools/patch/patch_create.h"
#include "tools/patch/ups.h"

namespace kestrel::patch {
namespace {

Bytes Noise(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return out;
}

Bytes WithHeader(const Bytes& data, std::uint8_t flags6 = 0) {
  Bytes out = {'N', 'E', 'S', 0x1A, static_cast<std::uint8_t>(data.size() / 16384), 0, flags6};
  out.resize(16, 0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Changes every `step`-th byte from `from` on.
Bytes Changed(Bytes data, std::size_t from, std::size_t step) {
  for (std::size_t i = from; i < data.size(); i += step) data[i] ^= 0x5A;
  return data;
}

struct Pair {
  const char* name;
  Bytes original, modified;
};

std::vector<Pair> Pairs() {
  const Bytes prg = Noise(32768, 1);
  Bytes grown = Changed(prg, 100, 997);
  grown.resize(65536, 0xFF);  // an expansion filled with FF
  Bytes shrunk(prg.begin(), prg.begin() + 16384);
  shrunk[5] = 1;
  Bytes moved(prg.begin() + 4096, prg.end());  // a bank moved to the end
  moved.insert(moved.end(), prg.begin(), prg.begin() + 4096);
  Bytes runs = prg;
  for (std::size_t i = 1000; i < 3000; ++i) runs[i] = 0xEA;
  const Bytes trainer = WithHeader(Noise(512 + 16384, 3), 0x04);
  Bytes eof(0x454F46 + 64, 0);
  eof[0x454F46] = 1;  // a change where a record's offset would read EOF
  eof[0x454F46 + 20] = 7;
  Bytes eof_run(0x454F46 + 64, 0);
  for (std::size_t i = 0x454F40; i < 0x454F46 + 40; ++i) eof_run[i] = 9;
  return {
      {"headerless", prg, Changed(prg, 7, 101)},
      {"headered", WithHeader(prg), WithHeader(Changed(prg, 3, 501))},
      {"header changed", WithHeader(prg), Changed(WithHeader(prg), 6, 100000)},
      {"grown", prg, grown},
      {"shrunk", prg, shrunk},
      {"moved bank", prg, moved},
      {"runs of one byte", prg, runs},
      {"trainer", trainer, Changed(trainer, 20, 333)},
      {"identical", prg, prg},
      {"every byte", prg, Changed(prg, 0, 1)},
      {"from nothing", {}, Noise(1000, 5)},
      {"to nothing", Noise(1000, 5), {}},
      {"at 0x454F46", Bytes(0x454F46 + 64, 0), eof},
      {"run over 0x454F46", Bytes(0x454F46 + 64, 0), eof_run},
  };
}

TEST(PatchRoundTrip, CreateThenApplyGivesTheModifiedFileInEveryFormat) {
  for (const Pair& pair : Pairs()) {
    for (const Format format : {Format::Ips, Format::Bps, Format::Ups}) {
      SCOPED_TRACE(std::string(pair.name) + " " + FormatName(format));
      const Bytes patch = CreatePatchBytes(format, pair.original, pair.modified);
      ASSERT_EQ(FormatOf(patch), format);
      EXPECT_NO_THROW(InfoOf(patch));
      Bytes result;
      switch (format) {
        case Format::Ips: result = ApplyIps(ReadIps(patch), pair.original); break;
        case Format::Bps: result = ApplyBps(ReadBps(patch), pair.original); break;
        case Format::Ups: {
          const UpsPatch ups = ReadUps(patch);
          result = ApplyUps(ups, pair.original, false);
          EXPECT_TRUE(ApplyUps(ups, pair.modified, true) == pair.original) << "backwards";
          break;
        }
      }
      EXPECT_TRUE(result == pair.modified) << result.size() << " vs " << pair.modified.size();
    }
  }
}

TEST(PatchCreate, CopiesAndRunsKeepPatchesSmall) {
  const Bytes prg = Noise(262144, 9);
  Bytes moved(prg.begin() + 65536, prg.end());
  moved.insert(moved.end(), prg.begin(), prg.begin() + 65536);
  // Moved banks: source copies, a few bytes each, however much moved.
  EXPECT_LT(CreateBps(prg, moved).size(), 100u);
  // A grown ROM filled with one byte: a target copy of the run.
  Bytes grown = prg;
  grown.resize(524288, 0xFF);
  EXPECT_LT(CreateBps(prg, grown).size(), 100u);
  // IPS says the same run as RLE records.
  const std::size_t ips = CreateIps(prg, grown).size();
  EXPECT_LT(ips, 5 + 5 * 8 + 3 + 50u);
  // Past 4 Mi positions every other one is indexed: a moved bank is still a copy.
  const Bytes large = Noise(6 << 20, 12);
  Bytes large_moved(large.begin() + 65536, large.end());
  large_moved.insert(large_moved.end(), large.begin(), large.begin() + 65536);
  EXPECT_LT(CreateBps(large, large_moved).size(), 100u);
  // Scattered changes: BPS is no larger than IPS.
  const Bytes scattered = Changed(prg, 50, 97);
  EXPECT_LE(CreateBps(prg, scattered).size(), CreateIps(prg, scattered).size());
}

TEST(PatchNumbers, EveryValueComesBackAndOverflowIsRefused) {
  for (const std::uint64_t v : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{127},
                                std::uint64_t{128}, std::uint64_t{16511}, std::uint64_t{16512},
                                std::uint64_t{1} << 63, std::numeric_limits<std::uint64_t>::max()}) {
    Bytes b;
    AppendNumber(b, v);
    PatchReader in(b, 0, b.size());
    EXPECT_EQ(in.Number(), v);
    EXPECT_TRUE(in.AtEnd());
  }
  const Bytes too_long(11, 0x00);  // never ends within 64 bits
  PatchReader in(too_long, 0, too_long.size());
  EXPECT_THROW(in.Number(), PatchError);
  Bytes max;
  AppendNumber(max, std::numeric_limits<std::uint64_t>::max());
  max.back() = static_cast<std::uint8_t>(max.back() + 1);  // one more
  PatchReader over(max, 0, max.size());
  EXPECT_THROW(over.Number(), PatchError);
}

// A BPS or UPS patch of `body` after its magic, closed by the CRCs given and its own.
Bytes Closed(const char* magic, Bytes body, std::uint32_t source_crc, std::uint32_t target_crc) {
  Bytes out(magic, magic + 4);
  out.insert(out.end(), body.begin(), body.end());
  AppendLittle32(out, source_crc);
  AppendLittle32(out, target_crc);
  AppendLittle32(out, Crc32(out));
  return out;
}

Bytes Numbers(std::initializer_list<std::uint64_t> values) {
  Bytes b;
  for (const auto v : values) AppendNumber(b, v);
  return b;
}

Bytes Ips(std::initializer_list<std::uint8_t> body) {
  Bytes b = {'P', 'A', 'T', 'C', 'H'};
  b.insert(b.end(), body);
  return b;
}

TEST(PatchBadInput, EveryMalformedPatchIsRefusedWithItsReason) {
  const Bytes source = Noise(64, 4);
  Bytes good_bps = CreateBps(source, Changed(source, 1, 9));
  Bytes damaged = good_bps;
  damaged[damaged.size() / 2] ^= 1;
  Bytes big = Numbers({kMaxRomBytes + 1, 1, 0});
  const struct {
    const char* name;
    Bytes patch;
    const char* reason;
  } cases[] = {
      {"not a patch", {'X', 'Y', 'Z', 'W', 0, 0}, "not an IPS, BPS or UPS patch"},
      {"IPS without EOF", Ips({0, 0, 1, 0, 1, 0xAA}), "no EOF"},
      {"IPS record cut off", Ips({0, 0, 1, 0, 5, 0xAA, 'E', 'O', 'F'}), "cut off"},
      {"IPS RLE of length 0", Ips({0, 0, 1, 0, 0, 0, 0, 0xAA, 'E', 'O', 'F'}), "length 0"},
      {"IPS record past 0xFFFFFF", Ips({0xFF, 0xFF, 0xFF, 0, 2, 1, 2, 'E', 'O', 'F'}), "0xFFFFFF"},
      {"IPS record past the target size", Ips({0, 0, 8, 0, 4, 1, 2, 3, 4, 'E', 'O', 'F', 0, 0, 10}),
       "past the target size"},
      {"IPS bytes after EOF", Ips({'E', 'O', 'F', 1}), "after EOF"},
      {"BPS truncated", {'B', 'P', 'S', '1', 0x80}, "truncated"},
      {"BPS damaged", damaged, "damaged"},
      {"BPS number past 64 bits", Closed("BPS1", Bytes(12, 0x00), 0, 0), "64 bits"},
      {"BPS source over the limit", Closed("BPS1", big, 0, 0), "MiB"},
      {"BPS metadata cut off", Closed("BPS1", Numbers({1, 1, 50}), 0, 0), "metadata"},
      // SourceRead of 8 bytes from a source of 4.
      {"BPS read past the source", Closed("BPS1", Numbers({4, 8, 0, (7 << 2) | 0}), 0, 0),
       "past the end of the source"},
      // SourceCopy of 4 bytes at +6 of a source of 8.
      {"BPS copy past the source", Closed("BPS1", Numbers({8, 4, 0, (3 << 2) | 2, 6 << 1}), 0, 0),
       "past the end of the source"},
      {"BPS copy before the source", Closed("BPS1", Numbers({8, 4, 0, (3 << 2) | 2, 1 | (1 << 1)}), 0, 0),
       "before the start of the source"},
      // TargetCopy as the first action: nothing written yet to copy.
      {"BPS copy of target not written", Closed("BPS1", Numbers({8, 4, 0, (3 << 2) | 3, 0}), 0, 0),
       "not yet written"},
      {"BPS writes past the target", Closed("BPS1", Numbers({8, 4, 0, (7 << 2) | 0}), 0, 0),
       "past the target size"},
      {"BPS short of the target", Closed("BPS1", Numbers({8, 8, 0, (3 << 2) | 0}), 0, 0),
       "the actions make 4 bytes"},
      {"UPS truncated", {'U', 'P', 'S', '1', 0x84, 0x84, 0x80}, "truncated"},
      {"UPS block cut off", Closed("UPS1", Bytes{0x84, 0x84, 0x80, 0x11}, 0, 0), "truncated"},
      {"UPS block past both files", Closed("UPS1", Bytes{0x84, 0x84, 0x88, 0x11, 0x00}, 0, 0),
       "past the end of both files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ApplyPatchBytes(c.patch, source, {});
      ADD_FAILURE() << "applied";
    } catch (const PatchError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(PatchCrc, WrongSourceTargetAndPatchCrcsAreRefused) {
  const Bytes source = Noise(4096, 6);
  const Bytes target = Changed(source, 10, 50);
  const Bytes other = Changed(source, 0, 4000);
  for (const Format format : {Format::Bps, Format::Ups}) {
    SCOPED_TRACE(FormatName(format));
    const Bytes patch = CreatePatchBytes(format, source, target);
    // Another ROM: both CRCs named.
    try {
      ApplyPatchBytes(patch, other, {});
      ADD_FAILURE() << "applied to another ROM";
    } catch (const OtherRomError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("the patch was made for another ROM: source CRC32 " + CrcText(Crc32(source))),
                std::string::npos) << text;
      EXPECT_NE(text.find("this ROM " + CrcText(Crc32(other))), std::string::npos) << text;
    }
    // --force applies it, and says so.
    const Applied forced = ApplyPatchBytes(patch, other, {.headerless = false, .force = true});
    EXPECT_FALSE(forced.warnings.empty());
    // A patch whose target CRC is wrong (its own CRC made right again).
    Bytes wrong_target = patch;
    wrong_target[wrong_target.size() - 8] ^= 1;
    const std::size_t n = wrong_target.size() - 4;
    wrong_target.resize(n);
    AppendLittle32(wrong_target, Crc32(wrong_target));
    try {
      ApplyPatchBytes(wrong_target, source, {});
      ADD_FAILURE() << "a wrong target CRC passed";
    } catch (const PatchError& e) {
      EXPECT_NE(std::string(e.what()).find("the result's CRC32 is " + CrcText(Crc32(target))),
                std::string::npos) << e.what();
    }
    // A patch byte changed: its own CRC.
    Bytes damaged = patch;
    damaged[6] ^= 0x40;
    EXPECT_THROW(ApplyPatchBytes(damaged, source, {}), PatchError);
  }
}

TEST(PatchHeader, BpsAndUpsFindWhetherThePatchIsForTheDataAfterTheHeader) {
  const Bytes data = Noise(16384 + 8192, 7);
  const Bytes modified = Changed(data, 0, 300);
  for (const std::uint8_t flags6 : {std::uint8_t{0}, std::uint8_t{0x04}}) {  // with a trainer too
    const Bytes rom = WithHeader(flags6 ? [&] { Bytes t = Noise(512, 8); t.insert(t.end(), data.begin(), data.end()); return t; }() : data, flags6);
    const std::size_t prefix = HeaderPrefixSize(rom);
    ASSERT_EQ(prefix, flags6 ? 528u : 16u);
    const ByteView rom_data = ByteView(rom).subspan(prefix);
    Bytes expected(rom.begin(), rom.begin() + static_cast<std::ptrdiff_t>(prefix));
    expected.insert(expected.end(), modified.begin(), modified.end());
    for (const Format format : {Format::Bps, Format::Ups}) {
      SCOPED_TRACE(std::string(FormatName(format)) + (flags6 ? " trainer" : ""));
      // Made for the headerless data: applied there, header (and trainer) kept.
      const Bytes headerless = CreatePatchBytes(format, rom_data, modified);
      const Applied a = ApplyPatchBytes(headerless, rom, {});
      EXPECT_EQ(a.applied_to, AppliedTo::AfterHeader);
      EXPECT_TRUE(a.data == expected);
      // Made for the whole file: applied to the whole file.
      const Bytes whole = CreatePatchBytes(format, rom, expected);
      const Applied b = ApplyPatchBytes(whole, rom, {});
      EXPECT_EQ(b.applied_to, AppliedTo::WholeFile);
      EXPECT_TRUE(b.data == expected);
      EXPECT_TRUE(b.warnings.empty());
    }
    // UPS backwards: the ROM is the patch's target, the header kept.
    const Bytes ups = CreatePatchBytes(Format::Ups, modified, rom_data);
    const Applied back = ApplyPatchBytes(ups, rom, {});
    EXPECT_TRUE(back.reversed);
    EXPECT_EQ(back.applied_to, AppliedTo::AfterHeader);
    EXPECT_TRUE(back.data == expected);
  }
}

TEST(PatchHeader, IpsGoesWhereItIsToldAndWarnsOfTheOtherForm) {
  const Bytes data = Noise(16384, 11);
  const Bytes rom = WithHeader(data);
  Bytes modified = data;
  modified[3] = 0x77;  // touches bytes 0-15 of the data
  modified.resize(modified.size() - 100);  // shrunk: a truncation length
  const Bytes patch = CreateIps(data, modified);
  // As told: after the header, quietly.
  const Applied right = ApplyPatchBytes(patch, rom, {.headerless = true});
  EXPECT_EQ(right.applied_to, AppliedTo::AfterHeader);
  Bytes expected(rom.begin(), rom.begin() + 16);
  expected.insert(expected.end(), modified.begin(), modified.end());
  EXPECT_TRUE(right.data == expected);
  EXPECT_EQ(right.warnings.size(), 1u) << "the header kept no longer fits";
  // On the file as it is (the default): it lands in the header, and a warning says so.
  const Applied wrong = ApplyPatchBytes(patch, rom, {});
  EXPECT_EQ(wrong.applied_to, AppliedTo::WholeFile);
  ASSERT_FALSE(wrong.warnings.empty());
  EXPECT_NE(wrong.warnings[0].find("bytes 0-15"), std::string::npos);
  // A truncation length 16 short of what it is applied to.
  const Bytes trunc = CreateIps(rom, Bytes(rom.begin(), rom.end() - 16));
  const Applied t = ApplyPatchBytes(trunc, rom, {});
  bool said = false;
  for (const auto& w : t.warnings) said |= w.find("16 fewer") != std::string::npos;
  EXPECT_TRUE(said);
  // --headerless on a ROM without a header is refused.
  EXPECT_THROW(ApplyPatchBytes(patch, data, {.headerless = true}), OtherRomError);
}

}  // namespace
}  // namespace kestrel::patch
