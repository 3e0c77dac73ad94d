// Every command's --json output, on made ROMs, databases and a dump, checked line by
// line against docs/json-schema.json; where a file goes to stdout, the objects on stderr.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/database/db_fixtures.h"
#include "tests/support/json_schema.h"
#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::Bytes;
using test::MakeHeader;
using test::RunCli;
using Args = std::vector<std::string>;

// The objects among stderr's lines: those that begin with {, the rest being the text.
std::string ObjectLines(const std::string& err) {
  std::string objects;
  std::size_t begin = 0;
  while (begin < err.size()) {
    // The last line may end without a newline: find then gives npos, the min brings it down to the
    // text's size, and begin passes the size, which ends the loop.
    const std::size_t end = std::min(err.find('\n', begin), err.size());
    // An empty line is no special case: begin then stands on the newline itself, which is not a
    // brace. Each object gets its newline back, even a last one that had none, so the result reads
    // like stdout's lines.
    if (err[begin] == '{') objects += err.substr(begin, end - begin) + '\n';
    begin = end + 1;
  }
  return objects;
}

Bytes Game(std::uint8_t seed) {
  // Eight 16 KB PRG units and one 8 KB CHR unit: 16 + 131072 + 8192 = 139280 bytes. The offsets 16
  // and 16 + 131072 used below rest on these sizes. Flags 0x13 give mapper 1 with a battery and
  // vertical mirroring.
  return test::RomBytes(MakeHeader(8, 1, 0x13), 0, seed, static_cast<std::uint8_t>(seed + 0x40));
}

