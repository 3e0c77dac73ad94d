// clrmamepro's text DATs, read as a Logiqx DAT is, and DATs of either kind whose
// hashes cover the header (No-Intro's headered DATs) beside those that do not.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io_error.h"
#include "tests/database/db_fixtures.h"
#include "tests/database/identify_fixtures.h"
#include "tools/database/database.h"
#include "tools/database/db_line.h"
#include "tools/database/identify.h"
#include "tools/database/rename.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using db::Database;
using test::Bytes;
using test::MakeHeader;

// Builds small DATs in memory, parses them and checks the entries, the errors and the roms left
// out; the later tests use the parsed DATs to identify and rename ROMs. Whether a DAT is headered
// depends only on the bytes given to the fixture: the whole ROM or what follows its header. This
// ROM and the next are constants shared by the tests, so a test that needs a changed header works
// on a copy.
const Bytes kRom = test::RomBytes(MakeHeader(8, 1, 0x13));
// Other seeds than the ROM above, so that the two have different contents and hashes.
const Bytes kOther = test::RomBytes(MakeHeader(2, 1), 0, 0x30, 0x90);

// Gives "path: reason", or an empty string when the text parses, so a missing error shows as a
// mismatch with the text expected. Exceptions other than IoError pass through and fail the test.
std::string ParseError(const std::string& text) {
  try {
    Database::Parse("nes.dat", text);
  } catch (const IoError& e) {
    return e.path().string() + ": " + e.reason();
  }
  return "";
}

TEST(Clrmamepro, TheSameEntriesAsTheLogiqxDatOfTheSameGames) {
  const Bytes a = test::AfterHeaderOf(kRom), b = test::AfterHeaderOf(kOther);
  const Database cmp = Database::Parse("nes.dat", test::CmpDat(test::CmpGame("One (USA)", a) +
                                                               test::CmpGame("Two (Japan)", b)));
  const Database xml = Database::Parse("nes.xml", test::DatXml(test::DatGame("One (USA)", a) +
                                                               test::DatGame("Two (Japan)", b)));
  EXPECT_EQ(cmp.format(), db::DbFormat::Clrmamepro);
  EXPECT_EQ(cmp.key_kind(), db::KeyKind::AfterHeader);
  // True although these hashes leave the header out: a DAT of this kind is tried against the whole
  // file as well, which is what lets the headered ones further down match.
  EXPECT_TRUE(cmp.keys_whole_file());
  // The loop indexes both lists with one counter, so it must not start on lists of different
  // length.
  ASSERT_EQ(cmp.entries().size(), xml.entries().size());
  for (std::size_t i = 0; i < cmp.entries().size(); ++i) {
    const db::DbEntry &c = cmp.entries()[i], &x = xml.entries()[i];
    EXPECT_EQ(c.title, x.title);
    EXPECT_EQ(c.rom_name, x.rom_name);
    EXPECT_EQ(c.game, x.game);
    EXPECT_EQ(c.sha1, x.sha1);
    EXPECT_EQ(c.crc, x.crc);
    EXPECT_EQ(c.size, x.size);
    EXPECT_EQ(c.has_size, x.has_size);
    // These DATs give names, sizes and hashes but nothing about the cartridge's board.
    EXPECT_FALSE(c.cart.known);
  }
  EXPECT_TRUE(cmp.ignored().empty());
}

TEST(Clrmamepro, HeaderBlocksQuotingNestedBlocksAndGamesOfSeveralRoms) {
  const Bytes a = test::AfterHeaderOf(kRom), b = test::AfterHeaderOf(kOther);
  // The byte order mark is a literal of its own because the "e" of "emulator" is a hex digit and
  // would be read as part of the escape \xBF.
  const std::string text =
      "\xEF\xBB\xBF"
      "emulator (\n\tname \"NES\"\n)\n"
      "machine (\n\tdescription \"a \\\"quoted\\\" word\"\n"
      "\trom ( name first.nes size " + std::to_string(a.size()) + " crc " + test::CrcOf(a) +
      " sha1 " + test::Sha1Of(a) + " flags baddump )\n"
      "\tdisk ( name \"x\" sha1 0000000000000000000000000000000000000000 )\n"
      "\trom ( name \"se(c)ond \\\\ \\\"two\\\".nes\" size " + std::to_string(b.size()) + " crc " +
      test::CrcOf(b) + " md5 ffffffffffffffffffffffffffffffff )\n"
      "\tname \"Two \\\"Roms\\\" (World)\"\n)\n"
      "resource ( name bios rom ( name b.bin size 3 crc 01020304 ) )\n"
      "sample ( name ignored rom ( name x size 1 ) )\n";
  const Database db = Database::Parse("nes.dat", text);
  // Two roms of the machine block and one of the resource block; the disk and the sample give no
  // entry.
  ASSERT_EQ(db.entries().size(), 3u);
  const db::DbEntry& first = db.entries()[0];
  EXPECT_EQ(first.title, "Two \"Roms\" (World)");  // its name after its roms
  EXPECT_EQ(first.rom_name, "first.nes");
  EXPECT_EQ(first.dump, db::DumpKind::Bad);
  EXPECT_TRUE(first.has_sha1);
  const db::DbEntry& second = db.entries()[1];
  EXPECT_EQ(second.title, first.title);
  EXPECT_EQ(second.game, first.game);  // one game, two roms
  // The DAT holds two backslashes, which read as one, and \" reads as a quote. The parentheses
  // stand inside the string, so they neither open nor close a block.
  EXPECT_EQ(second.rom_name, "se(c)ond \\ \"two\".nes");
  EXPECT_FALSE(second.has_sha1);  // md5 is no key
  EXPECT_TRUE(second.has_crc);
  EXPECT_EQ(db.entries()[2].title, "bios");
  // Games are numbered one after another, and two roms of one game share its number.
  EXPECT_EQ(db.entries()[2].game, first.game + 1);
}

