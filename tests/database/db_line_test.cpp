// The window's line for a ROM, the lookup behind it and the cache of the installed
// databases, on small databases the tests write.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/progress.h"
#include "tests/database/db_fixtures.h"
#include "tools/database/db_line.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::Bytes;
using test::MakeHeader;

// KESTREL_DATABASES for one scope, restored after it.
class ScopedDatabases {
 public:
  // The old value is copied before setenv runs, because the pointer getenv returns may not survive
  // a change to the environment. An empty `value` still sets the variable, which is a different
  // case from leaving it unset.
  explicit ScopedDatabases(const std::string& value) {
    if (const char* old = std::getenv("KESTREL_DATABASES")) old_ = old;
    setenv("KESTREL_DATABASES", value.c_str(), 1);
  }
  // Removes the variable if it was unset before. Nested objects are destroyed in reverse order, so
  // an inner one brings back the outer one's list before the outer one restores the original.
  ~ScopedDatabases() {
    if (old_)
      setenv("KESTREL_DATABASES", old_->c_str(), 1);
    else
      unsetenv("KESTREL_DATABASES");
  }
  // A copy would restore the environment a second time, possibly while another scope still needs
  // its own list.
  ScopedDatabases(const ScopedDatabases&) = delete;
  ScopedDatabases& operator=(const ScopedDatabases&) = delete;

 private:
  // Has no value when the variable was not set, as opposed to set to an empty string.
  std::optional<std::string> old_;
};

// MMC1, 128 KB PRG, 8 KB CHR, vertical, battery, NTSC.
const test::Header kGood = MakeHeader(8, 1, 0x13);
// Needs kGood above it: namespace-scope objects of one source file are initialised in the order of
// their definitions.
const Bytes kRom = test::RomBytes(kGood);
// States what kGood states: 128k is 8 banks of 16 KB, 8k is one CHR bank, and a pad with h 1 and v
// 0 counts as vertical mirroring.
const std::string kBoard =
    "<prg size=\"128k\" />\n<chr size=\"8k\" />\n<wram size=\"8k\" battery=\"1\" />\n"
    "<pad h=\"1\" v=\"0\" />\n";

// The key covers PRG and CHR without the header, so a copy of `rom` with other flags in byte 6 is
// still found and can be compared with the entry. The board is kBoard whatever is passed, so `rom`
// should be built on kGood.
std::string NstOf(const Bytes& rom, const std::string& dump = "ok") {
  return test::NstGame(test::PrgChrOf(rom), "system=\"NES-NTSC\" dump=\"" + dump + "\"",
                       "type=\"NES-SNROM\" mapper=\"1\"", kBoard);
}

// Db and Rom return the path they wrote to. Writing a name again changes the file behind a path
// handed out earlier, and the cache test relies on that.
struct Fixture {
  test::TempDir dir;
  fs::path Db(const std::string& name, const std::string& text) const {
    test::WriteText(dir / name, text);
    return dir / name;
  }
  fs::path Rom(const std::string& name, const Bytes& bytes) const {
    test::WriteBytes(dir / name, bytes);
    return dir / name;
  }
};

// Works on its own copy, so the ROM passed in stays intact for later cases. `at` must lie inside
// the file, as nothing checks it. In the header, byte 4 is the PRG bank count and byte 6 holds the
// flags and the low mapper nibble.
Bytes WithByte(Bytes rom, std::size_t at, std::uint8_t value) {
  rom[at] = value;
  return rom;
}

