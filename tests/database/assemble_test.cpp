// Chip images read back made into a ROM: trimmed, identified, written with the header
// the database implies, or the one given.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "tests/database/db_fixtures.h"
#include "tools/database/assemble.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::Bytes;
using test::MakeHeader;

// Cuts whole ROMs into the images a chip reader would give and checks what AssembleRom makes of
// them. The cuts and the database set are built once and shared by the cases, while each case
// writes its images into a folder of its own. A case then either expects a refusal that leaves the
// folder as it was, or a ROM that is compared with the one the cuts came from or with the header
// given. The second test covers where the output may go.
Bytes Times(const Bytes& part, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The range must lie inside `data`. Offsets into a ROM count its 16-byte header: the second 16 KB
// of PRG starts at 16 + 16384 = 16400.
Bytes Slice(const Bytes& data, std::size_t from, std::size_t size) {
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from),
               data.begin() + static_cast<std::ptrdiff_t>(from + size));
}

TEST(Assemble, ReadBackCases) {
  // A 32 KB PRG, 8 KB CHR game (mapper 0, vertical) that nes.hsi knows.
  const Bytes rom = test::RomBytes(MakeHeader(2, 1, 0x01));
  // Two 16 KB banks of PRG follow the header, bytes 16 to 32783; the 8 KB of CHR is the rest, up
  // to byte 40975.
  const Bytes prg(rom.begin() + 16, rom.begin() + 16 + 32768);
  const Bytes chr(rom.begin() + 16 + 32768, rom.end());
  // Games of a software list: S on one PRG and one CHR chip, T with its PRG on two.
  const Bytes rom_s = test::RomBytes(MakeHeader(2, 1), 0, 0x71, 0xA1);
  const Bytes prg_s = Slice(rom_s, 16, 32768), chr_s = Slice(rom_s, 16 + 32768, 8192);
  const Bytes rom_t = test::RomBytes(MakeHeader(2, 1, 0x01), 0, 0x81, 0xB1);
  const Bytes t0 = Slice(rom_t, 16, 16384), t1 = Slice(rom_t, 16 + 16384, 16384);
  const Bytes chr_t = Slice(rom_t, 16 + 32768, 8192);
  // U: its CHR on two chips.
  const Bytes rom_u = test::RomBytes(MakeHeader(1, 2), 0, 0x91, 0xC4);
  // This ROM has one PRG bank, so its CHR starts at 16 + 16384 = 16400 and the second CHR chip
  // 8192 bytes later, at 16 + 24576 = 24592.
  const Bytes prg_u = Slice(rom_u, 16, 16384), u0 = Slice(rom_u, 16 + 16384, 8192), u1 = Slice(rom_u, 16 + 24576, 8192);
  // The two databases know games in different ways. The first has one hash over everything after
  // the header, so PRG and CHR must both be trimmed right before it matches; the second lists each
  // chip, so a single image can already name its game and the chips still needed.
  const db::DbSet set(std::vector<db::Database>{
      db::Database::Parse("nes.hsi", test::HsiXml(test::HsiHash(test::AfterHeaderOf(rom), "Super Game: Part 2 (U)",
                                                                "", "0 1 2 1"))),
      db::Database::Parse(
          "nes.xml",
          test::SoftListXml(
              test::SoftEntry("Game S", "horizontal", {{"prg", "s prg", prg_s}, {"chr", "s chr", chr_s}}) +
              test::SoftEntry("Game T", "vertical",
                              {{"prg", "t-0 prg", t0}, {"prg", "t-1 prg", t1}, {"chr", "t chr", chr_t}}) +
              test::SoftEntry("Game U", "vertical",
                              {{"prg", "u prg", prg_u}, {"chr", "u-0 chr", u0}, {"chr", "u-1 chr", u1}})))});
  // Still has its header, which is why the cases take it from byte 16 on.
  const Bytes unknown_prg = test::RomBytes(MakeHeader(2, 0), 0, 0x55);
  // An erased EPROM reads 0xFF in every byte.
  const Bytes erased(65536, 0xFF);
  const struct {
    const char* name;
    Bytes prg_image, chr_image;  // chr empty: no CHR image
    std::optional<db::GivenHeader> given;
    // A part of the reason is enough, since it is searched for and not compared whole.
    const char* refusal;   // empty: a ROM is written
    const char* written;   // its file name
    // Looked at only when a ROM is written, so refusals carry 0.
    std::uint64_t prg_copies;
    // Must be set for a case that writes a ROM without `given`, because the check dereferences it;
    // cases with a given header leave it null.
    const Bytes* game = nullptr;  // the ROM expected, known games
  } cases[] = {
      {"read once", prg, chr, std::nullopt, "", "Super Game_ Part 2 (U).nes", 1, &rom},
      {"twice (a 27C512)", Times(prg, 2), Times(chr, 4), std::nullopt, "",
       "Super Game_ Part 2 (U).nes", 2, &rom},
      {"four times (a 27C010)", Times(prg, 4), chr, std::nullopt, "",
       "Super Game_ Part 2 (U).nes", 4, &rom},
      {"blank", erased, chr, std::nullopt, db::kBlankChip, "", 0},
      {"empty", Bytes(), chr, std::nullopt, db::kEmptyImage, "", 0},
      {"odd size", Bytes(prg.begin(), prg.begin() + 20000), chr, std::nullopt,
       "not a whole number of 16 KB banks", "", 0},
      {"unknown", Bytes(unknown_prg.begin() + 16, unknown_prg.end()), {}, std::nullopt,
       db::kUnknownGame, "", 0},
      {"unknown with --mapper", Bytes(unknown_prg.begin() + 16, unknown_prg.end()), {},
       db::GivenHeader{4, 'v', true}, "", "PRG.nes", 1},
      {"unknown with an 8 KB CHR image and --mapper", Bytes(unknown_prg.begin() + 16, unknown_prg.end()),
       Bytes(8192, 0x12), db::GivenHeader{4, 'v', true}, "", "PRG.nes", 1},
      {"CHR image first", chr, prg, std::nullopt, "a CHR image given first", "", 0},
      // The chips of a software list, each read on a larger chip.
      {"a chip of a software list, read twice", Times(prg_s, 2), chr_s, std::nullopt, "", "Game S.nes", 2,
       &rom_s},
      {"its CHR image not given", prg_s, {}, std::nullopt,
       "chip prg 1 of 1 \"s prg\" of Game S: the game has CHR ROM (chr 1 \"s chr\"): give its CHR image", "",
       0},
      {"its CHR image another game's", prg_s, chr_t, std::nullopt,
       "not a chip of Game S, whose PRG is", "", 0},
      {"one PRG chip of two", Times(t0, 2), chr_t, std::nullopt,
       "chip prg 1 of 2 \"t-0 prg\" of Game T: its PRG is 2 chips; the others are needed (prg 2 \"t-1 prg\")",
       "", 0},
      {"one PRG chip of two, also given --mapper", t1, chr_t, db::GivenHeader{},
       "chip prg 2 of 2 \"t-1 prg\" of Game T: its PRG is 2 chips; the others are needed (prg 1 \"t-0 prg\")",
       "", 0},
      {"the two PRG chips as PRG and CHR", t0, t1, std::nullopt,
       "is chip prg 2 of 2 \"t-1 prg\" of Game T, a PRG chip too", "", 0},
      {"one CHR chip of two", prg_u, u1, std::nullopt,
       "chip chr 2 of 2 \"u-1 chr\" of Game U: its CHR is 2 chips; the others are needed (chr 1 \"u-0 chr\")",
       "", 0},
      {"the PRG chips joined", Slice(rom_t, 16, 32768), chr_t, std::nullopt, "", "Game T.nes", 1, &rom_t},
  };
  // A new folder each time, because several cases write the same file name and a file already
  // there would be refused.
  for (const auto& c : cases) {
    test::TempDir dir;
    db::AssembleRequest request;
    request.prg = dir / "PRG.bin";
    test::WriteBytes(request.prg, c.prg_image);
    if (!c.chr_image.empty()) {
      request.chr = dir / "CHR.bin";
      test::WriteBytes(request.chr, c.chr_image);
    }
    request.given = c.given;
    // Taken after the images are written, so that it holds them too: a refusal may neither leave a
    // new file nor change an image.
    const auto before = test::Snapshot(dir.path());
    // The first character of an empty string is its terminating zero, so "" goes on to the part
    // that expects a ROM.
    if (*c.refusal) {
      try {
        db::AssembleRom(request, set);
        ADD_FAILURE() << c.name << ": made a ROM";
      } catch (const IoError& e) {
        EXPECT_NE(e.reason().find(c.refusal), std::string::npos) << c.name << ": " << e.reason();
      }
      EXPECT_EQ(test::Snapshot(dir.path()), before) << c.name;
      continue;
    }
    const db::AssembleResult r = db::AssembleRom(request, set);
    // A known game is named by its title, with the ":" of "Super Game: Part 2 (U)" turned into
    // "_"; an unknown one by its PRG image, PRG.bin giving PRG.nes.
    EXPECT_EQ(r.written, dir / c.written) << c.name;
    EXPECT_EQ(r.prg.Copies(), c.prg_copies) << c.name;
    const Bytes made = test::ReadBytes(r.written);
    if (!c.given) {
      EXPECT_TRUE(r.known && r.header_from_database) << c.name;
      // Everything after the header must match the source ROM. Of the header, byte 6 is compared
      // under the mask 0xF1, which keeps the mapper's low nibble and the mirroring bit and leaves
      // out battery, trainer and four-screen.
      EXPECT_EQ(Bytes(made.begin() + 16, made.end()), test::AfterHeaderOf(*c.game)) << c.name;
      EXPECT_EQ(db::StatusText(r.check), "ok") << c.name;
      ASSERT_GE(made.size(), 16u);
      // The board's header: mapper 0, the entry's mirroring.
      EXPECT_EQ(made[6] & 0xF1, (*c.game)[6] & 0xF1) << c.name;
    } else {
      EXPECT_FALSE(r.known);
      ASSERT_GE(made.size(), 16u);
      EXPECT_EQ(made[6], 0x43);  // mapper 4 low nibble, battery, vertical
      EXPECT_EQ(made[4], 2);
      // CHR is counted in 8 KB units: 8192 bytes give 1, and no CHR image gives 0.
      EXPECT_EQ(made[5], c.chr_image.size() / 8192) << c.name;
      EXPECT_EQ(db::StatusText(r.check), "unknown");
    }
  }
}