TEST(ClrmameproBadInput, BrokenFilesAreErrorsWithTheLine) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"clrmamepro (\n\tname x\n)\ngame (\n\tname \"a\"\n\trom ( name x size 1 crc 01020304 )\n",
       "nes.dat: line 4: the \"(\" here is not closed before the end of the file"},
      {"clrmamepro (\n\tname x\n)\n)\n", "nes.dat: line 4: \")\" without its \"(\""},
      {"clrmamepro (\n\tname \"x\n)\n", "nes.dat: line 2: the string that starts here is not closed on its line"},
      {"game (\n\tname \"a\"\n\trom ( name \"x.nes )\n)\n",
       "nes.dat: line 3: the string that starts here is not closed on its line"},
      {"game (\n\tname\n)\n", "nes.dat: line 3: \"name\" has no value"},
      {"game (\n\t( name a )\n)\n", "nes.dat: line 2: a key was expected, not \"(\""},
      {"game ( name a )\nstray words\n", "nes.dat: line 2: \"(\" was expected after \"stray\", not \"words\""},
      {"game ( name a )\n\"quoted\" (\n", "nes.dat: line 2: a block's name was expected, not the string \"quoted\""},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseError(c.text), c.error) << c.text;
  // Nested past any DAT's depth: refused, not followed down until the stack runs out.
  std::string deep = "game (\n";
  for (int i = 0; i < 100000; ++i) deep += "x ( ";
  EXPECT_EQ(ParseError(deep), "nes.dat: line 2: blocks nested more than 16 deep");
}

TEST(ClrmameproBadInput, CutAtEveryByteItReadsOrSaysWhichLine) {
  const std::string text =
      test::CmpDat(test::CmpGame("A \\\"B\\\"", test::AfterHeaderOf(kRom)) +
                   "game ( name c disk ( name d ) rom ( name \"e\" size 3 crc 01020304 ) )\n");
  // The uncut text must be good, or the cuts below would show nothing.
  ASSERT_EQ(Database::Parse("nes.dat", text).entries().size(), 2u);
  // From one byte up to one short of the whole.
  for (std::size_t n = 1; n < text.size(); ++n) {
    try {
      // A cut may fall between two blocks and leave a good DAT, so no error is demanded; one that
      // comes must name its line.
      Database::Parse("nes.dat", text.substr(0, n));
    } catch (const IoError& e) {
      EXPECT_EQ(e.reason().substr(0, 5), "line ") << n << ": " << e.reason();
    }
  }
}

TEST(ClrmameproBadInput, BadRomsAreLeftOutAndCountedWithTheirLine) {
  const Bytes a = test::AfterHeaderOf(kRom);
  // Used twice in each text, before and after the bad rom, to show that parsing goes on past it.
  const std::string good = test::CmpGame("Good", a);
  const struct {
    std::string rom;
    std::string reason;
  } cases[] = {
      {"rom ( name x size 10 )", "no crc or sha1"},
      {"rom ( name x size 10 crc 123 )", "crc \"123\" is not 8 hex digits"},
      {"rom ( name x size 10 crc 01020304 sha1 abc )", "sha1 \"abc\" is not 40 hex digits"},
      {"rom ( name x size ten crc 01020304 )", "size \"ten\" is not a number"},
      {"rom ( name x size 0 crc 00000000 )", "size 0"},
  };
  for (const auto& c : cases) {
    // The bad rom on line 15, between two good games.
    const std::string text =
        test::CmpDat(good + "game (\n\tname \"Bad\"\n\t" + c.rom + "\n)\n" + good);
    const Database db = Database::Parse("nes.dat", text);
    // Both good games count although they are the same: equal entries are not merged.
    EXPECT_EQ(db.entries().size(), 2u) << c.rom;
    ASSERT_EQ(db.ignored().size(), 1u) << c.rom;
    EXPECT_EQ(db.ignored()[0].reason, c.reason);
    EXPECT_EQ(db.ignored()[0].line, 15u) << c.rom;
  }
}

