// The database formats where they meet: titles taken from a later database of any
// format, and verify reading the NES 2.0 database while it hashes the first files.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/database/db_fixtures.h"
#include "tests/database/identify_fixtures.h"
#include "tools/database/database.h"
#include "tools/database/db_line.h"
#include "tools/database/identify.h"
#include "tools/database/verify.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::Bytes;

// NROM-256, vertical.
const Bytes kRom = test::RomBytes(test::MakeHeader(2, 1, 0x01), 0, 0x21, 0x91);


// One database of each kind that knows kRom, by the name the cases use.
db::Database Make(const std::string& which) {
  const Bytes after = test::AfterHeaderOf(kRom);
  const std::string pcb = "    <pcb mapper=\"0\" submapper=\"0\" mirroring=\"V\" battery=\"0\"/>\n";
  if (which == "nst")
    return db::Database::Parse(
        "NstDatabase.xml",
        test::NstXml(test::NstGame(test::PrgChrOf(kRom), "system=\"NES-NTSC\" dump=\"ok\"",
                                   "type=\"NES-NROM-256\" mapper=\"0\"",
                                   "<prg size=\"32k\" />\n<chr size=\"8k\" />\n<pad h=\"0\" v=\"1\" />\n")));
  if (which == "hsi")
    return db::Database::Parse("nes.hsi", test::HsiXml(test::HsiHash(after, "Game (hsi)", "", "")));
  if (which == "hsi-unnamed")
    return db::Database::Parse("nes.hsi", test::HsiXml(test::HsiHash(after, "", "", "")));
  if (which == "nes20db")
    return db::Database::Parse("nes20db.xml",
                               test::Nes20Xml(test::Nes20Game("Games\\Licensed\\Game (nes20db).nes", kRom, pcb)));
  if (which == "headered-cmp")  // hashes the whole file, header included
    return db::Database::Parse("headered.dat", test::CmpDat(test::CmpGame("Game (headered)", kRom)));
  if (which == "cmp-unnamed")
    return db::Database::Parse("unnamed.dat",
                               test::CmpDat("game (\n\trom ( name a.nes size " + std::to_string(after.size()) +
                                            " crc " + test::CrcOf(after) + " sha1 " + test::Sha1Of(after) +
                                            " )\n)\n"));
  if (which == "logiqx")
    return db::Database::Parse("No-Intro.dat", test::DatXml(test::DatGame("Game (USA)", after)));
  if (which == "xml") return db::Database::Parse("nes.xml", test::SoftXml(test::SoftGame("game", "Game (xml)", kRom)));
  if (which == "xml-untitled")
    return db::Database::Parse("nes.xml", test::SoftXml(test::SoftGame("game", "", kRom)));
  ADD_FAILURE() << which;
  return db::Database::Parse("x.dat", test::DatXml(""));
}

// A match shows the name of the first database in the order that names the game,
// whatever the format of the one that decides and of the later one; an entry without
// a name (an nes.hsi hash, a software list entry, a clrmamepro game) is no title.
TEST(FormatsTogether, TheTitleIsTheFirstNameInTheSearchOrder) {
  struct Case {
    std::vector<std::string> order;
    std::string title, source;
  } const cases[] = {
      {{"nst", "nes20db"}, "Game (nes20db)", "NstDatabase.xml"},
      {{"nst", "headered-cmp"}, "Game (headered)", "NstDatabase.xml"},
      {{"nst", "logiqx"}, "Game (USA)", "NstDatabase.xml"},
      {{"nst", "xml"}, "Game (xml)", "NstDatabase.xml"},
      {{"nst", "hsi-unnamed", "cmp-unnamed", "nes20db"}, "Game (nes20db)", "NstDatabase.xml"},
      {{"hsi-unnamed", "logiqx"}, "Game (USA)", "nes.hsi"},
      {{"xml-untitled", "nes20db"}, "Game (nes20db)", "nes.xml"},
      {{"cmp-unnamed", "hsi"}, "Game (hsi)", "unnamed.dat"},
      {{"nes20db", "hsi"}, "Game (nes20db)", "nes20db.xml"},
      {{"hsi-unnamed"}, "", "nes.hsi"},
  };
  for (const Case& c : cases) {
    std::vector<db::Database> dbs;
    for (const std::string& which : c.order) dbs.push_back(Make(which));
    const db::DbSet set(std::move(dbs));
    const db::Identification id = test::IdentifyBytes(kRom, set);
    const std::string what = c.order.front() + " then " + c.order.back();
    ASSERT_TRUE(id.db) << what;
    EXPECT_EQ(db::SourceOf(*id.db), c.source) << what;
    EXPECT_EQ(db::TitleText(id), c.title) << what;
    EXPECT_EQ(db::LineOf(id).title, c.title) << what;
  }
}

