// The database index cache: a hit gives what a parse gives, any other state of the file
// or a damaged cache is parsed again, and a cache that cannot be written costs nothing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/file_io.h"
#include "core/io_error.h"
#include "tests/database/db_fixtures.h"
#include "tools/database/chip_match.h"
#include "tools/database/db_cache.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using db::CacheUse;
using db::Database;
using db::LoadWithIndexCache;
using test::Bytes;
using test::MakeHeader;

// Every field of an entry. A field added to DbEntry, DbCartridge, DbChip, DbCutEntry or
// DbPartHash stops the build here until it is compared too.
auto TieChip(const db::DbChip& c) {
  // The binding has to name each member in declaration order, which is what breaks the build when
  // one is added. The tuple holds references into c, so it may be used only while c lives.
  const auto& [area, name, offset, size, has_sha1, has_crc, sha1, crc, bad] = c;
  return std::tie(area, name, offset, size, has_sha1, has_crc, sha1, crc, bad);
}
bool SameChips(const std::vector<db::DbChip>& a, const std::vector<db::DbChip>& b) {
  // The sizes are compared first because the loop indexes both vectors with the same i.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (TieChip(a[i]) != TieChip(b[i])) return false;
  return true;
}
// Flattens an entry and its nested cart into one tuple of references. The chips are not in that
// tuple, so equality of two Tie results is not yet equality of two entries; Same adds the chips.
auto Tie(const db::DbEntry& e) {
  const auto& [title, board, system, status, dump, has_sha1, has_crc, sha1, crc, has_size, size, cart, slot,
               year, publisher, chips, rom_name, game] = e;
  const auto& [known, mapper, submapper, prg_bytes, chr_bytes, chr_ram_bytes, gives_prg_ram, prg_ram_bytes,
               prg_nvram_bytes, battery, mirroring, four_screen, timing, console_type, nes2, trainer,
               chr_nvram_bytes, misc_roms, extended_console, vs_ppu, vs_hardware, expansion] = cart;
  // The binding must name chips although the tuple leaves them out. The cast marks the name as
  // used.
  static_cast<void>(chips);  // SameChips
  return std::tie(title, board, system, status, dump, has_sha1, has_crc, sha1, crc, has_size, size, known,
                  mapper, submapper, prg_bytes, chr_bytes, chr_ram_bytes, gives_prg_ram, prg_ram_bytes,
                  prg_nvram_bytes, battery, mirroring, four_screen, timing, console_type, nes2, trainer,
                  chr_nvram_bytes, misc_roms, extended_console, vs_ppu, vs_hardware, expansion, slot, year,
                  publisher, rom_name, game);
}
// Tie is compared first, and the chip by chip comparison runs only when those fields agree.
bool Same(const db::DbEntry& a, const db::DbEntry& b) { return Tie(a) == Tie(b) && SameChips(a.chips, b.chips); }
auto TiePart(const db::DbPartHash& h) {
  const auto& [has_sha1, has_crc, sha1, crc, size] = h;
  return std::tie(has_sha1, has_crc, sha1, crc, size);
}
// A cut entry is equal when its entry member and both of its part hashes are equal. The two parts
// go through TiePart, so a new hash field stops the build there.
bool SameCut(const db::DbCutEntry& a, const db::DbCutEntry& b) {
  const auto& [entry, prg, chr] = a;
  return entry == b.entry && TiePart(prg) == TiePart(b.prg) && TiePart(chr) == TiePart(b.chr);
}

// The place of a lookup's entry, or -1 for none.
std::ptrdiff_t At(const Database& db, const db::DbEntry* e) {
  // Null is tested before IndexOf, which needs a reference. Results are compared by place because
  // the two databases hold separate objects, whose addresses can't be equal.
  return e ? static_cast<std::ptrdiff_t>(db.IndexOf(*e)) : -1;
}