using test::IdentifyBytes;
using test::SetOf;

TEST(HeaderedDats, BothKindsOfDatInBothFormatsMatchAndAHeaderedOneSaysTheHeaderAgrees) {
  const Bytes after = test::AfterHeaderOf(kRom);
  Bytes wrong_header = kRom;
  // The bytes after the header stay as they were, so a headerless DAT must still know this ROM.
  wrong_header[6] ^= 0x02;  // battery flipped: the headered DAT's hash no longer holds
  // `key` is the data the DAT's hashes are taken over. With `crc_only` the match has to rest on
  // the CRC32 alone.
  const auto xml = [](const std::string& name, const Bytes& key, bool crc_only = false) {
    return Database::Parse("nes.xml", test::DatXml(test::DatGame(name, key, crc_only)));
  };
  const auto cmp = [](const std::string& name, const Bytes& key) {
    return Database::Parse("nes.dat", test::CmpDat(test::CmpGame(name, key)));
  };
  const struct {
    const char* name;
    Database db;
    Bytes rom;
    std::string status;
    db::MatchedBy by;
  } cases[] = {
      {"Logiqx headerless", xml("G", after), kRom, "ok", db::MatchedBy::AfterHeader},
      {"Logiqx headered", xml("G", kRom), kRom, "ok, header agrees with the DAT", db::MatchedBy::WholeFile},
      {"Logiqx headered, CRC32 only", xml("G", kRom, true), kRom, "ok, header agrees with the DAT",
       db::MatchedBy::WholeFile},
      {"clrmamepro headerless", cmp("G", after), kRom, "ok", db::MatchedBy::AfterHeader},
      {"clrmamepro headered", cmp("G", kRom), kRom, "ok, header agrees with the DAT", db::MatchedBy::WholeFile},
      {"headered, other header", xml("G", kRom), wrong_header, "unknown", db::MatchedBy::None},
      {"headerless, other header", cmp("G", after), wrong_header, "ok", db::MatchedBy::AfterHeader},
  };
  for (const auto& c : cases) {
    const db::DbSet set = SetOf(c.db);  // a copy: the table is const
    const db::Identification id = IdentifyBytes(c.rom, set);
    EXPECT_EQ(db::StatusText(id), c.status) << c.name;
    EXPECT_EQ(id.matched_by, c.by) << c.name;
    // Only a hash over the whole file covers the header, so agreement may be claimed for that kind
    // of match and no other.
    EXPECT_EQ(id.HeaderAgreesWithDat(), c.by == db::MatchedBy::WholeFile) << c.name;
    // The unknown ROM has no entry. For the others the line's status holds the note on the header,
    // or stays empty after a headerless match.
    if (id.entry) {
      EXPECT_EQ(db::LineOf(id).status,
                c.by == db::MatchedBy::WholeFile ? db::kHeaderAgreesText : "")
          << c.name;
    }
  }
}

// Keeps the new names in the order they are reported; a problem fails the test at once instead of
// being kept.
class NoteSink : public db::RenameSink {
 public:
  std::vector<std::string> renamed;
  void Renamed(const fs::path&, const fs::path& to) override { renamed.push_back(to.filename().string()); }
  void Problem(const fs::path& file, const std::string& message) override {
    ADD_FAILURE() << file << ": " << message;
  }
};

TEST(HeaderedDats, RenameTakesAHeaderedClrmameproDat) {
  test::TempDir dir;
  test::WriteBytes(dir / "a.nes", kRom);
  test::WriteBytes(dir / "b.nes", kOther);
  // One DAT with both kinds of hash, the first over the whole file and the second without the
  // header, so the kind has to be found for each ROM and not once for the DAT.
  const Database dat = Database::Parse(
      "nes.dat", test::CmpDat(test::CmpGame("Headered (USA)", kRom) +
                              test::CmpGame("Headerless (Japan)", test::AfterHeaderOf(kOther))));
  NoteSink sink;
  db::RenameFromDat(dir.path(), dat, false, sink);
  // The order counts too: a.nes is reported before b.nes.
  EXPECT_EQ(sink.renamed, (std::vector<std::string>{"Headered (USA).nes", "Headerless (Japan).nes"}));
}

}  // namespace
}  // namespace kestrel
