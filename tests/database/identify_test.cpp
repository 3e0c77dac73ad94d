// Identifying ROM files against small databases of each format, and writing the header
// their entry implies.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "tests/database/db_fixtures.h"
#include "tools/database/database.h"
#include "tools/database/identify.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::Bytes;
using test::MakeHeader;

// Parses the given games as an NstDatabase file. The first argument comes back as the source name
// that OkInEachFormat expects, so changing it changes the expected sources too.
db::Database Nst(const std::string& games) {
  return db::Database::Parse("NstDatabase.xml", test::NstXml(games));
}
db::Database Hsi(const std::string& hashes) {
  return db::Database::Parse("nes.hsi", test::HsiXml(hashes));
}
db::Database Dat(const std::string& games) {
  return db::Database::Parse("No-Intro.dat", test::DatXml(games));
}
db::DbSet Set(std::vector<db::Database> dbs) { return db::DbSet(std::move(dbs)); }

// What the tests compare, as plain strings. Title and source are empty when no entry matched, so
// "unknown" always comes with two empty strings.
struct Result {
  std::string status;
  std::string title;
  std::string source;
};

// Writes the ROM to a file in a temporary directory, because identification works from a path, and
// turns the answer into text before returning. The entry is tested first: without a match there is
// no entry or database to dereference for the title and source.
Result IdentifyBytes(const Bytes& rom, const db::DbSet& set) {
  test::TempDir dir;
  test::WriteBytes(dir / "rom.nes", rom);
  const db::Identification id = db::IdentifyFile(dir / "rom.nes", set);
  if (!id.entry) return {db::StatusText(id), "", ""};
  return {db::StatusText(id), db::TitleOf(*id.db, *id.entry), db::SourceOf(*id.db)};
}

// The cartridge the ROMs of these tests are: MMC1, 128 KB PRG, 8 KB CHR, vertical,
// battery, NTSC.
const test::Header kGood = MakeHeader(8, 1, 0x13);
// 16 header bytes, 131072 of PRG and 8192 of CHR make 139280 bytes, the file size that the
// messages about short files quote below.
const Bytes kRom = test::RomBytes(kGood);
// The same cartridge as kGood in the database's terms. h="1" v="0" on the pad stands for vertical
// mirroring, which is bit 0 of header byte 6, and the battery on the wram stands for bit 1. Change
// one without the other and the "ok" cases start to report differences.
const std::string kNstBoard =
    "<prg size=\"128k\" />\n<chr size=\"8k\" />\n<wram size=\"8k\" battery=\"1\" />\n"
    "<pad h=\"1\" v=\"0\" />\n";

// Builds an entry keyed on the PRG and CHR of `rom`, without its header, so the same entry still
// matches after a test edits header bytes. The defaults agree with kGood; a test overrides just
// the attribute it is about.
std::string NstOf(const Bytes& rom, const std::string& system = "NES-NTSC",
                  const std::string& dump = "ok", const std::string& board_attrs =
                                                      "type=\"NES-SNROM\" mapper=\"1\"") {
  return test::NstGame(test::PrgChrOf(rom), "system=\"" + system + "\" dump=\"" + dump + "\"",
                       board_attrs, kNstBoard);
}

