// The NES 2.0 XML database: its reader, the header it implies, and a ROM found by its
// data after the header or by its PRG and CHR cut at the entry's sizes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io_error.h"
#include "tests/database/db_fixtures.h"
#include "tests/database/identify_fixtures.h"
#include "tools/database/database.h"
#include "tools/database/identify.h"
#include "tools/database/implied_header.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using db::Database;
using test::Bytes;
using test::MakeHeader;

Database Nes20(const std::string& games) {
  return Database::Parse("nes20db.xml", test::Nes20Xml(games));
}

using test::IdentifyBytes;
using test::SetOf;

std::string Hex(const db::HeaderBytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (const std::uint8_t x : b) {
    s += digits[x >> 4];
    s += digits[x & 15];
  }
  return s;
}

const Bytes kRom = test::RomBytes(MakeHeader(8, 2, 0x41));  // mapper 4, vertical

TEST(Nes20Db, EveryFieldOfAGameAndTheNes2HeaderItImplies) {
  const std::string rest =
      "    <miscrom size=\"512\" crc32=\"00000000\" sha1=\"0000000000000000000000000000000000000000\" "
      "number=\"2\"/>\n"
      "    <prgram size=\"8192\"/>\n    <prgnvram size=\"2048\"/>\n    <chrram size=\"8192\"/>\n"
      "    <chrnvram size=\"32768\"/>\n"
      "    <pcb mapper=\"260\" submapper=\"3\" mirroring=\"4\" battery=\"1\"/>\n"
      "    <console type=\"1\" region=\"3\"/>\n    <vs hardware=\"2\" ppu=\"5\"/>\n"
      "    <expansion type=\"42\"/>\n";
  const Bytes with_misc = test::RomBytes(MakeHeader(8, 2, 0x41), 512);  // the misc ROM after the CHR
  const Database db = Nes20(test::Nes20Game("Games\\Licensed\\Vs. Tetris (Japan).nes", with_misc, rest));
  EXPECT_EQ(db.format(), db::DbFormat::Nes20Db);
  EXPECT_EQ(db.key_kind(), db::KeyKind::AfterHeader);
  ASSERT_EQ(db.entries().size(), 1u) << (db.ignored().empty() ? "" : db.ignored()[0].reason);
  const db::DbEntry& e = db.entries()[0];
  EXPECT_EQ(e.title, "Vs. Tetris (Japan)");
  EXPECT_TRUE(e.has_sha1);
  EXPECT_EQ(e.size, with_misc.size() - 16);
  const db::DbCartridge& c = e.cart;
  EXPECT_TRUE(c.known);
  EXPECT_EQ(c.mapper, 260);
  EXPECT_EQ(c.submapper, 3);
  EXPECT_EQ(c.prg_bytes, 131072u);
  EXPECT_EQ(c.chr_bytes, 16384u);
  EXPECT_EQ(c.prg_ram_bytes, 8192u);
  EXPECT_EQ(c.prg_nvram_bytes, 2048u);
  EXPECT_EQ(c.chr_ram_bytes, 8192u);
  EXPECT_EQ(c.chr_nvram_bytes, 32768u);
  EXPECT_TRUE(c.four_screen);
  EXPECT_TRUE(c.battery);
  EXPECT_EQ(c.console_type, 1);
  EXPECT_EQ(c.timing, 3);
  EXPECT_EQ(c.misc_roms, 2);
  // NES 2.0: mapper 260 = 0x104 (low nibble 4 in byte 6, 0 in byte 7, 1 in byte 8 with
  // submapper 3), PRG 8 x 16 KB, CHR 2 x 8 KB, PRG RAM 8 KB (shift 7) and NVRAM 2 KB
  // (5), CHR RAM 8 KB (7) and NVRAM 32 KB (9), Dendy, VS PPU 5 on hardware 2, two misc
  // ROMs, expansion device 42; no trainer without a file.
  const auto header = db::ImpliedHeader(c, nullptr);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(Hex(*header), "4E45531A08024A09310057970325022A");
}