// A software list's chip index, through every lookup: each chip by its SHA-1 and CRC32,
// each entry by its chips as a ROM, the layouts of each area's total, the splits of each
// entry's length.
void ExpectSameChips(const Database& got, const Database& want) {
  // Either both databases have a chip index or neither has. A failed ASSERT returns from this
  // function only, and the caller goes on with its next check.
  ASSERT_EQ(got.chip_index() == nullptr, want.chip_index() == nullptr);
  EXPECT_EQ(got.nodump_chips(), want.nodump_chips());
  // After the check above, one null test covers both sides, so both pointers can be dereferenced
  // below.
  if (!want.chip_index()) return;
  const db::ChipIndex& a = *got.chip_index();
  const db::ChipIndex& b = *want.chip_index();
  EXPECT_EQ(a.chips(), b.chips());
  EXPECT_EQ(a.distinct_hashes(), b.distinct_hashes());
  // Compares two hits from different databases. Entries are compared by place and chips by their
  // position within their own entry. An ASSERT in here leaves the lambda only, not the loop that
  // calls it.
  const auto same_hit = [&](const db::ChipHit& x, const db::ChipHit& y) {
    EXPECT_EQ(At(got, x.entry), At(want, y.entry));
    ASSERT_EQ(x.chip == nullptr, y.chip == nullptr);
    if (x.chip) {
      // The chip pointer minus the start of its entry's chip vector gives the chip's number, for
      // example 1 for the second chip, which means the same in both databases.
      EXPECT_EQ(x.chip - x.entry->chips.data(), y.chip - y.entry->chips.data());
    }
    EXPECT_EQ(x.number, y.number);
    EXPECT_EQ(x.count, y.count);
  };
  // Counts the entries whose own chips lead to a match. Without it, two indexes that find nothing
  // at all would agree with each other and pass.
  std::size_t found = 0;
  for (const db::DbEntry& e : want.entries()) {
    db::ChipKeys keys;
    keys.rom = true;
    for (const db::DbChip& c : e.chips) {
      // The lookups run for chips without hashes too. Nothing is said about what they find, only
      // that both indexes answer alike.
      same_hit(a.FindSha1(got.entries(), c.sha1), b.FindSha1(want.entries(), c.sha1));
      same_hit(a.FindCrc(got.entries(), c.crc, 0), b.FindCrc(want.entries(), c.crc, 0));
      same_hit(a.FindCrc(got.entries(), c.crc, c.size), b.FindCrc(want.entries(), c.crc, c.size));
      // Only PRG and CHR chips make up the ROM keys. A chip in another area, such as adpcm in the
      // software list, has had its lookups compared and is left out here.
      if (c.area != "prg" && c.area != "chr") continue;
      // A reference to the running total of the chip's own area. The push reads it before the
      // chip's size is added, so it is also the chip's start: two PRG chips of 16384 bytes start
      // at 0 and 16384, and the total ends at 32768.
      std::uint64_t& total = c.area == "prg" ? keys.prg_size : keys.chr_size;
      (c.area == "prg" ? keys.prg : keys.chr).push_back({total, c.size, c.sha1, c.crc});
      total += c.size;
    }
    for (const bool chr : {false, true}) {
      // An entry without CHR asks for the layouts of total 0, and both indexes must agree on that
      // answer as well.
      const std::uint64_t total = chr ? keys.chr_size : keys.prg_size;
      EXPECT_EQ(a.Layouts(chr, total), b.Layouts(chr, total));
    }
    EXPECT_EQ(a.Splits(keys.prg_size + keys.chr_size), b.Splits(keys.prg_size + keys.chr_size));
    // The match of the parsed database is the reference, as a place or -1. The same keys must give
    // the same place in the other database.
    const std::ptrdiff_t match = At(want, b.MatchRom(want.entries(), keys));
    EXPECT_EQ(At(got, a.MatchRom(got.entries(), keys)), match);
    found += match >= 0;
  }
  EXPECT_GT(found, 0u);
}

// The NES 2.0 database's cut index: its entries, its plan, and each entry found by its
// PRG and CHR.
void ExpectSameCuts(const Database& got, const Database& want) {
  EXPECT_EQ(got.cuts_over_limit(), want.cuts_over_limit());
  // An ASSERT, since the loop below indexes both lists up to the size of the wanted one.
  ASSERT_EQ(got.cut_entries().size(), want.cut_entries().size());
  for (std::size_t i = 0; i < want.cut_entries().size(); ++i)
    EXPECT_TRUE(SameCut(got.cut_entries()[i], want.cut_entries()[i])) << "cut " << i;
  EXPECT_EQ(got.cut_plan().prg_chr, want.cut_plan().prg_chr);
  for (const db::DbCutEntry& cut : want.cut_entries()) {
    // Builds the digest a ROM with this entry's PRG and CHR would have, so the lookup is asked
    // about data the index holds. A database without cut entries does no lookup here.
    db::CutDigest d;
    d.prg_size = cut.prg.size;
    d.chr_size = cut.chr.size;
    d.prg = {true, cut.prg.sha1, cut.prg.crc};
    // CHR hashes count as present only when the entry has CHR bytes, while the PRG hashes are
    // always marked present.
    d.chr = {cut.chr.size > 0, cut.chr.sha1, cut.chr.crc};
    EXPECT_EQ(At(got, got.MatchCut({d})), At(want, want.MatchCut({d})));
  }
}