TEST(CliJsonSchema, EveryCommandPrintsObjectsOfTheSchemaOneALine) {
  test::TempDir dir;
  const fs::path roms = dir / "roms";
  // This folder gets One, Two and Noise and nothing else. The odd files go beside it, so the cases
  // that walk roms (analyse, sort, verify, rename) do not meet them.
  fs::create_directory(roms);
  // out and sub must exist before the cases run: split and multi are given them as --out, and
  // splice writes into sub what it joins from out.
  fs::create_directory(dir / "out");
  fs::create_directory(dir / "sub");
  const std::string d = dir.path().string();
  const std::string one = (roms / "One.nes").string();
  const std::string two = (roms / "Two.nes").string();
  test::WriteBytes(one, Game(1));
  test::WriteBytes(two, Game(2));
  Bytes dirty = Game(3);
  dirty[12] = 'D';  // foreign bytes in 7-15
  test::WriteBytes(dir / "Dirty.nes", dirty);
  Bytes nes2 = Game(4);
  // Bits 2 and 3 of byte 7 mark the header's format: 0x08 & 0x0C is 0x08, which means NES 2.0. The
  // assignment also clears the upper mapper bits held in the same byte.
  nes2[7] = 0x08;
  test::WriteBytes(dir / "Nes2.nes", nes2);
  Bytes plain = {'A', 'B', 'C', 'D'};  // no NES<1A> signature
  // Filled with zeros to the length of a header, so the file is not too short to hold one; it is
  // the signature that is wrong. info still has to print a rom object for it and return 0.
  plain.resize(16);
  test::WriteBytes(dir / "Plain.bin", plain);
  // A game of 16 KB of noise whose second 8 KB bank alone is in the dump.
  const auto header = MakeHeader(1, 0);
  // The header declares one 16 KB PRG unit and no CHR, so the 16384 bytes pushed below make the
  // file exactly as long as its header says.
  Bytes noise(header.begin(), header.end());
  std::uint32_t x = 12345;
  for (int i = 0; i < 16384; ++i) {
    // A linear congruential generator, wrapping at 32 bits as unsigned arithmetic does. The fixed
    // start makes the same bytes on every run, and the shift by 16 skips the low bits, which
    // repeat after short periods.
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<std::uint8_t>(x >> 16));
  }
  test::WriteBytes(roms / "Noise.nes", noise);
  // The dump: One's PRG, a blank stretch, Noise's bank 1, other bytes.
  const Bytes game1 = Game(1);
  // Sized first and filled: GCC 12 takes an insert after a resize for an overflow.
  Bytes dump(262144);
  // The filler is the low byte of i * 7, so it repeats every 256 bytes: i = 37 gives 259, stored
  // as 3. The copies below overwrite its front, and it stays from 0x24000 to the end.
  for (std::size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<std::uint8_t>(i * 7);
  // Starts at 16 to leave the header out: a dump holds only what is on the chip. One's PRG fills 0
  // to 0x1FFFF.
  std::copy(game1.begin() + 16, game1.begin() + 16 + 131072, dump.begin());
  // The blank 8 KB lies at 0x20000 to 0x21FFF. The stretch replace case aims at its first half,
  // 0x20000 to 0x20FFF, so moving this stretch means changing that case too.
  std::fill_n(dump.begin() + 131072, 8192, 0xFF);
  // Skips the header and bank 0, which leaves 8192 bytes for 0x22000 to 0x23FFF. As bank 0 is
  // nowhere in the dump, Noise can be found only in part, and analyse has banks to report.
  std::copy(noise.begin() + 16 + 8192, noise.end(), dump.begin() + 131072 + 8192);
  test::WriteBytes(dir / "dump.bin", dump);
  // Far shorter than the 4 KB range it is put into by stretch replace. It is also the PRG of the
  // last assemble case, which must end in an error.
  test::WriteBytes(dir / "piece.bin", Bytes(16, 0xAB));
  const std::string nst = d + "/NstDatabase.xml";
  // Knows One alone, by the hash of its PRG and CHR. header --from-db over both games therefore
  // expects status 1 and an error object next to the rom and the summary.
  test::WriteText(nst, test::NstXml(test::NstGame(
                           test::PrgChrOf(Game(1)), "system=\"NES-PAL\" dump=\"ok\"",
                           "type=\"NES-SNROM\" mapper=\"1\"",
                           "<prg size=\"128k\" />\n<chr size=\"8k\" />\n<wram size=\"8k\" "
                           "battery=\"1\" />\n<pad h=\"1\" v=\"0\" />\n")));
  const std::string hsi = d + "/nes.hsi";
  // Knows Two alone, by the bytes after its header. The assemble case with Two's chips finds its
  // match here.
  test::WriteText(
      hsi, test::HsiXml(test::HsiHash(test::AfterHeaderOf(Game(2)), "Two (U)", "", "1 3 8 1")));
  const std::string dat = d + "/No-Intro.dat";
  // The second game's data is three bytes that no file in roms holds, so verify --missing has a
  // game to report and returns 1.
  test::WriteText(dat, test::DatXml(test::DatGame("Two (USA)", test::AfterHeaderOf(Game(2))) +
                                    test::DatGame("Bad (USA)", {1, 2, 3})));
  const std::string n20 = d + "/nes20db.xml";
  test::WriteText(n20, test::Nes20Xml(test::Nes20Game(
                           "Games\\One (USA).nes", Game(1),
                           "    <pcb mapper=\"1\" submapper=\"5\" mirroring=\"V\" battery=\"1\"/>\n")));
  const std::string cmp = d + "/headered.dat";
  // Hashes the whole of Two, header included, where the DAT above takes only what follows the
  // header. Identifying Two by this database needs the hash of the full file.
  test::WriteText(cmp, test::CmpDat(test::CmpGame("Two (USA)", Game(2))));
  const Bytes game2 = Game(2);
  // Two cut at 16 + 131072 into its PRG and its CHR, without the header. Joined in that order,
  // they are again the bytes the hsi database has hashed.
  test::WriteBytes(dir / "two.prg.bin", Bytes(game2.begin() + 16, game2.begin() + 16 + 131072));
  test::WriteBytes(dir / "two.chr.bin", Bytes(game2.begin() + 16 + 131072, game2.end()));
  const std::string xml = d + "/nes.xml";
  test::WriteText(xml, test::SoftXml(test::SoftGame("one", "One (USA)", Game(1), "sxrom")));
  // More PRG sizes than a ROM is cut at.
  std::string many;
  // The sizes run from 1024 to 71680 and are all different, while the checksums repeat every ten
  // games: i = 13 gives size 13312 and crc32 00000003, the same checksum as i = 3.
  for (int i = 1; i <= 70; ++i)
    many += "  <game>\n    <!-- G\\" + std::to_string(i) + ".nes -->\n    <prgrom size=\"" + std::to_string(i * 1024) +
            "\" crc32=\"0000000" + std::to_string(i % 10) + "\"/>\n    <rom size=\"" + std::to_string(i * 1024) +
            "\" crc32=\"0000000" + std::to_string(i % 10) + "\"/>\n    <pcb mapper=\"0\"/>\n  </game>\n";
  const std::string big20 = d + "/big20.xml";
  test::WriteText(big20, test::Nes20Xml(many));
  // A DAT with an entry it leaves out, and a folder to sort with an archive in it.
  const std::string cmp_odd = d + "/odd.dat";
  // The rom of Three has a name and a size but no hash, so there is nothing to match a file by. db
  // stats must still return 0.
  test::WriteText(cmp_odd, test::CmpDat(test::CmpGame("Two (USA)", Game(2)) +
                                        "game ( name \"Three\" rom ( name x size 1 ) )\n"));
  fs::create_directory(dir / "packed");
  test::WriteBytes(dir / "packed" / "One.nes", Game(1));
  // Not a ROM, so sort has to name it in a skipped object, yet still return 0. No other case
  // prints that type.
  test::WriteBytes(dir / "packed" / "set.zip", Bytes(22, 0));
  const std::string crc1 = test::CrcOf(test::PrgChrOf(Game(1)));
  // The checksum of the PRG chip alone, not of the game. The software list and the NES 2.0
  // database are both asked for it, so db show must also find an entry by one of its chips.
  const std::string prg_chip1 = test::CrcOf(Bytes(game1.begin() + 16, game1.begin() + 16 + 131072));
  const std::string sha2 = test::Sha1Of(test::AfterHeaderOf(Game(2)));

  // The rows run in order in one folder, and some need files of earlier ones: splice reads the
  // One.hdr.bin that split wrote, bank import the bank1.bin of bank export, patch info and apply
  // the t.bps of patch create. The import puts back bytes taken from the same bank, so One's
  // contents stay as they were.
  const struct {
    Args args;
    int status;
    std::set<std::string> types;  // the type words the output holds
    std::string fed = {};         // the file on standard input, if any
    bool on_stderr = false;       // a file goes to stdout, the objects to stderr
  } cases[] = {
      {{"info", "--json", "--hash", one, d + "/Dirty.nes", d + "/Nes2.nes", d + "/Plain.bin"},
       0,
       {"rom"}},
      {{"info", "--json", d + "/missing.nes"}, 1, {"error"}},
      {{"info", "--json", one, d + "/missing.nes"}, 1, {"rom", "error"}},
      {{"ls", "--json", d}, 0, {"rom", "entry"}},
      {{"header", "--json", one, two}, 0, {"rom"}},
      {{"header", "--json", "--set", "battery=0", two}, 0, {"rom"}},
      {{"header", "--json", "--generate", "--out", d + "/new.hdr.bin", two}, 0, {"rom"}},
      {{"header", "--json", "--fix", d + "/Dirty.nes", one}, 0, {"rom", "summary"}},
      {{"header", "--json", "--from-db", "--db", nst, "--dry-run", one, two},
       1,
       {"rom", "summary", "error"}},
      {{"split", "--json", "--header", "--out", d + "/out", one}, 0, {"image"}},
      {{"splice", "--json", "--out", d + "/sub", d + "/out/One.hdr.bin"}, 0, {"image"}},
      {{"multi", "--json", "--out", d + "/out", one, two}, 0, {"image", "game"}},
      {{"analyse", "--json", "--banks", "--tolerance", "90", d + "/dump.bin", roms.string()},
       0,
       {"row", "banks", "health", "summary"}},
      {{"stretch", "export", "--json", d + "/dump.bin", "0", "0x3FFF", d + "/stretch.bin"},
       0,
       {"image"}},
      {{"stretch", "replace", "--json", d + "/dump.bin", "0x20000", "0x20FFF", d + "/piece.bin"},
       0,
       {"row"}},
      {{"map", "--json", one, two}, 0, {"page", "summary"}},
      {{"bank", "export", "--json", one, "prg:1", d + "/bank1.bin"}, 0, {"image"}},
      {{"bank", "import", "--json", one, "prg:1", d + "/bank1.bin"}, 0, {"page"}},
      {{"sort", "--json", roms.string(), "--by", "mapper-number", "--to", d + "/sorted"},
       0,
       {"image"}},
      {{"sort", "--json", (dir / "packed").string(), "--by", "mapper-number", "--to", d + "/sorted2"},
       0,
       {"image", "skipped"}},
      {{"split", "--json", "--format", "ihex", "--out", d + "/sub", one}, 0, {"image"}},
      {{"multi", "--json", "--format", "srec", "--out", d + "/sub", one, two}, 0, {"image", "game"}},
      {{"bank", "export", "--json", "--format", "ihex", one, "prg:1", d + "/bank1.hex"}, 0, {"image"}},
      {{"db", "stats", "--json", "--db", cmp_odd}, 0, {"database"}},
      {{"identify", "--json", "--db", nst, "--db", hsi, one, two, d + "/Dirty.nes"}, 0, {"match"}},
      {{"verify", "--json", "--db", nst, "--db", hsi, roms.string()}, 1, {"match", "summary"}},
      {{"verify", "--json", "--missing", "--db", dat, roms.string()}, 1, {"missing", "summary"}},
      {{"db", "show", "--json", "--db", nst, crc1}, 0, {"match"}},
      {{"db", "show", "--json", "--db", hsi, "--db", dat, sha2}, 0, {"match"}},
      {{"db", "show", "--json", "--db", hsi, "0badbeef"}, 1, {"error"}},
      {{"db", "stats", "--json", "--db", nst, "--db", hsi, "--db", dat}, 0, {"database"}},
      {{"rename", "--json", "--db", dat, "--dry-run", roms.string()}, 0, {"renamed"}},
      {{"identify", "--json", "--db", cmp, "--db", n20, one, two}, 0, {"match"}},
      {{"db", "show", "--json", "--db", n20, test::Sha1Of(test::AfterHeaderOf(Game(1)))}, 0, {"match"}},
      {{"db", "stats", "--json", "--db", n20, "--db", cmp}, 0, {"database"}},
      {{"db", "show", "--json", "--db", xml, prg_chip1}, 0, {"match"}},
      {{"db", "show", "--json", "--db", n20, prg_chip1}, 0, {"match"}},
      {{"db", "stats", "--json", "--db", xml, "--db", big20}, 0, {"database"}},
      {{"split", "--json", "--prg-chip", "100", one}, 2, {"error"}},
      // - for standard input and output.
      {{"info", "--json", "-"}, 0, {"rom"}, one},
      {{"header", "--json", "-"}, 0, {"rom"}, one},
      {{"identify", "--json", "--db", nst, "-"}, 0, {"match"}, one},
      {{"bank", "export", "--json", one, "prg:1", "-"}, 0, {"image"}, {}, true},
      {{"stretch", "export", "--json", "-", "0", "0x3FFF", "-"},
       0,
       {"image"},
       d + "/dump.bin",
       true},
      {{"analyse", "--json", "--banks", "--tolerance", "90", "--save", "-", d + "/dump.bin",
        roms.string()},
       0,
       {"row", "banks", "health", "summary"},
       {},
       true},
      // An error while stdout carries a file goes with the other objects.
      {{"stretch", "export", "--json", "-", "0x40000", "0x40FFF", "-"},
       1,
       {"error"},
       d + "/dump.bin",
       true},
      {{"header", "--json", "--quiet", "--fix", d + "/Dirty.nes", one}, 0, {"rom", "summary"}},
      {{"patch", "create", "--json", one, two, d + "/t.bps"}, 0, {"image"}},
      {{"patch", "info", "--json", d + "/t.bps"}, 0, {"patch"}},
      {{"patch", "apply", "--json", "--db", nst, "--out", d + "/two.nes", d + "/t.bps", one},
       0,
       {"image", "rom", "match"}},
      {{"patch", "apply", "--json", "--db", nst, d + "/t.bps", two}, 1, {"error"}},
      {{"assemble", "--json", "--db", hsi, "--out", d + "/assembled.nes", d + "/two.prg.bin",
        d + "/two.chr.bin"},
       0,
       {"image", "match"}},
      {{"assemble", "--json", "--db", hsi, d + "/piece.bin"}, 1, {"error"}},
  };
  std::set<std::string> seen;
  for (const auto& c : cases) {
    // The command line, put into each message, since a failure in this loop would not otherwise
    // tell which row it came from.
    std::string what;
    for (const auto& arg : c.args) what += arg + " ";
    const auto r = c.fed.empty() ? RunCli(c.args) : test::RunCliFed(c.args, c.fed);
    EXPECT_EQ(r.status, c.status) << what << r.err;
    // stderr may hold plain text as well, so it is sifted first. stdout is taken whole: with
    // --json, a stray line of text there is a problem the checker reports.
    const std::string objects = c.on_stderr ? ObjectLines(r.err) : r.out;
    EXPECT_EQ(test::SchemaProblems(objects), "") << what << "\n" << objects;
    std::set<std::string> types;
    // An object without a type counts as the empty string, which no row expects, so it fails the
    // comparison below too.
    for (const auto& object : test::JsonLines(objects)) types.insert(object.value("type", ""));
    // The sets must be equal: a type too many fails as one too few does. How often a type is
    // printed, and in what order, is not checked.
    EXPECT_EQ(types, c.types) << what << "\n" << objects;
    if (c.on_stderr) {
      // Objects must not be mixed into the file on stdout, or whoever reads that file would get
      // them as data.
      EXPECT_EQ(r.out.find("{\"type\""), std::string::npos) << what;
      // The file sent to stdout is named as given.
      for (const auto& object : test::JsonLines(objects))
        if (object.value("type", "") == "image") {
          // Holds for the two export rows. The analyse row and the error row print no image
          // object, so nothing is compared for them.
          EXPECT_EQ(object.value("path", ""), "-") << what;
        }
    }
    seen.insert(types.begin(), types.end());
  }
  // Every type of the schema is printed by some command above.
  std::set<std::string> schema_types;
  // This list is kept by hand. A new type has to be added here and to a row above: one printed but
  // not listed fails, and so does one listed but never printed.
  for (const auto& type : {"rom", "entry", "image", "game", "row", "banks", "health", "page",
                           "match", "database", "renamed", "summary", "patch", "error", "missing",
                           "skipped"})
    schema_types.insert(type);
  EXPECT_EQ(seen, schema_types);
}