TEST(Identify, OkInEachFormat) {
  // An empty set is valid input: the file is still read and comes out as unknown.
  const Result nst = IdentifyBytes(kRom, Set({}));
  EXPECT_EQ(nst.status, "unknown");
  EXPECT_EQ(nst.title, "");

  auto r = IdentifyBytes(kRom, Set([] { std::vector<db::Database> v; v.push_back(Nst(NstOf(kRom))); return v; }()));
  EXPECT_EQ(r.status, "ok");
  EXPECT_EQ(r.title, "NES-SNROM, NES-NTSC");
  EXPECT_EQ(r.source, "NstDatabase.xml");

  std::vector<db::Database> v;
  // Without a board type the title falls back on the mapper number. A dump of "unknown" says
  // nothing against the ROM, so the status stays ok.
  v.push_back(Nst(NstOf(kRom, "Famicom", "unknown", "mapper=\"1\"")));
  r = IdentifyBytes(kRom, Set(std::move(v)));
  EXPECT_EQ(r.status, "ok");
  EXPECT_EQ(r.title, "mapper 1, Famicom");

  // The vector was moved from, which leaves its contents unspecified. Clearing it first makes sure
  // that the next set holds one database and not leftovers.
  v.clear();
  // The last string reads mapper, flags, PRG in 16 KB units and CHR in 8 KB units. "1 3 8 1" is
  // mapper 1, flags 1 + 2 for vertical and battery, 128 KB and 8 KB, which agrees with kGood.
  v.push_back(Hsi(test::HsiHash(test::AfterHeaderOf(kRom), "Game (U) [!]", "GoodNES Verified Image",
                                "1 3 8 1")));
  r = IdentifyBytes(kRom, Set(std::move(v)));
  EXPECT_EQ(r.status, "ok");
  EXPECT_EQ(r.title, "Game (U) [!]");
  EXPECT_EQ(r.source, "nes.hsi");

  // A DAT says nothing of the header: a match is ok whatever the header says.
  v.clear();
  v.push_back(Dat(test::DatGame("Game (USA)", test::AfterHeaderOf(kRom))));
  Bytes scribbled = kRom;
  // Both edits are inside the 16 header bytes, which the DAT's key leaves out, so the lookup still
  // succeeds while mapper, mirroring and battery no longer fit the cartridge.
  scribbled[6] = 0x40;
  scribbled[7] = 'D';
  r = IdentifyBytes(scribbled, Set(std::move(v)));
  EXPECT_EQ(r.status, "ok");
  EXPECT_EQ(r.title, "Game (USA)");
  EXPECT_EQ(r.source, "No-Intro.dat");
}

TEST(Identify, EachKindOfHeaderDifference) {
  // The ROM's data stays; its header is changed one field at a time. NstDatabase keys
  // on PRG then CHR as the header states them; a header with other sizes is found by
  // the key over all the data after the header.
  std::vector<db::Database> v;
  v.push_back(Nst(NstOf(kRom)));
  // Both databases know this data, and NstDatabase comes first. Each case therefore also checks
  // the source: if the lookup by all the data failed for the wrong PRG or CHR sizes, nes.hsi would
  // answer instead and the source would give it away.
  v.push_back(Hsi(test::HsiHash(test::AfterHeaderOf(kRom), "Game", "", "1 3 8 1")));
  const db::DbSet set = Set(std::move(v));
  const struct {
    const char* name;
    int byte;
    std::uint8_t value;
    const char* status;
    const char* source;
  } cases[] = {
      {"agrees", 6, 0x13, "ok", "NstDatabase.xml"},
      {"mapper", 6, 0x23, "header differs: mapper 2 -> 1", "NstDatabase.xml"},
      {"mapper high nibble", 7, 0x40, "header differs: mapper 65 -> 1", "NstDatabase.xml"},
      {"prg", 4, 4, "header differs: prg 64k -> 128k", "NstDatabase.xml"},
      {"chr", 5, 0, "header differs: chr 0k -> 8k, chr-ram yes -> no", "NstDatabase.xml"},
      {"mirroring", 6, 0x12, "header differs: mirroring horizontal -> vertical", "NstDatabase.xml"},
      {"four-screen", 6, 0x1B, "header differs: four-screen yes -> no", "NstDatabase.xml"},
      {"battery", 6, 0x11, "header differs: battery no -> yes", "NstDatabase.xml"},
      {"timing", 9, 0x01, "header differs: timing pal -> ntsc", "NstDatabase.xml"},
      {"vs", 7, 0x01, "header differs: console vs -> nes", "NstDatabase.xml"},
      {"several, in order", 6, 0x08, "header differs: mapper 0 -> 1, mirroring horizontal -> vertical, "
                                     "four-screen yes -> no, battery no -> yes", "NstDatabase.xml"},
  };
  for (const auto& c : cases) {
    Bytes rom = kRom;
    // One byte can change several fields. Byte 6 holds the low mapper nibble beside mirroring,
    // battery and four-screen, so 0x08 clears three of them and sets the fourth, giving four
    // differences. Byte 7 holds the high nibble: 0x40 with the 1 from byte 6 makes mapper 0x41, or
    // 65.
    rom[static_cast<std::size_t>(c.byte)] = c.value;
    const Result r = IdentifyBytes(rom, set);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.source, c.source) << c.name;
  }
  // CHR RAM in an NES 2.0 header where the entry has CHR ROM.
  Bytes nes2 = kRom;
  // 0x08 in byte 7 marks the header as NES 2.0, where byte 11 states the CHR RAM as 64 << n bytes:
  // 64 << 7 is 8192. The CHR ROM size still agrees, so the RAM is the one difference.
  nes2[7] = 0x08;
  nes2[11] = 0x07;
  EXPECT_EQ(IdentifyBytes(nes2, set).status, "header differs: chr-ram yes -> no");
}