// `got` is what a parse of the same text gives: every entry, ignored entry, count and
// lookup.
void ExpectSame(const Database& got, const Database& want) {
  EXPECT_EQ(got.path(), want.path());
  EXPECT_EQ(got.format(), want.format());
  // Looked up first: an entry from the cache is decoded by the lookup, then by the range.
  ASSERT_EQ(got.entries().size(), want.entries().size());
  for (const db::DbEntry& e : want.entries()) {
    // The key is made from the entry's own hashes and length, with the flags copied, so an entry
    // with only a CRC32 is looked up by that alone.
    db::KeyDigest key;
    key.valid = true;
    key.has_sha1 = e.has_sha1;
    key.has_crc = e.has_crc;
    key.sha1 = e.sha1;
    key.crc = e.crc;
    key.length = e.size;
    // Entries with equal hashes can lead to the same result, so b need not be e itself. That is
    // why its place is searched for by address below, and not taken from the loop.
    const db::DbEntry* a = got.Match(key);
    const db::DbEntry* b = want.Match(key);
    ASSERT_EQ(a == nullptr, b == nullptr);
    // Neither side found anything, which is agreement, and there is no entry to compare.
    if (!a) continue;
    // The same entry, the one the range holds (an entry decoded by a lookup is the same
    // object as the range's).
    std::size_t k = 0;
    while (&want.entries()[k] != b) ++k;
    // The check is on the address, not only the content: a second copy of the entry made by the
    // lookup would fail it.
    EXPECT_EQ(a, &got.entries()[k]);
    EXPECT_TRUE(Same(*a, *b));
  }
  // Checked again now that the lookups have run, before both ranges are indexed together.
  ASSERT_EQ(got.entries().size(), want.entries().size());
  for (std::size_t i = 0; i < want.entries().size(); ++i) {
    EXPECT_TRUE(Same(got.entries()[i], want.entries()[i])) << "entry " << i;
    // IndexOf must undo the indexing: the entry at place i reports i. At relies on this for its
    // comparisons.
    EXPECT_EQ(got.IndexOf(got.entries()[i]), i);
  }
  ASSERT_EQ(got.ignored().size(), want.ignored().size());
  for (std::size_t i = 0; i < want.ignored().size(); ++i) {
    // The line and reason of an ignored entry come from the parse, so a hit can give them only if
    // the cache keeps them.
    EXPECT_EQ(got.ignored()[i].line, want.ignored()[i].line);
    EXPECT_EQ(got.ignored()[i].reason, want.ignored()[i].reason);
  }
  EXPECT_EQ(got.distinct_hashes(), want.distinct_hashes());
  EXPECT_EQ(got.needs_sha1(), want.needs_sha1());
  EXPECT_EQ(got.needs_crc(), want.needs_crc());
  EXPECT_EQ(got.keys_whole_file(), want.keys_whole_file());
  ExpectSameChips(got, want);
  ExpectSameCuts(got, want);
}

// Copies size bytes that start at from. The range must lie within data, as nothing here checks it.
Bytes Slice(const Bytes& data, std::size_t from, std::size_t size) {
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from),
               data.begin() + static_cast<std::ptrdiff_t>(from + size));
}

// Size and hashes are computed from data, so the element always fits its bytes. The offset is
// text, which lets a caller write it as hexadecimal or decimal, and extra must begin with a space
// because it follows a closing quote.
std::string Chip(const std::string& name, const Bytes& data, const std::string& offset,
                 const std::string& extra = "") {
  return "<rom name=\"" + name + "\" size=\"" + std::to_string(data.size()) + "\" crc=\"" +
         test::CrcOf(data) + "\" sha1=\"" + test::Sha1Of(data) + "\" offset=\"" + offset + "\"" + extra +
         " />\n";
}