// A file without a header is matched whole by a headerless DAT: ok, with no header to
// agree with the DAT; a headered file matched whole by a headered DAT says it agrees.
TEST(FormatsTogether, OnlyAFileWithAHeaderAgreesWithAHeaderedDat) {
  const Bytes bare = test::AfterHeaderOf(kRom);
  for (const bool clrmamepro : {false, true}) {
    const auto dat = [&](const std::string& name, const Bytes& key) {
      return clrmamepro ? db::Database::Parse("set.dat", test::CmpDat(test::CmpGame(name, key)))
                        : db::Database::Parse("set.dat", test::DatXml(test::DatGame(name, key)));
    };
    std::vector<db::Database> dbs;
    dbs.push_back(dat("Game", bare));
    const db::DbSet headerless(std::move(dbs));
    const db::Identification id = test::IdentifyBytes(bare, headerless);
    EXPECT_EQ(id.matched_by, db::MatchedBy::WholeFile) << clrmamepro;
    EXPECT_EQ(db::StatusText(id), "ok") << clrmamepro;
    EXPECT_EQ(db::LineOf(id).Text(), "Game (set.dat)") << clrmamepro;
    std::vector<db::Database> headered_dbs;
    headered_dbs.push_back(dat("Game", kRom));
    const db::DbSet headered(std::move(headered_dbs));
    EXPECT_EQ(db::StatusText(test::IdentifyBytes(kRom, headered)), "ok, header agrees with the DAT") << clrmamepro;
  }
}

// Which PRG and CHR sizes the NES 2.0 database cuts at is known only once it is read:
// the files hashed before are hashed again, and one found by its cuts alone (bytes after
// its CHR) is found whenever it was hashed.
TEST(FormatsTogether, FilesHashedBeforeTheNes2DatabaseIsReadAreFoundByTheirCuts) {
  const std::string pcb = "    <pcb mapper=\"0\" submapper=\"0\" mirroring=\"V\" battery=\"0\"/>\n";
  std::string games = test::Nes20Game("Games\\Licensed\\Game.nes", kRom, pcb);
  // Long enough to read that the first files are hashed before it is.
  for (int i = 0; i < 6000; ++i) {
    const std::string crc = db::HexOf(static_cast<std::uint32_t>(i));
    games += "  <game>\n    <!-- Games\\Filler " + std::to_string(i) + ".nes -->\n    <prgrom size=\"16384\" crc32=\"" +
             crc + "\"/>\n    <rom size=\"16384\" crc32=\"" + crc + "\"/>\n" + pcb + "  </game>\n";
  }
  const std::string text = test::Nes20Xml(games);
  test::TempDir dir;
  Bytes trailing = kRom;
  trailing.insert(trailing.end(), 100, 0xEE);
  for (int i = 0; i < 40; ++i) test::WriteBytes(dir / ("r" + std::to_string(100 + i) + ".nes"), trailing);
  for (const unsigned threads : {2u, 5u}) {
    std::optional<db::DbSet> set;
    class : public db::VerifySink {
     public:
      void Row(const std::string&, const db::Identification& id) override {
        if (id.matched_by != db::MatchedBy::PrgChrCut) ++not_by_cut;
      }
      void Problem(const std::string&, const std::string&) override { ++not_by_cut; }
      int not_by_cut = 0;
    } rows;
    db::VerifyOptions options;
    options.threads = threads;
    const db::VerifyCounts counts = db::VerifyFolder(
        dir.path(),
        [&]() -> const db::DbSet& {
          std::vector<db::Database> v;
          v.push_back(db::Database::Parse("nes20db.xml", text));
          return set.emplace(std::move(v));
        },
        options, rows);
    EXPECT_EQ(counts.verified, 40u);
    EXPECT_EQ(counts.unknown, 0u) << threads;
    EXPECT_EQ(rows.not_by_cut, 0) << threads;
  }
}

}  // namespace
}  // namespace kestrel