TEST(Identify, MirroringOnlyWhereTheEntryGivesItTimingAndVsOnlyFromNstDatabase) {
  std::vector<db::Database> v;
  // This entry has no pad element and names a PAL system. The flipped mirroring bit must go
  // unreported while the NTSC header is reported, so the expected text holds the timing alone.
  v.push_back(Nst(test::NstGame(test::PrgChrOf(kRom), "system=\"NES-PAL\" dump=\"ok\"",
                                "mapper=\"1\"", "<prg size=\"128k\" />\n<chr size=\"8k\" />\n"
                                                "<wram size=\"8k\" battery=\"1\" />\n")));
  const db::DbSet nst = Set(std::move(v));
  Bytes rom = kRom;
  rom[6] = 0x12;  // horizontal: no pad, nothing to compare
  EXPECT_EQ(IdentifyBytes(rom, nst).status, "header differs: timing ntsc -> pal");

  v.clear();
  v.push_back(Hsi(test::HsiHash(test::AfterHeaderOf(kRom), "Game", "", "1 3 8 1")));
  const db::DbSet hsi = Set(std::move(v));
  rom = kRom;
  // Both bytes disagree with an NTSC home console, and both would be reported against an
  // NstDatabase entry. An nes.hsi entry has no field for either, so the result stays ok.
  rom[9] = 0x01;  // PAL
  rom[7] = 0x01;  // VS
  EXPECT_EQ(IdentifyBytes(rom, hsi).status, "ok");
}