// A software list: PRG in two chips listed out of offset order (a layout), a bad dump
// and a nodump chip, a board outside the table, an entry without a part, and a second
// entry with the first one's chips.
std::string SoftwareList() {
  // After the 16 header bytes come 2 x 16384 = 32768 bytes of PRG and then 8192 bytes of CHR,
  // which is how the two slices are cut.
  const Bytes rom_a = test::RomBytes(MakeHeader(2, 1, 0x01), 0, 0x21, 0x91);
  const Bytes prg_a = Slice(rom_a, 16, 32768), chr_a = Slice(rom_a, 16 + 32768, 8192);
  // Another seed gives other bytes, so the second game shares no PRG hash with the first.
  const Bytes prg_b = Slice(test::RomBytes(MakeHeader(2, 0, 0x20), 0, 0x33, 0), 16, 32768);
  const auto software = [](const std::string& name, const std::string& features, const std::string& areas) {
    return "<software name=\"" + name + "\">\n<description>" + name +
           " (Europe)</description>\n<year>1985</year>\n<publisher>Nintendo</publisher>\n"
           "<part name=\"cart\" interface=\"nes_cart\">\n" +
           features + areas + "</part>\n</software>\n";
  };
  // The chip listed first holds the upper half of the PRG: 0x4000 is 16384, where its slice
  // begins. The lower half follows with offset 0.
  const std::string areas_a =
      "<dataarea name=\"prg\" size=\"32768\">\n" + Chip("a-1 prg", Slice(prg_a, 16384, 16384), "0x4000") +
      Chip("a-0 prg", Slice(prg_a, 0, 16384), "0") + "</dataarea>\n<dataarea name=\"chr\" size=\"8192\">\n" +
      Chip("a chr", chr_a, "0") + "</dataarea>\n";
  // The third game reuses areas_a, so its chips have the hashes of the first game's. The nodump
  // chip has a size but neither CRC32 nor SHA-1.
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE softwarelist SYSTEM \"softwarelist.dtd\">\n"
         "<softwarelist name=\"nes\" description=\"NES\">\n" +
         software("gamea",
                  "<feature name=\"slot\" value=\"nrom\" />\n<feature name=\"pcb\" value=\"NES-NROM-256\" />\n"
                  "<feature name=\"mirroring\" value=\"vertical\" />\n",
                  areas_a) +
         software("gameb", "<feature name=\"slot\" value=\"uxrom\" />\n",
                  "<dataarea name=\"prg\" size=\"32768\">\n" + Chip("b prg", prg_b, "0", " status=\"baddump\"") +
                      "</dataarea>\n<dataarea name=\"adpcm\" size=\"32768\">\n"
                      "<rom name=\"d7756c\" size=\"32768\" status=\"nodump\" offset=\"0\" />\n</dataarea>\n") +
         software("gamec", "<feature name=\"slot\" value=\"no_such_board\" />\n", areas_a) +
         "<software name=\"nopart\">\n<description>No part</description>\n</software>\n"
         "</softwarelist>\n";
}

// The PRG and CHR bytes of a small ROM, 32768 + 8192 = 40960 in all. Each i gives other seeds and
// so other hashes. The largest i used here is 32, which makes the CHR seed 0xA0, so the casts lose
// nothing.
Bytes Key(int i) { return test::PrgChrOf(test::RomBytes(MakeHeader(2, 1, 0x01), 0, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(0x80 + i))); }

