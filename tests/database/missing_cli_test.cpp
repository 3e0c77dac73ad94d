// kestrel-cli verify --missing and --fixdat against each kind of database that lists
// games: a Logiqx DAT, a clrmamepro DAT and the NES 2.0 database.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/database/db_fixtures.h"
#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::Bytes;
using test::RunCli;

const test::Header kHeader = test::MakeHeader(2, 1, 0x01);  // NROM-256, vertical
Bytes Game(std::uint8_t seed) { return test::RomBytes(kHeader, 0, seed, static_cast<std::uint8_t>(seed + 0x40)); }

// The games Alpha (1), Twin (2), Twin again (3: two games of one name, side by side) and
// Gone (4), in one format.
std::string DatOf(const std::string& format) {
  const std::vector<std::pair<std::string, int>> games = {{"Alpha", 1}, {"Twin", 2}, {"Twin", 3}, {"Gone", 4}};
  std::string text;
  for (const auto& [name, seed] : games) {
    const Bytes rom = Game(static_cast<std::uint8_t>(seed));
    if (format == "logiqx") text += test::DatGame(name, test::AfterHeaderOf(rom));
    if (format == "clrmamepro") text += test::CmpGame(name, test::AfterHeaderOf(rom));
    if (format == "nes20db")
      text += test::Nes20Game("Games\\Set " + std::to_string(seed) + "\\" + name + ".nes", rom,
                              "    <pcb mapper=\"0\" submapper=\"0\" mirroring=\"V\" battery=\"0\"/>\n");
  }
  return format == "logiqx" ? test::DatXml(text) : format == "clrmamepro" ? test::CmpDat(text) : test::Nes20Xml(text);
}

// The folder holds Alpha (with bytes after its CHR for the NES 2.0 database, which then
// finds it by its cuts), the first Twin and a ROM none knows: each DAT has two games,
// lacks two, and does not know one.
TEST(CliMissing, EachKindOfDatSaysWhatTheFolderLacksAndWritesItAsAFixdat) {
  for (const std::string format : {"logiqx", "clrmamepro", "nes20db"}) {
    test::TempDir dir;
    const fs::path dat = dir / ("set-" + format + ".dat");
    test::WriteText(dat, DatOf(format));
    fs::create_directory(dir / "roms");
    Bytes alpha = Game(1);
    if (format == "nes20db") alpha.insert(alpha.end(), 64, 0xEE);
    test::WriteBytes(dir / "roms" / "a.nes", alpha);
    test::WriteBytes(dir / "roms" / "t.nes", Game(2));
    test::WriteBytes(dir / "roms" / "x.nes", Game(9));
    const std::string roms = (dir / "roms").string();
    const std::string fix = (dir / "fix.dat").string();
    const std::string counts = dat.string() + ": have 2, missing 2, not in it 1\n";

    auto r = RunCli({"verify", "--db", dat.string(), "--missing", "--fixdat", fix, roms});
    EXPECT_EQ(r.status, 1) << format;
    const std::string source = dat.filename().string();
    EXPECT_EQ(r.out, "Twin\t" + source + "\nGone\t" + source + "\n") << format;
    EXPECT_NE(r.err.find(counts), std::string::npos) << format << ": " << r.err;

    // The fixdat lists those two games with their roms; verify against it finds the
    // folder holds none of them.
    r = RunCli({"db", "stats", "--db", fix});
    EXPECT_EQ(r.out, fix + "\tLogiqx DAT\t2 entries\t2 distinct hashes\t0 ignored\n") << format;
    r = RunCli({"verify", "--db", fix, "--missing", roms});
    EXPECT_EQ(r.out, "Twin\tfix.dat\nGone\tfix.dat\n") << format;
    EXPECT_NE(r.err.find(fix + ": have 0, missing 2, not in it 3\n"), std::string::npos) << format << r.err;
    const Bytes written = test::ReadBytes(fix);
    const std::string xml(written.begin(), written.end());
    EXPECT_NE(xml.find("<rom name=\"Gone.nes\" size=\"40960\" crc=\"" +
                       [] {
                         std::string crc = test::CrcOf(test::AfterHeaderOf(Game(4)));
                         for (char& c : crc) c = static_cast<char>(std::tolower(c));
                         return crc;
                       }()),
              std::string::npos)
        << format << ": " << xml;
  }
}

}  // namespace
}  // namespace kestrel