TEST(Identify, BadDumpsOverdumpsAndUnknown) {
  const Bytes after = test::AfterHeaderOf(kRom);
  // Each case puts one database in a set of its own and identifies the same kRom, so the status
  // depends on nothing but what the entry says of the dump. The entry "4 0 8 1" disagrees on
  // mapper, mirroring and battery as well, and still gives plain "bad dump".
  const struct {
    const char* name;
    db::Database db;
    const char* status;
  } cases[] = {
      {"NstDatabase dump=bad", Nst(NstOf(kRom, "NES-NTSC", "bad")), "bad dump"},
      {"Known Bad Image", Hsi(test::HsiHash(after, "G [b1]", "Known Bad Image", "1 3 8 1")), "bad dump"},
      {"Overdumped Image", Hsi(test::HsiHash(after, "G [o1]", "Overdumped Image", "1 3 8 1")), "overdump"},
      // A bad dump is bad before its header is looked at.
      {"bad with another header", Hsi(test::HsiHash(after, "G [b1]", "Known Bad Image", "4 0 8 1")), "bad dump"},
      {"Verified Image", Hsi(test::HsiHash(after, "G", "Verified Image", "1 3 8 1")), "ok"},
      {"NstDatabase dump=unknown", Nst(NstOf(kRom, "NES-NTSC", "unknown")), "ok"},
      // A DAT says nothing of the header, but it does know bad dumps.
      {"Logiqx status=baddump", Dat([&] {
         // Adds a status attribute to the generated element by replacing the five characters "<rom
         // " with the same text plus the attribute. This relies on DatGame writing exactly that
         // opening; otherwise find returns npos and replace throws.
         std::string game = test::DatGame("G [b]", after);
         return game.replace(game.find("<rom "), 5, "<rom status=\"baddump\" ");
       }()),
       "bad dump"},
      {"Logiqx status=verified", Dat([&] {
         std::string game = test::DatGame("G", after);
         return game.replace(game.find("<rom "), 5, "<rom status=\"verified\" ");
       }()),
       "ok"},
      {"other data", Nst(NstOf(test::RomBytes(kGood, 0, 0x11))), "unknown"},
  };
  for (const auto& c : cases) {
    std::vector<db::Database> v;
    // The cases are const, so the database is copied into the vector and not moved.
    v.push_back(c.db);
    EXPECT_EQ(IdentifyBytes(kRom, Set(std::move(v))).status, c.status) << c.name;
  }
}

TEST(Identify, TrainerAndTrailingBytes) {
  // NstDatabase hashes PRG then CHR without the trainer and what follows; nes.hsi the
  // whole file after the header, trainer and trailing bytes included.
  const Bytes rom = test::RomBytes(MakeHeader(8, 1, 0x17), 300);
  const Bytes prg_chr = test::PrgChrOf(rom);
  const Bytes after = test::AfterHeaderOf(rom);
  // Checks the fixtures before anything rests on them: 512 + 139264 + 300 is 140076 bytes. Were
  // the two keys to cover the same bytes, the "unknown" results below would mean nothing.
  ASSERT_EQ(after.size(), 512 + prg_chr.size() + 300);
  std::vector<db::Database> v;
  v.push_back(Nst(test::NstGame(prg_chr, "system=\"NES-NTSC\" dump=\"ok\"", "mapper=\"1\"", kNstBoard)));
  EXPECT_EQ(IdentifyBytes(rom, Set(std::move(v))).status, "ok");
  v.clear();
  v.push_back(Hsi(test::HsiHash(after, "G [t1]", "", "1 7 8 1")));
  EXPECT_EQ(IdentifyBytes(rom, Set(std::move(v))).status, "ok");
  v.clear();
  // Each key is now given to the other format. The PRG and CHR alone are not what nes.hsi hashes,
  // so the ROM is not found, although its data is in the file.
  v.push_back(Hsi(test::HsiHash(prg_chr, "G", "", "1 3 8 1")));
  EXPECT_EQ(IdentifyBytes(rom, Set(std::move(v))).status, "unknown");
  v.clear();
  // The second lookup over all the data does not rescue this one either, because it starts behind
  // the trainer while this key includes it.
  v.push_back(Nst(test::NstGame(after, "system=\"NES-NTSC\" dump=\"ok\"", "mapper=\"1\"", kNstBoard)));
  EXPECT_EQ(IdentifyBytes(rom, Set(std::move(v))).status, "unknown");

}