// One database of each format, with entries that set every field, duplicates and
// ignored entries.
std::vector<std::pair<std::string, std::string>> Databases() {
  // Key(2) is used by two games with different systems and boards, which makes them duplicates by
  // hash.
  const std::string nst = test::NstXml(
      test::NstGame(Key(1), "system=\"NES-PAL-B\" dump=\"bad\"", "type=\"NES-SKROM\" mapper=\"1\"",
                    "<prg size=\"128k\" />\n<chr size=\"8k\" />\n<wram size=\"8k\" battery=\"1\" />\n"
                    "<wram size=\"2k\" />\n<pad h=\"0\" v=\"1\" />\n") +
      test::NstGame(Key(2), "system=\"VS-Unisystem\"", "type=\"NES-TVROM\" mapper=\"4\"",
                    "<prg size=\"64k\" />\n<vram size=\"2k\" />\n", "arcade") +
      test::NstGame(Key(2), "system=\"Dendy\"", "mapper=\"0\"", "<prg size=\"32k\" />\n") +
      test::NstGame(Key(3), "system=\"NES-NTSC\"", "mapper=\"9999\"", "<prg size=\"32k\" />\n"));
  // The first name has a letter outside ASCII, so its length in bytes differs from its length in
  // characters. The second hash has empty status and extrainfo, for which HsiHash writes no
  // elements.
  const std::string hsi = test::HsiXml(test::HsiHash(Key(4), "Über Game (Europe)", "Overdumped Image", "1 3 8 16") +
                                       test::HsiHash(Key(5), "Second", "", "") +
                                       test::HsiHash(Key(6), "Broken", "", "1 2 0 1"));
  // Game B is written with a CRC32 only, so has_sha1 and has_crc can differ within one entry. The
  // first and third games share a title but not their data.
  const std::string dat = test::DatXml(test::DatGame("Game A (USA)", Key(7)) +
                                       test::DatGame("Game B &amp; C", Key(8), true) +
                                       test::DatGame("Game A (USA)", Key(9)));
  const test::Bytes rom_a = test::RomBytes(MakeHeader(8, 2, 0x41), 0, 0x11, 0x81);
  const test::Bytes rom_b = test::RomBytes(MakeHeader(2, 0, 0x21), 0, 0x12);
  const test::Bytes rom_c = test::RomBytes(MakeHeader(2, 1, 0x45), 0, 0x13, 0x83);  // a trainer
  // rom_b is used by two games, so one set of hashes occurs under two different path comments.
  const std::string nes20 = test::Nes20Xml(
      test::Nes20Game("Games\\Licensed\\Vs. Game (Japan).nes", rom_a,
                      "    <miscrom size=\"512\" crc32=\"00000000\" number=\"2\"/>\n"
                      "    <prgram size=\"8192\"/>\n    <prgnvram size=\"2048\"/>\n"
                      "    <chrnvram size=\"32768\"/>\n"
                      "    <pcb mapper=\"260\" submapper=\"3\" mirroring=\"4\" battery=\"1\"/>\n"
                      "    <console type=\"1\" region=\"3\"/>\n    <vs hardware=\"2\" ppu=\"5\"/>\n"
                      "    <expansion type=\"42\"/>\n") +
      test::Nes20Game("Games\\Unlicensed\\Ram Game (USA).nes", rom_b,
                      "    <chrram size=\"8192\"/>\n    <pcb mapper=\"2\" mirroring=\"V\"/>\n") +
      test::Nes20Game("Games\\Trained (Europe).nes", rom_c,
                      "    <trainer size=\"512\" crc32=\"00000000\"/>\n"
                      "    <pcb mapper=\"0\" mirroring=\"H\"/>\n    <console type=\"3\" region=\"1\"/>\n") +
      test::Nes20Game("not a path", rom_b, "    <pcb mapper=\"2\" mirroring=\"V\"/>\n"));
  // The first and third rom of the last game share a CRC32 and differ in size, 16 against 32. The
  // second has a CRC that isn't hexadecimal.
  const std::string cmp = test::CmpDat(
      test::CmpGame("Game A (USA)", Key(10)) + test::CmpGame("Game B (Japan)", Key(11)) +
      "game (\n\tname \"Two Roms\"\n\trom ( name one.nes size 16 crc 0a0b0c0d flags baddump )\n"
      "\trom ( name two.nes size 16 crc nothex )\n"
      "\trom ( name three.nes size 32 crc 0a0b0c0d )\n)\n");
  // The order matters, because other tests pick by position: 0 for NstDatabase.xml, 1 for nes.hsi,
  // 2 for games.dat and the last for the software list.
  return {{"NstDatabase.xml", nst}, {"nes.hsi", hsi}, {"games.dat", dat},
          {"nes20db.xml", nes20}, {"nes.dat", cmp}, {"nes.xml", SoftwareList()}};
}

// The second member is the smallest file size worth a cache. With 0 even these small texts are
// cached.
db::IndexCache CacheIn(const fs::path& folder) { return {folder, 0}; }