TEST(DbLine, EachOutcomeInWords) {
  Fixture f;
  // Another PRG seed gives other hashes under the same header, so each of these four ROMs is known
  // to exactly one of the databases below.
  const Bytes bad = test::RomBytes(kGood, 0, 0x31);
  const Bytes over = test::RomBytes(kGood, 0, 0x41);
  const Bytes dat_only = test::RomBytes(kGood, 0, 0x51);
  const Bytes bare = test::RomBytes(kGood, 0, 0x61);
  const fs::path nst = f.Db("NstDatabase.xml", test::NstXml(NstOf(kRom) + NstOf(bad, "bad")));
  // The four numbers are mapper, flags, 16 KB PRG banks and 8 KB CHR banks: "1 3 8 1" is mapper 1,
  // vertical with battery, 128 KB and 8 KB, the same as kGood.
  const fs::path hsi =
      f.Db("nes.hsi", test::HsiXml(test::HsiHash(test::AfterHeaderOf(over), "Game (U) [o1]",
                                                 "Overdumped Image", "1 3 8 1") +
                                   test::HsiHash(test::AfterHeaderOf(bare), "Bare (U)", "", "")));
  const fs::path dat = f.Db(
      "No-Intro.dat", test::DatXml(test::DatGame("Game (USA)", test::AfterHeaderOf(dat_only))));
  // Colons separate the paths. The list has to be in place before the first lookup, which is when
  // the cache reads the databases.
  const ScopedDatabases env(nst.string() + ":" + hsi.string() + ":" + dat.string());
  db::DbSetCache cache;

  // In "differs" byte 6 is 0x02: mapper nibble 0, battery set, mirroring bit clear, hence two
  // differences and none for the battery. In the last case 16 banks of 16 KB, 8 KB of CHR and the
  // 16-byte header make 270352.
  const struct {
    const char* name;
    Bytes rom;
    const char* text;
    bool header;  // the lookup offers a header to fill the editor with
  } cases[] = {
      {"agrees", kRom, "NES-SNROM, NES-NTSC (NstDatabase.xml): header agrees", true},
      {"differs", WithByte(kRom, 6, 0x02),
       "NES-SNROM, NES-NTSC (NstDatabase.xml): header differs: mapper 0 -> 1, mirroring "
       "horizontal -> vertical",
       true},
      {"bad dump", bad, "NES-SNROM, NES-NTSC (NstDatabase.xml): bad dump", true},
      {"overdump", over, "Game (U) [o1] (nes.hsi): overdump", true},
      // Neither a DAT nor an nes.hsi entry without extrainfo says anything of the header.
      {"DAT", dat_only, "Game (USA) (No-Intro.dat)", false},
      {"no extrainfo", bare, "Bare (U) (nes.hsi)", false},
      {"unknown", test::RomBytes(kGood, 0, 0x71), "not in the databases", false},
      {"unknown and short", WithByte(test::RomBytes(kGood, 0, 0x71), 4, 16),
       "not in the databases: shorter than the header says (139280 bytes, the header needs 270352)", false},
  };
  for (const auto& c : cases) {
    // The file name is the same for every case, so the answer has to come from the contents.
    const db::RomLookup r = db::LookUpRom(f.Rom("rom.nes", c.rom), cache);
    EXPECT_EQ(r.line.Text(), c.text) << c.name;
    EXPECT_FALSE(r.cancelled) << c.name;
    EXPECT_EQ(r.header.has_value(), c.header) << c.name;
    EXPECT_EQ(r.file_size, c.rom.size()) << c.name;
    // Why a known ROM has no header to offer.
    const std::string why = c.header || r.line.source.empty() ? "" : db::kEntryGivesNoHeaderText;
    // An unknown ROM has an empty source and gets no reason either; the reason is for entries that
    // were found but say nothing of the header.
    EXPECT_EQ(r.no_header, why) << c.name;
  }
  // Eight lookups with the same list and unchanged database files count as one load.
  EXPECT_EQ(cache.loads(), 1);

  // The parts, for a place too narrow for the whole.
  const db::RomLookup differs = db::LookUpRom(f.Rom("rom.nes", WithByte(kRom, 6, 0x01)), cache);
  // Byte 6 is now 0x01: mirroring is already vertical, while mapper and battery are wrong. Text()
  // joins these parts as title, source in brackets, then status.
  EXPECT_EQ(differs.line, (db::DbLine{"NES-SNROM, NES-NTSC", "NstDatabase.xml",
                                      "header differs: mapper 0 -> 1, battery no -> yes"}));
}