TEST(Identify, WrongSizesAreFoundInNstDatabaseByAllTheData) {
  // NstDatabase alone: no nes.hsi to catch a header whose sizes cut the data wrongly.
  const auto nst = [](const Bytes& key) {
    std::vector<db::Database> v;
    v.push_back(Nst(test::NstGame(key, "system=\"NES-NTSC\" dump=\"ok\"", "mapper=\"1\"", kNstBoard)));
    return Set(std::move(v));
  };
  // The key comes from the correct header, and the cases then damage the sizes. A lookup by the
  // stated sizes misses, and only the hash over everything behind the header, or behind the
  // trainer if there is one, can find the entry.
  const db::DbSet set = nst(test::PrgChrOf(kRom));
  const Bytes trainer_rom = test::RomBytes(MakeHeader(8, 1, 0x17));
  const db::DbSet trainer_set = nst(test::PrgChrOf(trainer_rom));
  // Takes the ROM by value and returns the changed copy, so calls can be nested to alter two bytes
  // and kRom itself stays as it is.
  const auto with = [](Bytes rom, std::size_t at, std::uint8_t value) {
    rom[at] = value;
    return rom;
  };
  // In "CHR stated as PRG", 9 units of 16 KB claim 147456 bytes where the file holds 139264, so it
  // is a short file as well, yet it is found. The size message appears only if no entry matches
  // and the signature is intact: 16 + 16 * 16384 + 8192 is 270352 bytes needed.
  const struct {
    const char* name;
    Bytes rom;
    const db::DbSet& set;
    const char* status;
  } cases[] = {
      {"PRG too small", with(kRom, 4, 2), set, "header differs: prg 32k -> 128k"},
      {"CHR stated as PRG", with(with(kRom, 4, 9), 5, 0), set,
       "header differs: prg 144k -> 128k, chr 0k -> 8k, chr-ram yes -> no"},
      {"after the trainer", with(trainer_rom, 5, 0), trainer_set,
       "header differs: chr 0k -> 8k, chr-ram yes -> no"},
      // Stating more than the file holds: looked up the same way.
      {"short file, known", with(kRom, 4, 16), set, "header differs: prg 256k -> 128k"},
      {"short file, unknown", with(test::RomBytes(kGood, 0, 0x55), 4, 16), set,
       "unknown: shorter than the header says (139280 bytes, the header needs 270352)"},
      // Trailing bytes are not PRG or CHR: the header's sizes still find the data first.
      {"trailing bytes", test::RomBytes(kGood, 100), set, "ok"},
      {"other data", test::RomBytes(kGood, 0, 0x55), set, "unknown"},
      // A chip image's first bytes are data, not a header that states a size.
      {"no signature", with(with(test::RomBytes(kGood, 0, 0x55), 0, 'X'), 4, 16), set, "unknown"},
  };
  for (const auto& c : cases) {
    const Result r = IdentifyBytes(c.rom, c.set);
    EXPECT_EQ(r.status, c.status) << c.name;
    // An unknown ROM has no source, and the longer "unknown: shorter than..." text must count as
    // unknown too, hence the test on the prefix.
    EXPECT_EQ(r.source, r.status.starts_with("unknown") ? "" : "NstDatabase.xml") << c.name;
  }

  // --from-db writes the sizes of the data, and the file is then known by its header.
  test::TempDir dir;
  const fs::path path = dir / "short.nes";
  test::WriteBytes(path, with(kRom, 4, 16));
  // The last argument is the dry-run flag, so false writes to the file. Byte 4 was the only one
  // changed, and putting it back must restore kRom byte for byte.
  const db::FromDbResult r = db::HeaderFromDb(path, set, false);
  EXPECT_EQ(db::DifferencesText(r.id.differences), "prg 256k -> 128k");
  EXPECT_EQ(test::ReadBytes(path), kRom);
  EXPECT_EQ(db::StatusText(db::IdentifyFile(path, set)), "ok");
}