TEST(Assemble, NeverOverAFileAlreadyThereUnlessNamed) {
  test::TempDir dir;
  const Bytes rom = test::RomBytes(MakeHeader(1, 0), 0, 0x66);
  test::WriteBytes(dir / "Game.prg.bin", Bytes(rom.begin() + 16, rom.end()));
  test::WriteBytes(dir / "Game.nes", {1, 2, 3});
  // Its one hash is of 16384 bytes of 1, not of the image, so the game stays unknown and the
  // header has to be given.
  const db::DbSet set(std::vector<db::Database>{
      db::Database::Parse("nes.hsi", test::HsiXml(test::HsiHash(Bytes(16384, 1), "X", "", "")))});
  db::AssembleRequest request;
  request.prg = dir / "Game.prg.bin";
  request.given = db::GivenHeader{};
  // No output is named yet, so the name comes from Game.prg.bin and falls on the Game.nes already
  // there.
  EXPECT_THROW(db::AssembleRom(request, set), IoError);
  EXPECT_EQ(test::ReadBytes(dir / "Game.nes"), (Bytes{1, 2, 3}));
  // The same request with the output named may replace that file: its 3 bytes become 16 + 16384 =
  // 16400.
  request.out = dir / "Game.nes";
  EXPECT_EQ(db::AssembleRom(request, set).written, dir / "Game.nes");
  EXPECT_EQ(test::ReadBytes(dir / "Game.nes").size(), 16u + 16384u);
  // The output is never one of the images.
  request.out = dir / "Game.prg.bin";
  EXPECT_THROW(db::AssembleRom(request, set), IoError);
  // The leading dots and the trailing ". " are dropped, while each "/", the ":" and the control
  // character become "_".
  EXPECT_EQ(db::SafeFileName("../a/b:c\x01. "), "_a_b_c_");
}

}  // namespace
}  // namespace kestrel