TEST(DbCache, AHitGivesWhatTheParseGives) {
  test::TempDir dir;
  std::set<db::DbFormat> formats;
  for (const auto& [name, text] : Databases()) {
    SCOPED_TRACE(name);
    const fs::path path = dir / name;
    test::WriteText(path, text);
    // The reference result comes straight from the text and never touches the cache.
    const Database parsed = Database::Parse(path, text);
    ASSERT_FALSE(parsed.entries().empty());
    formats.insert(parsed.format());
    // Only the Logiqx text is excused from having ignored entries. For the others this makes sure
    // that ExpectSame has some to compare.
    if (parsed.format() != db::DbFormat::Logiqx) {
      EXPECT_FALSE(parsed.ignored().empty());
    }
    CacheUse use{};
    // The first load finds no cache, so it parses and writes one. The loaded database is a
    // temporary that lives until ExpectSame returns.
    ExpectSame(LoadWithIndexCache(path, CacheIn(dir / "cache"), &use), parsed);
    EXPECT_EQ(use, CacheUse::Written);
    EXPECT_TRUE(fs::is_regular_file(db::IndexCacheFile(dir / "cache", fs::absolute(path))));
    // The second load must report a hit, so this comparison is the one that tests what was read
    // back from the cache.
    ExpectSame(LoadWithIndexCache(path, CacheIn(dir / "cache"), &use), parsed);
    EXPECT_EQ(use, CacheUse::Hit);
    // Threads that decode the same entries at once get the same objects.
    const Database hit = LoadWithIndexCache(path, CacheIn(dir / "cache"));
    // One vector for each thread, so the threads share nothing but the freshly loaded database,
    // whose entries no lookup has touched yet.
    std::vector<std::vector<const db::DbEntry*>> seen(4);
    {
      // The inner block ends before seen is read: the jthread destructors join there, so all the
      // pushes are done by then.
      std::vector<std::jthread> threads;
      for (auto& mine : seen)
        threads.emplace_back([&hit, &mine] {
          for (const db::DbEntry& e : hit.entries()) mine.push_back(&e);
        });
    }
    // Addresses are compared, so two threads that each decoded their own copy of an entry would
    // fail here.
    for (const auto& mine : seen) EXPECT_EQ(mine, seen[0]);
  }
  EXPECT_EQ(formats.size(), 6u);  // every format
}

TEST(DbCache, AnotherStateOfTheFileIsParsedAgain) {
  const auto databases = Databases();
  const auto& [name, text] = databases[2];
  // Two games where the first text has three, which gives a file of another size.
  const std::string other = test::DatXml(test::DatGame("Game Z", Key(20)) + test::DatGame("Game Y", Key(21)));
  ASSERT_NE(other.size(), text.size());
  // The same size with other bytes: the same length of name, another key.
  const std::string same_size = test::DatXml(test::DatGame("Game A (USA)", Key(30)) +
                                             test::DatGame("Game B &amp; C", Key(31), true) +
                                             test::DatGame("Game A (USA)", Key(32)));
  // The titles and the CRC-only flag match the first text, and hashes and sizes have a fixed width
  // in it, so only hash digits differ. The three cases that need an equal size depend on this.
  ASSERT_EQ(same_size.size(), text.size());
  const struct {
    const char* what;
    std::string text;
    bool same_inode_and_time;  // written in place, the times put back: only the change time differs
    bool new_file;             // another file renamed over it, with the old times
  } cases[] = {
      {"other size", other, false, false},
      {"same size, other time", same_size, false, false},
      {"same size and times, other inode", same_size, false, true},
      {"same size and modification time, written in place", same_size, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path path = dir / name;
    test::WriteText(path, text);
    // Writes the cache for the old text. The result is dropped, since only the cache file matters.
    LoadWithIndexCache(path, CacheIn(dir / "cache"));
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // The order is the one utimensat takes: access time first, then modification time.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    if (c.new_file) {
      // The new file is made while the old one still exists, so the two can't share an inode. It
      // gets the old times before the rename, which keeps them.
      test::WriteText(dir / "new.dat", c.text);
      ASSERT_EQ(utimensat(AT_FDCWD, (dir / "new.dat").c_str(), times, 0), 0);
      fs::rename(dir / "new.dat", path);
    } else {
      test::WriteText(path, c.text);
      // Ten seconds later than before, set explicitly, so the times differ even if both writes
      // fall within one tick of the file system's clock.
      const struct timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 10, 0}};
      // utimensat can put back access and modification time but not the change time, which the
      // system updates itself. In the in-place case that is the only sign left that the file
      // changed.
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), c.same_inode_and_time ? times : later, 0), 0);
    }
    CacheUse use{};
    ExpectSame(LoadWithIndexCache(path, CacheIn(dir / "cache"), &use), Database::Parse(path, c.text));
    // Rebuilt and not Written, because a cache file was there and did not fit. The load after it
    // must hit, which shows the new cache replaced the old one.
    EXPECT_EQ(use, CacheUse::Rebuilt);
    ExpectSame(LoadWithIndexCache(path, CacheIn(dir / "cache"), &use), Database::Parse(path, c.text));
    EXPECT_EQ(use, CacheUse::Hit);
  }
}