// The checker itself refuses what the rules forbid, so a sound result above means something.
TEST(CliJsonSchema, TheCheckerRefusesWhatTheRulesForbid) {
  // Each line breaks a rule in its own way, and the text looked for names that rule, so a refusal
  // for some other reason does not pass. For example, begin given as the string "0x00000000" is
  // refused because offsets are numbers, and the last line because of the x after its closing
  // brace.
  const struct {
    const char* line;
    const char* problem;  // a part of the message
  } cases[] = {
      {R"({"path":"a","message":"m"})", "no type"},
      {R"({"type":"thing"})", "unknown type"},
      {R"({"type":"error","message":"m"})", "no field path"},
      {R"({"type":"error","path":null,"message":"m","extra":1})", "unknown field extra"},
      {R"({"type":"page","kind":"PRG","bank":0,"caption":"c","offset":0,"file_offset":16,"size":1,"free":0})",
       "is not word:bank_kind"},
      {R"({"type":"row","begin":"0x00000000","end":1,"name":null,"kind":"exact","exact":true,"percent":null})",
       "is not integer"},
      {R"({"type":"match","status":"ok","title":"t","source":"s","header":"4E45"})", "is not hex"},
      {R"({"type":"banks","name":"n","found":1,"total":1,"banks":[{"offset":"0x0","padding":false}]})",
       "is not integer"},
      {R"({"type":"entry","name":"n","path":"p","kind":"folder","size":-66} x)", "not JSON"},
  };
  for (const auto& c : cases)
    EXPECT_NE(test::SchemaProblems(c.line).find(c.problem), std::string::npos)
        << c.line << ": " << test::SchemaProblems(c.line);
  // The counterpart to the refusals: a checker that refused everything would fail here. A null
  // path is accepted, while the case above that leaves path out is refused: the field must be
  // there even when it has no value.
  EXPECT_EQ(test::SchemaProblems(R"({"type":"error","path":null,"message":"m"})"), "");
  // No output is a problem in itself. Without this, a command that printed nothing would pass the
  // schema check in the test above.
  EXPECT_EQ(test::SchemaProblems(""), "no output");
}

}  // namespace
}  // namespace kestrel