// The line over the other formats: the title a software list gives where NstDatabase
// decides, a chip image, a header with wrong sizes, the NES 2.0 database, a headered
// clrmamepro DAT and a board the table does not hold.
TEST(DbLine, TheNewFormatsTitlesAndStatus) {
  Fixture f;
  // Both seeds differ from those of `odd`, so the two games share no chip and a chip match points
  // to one of them.
  const Bytes nrom = test::RomBytes(MakeHeader(2, 1, 0x01), 0, 0x23, 0x67);  // NROM-256, vertical
  const Bytes odd = test::RomBytes(MakeHeader(2, 1, 0x01), 0, 0x24, 0x68);
  const fs::path nst = f.Db("NstDatabase.xml",
                            test::NstXml(test::NstGame(test::PrgChrOf(nrom), "system=\"NES-NTSC\" dump=\"ok\"",
                                                       "type=\"NES-NROM-256\" mapper=\"0\"",
                                                       "<prg size=\"32k\" />\n<chr size=\"8k\" />\n<pad h=\"1\" v=\"0\" />\n")));
  // The NstDatabase entry has no game name. Where both know the ROM, the title comes from this
  // list while the source shown stays NstDatabase.xml.
  const fs::path xml = f.Db("nes.xml", test::SoftXml(test::SoftGame("game", "Game (Europe)", nrom) +
                                                     test::SoftGame("odd", "Odd Board", odd, "no_such_board")));
  // The title is the last part of the path without its extension. Submapper 2 is the one value the
  // ROM's header does not have, so it is the sole difference expected.
  const fs::path n20 = f.Db("nes20db.xml", test::Nes20Xml(test::Nes20Game(
                                               "Games\\Licensed\\Game (World).nes", nrom,
                                               "    <pcb mapper=\"0\" submapper=\"2\" mirroring=\"V\"/>\n")));
  // Hashes the whole file, header included, so a match already shows that the header agrees. No
  // header is offered then, even with NstDatabase next in the list.
  const fs::path cmp = f.Db("headered.dat", test::CmpDat(test::CmpGame("Game (headered)", nrom)));
  // One PRG bank and three CHR banks are 16k + 24k, the same 40k as the true 32k + 8k. The file is
  // therefore as long as its header says, and the mistake shows as two size differences.
  Bytes wrong_sizes = nrom;
  wrong_sizes[4] = 1;
  wrong_sizes[5] = 3;
  // The 32 KB after the 16-byte header, like a dump of the PRG chip alone: the file has no header
  // to compare.
  const Bytes prg_chip(nrom.begin() + 16, nrom.begin() + 16 + 32768);
  const struct {
    const char* name;
    std::string databases;
    Bytes rom;
    std::string text;
    bool header;
  } cases[] = {
      {"NstDatabase then nes.xml", nst.string() + ":" + xml.string(), nrom, "Game (Europe) (NstDatabase.xml): header agrees",
       true},
      {"nes.xml", xml.string(), nrom, "Game (Europe) (nes.xml): header agrees", true},
      {"a chip", nst.string() + ":" + xml.string(), prg_chip, "Game (Europe) (nes.xml): chip prg 1 of 1 \"game prg\"",
       false},
      {"wrong sizes", xml.string(), wrong_sizes, "Game (Europe) (nes.xml): header differs: prg 16k -> 32k, chr 24k -> 8k",
       true},
      {"nes20db", n20.string() + ":" + xml.string(), nrom,
       "Game (World) (nes20db.xml): header differs: submapper 0 -> 2", true},
      {"headered DAT", cmp.string() + ":" + nst.string(), nrom, "Game (headered) (headered.dat): header agrees", false},
      {"board not in the table", xml.string(), odd, "Odd Board (nes.xml): header agrees", false},
  };
  for (const auto& c : cases) {
    const ScopedDatabases env(c.databases);
    // A new cache for each case, so that no set read for the previous list carries over.
    db::DbSetCache cache;
    const db::RomLookup r = db::LookUpRom(f.Rom("rom.nes", c.rom), cache);
    EXPECT_EQ(r.line.Text(), c.text) << c.name;
    EXPECT_EQ(r.header.has_value(), c.header) << c.name << ": " << r.no_header;
  }
}

TEST(DbLine, TheHeaderOfferedIsTheOneTheEntryImplies) {
  Fixture f;
  const fs::path nst = f.Db("NstDatabase.xml", test::NstXml(NstOf(kRom)));
  const ScopedDatabases env(nst.string());
  db::DbSetCache cache;
  // Mapper 0, horizontal, no battery; a tool's text in bytes 7-15.
  Bytes rom = WithByte(kRom, 6, 0x00);
  const std::string tool = "DiskDude!";
  // Nine characters fill bytes 7 to 15 exactly. Byte 7 holds the high mapper nibble, so 'D' (0x44)
  // taken as flags would give mapper 64.
  std::copy(tool.begin(), tool.end(), rom.begin() + 7);
  const fs::path path = f.Rom("Game.nes", rom);
  const db::RomLookup r = db::LookUpRom(path, cache);
  ASSERT_TRUE(r.header.has_value());
  const test::Header want = kGood;  // what the file's header should have been
  // Comparing the whole header also shows that the tool's text is gone, not just that byte 6 is
  // right.
  EXPECT_EQ(Bytes(r.header->begin(), r.header->end()), Bytes(want.begin(), want.end()));
  EXPECT_EQ(test::ReadBytes(path), rom);  // a lookup writes nothing

  // An agreeing header is offered too (to undo edits with).
  EXPECT_TRUE(db::LookUpRom(f.Rom("Good.nes", kRom), cache).header.has_value());
}