TEST(DbCache, ADamagedCacheIsParsedAgainAndWrittenAnew) {
  const auto databases = Databases();
  // NstDatabase, and a software list: its chip records and chip index.
  for (const std::size_t which : {std::size_t{0}, databases.size() - 1}) {
    const auto& [name, text] = databases[which];
    SCOPED_TRACE(name);
    test::TempDir dir;
    const fs::path path = dir / name;
    test::WriteText(path, text);
    const Database parsed = Database::Parse(path, text);
    const fs::path cache_file = db::IndexCacheFile(dir / "cache", fs::absolute(path));
    LoadWithIndexCache(path, CacheIn(dir / "cache"));
    // The intact cache is both the source of every damaged copy and the bytes expected after each
    // rebuild.
    const Bytes good = ReadFile(cache_file);
    // The edits below reach fixed places such as 8, 12 and 15, and a cut at 20, so the file has to
    // be longer than those.
    ASSERT_GT(good.size(), 64u);

    // Each lambda is called at once and returns an edited copy, so good stays unchanged. The
    // places used put the magic at byte 0, the version at 8, the byte order in bytes 12 to 15 and
    // the checksum at the end.
    std::vector<std::pair<std::string, Bytes>> damaged = {
        {"empty", {}},
        {"shorter than its header", Bytes(good.begin(), good.begin() + 20)},
        {"cut in half",
         Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
        {"one byte short", Bytes(good.begin(), good.end() - 1)},
        {"a byte more",
         [&] {
           Bytes b = good;
           b.push_back(0);
           return b;
         }()},
        {"other magic",
         [&] {
           Bytes b = good;
           b[0] ^= 0xFF;
           return b;
         }()},
        {"other version",
         [&] {
           Bytes b = good;
           b[8] += 1;
           return b;
         }()},
        {"other byte order",
         [&] {
           Bytes b = good;
           std::swap(b[12], b[15]);
           return b;
         }()},
        {"a flipped byte in the checksum",
         [&] {
           Bytes b = good;
           b[b.size() - 3] ^= 0x01;
           return b;
         }()},
    };
    // A flipped bit at places all over the body and trailer: key, counts, records,
    // index, strings, sizes.
    for (std::size_t at = 16; at < good.size(); at += 1 + at / 64) {
      Bytes b = good;
      // The bit moves with the place: 16 flips 0x01 and 19 flips 0x08. Flipping one bit always
      // changes the byte, so no copy equals the intact one.
      b[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
      damaged.emplace_back("bit flipped at " + std::to_string(at), b);
    }
    for (const auto& [what, bytes] : damaged) {
      SCOPED_TRACE(what);
      WriteFileAtomic(cache_file, bytes);
      CacheUse use{};
      ExpectSame(LoadWithIndexCache(path, CacheIn(dir / "cache"), &use), parsed);
      EXPECT_EQ(use, CacheUse::Rebuilt);
      // Byte for byte equality also requires the writer to be deterministic: the same file state
      // must give the same cache each time.
      EXPECT_EQ(ReadFile(cache_file), good);  // written anew
    }
  }
}

TEST(DbCache, ACacheThatCannotBeWrittenIsNoFailure) {
  const auto databases = Databases();
  const auto& [name, text] = databases[1];
  test::TempDir dir;
  const fs::path path = dir / name;
  test::WriteText(path, text);
  const Database parsed = Database::Parse(path, text);
  // An ordinary file, used below as the cache folder and as the parent of one, neither of which
  // can work.
  test::WriteText(dir / "file", "x");
  // With an empty folder IndexCacheFile gives the name alone. A directory of that name is made
  // where the cache file would go, so the file can't be put there.
  fs::create_directories(dir / "folder_in_place" / db::IndexCacheFile("", fs::absolute(path)));
  const struct {
    const char* what;
    fs::path folder;
    CacheUse use;
  } cases[] = {
      {"a file in the folder's place", dir / "file", CacheUse::NotWritten},
      {"a folder that cannot be made", dir / "file" / "kestrel", CacheUse::NotWritten},
      {"a folder in the cache file's place", dir / "folder_in_place", CacheUse::NotWritten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The second round shows that the failed write left nothing behind that changes the next load.
    for (int round = 0; round < 2; ++round) {
      CacheUse use{};
      ExpectSame(LoadWithIndexCache(path, CacheIn(c.folder), &use), parsed);
      EXPECT_EQ(use, c.use);
    }
  }
  // No folder at all, and a file below the size worth a cache: nothing is written.
  CacheUse use{};
  // An empty IndexCache has no folder, so the cache is off and the load is a plain parse.
  ExpectSame(LoadWithIndexCache(path, {}, &use), parsed);
  EXPECT_EQ(use, CacheUse::Off);
  // The limit is one byte more than the file has, so the file falls just short of it.
  ExpectSame(LoadWithIndexCache(path, {dir / "small", text.size() + 1}, &use), parsed);
  EXPECT_EQ(use, CacheUse::Off);
  // With the cache off not even the folder may be created.
  EXPECT_FALSE(fs::exists(dir / "small"));
}

TEST(DbCache, TheDatabaseErrorsStayTheParsersOwn) {
  test::TempDir dir;
  test::WriteText(dir / "bad.xml", "<?xml version=\"1.0\"?>\n<datafile>\n<game name=\"a\">\n</datafile>\n");
  // The second round must fail with the same message, so a failed parse can't have left a cache
  // that answers in its place.
  for (int round = 0; round < 2; ++round) {
    try {
      LoadWithIndexCache(dir / "bad.xml", CacheIn(dir / "cache"));
      // Reached only when no exception came. FAIL records the failure and returns from the test.
      FAIL() << "loaded";
    } catch (const IoError& e) {
      EXPECT_EQ(e.reason(), "line 4: Start-end tags mismatch");
    }
  }
  // The folder may have been made, but no cache file may be in it.
  EXPECT_TRUE(!fs::exists(dir / "cache") || fs::is_empty(dir / "cache"));
  EXPECT_THROW(LoadWithIndexCache(dir / "missing.xml", CacheIn(dir / "cache")), IoError);
}

// The folder: XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
TEST(DbCache, TheFolderFollowsXdgCacheHome) {
  // Copies the value into a string, because the pointer from getenv may no longer hold once setenv
  // or unsetenv has run. An unset variable gives nullopt, which differs from one set to empty.
  const auto saved = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const std::optional<std::string> xdg = saved("XDG_CACHE_HOME"), home = saved("HOME");
  // A null means the variable is unset. A relative or empty XDG_CACHE_HOME falls back to HOME, and
  // with neither variable the folder is empty.
  const struct {
    const char* xdg;
    const char* home;
    fs::path want;
  } cases[] = {
      {"/var/cache/u", "/home/u", "/var/cache/u/kestrel"},
      {"relative", "/home/u", "/home/u/.cache/kestrel"},
      {"", "/home/u", "/home/u/.cache/kestrel"},
      {nullptr, "/home/u", "/home/u/.cache/kestrel"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    // The environment belongs to the whole process, so each case sets or removes both variables
    // and inherits nothing from the case before. The last argument 1 overwrites an existing value.
    c.xdg ? setenv("XDG_CACHE_HOME", c.xdg, 1) : unsetenv("XDG_CACHE_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    EXPECT_EQ(db::DbCacheFolder(), c.want) << (c.xdg ? c.xdg : "(unset)");
  }
  // Puts the environment back for the tests that follow. The loop uses EXPECT and not ASSERT, so a
  // failed case still gets here.
  xdg ? setenv("XDG_CACHE_HOME", xdg->c_str(), 1) : unsetenv("XDG_CACHE_HOME");
  home ? setenv("HOME", home->c_str(), 1) : unsetenv("HOME");
}

}  // namespace
}  // namespace kestrel