TEST(Nes20Db, TheTitleFromTheCommentInsideOrBeforeTheGame) {
  const std::string pcb = "    <pcb mapper=\"4\" submapper=\"0\" mirroring=\"H\" battery=\"0\"/>\n";
  std::string before = test::Nes20Game("x", kRom, pcb);
  before.erase(before.find("    <!-- x -->\n"), 15);
  const Bytes other = test::RomBytes(MakeHeader(2, 1), 0, 0x22, 0x99);
  const Database db = Nes20(test::Nes20Game("  Games\\Unlicensed\\Sub\\Game, The (USA).NES  ", other, pcb) +
                            "  <!-- Games\\Licensed\\Before (Europe).nes -->\n" + before);
  ASSERT_EQ(db.entries().size(), 2u);
  EXPECT_EQ(db.entries()[0].title, "Game, The (USA)");
  EXPECT_EQ(db.entries()[1].title, "Before (Europe)");
  EXPECT_EQ(db.entries()[1].cart.mirroring, db::DbMirroring::Horizontal);
}

// The file is parsed in place, once: what comes before the root must not hide that the
// comments are wanted.
TEST(Nes20Db, TheTitlesWhateverComesBeforeTheRoot) {
  const std::string game = test::Nes20Game("G\\Title (USA).nes", kRom, "    <pcb mapper=\"4\" mirroring=\"V\"/>\n");
  const std::string root = "<nes20db date=\"2024-01-01\">\n" + game + "</nes20db>\n";
  const struct {
    const char* what;
    std::string before;
  } cases[] = {
      {"nothing", ""},
      {"a declaration", "<?xml version=\"1.0\"?>\n"},
      {"a byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"},
      {"comments and an instruction", "<!-- <database> -->\n<?style x?>\n<!-- > -->\n"},
      {"a document type with quotes, comments and brackets",
       "<!DOCTYPE nes20db [\n<!ENTITY a \"]>\">\n<!-- ]> -->\n<!ATTLIST game x CDATA '>'>\n]>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Database db = Database::Parse("nes20db.xml", c.before + root);
    ASSERT_EQ(db.entries().size(), 1u);
    EXPECT_EQ(db.entries()[0].title, "Title (USA)");
  }
}

TEST(Nes20Db, FoundByTheDataAfterTheHeaderOrByPrgAndChrCutAtTheEntrysSizes) {
  const std::string pcb = "    <pcb mapper=\"4\" submapper=\"1\" mirroring=\"V\" battery=\"0\"/>\n"
                          "    <console type=\"0\" region=\"0\"/>\n";
  const Bytes trained = test::RomBytes(MakeHeader(8, 2, 0x45), 0, 0x30, 0x90);  // with a trainer
  const Bytes chr_ram = test::RomBytes(MakeHeader(2, 0, 0x21), 0, 0x55);
  // The same PRG size with less CHR; a ROM over the 1 MB a key is read by at a time.
  const Bytes small_chr = test::RomBytes(MakeHeader(8, 1, 0x41), 0, 0x60, 0xA0);
  const Bytes big = test::RomBytes(MakeHeader(80, 32, 0x41), 0, 0x05, 0x70);
  const db::DbSet set = SetOf(Nes20(
      test::Nes20Game("G\\Plain.nes", kRom, pcb) + test::Nes20Game("G\\Trained.nes", trained, "    <trainer size=\"512\"/>\n" + pcb) +
      test::Nes20Game("G\\Small Chr.nes", small_chr, pcb) + test::Nes20Game("G\\Big.nes", big, pcb) +
      test::Nes20Game("G\\Chr Ram.nes", chr_ram,
                      "    <chrram size=\"8192\"/>\n    <pcb mapper=\"2\" mirroring=\"V\"/>\n")));
  // The same ROM written as NES 2.0 with submapper 1: its header agrees.
  Bytes nes2 = kRom;
  nes2[7] = static_cast<std::uint8_t>(nes2[7] | 0x08);
  nes2[8] = 0x10;
  Bytes nes2_ram = chr_ram;
  nes2_ram[7] = 0x08;
  nes2_ram[11] = 0x07;
  // Trailing bytes, a trainer dropped (the header says none), a trainer added.
  Bytes trailing = kRom;
  trailing.resize(trailing.size() + 100, 0xEE);
  Bytes dropped = trained;
  dropped.erase(dropped.begin() + 16, dropped.begin() + 16 + 512);
  dropped[6] = 0x41;
  Bytes added = kRom;
  added.insert(added.begin() + 16, 512, 0x77);
  added[6] = 0x45;
  Bytes ram_trailing = nes2_ram;
  ram_trailing.resize(ram_trailing.size() + 8192, 0);  // CHR beyond what the entry has
  Bytes small_trailing = small_chr;
  small_trailing.resize(small_trailing.size() + 8192, 0x11);  // as long as Plain's CHR
  Bytes big_trailing = big;
  big_trailing.resize(big_trailing.size() + 5, 0x22);
  Bytes changed = kRom;
  changed[16 + 131072 + 5] ^= 1;  // a CHR byte
  const struct {
    const char* name;
    Bytes rom;
    std::string status;
    db::MatchedBy by;
    std::string title;
  } cases[] = {
      {"iNES", kRom, "header differs: submapper 0 -> 1", db::MatchedBy::AfterHeader, "Plain"},
      {"NES 2.0", nes2, "ok", db::MatchedBy::AfterHeader, "Plain"},
      {"CHR RAM", nes2_ram, "ok", db::MatchedBy::AfterHeader, "Chr Ram"},
      {"trailing bytes", trailing, "header differs: submapper 0 -> 1", db::MatchedBy::PrgChrCut, "Plain"},
      {"trainer dropped", dropped, "header differs: submapper 0 -> 1", db::MatchedBy::PrgChrCut, "Trained"},
      {"trainer added", added, "header differs: submapper 0 -> 1", db::MatchedBy::PrgChrCut, "Plain"},
      {"CHR RAM, trailing", ram_trailing, "ok", db::MatchedBy::PrgChrCut, "Chr Ram"},
      {"less CHR, trailing", small_trailing, "header differs: submapper 0 -> 1", db::MatchedBy::PrgChrCut,
       "Small Chr"},
      {"over 1 MB, trailing", big_trailing, "header differs: submapper 0 -> 1", db::MatchedBy::PrgChrCut, "Big"},
      {"CHR changed", changed, "unknown", db::MatchedBy::None, ""},
  };
  for (const auto& c : cases) {
    const db::Identification id = IdentifyBytes(c.rom, set);
    EXPECT_EQ(db::StatusText(id), c.status) << c.name;
    EXPECT_EQ(id.matched_by, c.by) << c.name;
    EXPECT_EQ(id.entry ? id.entry->title : "", c.title) << c.name;
  }
}

TEST(Nes20Db, HeaderFromDbWritesTheNes2HeaderKeepingTheFilesTrainerBit) {
  test::TempDir dir;
  const fs::path path = dir / "rom.nes";
  const Bytes trained = test::RomBytes(MakeHeader(8, 2, 0x45));
  test::WriteBytes(path, trained);
  const db::DbSet set = SetOf(Nes20(test::Nes20Game(
      "G\\T.nes", trained,
      "    <trainer size=\"512\" crc32=\"00000000\"/>\n    <prgnvram size=\"8192\"/>\n"
      "    <pcb mapper=\"4\" submapper=\"1\" mirroring=\"V\" battery=\"1\"/>\n"
      "    <console type=\"0\" region=\"1\"/>\n")));
  const db::FromDbResult r = db::HeaderFromDb(path, set, false);
  ASSERT_TRUE(r.header.has_value());
  // Mapper 4 vertical battery trainer; NES 2.0, submapper 1, PRG NVRAM 8 KB, PAL.
  EXPECT_EQ(Hex(*r.header), "4E45531A080247081000700001000000");
  const Bytes written = test::ReadBytes(path);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 16),
            (Bytes{'N', 'E', 'S', 0x1A, 8, 2, 0x47, 0x08, 0x10, 0x00, 0x70, 0x00, 0x01, 0, 0, 0}));
  EXPECT_EQ(Bytes(written.begin() + 16, written.end()), Bytes(trained.begin() + 16, trained.end()));
  EXPECT_EQ(db::StatusText(db::IdentifyFile(path, set)), "ok");

  // The trainer's bytes there but the header's bit clear: the data after the header is
  // the entry's <rom>, trainer and all, so the bit is the entry's.
  Bytes unflagged = trained;
  unflagged[6] = 0x41;
  unflagged[7] = 0x08;
  unflagged[8] = 0x10;
  unflagged[10] = 0x70;
  unflagged[12] = 0x01;
  const fs::path other = dir / "unflagged.nes";
  test::WriteBytes(other, unflagged);
  EXPECT_EQ(db::StatusText(db::IdentifyFile(other, set)), "header differs: battery no -> yes, trainer no -> yes");
  const db::FromDbResult fixed = db::HeaderFromDb(other, set, false);
  ASSERT_TRUE(fixed.header.has_value());
  EXPECT_EQ((*fixed.header)[6], 0x47);
  EXPECT_EQ(test::ReadBytes(other), test::ReadBytes(path));
}