TEST(DbLine, AHeaderStatingMoreThanTheFileHoldsIsNotOffered) {
  Fixture f;
  // nes.hsi keys the file less its header: 128 KB of data the entry calls 256 KB.
  const fs::path hsi = f.Db(
      "nes.hsi", test::HsiXml(test::HsiHash(test::AfterHeaderOf(kRom), "Game", "", "1 3 16 1")));
  const ScopedDatabases env(hsi.string());
  db::DbSetCache cache;
  const db::RomLookup r = db::LookUpRom(f.Rom("Game.nes", kRom), cache);
  // The entry's header would need 16 + 262144 + 8192 = 270352 bytes and the file has 139280. The
  // difference is still reported, but the header is held back.
  EXPECT_EQ(r.line.status, "header differs: prg 128k -> 256k");
  EXPECT_FALSE(r.header.has_value());
  EXPECT_EQ(r.no_header, db::kHeaderTooLongText);
}

TEST(DbLine, AnEntryWithoutAMapperOffersNoHeader) {
  Fixture f;
  const fs::path nst = f.Db("NstDatabase.xml",
                            test::NstXml(test::NstGame(test::PrgChrOf(kRom), "system=\"NES-PAL\" dump=\"ok\"",
                                                       "type=\"UNL-EDU2000\"", kBoard)));
  const ScopedDatabases env(nst.string());
  db::DbSetCache cache;
  const db::RomLookup r = db::LookUpRom(f.Rom("Game.nes", kRom), cache);
  // What the entry does give is still compared, here PAL against the header's NTSC. A complete
  // header cannot be built without a mapper number, so the difference comes with no header to
  // write.
  EXPECT_EQ(r.line.status, "header differs: timing ntsc -> pal");
  EXPECT_FALSE(r.header.has_value());
  EXPECT_EQ(r.no_header, "the database does not give the mapper: no header implied");
}

TEST(DbLine, NoDatabaseOrOneOrARomThatCannotBeRead) {
  Fixture f;
  const fs::path rom = f.Rom("Game.nes", kRom);
  {
    // Set but empty means no databases, and the line then says what to install.
    const ScopedDatabases env("");
    db::DbSetCache cache;
    const db::RomLookup r = db::LookUpRom(rom, cache);
    EXPECT_EQ(r.line.Text(), "no database: install nestopia or mame-data");
    EXPECT_FALSE(r.header.has_value());
  }
  {
    // The last tag is left open, so parsing fails. The lookup reports that in its text, with the
    // path and a line, instead of throwing.
    const fs::path broken =
        f.Db("broken.xml", "<?xml version=\"1.0\"?>\n<hashfile>\n<hash name=\"x\"\n");
    const ScopedDatabases env(broken.string());
    db::DbSetCache cache;
    const std::string text = db::LookUpRom(rom, cache).line.Text();
    EXPECT_NE(text.find(broken.string()), std::string::npos) << text;
    EXPECT_NE(text.find("line"), std::string::npos) << text;
    // Same cache, other list: the new failure must replace the one kept for broken.xml.
    const ScopedDatabases missing((f.dir / "gone.xml").string());
    EXPECT_NE(db::LookUpRom(rom, cache).line.Text().find("gone.xml"), std::string::npos);
  }
  const fs::path nst = f.Db("NstDatabase.xml", test::NstXml(NstOf(kRom)));
  const ScopedDatabases env(nst.string());
  db::DbSetCache cache;
  // Trouble with the ROM itself also comes back as text. Ten bytes are fewer than a 16-byte
  // header, so the second file ends too early.
  EXPECT_EQ(db::LookUpRom(f.dir / "missing.nes", cache).line.Text(), "File not found");
  EXPECT_EQ(db::LookUpRom(f.Rom("tiny.nes", Bytes(10, 0)), cache).line.Text(),
            "Read beyond end of file");
}