TEST(Identify, TheFirstDatabaseThatKnowsTheRomDecides) {
  const auto two = [](bool nst_first) {
    std::vector<db::Database> v;
    // Mapper 4 is wrong for kRom on purpose. With this database first the difference is reported,
    // even though the second one agrees with the header entirely: the search ends at the first
    // match and does not look for the best one.
    db::Database nst = Nst(NstOf(kRom, "NES-NTSC", "ok", "mapper=\"4\""));  // disagrees
    db::Database hsi = Hsi(test::HsiHash(test::AfterHeaderOf(kRom), "Game", "", "1 3 8 1"));
    if (nst_first) {
      v.push_back(std::move(nst));
      v.push_back(std::move(hsi));
    } else {
      v.push_back(std::move(hsi));
      v.push_back(std::move(nst));
    }
    return db::DbSet(std::move(v));
  };
  EXPECT_EQ(IdentifyBytes(kRom, two(true)).status, "header differs: mapper 1 -> 4");
  EXPECT_EQ(IdentifyBytes(kRom, two(false)).status, "ok");
  // One that does not know it is passed over.
  std::vector<db::Database> v;
  // The data of this DAT entry differs from kRom, so the set must go on to its second database.
  v.push_back(Dat(test::DatGame("Other", test::AfterHeaderOf(test::RomBytes(kGood, 0, 0x44)))));
  v.push_back(Hsi(test::HsiHash(test::AfterHeaderOf(kRom), "Game", "", "1 3 8 1")));
  EXPECT_EQ(IdentifyBytes(kRom, Set(std::move(v))).source, "nes.hsi");
}

TEST(Identify, OnlyTheDigestsTheDatabasesKeyOnAreComputed) {
  test::TempDir dir;
  const Bytes rom = test::RomBytes(MakeHeader(8, 1, 0x17), 7);  // two different keys
  test::WriteBytes(dir / "r.nes", rom);
  // Builds a reader from what the databases need and runs it on the file. The entries need not
  // match that file: the needs follow from the kind of key each database holds, so entries made
  // from kRom serve for a different ROM.
  const auto keys = [&](std::vector<db::Database> v) {
    db::KeyReader reader(db::NeedsOf(db::DbSet(std::move(v))));
    return reader.OfFile(dir / "r.nes");
  };
  std::vector<db::Database> v;
  v.push_back(Nst(NstOf(kRom)));
  db::RomKeys k = keys(std::move(v));
  // NstDatabase asks for a SHA-1 over PRG and CHR. The CRC of the same bytes and the whole key
  // after the header must stay uncomputed.
  EXPECT_TRUE(k[db::KeyKind::PrgChr].has_sha1);
  EXPECT_FALSE(k[db::KeyKind::PrgChr].has_crc);
  EXPECT_FALSE(k[db::KeyKind::AfterHeader].valid);
  // The fixture's digest is put in lower case first, since HexOf writes lower case and the strings
  // are compared exactly.
  EXPECT_EQ(db::HexOf(k[db::KeyKind::PrgChr].sha1), [&] {
    std::string s = test::Sha1Of(test::PrgChrOf(rom));
    for (auto& c : s) c = static_cast<char>(std::tolower(c));
    return s;
  }());

  v.clear();
  // With the last argument true the entry carries a CRC and no SHA-1, so the CRC is the one digest
  // to compute.
  v.push_back(Dat(test::DatGame("Old", test::AfterHeaderOf(kRom), true)));
  k = keys(std::move(v));
  EXPECT_FALSE(k[db::KeyKind::PrgChr].valid);
  EXPECT_TRUE(k[db::KeyKind::AfterHeader].has_crc);
  EXPECT_FALSE(k[db::KeyKind::AfterHeader].has_sha1);
  EXPECT_EQ(db::HexOf(k[db::KeyKind::AfterHeader].crc), [&] {
    std::string s = test::CrcOf(test::AfterHeaderOf(rom));
    for (auto& c : s) c = static_cast<char>(std::tolower(c));
    return s;
  }());
  // The key covers trainer and trailing bytes too: 512 + 139264 + 7 is 139783, the file without
  // its 16 header bytes.
  EXPECT_EQ(k[db::KeyKind::AfterHeader].length, rom.size() - 16);
}

