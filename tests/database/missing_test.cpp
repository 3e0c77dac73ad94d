// What a DAT has of a verified folder, the fixdat of what it lacks, and verify reading
// the databases while it walks.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "tests/database/db_fixtures.h"
#include "tools/database/database.h"
#include "tools/database/missing.h"
#include "tools/database/verify.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::Bytes;

const test::Header kGood = test::MakeHeader(2, 1, 0x10);

Bytes Game(std::uint8_t seed) {
  return test::RomBytes(kGood, 0, seed, static_cast<std::uint8_t>(seed + 0x40));
}
Bytes Key(std::uint8_t seed) { return test::AfterHeaderOf(Game(seed)); }

std::string Rom(const std::string& name, const Bytes& key, const std::string& extra = "") {
  return "\t\t<rom name=\"" + name + "\" size=\"" + std::to_string(key.size()) + "\" crc=\"" +
         test::CrcOf(key) + "\" sha1=\"" + test::Sha1Of(key) + "\"" + extra + "/>\n";
}
std::string GameXml(const std::string& name, const std::string& roms) {
  return "\t<game name=\"" + name + "\">\n\t\t<description>" + name + "</description>\n" + roms +
         "\t</game>\n";
}

std::string Text(const fs::path& path) {
  const Bytes bytes = test::ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

class Rows : public db::VerifySink {
 public:
  std::vector<std::string> rows, problems;
  void Row(const std::string& file, const db::Identification& id) override {
    rows.push_back(fs::path(file).filename().string() + "\t" + db::StatusText(id));
  }
  void Problem(const std::string& file, const std::string& message) override {
    problems.push_back(file + ": " + message);
  }
};

std::vector<std::string> Names(const db::DatSummary& s) {
  std::vector<std::string> names;
  for (const db::DatGame& g : s.missing_games) {
    std::string line = g.name + ":";
    for (const db::DbEntry* rom : g.roms) line += " " + rom->rom_name;
    names.push_back(line);
  }
  return names;
}

// A folder against an NstDatabase that knows game 1 and a DAT of six games: one whole
// (2), one of two roms both there (3, 4), one of two roms with one there (5, 6 missing),
// one lacking (7), two games sharing one rom (8), a crc-only rom of the wrong size (9).
// Game 1 is found by the NstDatabase first and still counts for the DAT.
TEST(DatTally, HaveMissingAndNotInItThroughVerifyOnAnyNumberOfThreads) {
  test::TempDir dir;
  for (const int seed : {1, 2, 3, 4, 5, 8, 9, 0x60})
    test::WriteBytes(dir / ("g" + std::to_string(seed) + ".nes"), Game(static_cast<std::uint8_t>(seed)));
  test::WriteBytes(dir / "again.nes", Game(2));  // twice: counts once for the game
  test::WriteArchive(dir / "pack.zip", "zip", {{"in.nes", Game(0x61)}});
  const Bytes nine = Key(9);
  const std::string dat = test::DatXml(
      GameXml("One", Rom("one.nes", Key(1))) + GameXml("Two", Rom("two.nes", Key(2))) +
      GameXml("Three &amp; Four", Rom("3.nes", Key(3)) + Rom("4.nes", Key(4))) +
      GameXml("Five", Rom("5.nes", Key(5)) + Rom("6.nes", Key(6))) +
      GameXml("Seven", Rom("7.nes", Key(7), " status=\"baddump\"")) +
      GameXml("Eight A", Rom("8a.nes", Key(8))) + GameXml("Eight B", Rom("8b.nes", Key(8))) +
      GameXml("Nine", "\t\t<rom name=\"9.nes\" size=\"" + std::to_string(nine.size() + 1) +
                          "\" crc=\"" + test::CrcOf(nine) + "\"/>\n") +
      GameXml("Broken", "\t\t<rom name=\"b.nes\" size=\"1\" crc=\"xyz\"/>\n"));
  std::vector<db::Database> dbs;
  dbs.push_back(db::Database::Parse(
      "NstDatabase.xml",
      test::NstXml(test::NstGame(test::PrgChrOf(Game(1)), "system=\"NES-NTSC\"", "mapper=\"0\"",
                                 "<prg size=\"32k\" />\n<chr size=\"8k\" />\n<pad h=\"0\" v=\"1\" />\n"))));
  dbs.push_back(db::Database::Parse("set.dat", dat));
  const db::DbSet set(std::move(dbs));
  for (const unsigned threads : {1u, 4u}) {
    Rows rows;
    db::VerifyOptions options;
    options.threads = threads;
    const db::VerifyCounts counts = db::VerifyFolder(dir.path(), set, options, rows);
    EXPECT_TRUE(rows.problems.empty());
    ASSERT_EQ(counts.dats.size(), 1u) << "only the DAT lists games";
    const db::DatSummary& s = counts.dats[0];
    EXPECT_EQ(s.db, &set.databases()[1]);
    // Have: One, Two, Three & Four, Eight A and B; missing: Five (its 6.nes), Seven, Nine.
    // Not in it: g9 (the size differs), g60 and in.nes.
    EXPECT_EQ(db::DatCountsText(s), "have 5, missing 3, not in it 3") << threads;
    EXPECT_EQ(Names(s), (std::vector<std::string>{"Five: 6.nes", "Seven: 7.nes", "Nine: 9.nes"}));
    EXPECT_EQ(counts.verified, 10u);
  }
  // A set without a DAT has no summaries; the games of the DAT read as they stand.
  Rows rows;
  EXPECT_TRUE(db::VerifyFolder(dir.path(), db::DbSet(), {}, rows).dats.empty());
  const db::Database alone = db::Database::Parse("set.dat", dat);
  const std::vector<db::DatGame> games = db::GamesOf(alone);
  ASSERT_EQ(games.size(), 8u);  // "Broken" has no rom left
  EXPECT_EQ(games[2].name, "Three & Four");
  EXPECT_EQ(games[2].roms.size(), 2u);
}

// The lookup stops at the first rom that matches; the other roms the same file is (one
// with only a CRC32, with or without a size) are had too, in whichever order they come.
TEST(DatTally, AFileIsEveryRomItMatchesNotOnlyTheFirst) {
  const Bytes key = Key(1);
  const std::string crc = test::CrcOf(key), size = std::to_string(key.size());
  const std::string no_size = "\t\t<rom name=\"a.nes\" crc=\"" + crc + "\"/>\n";
  const std::string sized = "\t\t<rom name=\"b.nes\" size=\"" + size + "\" crc=\"" + crc + "\"/>\n";
  const std::string other_size = "\t\t<rom name=\"c.nes\" size=\"7\" crc=\"" + crc + "\"/>\n";
  for (const bool sha1_first : {false, true}) {
    const std::string full = Rom("full.nes", key);
    const std::string dat = test::DatXml(
        (sha1_first ? GameXml("Full", full) : "") + GameXml("No size", no_size) + GameXml("Sized", sized) +
        GameXml("Other size", other_size) + (sha1_first ? "" : GameXml("Full", full)));
    std::vector<db::Database> dbs;
    dbs.push_back(db::Database::Parse("set.dat", dat));
    const db::DbSet set(std::move(dbs));
    db::DatTally tally(set);
    db::KeyReader reader(db::NeedsOf(set));
    tally.Add(reader.OfBytes(Game(1), "g.nes"));
    const std::vector<db::DatSummary> s = tally.Summaries();
    EXPECT_EQ(db::DatCountsText(s[0]), "have 3, missing 1, not in it 0") << sha1_first;
    EXPECT_EQ(Names(s[0]), (std::vector<std::string>{"Other size: c.nes"})) << sha1_first;
  }
}

// The fixdat is a DAT this reader takes back with the same games and hashes; names that
// XML must escape survive.
TEST(Fixdat, ReadsBackAsTheMissingGamesWithTheirHashes) {
  const std::string odd = "Tom &amp; Jerry &lt;&quot;Beta&quot;&gt; &apos;91";
  const std::string dat = test::DatXml(
      GameXml(odd, Rom("Tom &amp; Jerry.nes", Key(1)) + Rom("b.nes", Key(2), " status=\"baddump\"")) +
      GameXml("Crc only", "\t\t<rom name=\"c.nes\" size=\"16\" crc=\"0badbeef\"/>\n") +
      GameXml("Found", Rom("f.nes", Key(3))));
  std::vector<db::Database> dbs;
  dbs.push_back(db::Database::Parse("/dats/No-Intro.dat", dat));
  const db::DbSet set(std::move(dbs));
  db::DatTally tally(set);
  db::KeyReader reader(db::NeedsOf(set));
  tally.Add(reader.OfBytes(Game(3), "f.nes"));
  const std::vector<db::DatSummary> summaries = tally.Summaries();
  const std::string xml = db::FixdatXml(summaries, "roms & more", "20270103");
  EXPECT_NE(xml.find("<name>fixdat of No-Intro.dat</name>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("missing from roms &amp; more</description>"), std::string::npos);
  EXPECT_NE(xml.find("<version>20270103</version>"), std::string::npos);

  const db::Database back = db::Database::Parse("fix.dat", xml);
  EXPECT_TRUE(back.ignored().empty());
  const std::vector<db::DatGame> games = db::GamesOf(back);
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].name, "Tom & Jerry <\"Beta\"> '91");
  ASSERT_EQ(games[0].roms.size(), 2u);
  EXPECT_EQ(games[0].roms[0]->rom_name, "Tom & Jerry.nes");
  EXPECT_EQ(db::HexOf(games[0].roms[0]->sha1), db::HexOf(set.databases()[0].entries()[0].sha1));
  EXPECT_EQ(games[0].roms[0]->size, Key(1).size());
  EXPECT_EQ(games[0].roms[1]->dump, db::DumpKind::Bad);
  EXPECT_EQ(games[1].name, "Crc only");
  EXPECT_FALSE(games[1].roms[0]->has_sha1);
  EXPECT_EQ(games[1].roms[0]->crc, 0x0badbeefu);
  // Control characters cannot be written in XML at all: they become U+FFFD.
  std::vector<db::Database> ctl;
  ctl.push_back(db::Database::Parse("c.dat", test::DatXml(GameXml("A\x01" "B", Rom("a.nes", Key(4))))));
  const db::DbSet ctl_set(std::move(ctl));
  const std::string ctl_xml = db::FixdatXml(db::DatTally(ctl_set).Summaries(), "r", "1");
  EXPECT_EQ(db::GamesOf(db::Database::Parse("f.dat", ctl_xml))[0].name, "A\xEF\xBF\xBD" "B");
}

TEST(Fixdat, TheTargetIsNeverAnInput) {
  test::TempDir dir;
  const fs::path dat = dir / "set.dat";
  test::WriteText(dat, test::DatXml(GameXml("Two", Rom("two.nes", Key(2)))));
  fs::create_directories(dir / "roms" / "sub");
  test::WriteBytes(dir / "roms" / "a.nes", Game(1));
  test::WriteBytes(dir / "roms" / "sub" / "b.nes", Game(1));
  test::WriteText(dir / "roms" / "notes.txt", "x");
  fs::create_symlink(dir / "roms" / "a.nes", dir / "link.dat");
  const fs::path dbs[] = {dat};
  const struct {
    fs::path target;
    bool recursive;
    const char* refusal;  // null: taken
  } cases[] = {
      {dat, false, kOutputIsInput},
      {dir / "roms" / "a.nes", false, kOutputIsInput},
      {dir / "roms" / "sub" / "b.nes", false, nullptr},
      {dir / "roms" / "sub" / "b.nes", true, kOutputIsInput},
      {dir / "link.dat", false, kOutputIsInput},
      {dir / "roms" / "notes.txt", false, nullptr},
      {dir / "roms" / "sub", false, kIsDirectory},
      {dir / "fix.dat", true, nullptr},
  };
  for (const auto& c : cases) {
    if (!c.refusal) {
      EXPECT_NO_THROW(db::CheckFixdatTarget(c.target, dbs, dir / "roms", c.recursive)) << c.target;
      continue;
    }
    try {
      db::CheckFixdatTarget(c.target, dbs, dir / "roms", c.recursive);
      ADD_FAILURE() << c.target << " taken";
    } catch (const IoError& e) {
      EXPECT_EQ(e.reason(), c.refusal) << c.target;
    }
  }
  // Refused, nothing is written; taken, the file is whole.
  EXPECT_THROW(db::WriteFixdat(dir / "roms" / "a.nes", {}, dbs, dir / "roms", false), IoError);
  EXPECT_EQ(test::ReadBytes(dir / "roms" / "a.nes"), Game(1));
  db::WriteFixdat(dir / "fix.dat", {}, dbs, dir / "roms", false);
  EXPECT_TRUE(db::Database::Parse("fix.dat", Text(dir / "fix.dat")).entries().empty());
}

// The databases read while the folder is walked: the same rows as with the set read
// first; what the reading throws comes out before any row.
TEST(Verify, ReadsTheDatabasesWhileItWalksTheFolder) {
  test::TempDir dir;
  for (int i = 0; i < 40; ++i)
    test::WriteBytes(dir / ("r" + std::to_string(100 + i) + ".nes"), Game(static_cast<std::uint8_t>(i)));
  // Long enough to read that the first files are hashed before it is.
  std::string filler;
  for (int i = 0; i < 4000; ++i)
    filler += GameXml("Filler " + std::to_string(i),
                      "\t\t<rom name=\"f.nes\" size=\"16\" crc=\"" + db::HexOf(static_cast<std::uint32_t>(i)) +
                          "\" sha1=\"" + std::string(32, '0') + db::HexOf(static_cast<std::uint32_t>(i)) + "\"/>\n");
  const std::string dat =
      test::DatXml(test::DatGame("Seven", Key(7)) + filler + test::DatGame("Nine", Key(9), true));
  for (const unsigned threads : {1u, 2u, 5u}) {
    db::VerifyOptions options;
    options.threads = threads;
    std::vector<db::Database> dbs;
    dbs.push_back(db::Database::Parse("set.dat", dat));
    const db::DbSet first(std::move(dbs));
    Rows before;
    db::VerifyFolder(dir.path(), first, options, before);
    ASSERT_EQ(before.rows.size(), 40u);
    EXPECT_EQ(before.rows[7], "r107.nes\tok");
    EXPECT_EQ(before.rows[9], "r109.nes\tok");

    std::optional<db::DbSet> later;
    Rows rows;
    const db::VerifyCounts counts = db::VerifyFolder(
        dir.path(),
        [&]() -> const db::DbSet& {
          std::vector<db::Database> v;
          v.push_back(db::Database::Parse("set.dat", dat));
          return later.emplace(std::move(v));
        },
        options, rows);
    EXPECT_EQ(rows.rows, before.rows) << threads;
    EXPECT_EQ(counts.ok, 2u);
    ASSERT_EQ(counts.dats.size(), 1u);
    EXPECT_EQ(counts.dats[0].db, &later->databases()[0]);

    Rows none;
    EXPECT_THROW(db::VerifyFolder(
                     dir.path(), []() -> const db::DbSet& { throw db::NoDatabaseError(); }, options,
                     none),
                 db::NoDatabaseError);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_TRUE(none.problems.empty());
  }
}

// A software list matches chip by chip, and which chips it hashes is known only once it
// is read: the files hashed before are hashed again.
TEST(Verify, FilesHashedBeforeASoftwareListIsReadAreMatchedChipByChip) {
  const test::Header header = test::MakeHeader(2, 1, 0x01);
  const Bytes rom = test::RomBytes(header, 0, 0x21, 0x91);
  const auto slice = [&](std::size_t from, std::size_t size) {
    return Bytes(rom.begin() + static_cast<std::ptrdiff_t>(from),
                 rom.begin() + static_cast<std::ptrdiff_t>(from + size));
  };
  const auto chip = [](const std::string& name, const Bytes& data, const std::string& offset) {
    return "<rom name=\"" + name + "\" size=\"" + std::to_string(data.size()) + "\" crc=\"" +
           test::CrcOf(data) + "\" sha1=\"" + test::Sha1Of(data) + "\" offset=\"" + offset + "\" />\n";
  };
  std::string software =
      "<software name=\"gamea\">\n<description>Game A</description>\n<part name=\"cart\" "
      "interface=\"nes_cart\">\n<feature name=\"slot\" value=\"nrom\" />\n"
      "<dataarea name=\"prg\" size=\"32768\">\n" +
      chip("a-0 prg", slice(16, 16384), "0") + chip("a-1 prg", slice(16 + 16384, 16384), "0x4000") +
      "</dataarea>\n<dataarea name=\"chr\" size=\"8192\">\n" + chip("a chr", slice(16 + 32768, 8192), "0") +
      "</dataarea>\n</part>\n</software>\n";
  // Long enough to read that the first files are hashed before it is.
  for (int i = 0; i < 3000; ++i) {
    const Bytes filler(16, static_cast<std::uint8_t>(i));
    software += "<software name=\"f" + std::to_string(i) + "\">\n<description>F</description>\n<part "
                "name=\"cart\" interface=\"nes_cart\">\n<dataarea name=\"prg\" size=\"16\">\n<rom name=\"p\" "
                "size=\"16\" crc=\"" + db::HexOf(static_cast<std::uint32_t>(i)) + "\" offset=\"0\" />\n"
                "</dataarea>\n</part>\n</software>\n";
  }
  const std::string list = "<?xml version=\"1.0\"?>\n<softwarelist name=\"nes\">\n" + software + "</softwarelist>\n";
  test::TempDir dir;
  for (int i = 0; i < 40; ++i) test::WriteBytes(dir / ("r" + std::to_string(100 + i) + ".nes"), rom);
  for (const unsigned threads : {2u, 5u}) {
    std::optional<db::DbSet> set;
    Rows rows;
    db::VerifyOptions options;
    options.threads = threads;
    const db::VerifyCounts counts = db::VerifyFolder(
        dir.path(),
        [&]() -> const db::DbSet& {
          std::vector<db::Database> v;
          v.push_back(db::Database::Parse("nes.xml", list));
          return set.emplace(std::move(v));
        },
        options, rows);
    EXPECT_EQ(counts.verified, 40u);
    EXPECT_EQ(counts.unknown, 0u) << threads << ": " << rows.rows.front();
  }
}

}  // namespace
}  // namespace kestrel