TEST(Nes20DbBadInput, BadGamesAreLeftOutAndCountedWithTheirLine) {
  const std::string pcb = "    <pcb mapper=\"4\" submapper=\"0\" mirroring=\"H\" battery=\"0\"/>\n";
  const auto game = [&](const std::string& path, const std::string& rest = "") {
    return test::Nes20Game(path, kRom, rest.empty() ? pcb : rest);
  };
  const auto edit = [](std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const struct {
    std::string game;
    std::string reason;
  } cases[] = {
      {edit(game("x"), "    <!-- x -->\n", ""), "no comment with the game's file name"},
      {game("TODO check this one"), "the comment \"TODO check this one\" is not the path of a .nes file"},
      {game("Games\\Licensed\\"), "the comment \"Games\\Licensed\\\" is not the path of a .nes file"},
      {edit(game("G\\A.nes"), "<rom ", "<romx "), "no <rom>"},
      {edit(game("G\\A.nes"), "<prgrom ", "<prgromx "), "no <prgrom>"},
      {game("G\\A.nes", "    <pcb submapper=\"0\"/>\n"), "pcb has no mapper"},
      {game("G\\A.nes", "    <pcb mapper=\"4096\"/>\n"), "pcb mapper \"4096\" is not 0-4095"},
      {game("G\\A.nes", "    <pcb mapper=\"x\"/>\n"), "pcb mapper \"x\" is not 0-4095"},
      {game("G\\A.nes", "    <pcb mapper=\"4\" submapper=\"16\"/>\n"), "pcb submapper \"16\" is not 0-15"},
      {game("G\\A.nes", pcb + "    <console type=\"0\" region=\"4\"/>\n"), "console region \"4\" is not 0-3"},
      {game("G\\A.nes", pcb + "    <expansion type=\"-1\"/>\n"), "expansion type \"-1\" is not 0-63"},
      {game("G\\A.nes"), ""},
      {game("G\\A.nes", "    <pcb mapper=\"4\"/>\n"), ""},  // the rest defaults
      {edit(game("G\\A.nes"), "<prgrom size=\"131072\"", "<prgrom size=\"0\""), "prgrom size 0"},
      {edit(game("G\\A.nes"), "<prgrom size=\"131072\"", "<prgrom size=\"128k\""),
       "prgrom size \"128k\" is not a number of bytes"},
      {edit(game("G\\A.nes"), "<chrrom size=\"16384\" crc32=\"", "<chrrom size=\"16384\" crc32=\"z"),
       "chrrom crc32 \"z"},
      // The parts must add up to <rom>, all the data after the header.
      {game("G\\A.nes", pcb + "    <trainer size=\"512\"/>\n"),
       "rom size 147456 is not prgrom + chrrom + trainer + miscrom (147968)"},
      {game("G\\A.nes", pcb + "    <miscrom size=\"8\" number=\"1\"/>\n"),
       "rom size 147456 is not prgrom + chrrom + trainer + miscrom (147464)"},
      {edit(game("G\\A.nes"), "<prgrom size=\"131072\"", "<prgrom size=\"65536\""),
       "rom size 147456 is not prgrom + chrrom + trainer + miscrom (81920)"},
  };
  for (const auto& c : cases) {
    // The bad game third, between two good ones: they stay.
    const std::string text = test::Nes20Xml(game("G\\First.nes") + "\n" + c.game + game("G\\Last.nes"));
    const Database db = Database::Parse("nes20db.xml", text);
    if (c.reason.empty()) {
      EXPECT_EQ(db.entries().size(), 3u) << c.game;
      EXPECT_TRUE(db.ignored().empty()) << c.game << db.ignored()[0].reason;
      continue;
    }
    EXPECT_EQ(db.entries().size(), 2u) << c.reason;
    ASSERT_EQ(db.ignored().size(), 1u) << c.reason;
    EXPECT_EQ(db.ignored()[0].reason.substr(0, c.reason.size()), c.reason);
    // The line of its <game>: the header, the root, the first game's 7 lines, a blank.
    EXPECT_EQ(db.ignored()[0].line, 11u) << c.reason;
  }
}

// Each PRG size is a digest stream over every ROM hashed, each CHR size after it a
// digest: of a file with more, a ROM is cut at the sizes most entries have, and the
// entries of the others are counted (and still found by their <rom>).
TEST(Nes20DbBadInput, TheCutsAreBoundedToTheSizesMostEntriesHave) {
  const std::string pcb = "    <pcb mapper=\"0\"/>\n";
  int id = 0;
  const auto game = [&](std::uint64_t prg, std::uint64_t chr) {
    const std::string n = std::to_string(++id);
    const std::string crc = db::HexOf(static_cast<std::uint32_t>(id));
    std::string text = "  <game>\n    <!-- G\\F" + n + ".nes -->\n    <prgrom size=\"" + std::to_string(prg) +
                       "\" crc32=\"" + crc + "\"/>\n";
    if (chr > 0) text += "    <chrrom size=\"" + std::to_string(chr) + "\" crc32=\"" + crc + "\"/>\n";
    return text + "    <rom size=\"" + std::to_string(prg + chr) + "\" crc32=\"" + crc + "\"/>\n" + pcb + "  </game>\n";
  };
  const std::size_t cap = db::kMaxCutPrgSizes, extra = 6;
  ASSERT_EQ(db::kMaxCutChrSizes, cap);
  // Sizes 1-64 KB twice each, 65-70 KB once: those six are left out.
  std::string prg_games, chr_games;
  for (std::size_t i = 0; i < cap + extra; ++i)
    for (std::size_t n = i < cap ? 2 : 1; n > 0; --n) {
      prg_games += game(1024 * (i + 1), 0);
      chr_games += game(16384, 1024 * (i + 1));  // the same after one PRG size
    }
  for (const std::string* games : {&prg_games, &chr_games}) {
    const Database db = Nes20(*games);
    EXPECT_EQ(db.entries().size(), 2 * cap + extra);
    EXPECT_EQ(db.cut_entries().size(), 2 * cap + extra);
    EXPECT_EQ(db.cuts_over_limit(), extra);
    const auto& plan = db.cut_plan().prg_chr;
    ASSERT_FALSE(plan.empty());
    if (games == &prg_games) {
      ASSERT_EQ(plan.size(), cap);
      EXPECT_EQ(plan.front().first, 1024u);
      EXPECT_EQ(plan.back().first, 1024u * cap);
    } else {
      ASSERT_EQ(plan.size(), 1u);
      ASSERT_EQ(plan[0].second.size(), cap);
      EXPECT_EQ(plan[0].second.back(), 1024u * cap);
    }
  }
  EXPECT_EQ(Nes20(game(16384, 8192) + game(32768, 8192)).cuts_over_limit(), 0u);
}

TEST(Nes20DbBadInput, ATruncatedFileIsAnErrorWithItsLine) {
  std::string text = test::Nes20Xml(test::Nes20Game("G\\A.nes", kRom, "    <pcb mapper=\"4\"/>\n"));
  text.resize(text.size() - 40);
  try {
    Database::Parse("nes20db.xml", text);
    FAIL() << "read";
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason().substr(0, 8), "line 8: ") << e.reason();
  }
}

}  // namespace
}  // namespace kestrel