TEST(Identify, FilesThatCannotBeRead) {
  test::TempDir dir;
  std::vector<db::Database> v;
  v.push_back(Nst(NstOf(kRom)));
  const db::DbSet set = Set(std::move(v));
  // Ten bytes cannot hold the 16-byte header. That is an error and not an unknown ROM.
  test::WriteBytes(dir / "tiny.nes", Bytes(10, 0));
  EXPECT_THROW(db::IdentifyFile(dir / "tiny.nes", set), IoError);
  EXPECT_THROW(db::IdentifyFile(dir / "missing.nes", set), IoError);
  // Opening a FIFO for reading normally waits for a writer. None exists here, so a reader that
  // opened it first and checked its type later would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((dir / "fifo.nes").c_str(), 0600), 0);
  EXPECT_THROW(db::IdentifyFile(dir / "fifo.nes", set), IoError);  // refused, not opened
}

TEST(HeaderFromDb, WritesTheImpliedHeaderInPlace) {
  test::TempDir dir;
  std::vector<db::Database> v;
  v.push_back(Nst(NstOf(kRom, "NES-PAL")));
  v.push_back(Hsi(test::HsiHash(test::AfterHeaderOf(kRom), "Game", "", "1 3 8 1")));
  const db::DbSet set = Set(std::move(v));
  Bytes rom = kRom;
  rom[6] = 0x02;  // mapper 0, horizontal, battery
  const std::string tool = "DiskDude!";  // a tool's text in bytes 7-15
  // The text must be ignored, not decoded. Read as header fields, the 'D' in byte 7 would give a
  // high mapper nibble of 4 and the odd 's' in byte 9 would mean PAL, yet the differences below
  // start from mapper 0 and NTSC.
  std::copy(tool.begin(), tool.end(), rom.begin() + 7);
  const fs::path path = dir / "Game.nes";
  test::WriteBytes(path, rom);
  // The second name and the inode number taken here show whether the file is rewritten in place.
  // Writing a new file and renaming it over the old one would change the inode and leave link.nes
  // with the old bytes.
  fs::create_hard_link(path, dir / "link.nes");
  struct stat before {};
  stat(path.c_str(), &before);

  db::FromDbResult r = db::HeaderFromDb(path, set, true);  // dry run
  EXPECT_EQ(db::DifferencesText(r.id.differences),
            "mapper 0 -> 1, mirroring horizontal -> vertical, timing ntsc -> pal");
  // A dry run still returns the header it would write, while the file keeps its old bytes.
  ASSERT_TRUE(r.header.has_value());
  EXPECT_EQ(test::ReadBytes(path), rom);

  r = db::HeaderFromDb(path, set, false);
  Bytes want = kRom;
  // PAL is the only thing the entry changes against kRom. Bytes 7 to 15 are zero otherwise, so the
  // comparison also proves that the tool's text is gone.
  want[9] = 0x01;
  EXPECT_EQ(test::ReadBytes(path), want);
  struct stat after {};
  stat(path.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(test::ReadBytes(dir / "link.nes"), want);
  EXPECT_EQ(db::StatusText(db::IdentifyFile(path, set)), "ok");

  // Agreeing now: nothing to write.
  r = db::HeaderFromDb(path, set, false);
  // The absence of a header is how a caller learns that nothing was written. The status is Ok, so
  // this is no failure.
  EXPECT_FALSE(r.header.has_value());
  EXPECT_EQ(r.id.status, db::RomStatus::Ok);

  // Unknown: left alone.
  const Bytes other = test::RomBytes(kGood, 0, 0x21);
  test::WriteBytes(dir / "other.nes", other);
  r = db::HeaderFromDb(dir / "other.nes", set, false);
  EXPECT_EQ(r.id.status, db::RomStatus::Unknown);
  EXPECT_EQ(test::ReadBytes(dir / "other.nes"), other);
}

TEST(HeaderFromDb, APlayChoice10EntryIsWrittenAsNes2ConsoleType2) {
  test::TempDir dir;
  std::vector<db::Database> v;
  v.push_back(Nst(test::NstGame(test::PrgChrOf(kRom), "system=\"Playchoice-10\" dump=\"ok\"", "mapper=\"1\"",
                                kNstBoard, "arcade")));
  const db::DbSet set = Set(std::move(v));
  Bytes want = kRom;
  // iNES cannot express this console, so the whole header moves to NES 2.0. There the RAM sizes
  // have to be stated as well: the high nibble of byte 10 is the battery RAM, 64 << 7 or 8192
  // bytes.
  want[7] = 0x08 | 0x02;  // NES 2.0, console type 2
  want[10] = 0x70;        // the entry's 8 KB battery RAM
  // Both starting bytes read as a plain NES and must end as the same header. The final "ok" shows
  // that a second run would find nothing left to change.
  for (const std::uint8_t byte7 : {std::uint8_t{0x00}, std::uint8_t{0x02}}) {  // plain; iNES bit 1 (dirty)
    Bytes rom = kRom;
    rom[7] = byte7;
    const fs::path path = dir / "pc10.nes";
    test::WriteBytes(path, rom);
    EXPECT_EQ(db::StatusText(db::IdentifyFile(path, set)), "header differs: console nes -> playchoice-10");
    db::HeaderFromDb(path, set, false);
    EXPECT_EQ(test::ReadBytes(path), want) << int{byte7};
    EXPECT_EQ(db::StatusText(db::IdentifyFile(path, set)), "ok");
  }
}

TEST(HeaderFromDb, AnEntryWithoutAMapperImpliesNoHeader) {
  // The file's own mapper would be kept only because nothing says otherwise.
  test::TempDir dir;
  std::vector<db::Database> v;
  v.push_back(Nst(test::NstGame(test::PrgChrOf(kRom), "system=\"NES-PAL\" dump=\"ok\"",
                                "type=\"UNL-EDU2000\"", kNstBoard)));
  const db::DbSet set = Set(std::move(v));
  Bytes rom = kRom;
  rom[6] = 0x53;  // mapper 5: nothing the entry says
  const fs::path path = dir / "g.nes";
  test::WriteBytes(path, rom);
  // Identification still works without a mapper in the entry: that field is skipped and the timing
  // is compared. Only writing a header is refused.
  EXPECT_EQ(db::StatusText(db::IdentifyFile(path, set)), "header differs: timing ntsc -> pal");
  for (const bool dry : {true, false}) {
    try {
      db::HeaderFromDb(path, set, dry);
      // Records the failure and carries on, so the check that the file is unchanged still runs,
      // for the dry run and the real one.
      ADD_FAILURE() << "no refusal, dry " << dry;
    } catch (const IoError& e) {
      EXPECT_EQ(e.reason(), "the database does not give the mapper: no header implied");
    }
    EXPECT_EQ(test::ReadBytes(path), rom);
  }
}

TEST(HeaderFromDb, AHeaderStatingMoreThanTheFileHoldsIsRefused) {
  // nes.hsi knows the bytes after the header, but says they are more PRG than there is.
  test::TempDir dir;
  std::vector<db::Database> v;
  // The third number says 16 units of PRG, so the implied header needs 16 + 262144 + 8192 = 270352
  // bytes against the file's 139280. The refusal must come before any write, which the last check
  // confirms.
  v.push_back(Hsi(test::HsiHash(test::AfterHeaderOf(kRom), "Game [o]", "", "1 3 16 1")));
  const db::DbSet set = Set(std::move(v));
  const fs::path path = dir / "g.nes";
  test::WriteBytes(path, kRom);
  try {
    db::HeaderFromDb(path, set, false);
    FAIL() << "written";
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), "the database's header states more data than the file holds");
    EXPECT_EQ(e.detail(), "the file has 139280 bytes, its header needs 270352");
  }
  EXPECT_EQ(test::ReadBytes(path), kRom);
}

}  // namespace
}  // namespace kestrel