TEST(DbSetCache, ReadsTheDatabasesAgainOnlyWhenTheirFilesOrTheListChange) {
  Fixture f;
  const Bytes other = test::RomBytes(kGood, 0, 0x22);
  const fs::path nst = f.Db("NstDatabase.xml", test::NstXml(NstOf(kRom)));
  const fs::path rom = f.Rom("Other.nes", other);
  const ScopedDatabases env(nst.string());
  db::DbSetCache cache;
  // Looks up the same unchanged ROM through the same cache, so a new answer can come only from the
  // databases.
  const auto line = [&] { return db::LookUpRom(rom, cache).line.Text(); };
  EXPECT_EQ(line(), "not in the databases");
  const auto first = cache.Get();
  EXPECT_EQ(cache.Get(), first);  // the same set, not read again
  EXPECT_EQ(cache.loads(), 1);

  // The file changes: read again, and the new entry counts.
  f.Db("NstDatabase.xml", test::NstXml(NstOf(kRom) + NstOf(other)));
  EXPECT_EQ(line(), "NES-SNROM, NES-NTSC (NstDatabase.xml): header agrees");
  EXPECT_EQ(cache.loads(), 2);
  EXPECT_EQ(line(), "NES-SNROM, NES-NTSC (NstDatabase.xml): header agrees");
  EXPECT_EQ(cache.loads(), 2);

  // A load that failed is kept as well, until the file is fixed.
  f.Db("NstDatabase.xml", "<database>");
  EXPECT_NE(line().find("NstDatabase.xml"), std::string::npos);
  EXPECT_NE(line().find("NstDatabase.xml"), std::string::npos);
  // Two lookups of the unreadable database add one load, from 2 to 3.
  EXPECT_EQ(cache.loads(), 3);
  f.Db("NstDatabase.xml", test::NstXml(NstOf(other)));
  EXPECT_EQ(line(), "NES-SNROM, NES-NTSC (NstDatabase.xml): header agrees");
  EXPECT_EQ(cache.loads(), 4);

  // Another list of databases.
  const fs::path hsi =
      f.Db("nes.hsi",
           test::HsiXml(test::HsiHash(test::AfterHeaderOf(other), "Other (U)", "", "1 3 8 1")));
  // Takes over from `env` until the end of the test and is destroyed before it. NstDatabase.xml is
  // untouched here; the other path alone causes the fifth load.
  const ScopedDatabases moved(hsi.string());
  EXPECT_EQ(line(), "Other (U) (nes.hsi): header agrees");
  EXPECT_EQ(cache.loads(), 5);
}

// Stops as soon as it is asked: the lookup of a ROM larger than one block ends early.
class StopAtOnce : public Progress {
 public:
  bool Cancelled() override { return true; }
};

TEST(DbLine, ALookupAskedToStopSaysSoAndNothingElse) {
  Fixture f;
  // 128 banks of 16 KB and no CHR. The entry's "1 3 128 0" says the same, so the full lookup at
  // the end agrees.
  const Bytes big = test::RomBytes(MakeHeader(128, 0, 0x13));  // 2 MB of PRG
  const fs::path hsi = f.Db(
      "nes.hsi", test::HsiXml(test::HsiHash(test::AfterHeaderOf(big), "Big", "", "1 3 128 0")));
  const ScopedDatabases env(hsi.string());
  db::DbSetCache cache;
  const fs::path rom = f.Rom("Big.nes", big);
  StopAtOnce stop;
  const db::RomLookup stopped = db::LookUpRom(rom, cache, &stop);
  EXPECT_TRUE(stopped.cancelled);
  // Empty rather than "not in the databases": a stopped lookup cannot tell whether the ROM is
  // listed.
  EXPECT_EQ(stopped.line.Text(), "");
  EXPECT_FALSE(stopped.header.has_value());
  // The reader stopped with no key: nothing is identified from half a hash.
  db::KeyReader reader(db::NeedsOf(*cache.Get()));
  EXPECT_FALSE(reader.OfFile(rom, &stop)[db::KeyKind::AfterHeader].valid);
  // The same reader runs again, so what it hashed before the stop must not count in the second
  // pass.
  EXPECT_TRUE(reader.OfFile(rom)[db::KeyKind::AfterHeader].valid);  // and it is whole again
  EXPECT_EQ(db::LookUpRom(rom, cache).line.Text(), "Big (nes.hsi): header agrees");
}

}  // namespace
}  // namespace kestrel
