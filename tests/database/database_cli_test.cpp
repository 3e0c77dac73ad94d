// kestrel-cli identify, verify, db show|stats, header --from-db and rename.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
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

// The one header that Game puts on its ROMs: 8 PRG units of 16 KiB (131072 bytes), 1 CHR unit of 8
// KiB (8192 bytes), and flags 0x13, which is mapper 1 in the high nibble plus battery and vertical
// mirroring in the low bits. The expected sizes, header strings and "header differs" texts below
// follow from these numbers, so a change here reaches most tests.
const test::Header kGood = MakeHeader(8, 1, 0x13);
// Two seeds give two ROMs with the same header and different contents, so the databases can tell
// them apart by hash alone. The second seed lies 0x40 above the first, and the cast brings the
// promoted int back to a byte.
Bytes Game(std::uint8_t seed) { return test::RomBytes(kGood, 0, seed, static_cast<std::uint8_t>(seed + 0x40)); }

// A folder with an NstDatabase, a nes.hsi and a DAT that know games 1-3, and ROMs.
struct Fixture {
  // The databases are written directly into this folder and the ROMs into its roms subfolder, so a
  // command that scans roms does not meet the database files.
  test::TempDir dir;
  // Full paths, ready to be given to --db. Rows name a database by its file name alone, while db
  // stats and the DAT summaries print the path as given.
  std::string nst, hsi, dat;
  Fixture() {
    // The board agrees with kGood in sizes, battery and mirroring: h="1" v="0" is read as
    // vertical. That leaves the system as the single point where game 1's header can differ from
    // its entry.
    const std::string board = "<prg size=\"128k\" />\n<chr size=\"8k\" />\n<wram size=\"8k\" battery=\"1\" />\n"
                              "<pad h=\"1\" v=\"0\" />\n";
    nst = (dir / "NstDatabase.xml").string();
    // NES-PAL against a header that says NTSC is what makes game 1 the "header differs: timing
    // ntsc -> pal" case throughout these tests.
    test::WriteText(nst, test::NstXml(test::NstGame(test::PrgChrOf(Game(1)), "system=\"NES-PAL\" dump=\"ok\"",
                                                    "type=\"NES-SNROM\" mapper=\"1\"", board)));
    hsi = (dir / "nes.hsi").string();
    // Three entries for three outcomes. Game 2 is a plain match, with "1 3 8 1" read as mapper 1,
    // vertical with battery, 8 PRG and 1 CHR units. Game 3 is the bad dump. Game 1 has mapper
    // 4096, one above the highest allowed, so its entry is ignored and this database does not know
    // the game.
    test::WriteText(hsi, test::HsiXml(test::HsiHash(test::AfterHeaderOf(Game(2)), "Two (U)", "", "1 3 8 1") +
                                      test::HsiHash(test::AfterHeaderOf(Game(3)), "Three (U) [b1]",
                                                    "Known Bad Image", "1 3 8 1") +
                                      test::HsiHash(test::AfterHeaderOf(Game(1)), "One", "", "4096 0 8 1")));
    dat = (dir / "No-Intro.dat").string();
    // The DAT carries names and hashes but nothing about the header, so game 1 is "ok" when the
    // DAT answers for it. The slash in game 2's name is there for rename, which cannot use it in a
    // file name.
    test::WriteText(dat, test::DatXml(test::DatGame("One (Europe)", test::AfterHeaderOf(Game(1))) +
                                      test::DatGame("Two/Deux (USA)", test::AfterHeaderOf(Game(2)))));
    // Made here so that Rom has a place to write, and so that a test which adds no ROM still has
    // an empty folder to verify.
    fs::create_directory(dir / "roms");
  }
  // Puts a ROM into the roms folder and returns the full path, the same text the commands are
  // expected to echo. A name may hold a subfolder, as "sub/d.nes" does; the test that uses it
  // creates the folder first.
  std::string Rom(const std::string& name, const Bytes& bytes) const {
    const fs::path path = dir / "roms" / name;
    test::WriteBytes(path, bytes);
    return path.string();
  }
};

// The ROM patch apply writes is matched as identify matches it, to the last field.
TEST(CliPatchApply, ItsMatchIsTheOneIdentifyPrints) {
  Fixture f;
  const std::string one = f.Rom("one.nes", Game(1));
  const std::string two = f.Rom("two.nes", Game(2));
  const std::string bps = (f.dir / "t.bps").string();
  // Source and target have the same size and header and differ in contents, so the patched file is
  // game 2, which nes.hsi knows.
  ASSERT_EQ(RunCli({"patch", "create", one, two, bps}).status, 0);
  const std::string out = (f.dir / "patched.nes").string();
  auto r = RunCli({"patch", "apply", "--json", "--db", f.hsi, "--out", out, bps, one});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = test::JsonLines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  r = RunCli({"identify", "--json", "--db", f.hsi, out});
  ASSERT_EQ(r.status, 0) << r.err;
  // The third line of apply is compared as a whole object with the line identify prints for the
  // written file. A field added to one command and not to the other fails here.
  EXPECT_EQ(lines[2], test::JsonLines(r.out).at(0));
  EXPECT_EQ(lines[2]["matched_by"], "after-header");
}

// Five files cover the outcomes of a row: header differs, ok, bad dump, unknown and a file that
// cannot be read. The unreadable one gets a message on stderr and makes the status 1, yet the rows
// of the others are still printed.
TEST(CliIdentify, OneLinePerFile) {
  Fixture f;
  const std::string one = f.Rom("one.nes", Game(1));
  const std::string two = f.Rom("two\tgame.nes", Game(2));
  const std::string three = f.Rom("three.nes", Game(3));
  const std::string other = f.Rom("other.nes", Game(9));
  const std::string missing = (f.dir / "roms" / "missing.nes").string();
  auto r = RunCli({"identify", "--db", f.nst, "--db", f.hsi, one, two, three, other, missing});
  EXPECT_EQ(r.status, 1);
  // A raw tab in the file name would add a column to the tab-separated row, so the path is
  // expected with the tab written as a backslash and a t.
  const std::string escaped = (f.dir / "roms").string() + "/two\\tgame.nes";
  EXPECT_EQ(r.out, one + "\theader differs: timing ntsc -> pal\tNES-SNROM, NES-PAL\tNstDatabase.xml\n" +
                       escaped + "\tok\tTwo (U)\tnes.hsi\n" + three +
                       "\tbad dump\tThree (U) [b1]\tnes.hsi\n" + other + "\tunknown\t\t\n");
  EXPECT_EQ(r.err, "kestrel-cli: " + missing + ": File not found\n");

  // Every file read: 0, unknown included. The DAT first: its name decides.
  r = RunCli({"identify", "--db", f.dat, "--db", f.nst, one, other});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, one + "\tok\tOne (Europe)\tNo-Intro.dat\n" + other + "\tunknown\t\t\n");
}

// identify -: the line the file gets, named "-".
TEST(CliIdentify, StandardInput) {
  Fixture f;
  // Game 1 gives "header differs", game 2 "ok" and game 9 "unknown", so standard input is compared
  // with the named file for three kinds of row.
  for (const int game : {1, 2, 9}) {
    const std::string rom = f.Rom("g" + std::to_string(game) + ".nes", Game(game));
    const auto named = RunCli({"identify", "--db", f.nst, "--db", f.hsi, rom});
    const auto r = test::RunCliFed({"identify", "--db", f.nst, "--db", f.hsi, "-"}, rom);
    EXPECT_EQ(r.status, named.status);
    // The row has to start with the path, because the next check cuts off exactly rom.size()
    // characters and puts "-" in their place. Without this assertion a changed row could be cut at
    // the wrong spot.
    ASSERT_EQ(named.out.rfind(rom + "\t", 0), 0u) << named.out;
    EXPECT_EQ(r.out, "-" + named.out.substr(rom.size())) << game;
    EXPECT_EQ(r.err, "");
  }
}

// A database that cannot be parsed ends the command with status 1 and no rows, as does having no
// database. The last part shows that the environment variable supplies the list when no --db is
// given.
TEST(CliIdentify, DatabasesThatCannotBeUsedAndNone) {
  Fixture f;
  const std::string one = f.Rom("one.nes", Game(1));
  const std::string broken = (f.dir / "broken.dat").string();
  test::WriteText(broken, "<datafile>\n<game name=\"x\">\n</datafile>\n");
  auto r = RunCli({"identify", "--db", broken, one});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kestrel-cli: " + broken + ": line 3: Start-end tags mismatch\n");

  // Set to empty rather than left unset, so that databases installed on the machine running the
  // test cannot take part. The environment belongs to the whole process, so the variable is
  // removed right after the run and does not reach later tests.
  setenv("KESTREL_DATABASES", "", 1);
  r = RunCli({"identify", one});
  unsetenv("KESTREL_DATABASES");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: no database: install nestopia or mame-data, or give --db FILE\n");

  // Paths are separated by colons, and the final 1 lets setenv replace a value that is already
  // there.
  setenv("KESTREL_DATABASES", (f.hsi + ":" + f.nst).c_str(), 1);
  r = RunCli({"identify", one});  // the defaults, in their order
  unsetenv("KESTREL_DATABASES");
  EXPECT_EQ(r.status, 0);
  // nes.hsi comes first but its entry of game 1 (mapper 4096) is ignored.
  EXPECT_EQ(r.out, one + "\theader differs: timing ntsc -> pal\tNES-SNROM, NES-PAL\tNstDatabase.xml\n");
}

// Rows go to stdout and the totals to stderr, so the two can be checked apart. Archive members
// count as files of the folder, while the subfolder is left out until --recursive is given.
TEST(CliVerify, RowsThenTheCountsOnStderr) {
  Fixture f;
  f.Rom("a.nes", Game(1));
  f.Rom("b.nes", Game(3));
  f.Rom("c.nes", Game(7));
  // Both members hold the same known ROM and differ in their names. The one that starts with "../"
  // is skipped with a message and left out of the count of 4.
  test::WriteArchive(f.dir / "roms" / "pack.zip", "zip", {{"x.nes", Game(2)}, {"../y.nes", Game(2)}});
  fs::create_directory(f.dir / "roms" / "sub");
  f.Rom("sub/d.nes", Game(2));
  const std::string d = (f.dir / "roms").string();
  auto r = RunCli({"verify", "--db", f.nst, "--db", f.hsi, d});
  EXPECT_EQ(r.status, 1);  // the member that was skipped
  EXPECT_EQ(r.out, d + "/a.nes\theader differs: timing ntsc -> pal\tNES-SNROM, NES-PAL\tNstDatabase.xml\n" +
                       d + "/b.nes\tbad dump\tThree (U) [b1]\tnes.hsi\n" + d + "/c.nes\tunknown\t\t\n" + d +
                       "/pack.zip/x.nes\tok\tTwo (U)\tnes.hsi\n");
  EXPECT_EQ(r.err, "kestrel-cli: " + d + "/pack.zip/../y.nes: skipped: the member's name leads out of the archive\n"
                   "verified 4: 1 ok, 1 header differs, 1 bad dumps, 0 overdumps, 1 unknown\n");
  // With nes.hsi alone, a.nes becomes unknown because that database ignores its entry of game 1.
  // Five files then give 2 ok (pack.zip/x.nes and sub/d.nes), 1 bad dump (b.nes) and 2 unknown
  // (a.nes and c.nes).
  r = RunCli({"verify", "--recursive", "--db", f.hsi, d});
  EXPECT_NE(r.out.find(d + "/sub/d.nes\tok\tTwo (U)\tnes.hsi\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("verified 5: 2 ok, 0 header differs, 1 bad dumps, 0 overdumps, 2 unknown\n"),
            std::string::npos) << r.err;
  r = RunCli({"verify", "--db", f.hsi, d + "/a.nes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: " + d + "/a.nes: Not a folder\n");
}

// As a checksum checker: 0 only when every file is ok.
TEST(CliVerify, ExitsOneWhenAnyFileIsNotOk) {
  // Each row after the first adds one file with a different fault beside the good one: seed 1 has
  // a header that differs, seed 3 is a bad dump and seed 7 is in no database. One such file is
  // enough to turn the status from 0 to 1.
  const struct {
    std::vector<std::uint8_t> seeds;  // games in the folder beside game 2, which is ok
    int status;
    const char* counts;
  } cases[] = {
      {{}, 0, "verified 1: 1 ok, 0 header differs, 0 bad dumps, 0 overdumps, 0 unknown\n"},
      {{1}, 1, "verified 2: 1 ok, 1 header differs, 0 bad dumps, 0 overdumps, 0 unknown\n"},
      {{3}, 1, "verified 2: 1 ok, 0 header differs, 1 bad dumps, 0 overdumps, 0 unknown\n"},
      {{7}, 1, "verified 2: 1 ok, 0 header differs, 0 bad dumps, 0 overdumps, 1 unknown\n"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, since files left from the case before would change the counts.
    Fixture f;
    f.Rom("2.nes", Game(2));
    for (const std::uint8_t seed : c.seeds) f.Rom(std::to_string(seed) + ".nes", Game(seed));
    const auto r = RunCli({"verify", "--db", f.nst, "--db", f.hsi, (f.dir / "roms").string()});
    EXPECT_EQ(r.status, c.status) << c.counts;
    EXPECT_EQ(r.err, c.counts);
  }
  // An empty folder holds no file that is not ok, so the status is 0.
  Fixture empty;
  auto r = RunCli({"verify", "--db", empty.hsi, (empty.dir / "roms").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunCli({"verify", "--help"});  // the man page is made from it
  EXPECT_NE(r.out.find("Exit status: 0 when every file is ok, 1 when any is not"),
            std::string::npos)
      << r.out;
}

// Hashes from the test helpers are in upper case and the JSON output has them in lower case. The
// range test touches the letters A to Z alone, so the digits stay as they are and the locale has
// no say.
std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The DAT knows games 1 and 2; the folder holds 1 and 7: the DAT has one, lacks one,
// and does not know one.
TEST(CliVerify, SaysWhatTheDatLacksAndWritesItAsAFixdat) {
  Fixture f;
  f.Rom("a.nes", Game(1));
  f.Rom("c.nes", Game(7));
  const std::string d = (f.dir / "roms").string();
  const std::string counts = "verified 2: 0 ok, 1 header differs, 0 bad dumps, 0 overdumps, 1 unknown\n";
  // NstDatabase comes first and decides the row of game 1, hence "header differs" with no ok file.
  // The DAT still counts that game as one it has, because its own summary does not depend on which
  // database named the row.
  auto r = RunCli({"verify", "--db", f.nst, "--db", f.dat, d});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, counts + f.dat + ": have 1, missing 1, not in it 1\n");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;

  const std::string fix = (f.dir / "fix.dat").string();
  // With --missing the rows of the files give way to the games that the DAT lists and the folder
  // lacks. The totals on stderr stay the same as in the run before.
  r = RunCli({"verify", "--db", f.nst, "--db", f.dat, "--missing", "--fixdat", fix, d});
  EXPECT_EQ(r.out, "Two/Deux (USA)\tNo-Intro.dat\n");
  EXPECT_EQ(r.err, counts + f.dat + ": have 1, missing 1, not in it 1\n");
  // The fixdat is a DAT itself: verify against it finds the game it lists missing.
  r = RunCli({"verify", "--db", fix, "--missing", d});
  EXPECT_EQ(r.out, "Two/Deux (USA)\tfix.dat\n") << r.err;

  r = RunCli({"verify", "--db", f.dat, "--missing", "--json", d});
  std::vector<nlohmann::json> lines;
  // Each JSON object ends with a newline, so the text is cut there and each piece parsed alone. A
  // last line without its newline would not be collected, and the count of 3 below would then
  // fail.
  for (std::size_t begin = 0, end; (end = r.out.find('\n', begin)) != std::string::npos; begin = end + 1)
    lines.push_back(nlohmann::json::parse(r.out.substr(begin, end - begin)));
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0]["type"], "missing");
  EXPECT_EQ(lines[0]["name"], "Two/Deux (USA)");
  // The sum in the DAT is of the bytes after the 16-byte header, so the expected one is taken from
  // the same range and not from the whole file.
  EXPECT_EQ(lines[0]["roms"][0]["crc32"], LowerAscii(test::CrcOf(test::AfterHeaderOf(Game(2)))));
  EXPECT_EQ(lines[1]["of"], "verify");
  EXPECT_EQ(lines[2], nlohmann::json::parse("{\"type\":\"summary\",\"of\":\"dat\",\"path\":\"" + f.dat +
                                            "\",\"have\":1,\"missing\":1,\"not_in_it\":1}"));

  // Refused before anything is read: an input as the fixdat, standard output, no DAT.
  const Bytes dat_before = test::ReadBytes(f.dat);
  // One path is the database itself and the other a ROM in the folder being verified. Writing the
  // fixdat to either would destroy something the command has yet to read.
  for (const std::string& input : {f.dat, d + "/a.nes"}) {
    r = RunCli({"verify", "--db", f.dat, "--fixdat", input, d});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kestrel-cli: " + input + ": The output is one of the inputs\n");
  }
  EXPECT_EQ(test::ReadBytes(f.dat), dat_before);
  // Status 2 marks a command line that is wrong in itself, as "-" is here. Status 1 marks a
  // request that is well formed but cannot be met, as with a database that is not a DAT in the
  // next call.
  r = RunCli({"verify", "--db", f.dat, "--fixdat", "-", d});
  EXPECT_EQ(r.status, 2);
  r = RunCli({"verify", "--db", f.hsi, "--missing", d});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no DAT among the databases"), std::string::npos) << r.err;
}

// A member as verify prints it reads as the file would; what writes into its FILE
// refuses one, and sort names the archives it passes by.
TEST(CliMembers, ReadAsVerifyPrintsThemNeverChangedInPlace) {
  // The same bytes stand in the folder twice, once as a plain file and once inside the archive, so
  // the output for one can be compared with the output for the other.
  Fixture f;
  const std::string plain = f.Rom("two.nes", Game(2));
  test::WriteArchive(f.dir / "roms" / "set.zip", "zip", {{"sub/two.nes", Game(2)}});
  const std::string d = (f.dir / "roms").string();
  // A member's path is the archive's path, a slash and the member's own name. The assertion after
  // verify confirms that this is the form printed, before the rest of the test relies on it.
  const std::string member = d + "/set.zip/sub/two.nes";
  auto r = RunCli({"verify", "--db", f.hsi, d});
  ASSERT_NE(r.out.find(member + "\tok"), std::string::npos) << r.out;

  r = RunCli({"identify", "--db", f.hsi, member});
  EXPECT_EQ(r.out, member + "\tok\tTwo (U)\tnes.hsi\n");
  // Each reads the member as the plain file, and names it as given.
  for (const Args& command : {Args{"info", "--hash"}, Args{"info", "--json"}, Args{"header"},
                              Args{"map"}, Args{"header", "--from-db", "--dry-run", "--db", f.hsi}}) {
    Args of_member = command, of_plain = command;
    of_member.push_back(member);
    of_plain.push_back(plain);
    const auto m = RunCli(of_member), p = RunCli(of_plain);
    EXPECT_EQ(m.status, p.status) << command[0] << m.err;
    std::string want = p.out;
    // Turns the plain file's expected output into the member's by swapping the paths. The loop
    // ends because the member's path, .../set.zip/sub/two.nes, does not contain the plain one,
    // .../two.nes; names chosen otherwise could make it run forever.
    for (std::size_t at; (at = want.find(plain)) != std::string::npos;) want.replace(at, plain.size(), member);
    EXPECT_EQ(m.out, want) << command[0];
  }
  r = RunCli({"info", d + "/set.zip/none.nes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: " + d + "/set.zip/none.nes: no such member in the archive\n");

  // Kept to compare after the refused commands: a refusal has to leave the archive's bytes as they
  // were, besides giving the message.
  const Bytes zip = test::ReadBytes(f.dir / "roms" / "set.zip");
  const std::string refusal = "kestrel-cli: " + member + ": an archive member is not changed in place (unpack it first)\n";
  for (const Args& command : {Args{"header", "--fix", member}, Args{"header", "--set", "mapper=2", member},
                              Args{"header", "--from-db", "--db", f.hsi, member},
                              Args{"bank", "import", member, "prg:0", plain}}) {
    r = RunCli(command);
    EXPECT_EQ(r.status, 1) << command[0];
    EXPECT_EQ(r.err, refusal) << command[0];
  }
  EXPECT_EQ(test::ReadBytes(f.dir / "roms" / "set.zip"), zip);

  // An archive passed by is reported but is no failure, so the status stays 0. This differs from
  // verify, where a skipped member makes it 1.
  r = RunCli({"sort", d, "--by", "mapper-number", "--to", (f.dir / "sorted").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "kestrel-cli: " + d + "/set.zip: skipped: an archive (sort copies .nes files; unpack it first)\n");
  // --json also prints the archive left, after the copies.
  r = RunCli({"sort", "--json", d, "--by", "mapper-number", "--to", (f.dir / "sorted2").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto lines = test::JsonLines(r.out);
  ASSERT_FALSE(lines.empty()) << r.out;
  // The library's default object keeps its keys sorted, so dump gives path, reason, type whatever
  // order the command printed them in. The comparison also fails if the object gains a field.
  EXPECT_EQ(lines.back().dump(), R"({"path":")" + d + R"(/set.zip","reason":"archive","type":"skipped"})");
  EXPECT_EQ(r.err, "kestrel-cli: " + d + "/set.zip: skipped: an archive (sort copies .nes files; unpack it first)\n");
}

// split reads a member and writes its images beside the archive; splice writes into no
// archive, and with --out splices pieces that are members.
TEST(CliMembers, SplitReadsOneSpliceWritesNoneIntoTheArchive) {
  test::TempDir dir;
  const Bytes game = Game(2);
  // The pieces are cut by the sizes in the header: 16 bytes of header at the front, 8192 bytes of
  // CHR at the end, and the 131072 bytes of PRG between them in two halves of 65536.
  const Bytes hdr(game.begin(), game.begin() + 16), chr(game.end() - 8192, game.end());
  const Bytes prg1(game.begin() + 16, game.begin() + 16 + 65536), prg2(game.begin() + 16 + 65536, game.end() - 8192);
  // The sub folder holds a full set for "two" and one piece named "other", which must not end up
  // in the result. The gap folder has the first PRG half without the second, although the name
  // 1of2 says there are two.
  test::WriteArchive(dir / "set.zip", "zip",
                     {{"two.nes", game}, {"sub/two.hdr.bin", hdr}, {"sub/two.1of2.prg.bin", prg1},
                      {"sub/two.2of2.prg.bin", prg2}, {"sub/two.chr.bin", chr}, {"sub/other.prg.bin", prg1},
                      {"gap/two.hdr.bin", hdr}, {"gap/two.1of2.prg.bin", prg1}});
  const std::string d = dir.path().string();
  const Bytes zip = test::ReadBytes(dir / "set.zip");

  // With no --out the images land in the folder that holds the archive, named after the member.
  // The PRG is written as one image of 8 x 16384 = 131072 bytes.
  auto r = RunCli({"split", d + "/set.zip/two.nes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::ReadBytes(dir / "two.prg.bin"), Bytes(game.begin() + 16, game.end() - 8192));
  EXPECT_EQ(test::ReadBytes(dir / "two.chr.bin"), chr);
  EXPECT_EQ(r.out.find(d + "/two.prg.bin  131072  "), 0u) << r.out;
  r = RunCli({"split", "--header", "--out", d + "/out", d + "/set.zip/two.nes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::ReadBytes(dir / "out" / "two.hdr.bin"), hdr);
  r = RunCli({"split", d + "/set.zip/none.nes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: " + d + "/set.zip/none.nes: no such member in the archive\n");

  const std::string member = d + "/set.zip/sub/two.hdr.bin";
  // Without --out the joined ROM would belong beside its pieces, which here means inside the
  // archive, so the command is refused.
  r = RunCli({"splice", member});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: " + member + ": an archive member is not changed in place (unpack it first)\n");
  r = RunCli({"splice", "--out", d + "/joined", member});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, d + "/joined/two.nes\n");
  EXPECT_EQ(test::ReadBytes(dir / "joined" / "two.nes"), game);
  r = RunCli({"splice", "--out", d + "/gap", d + "/set.zip/gap/two.hdr.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(d + "/set.zip/gap/two.2of2.prg.bin: piece missing"), std::string::npos) << r.err;
  // The missing piece is found before the output folder is made, so a failed splice leaves nothing
  // behind.
  EXPECT_FALSE(fs::exists(dir / "gap"));
  EXPECT_EQ(test::ReadBytes(dir / "set.zip"), zip);
}

// Chip images of a software list's game: identify names each chip; assemble refuses one
// chip of several and makes the ROM of the whole PRG read on a larger chip.
TEST(CliAssemble, ChipImagesNamedRefusedAloneAndMadeIntoARom) {
  test::TempDir dir;
  // Two PRG units of 16384 bytes and one CHR unit of 8192, with flags 0x01 for vertical mirroring.
  // The software list entry below says the same, since the ROM assembled from it is compared with
  // this one byte for byte, header included.
  const Bytes rom = test::RomBytes(MakeHeader(2, 1, 0x01), 0, 0x61, 0xC1);
  const Bytes prg(rom.begin() + 16, rom.begin() + 16 + 32768), chr(rom.begin() + 16 + 32768, rom.end());
  // The PRG as two chips of 16384 bytes each. The list knows them as separate images, so each half
  // can be identified without the other.
  const Bytes t0(prg.begin(), prg.begin() + 16384), t1(prg.begin() + 16384, prg.end());
  const std::string xml = (dir / "nes.xml").string();
  test::WriteText(xml, test::SoftListXml(test::SoftEntry(
                           "Game T", "vertical", {{"prg", "t-0 prg", t0}, {"prg", "t-1 prg", t1}, {"chr", "t chr", chr}})));
  const std::string d = dir.path().string();
  test::WriteBytes(dir / "u1.bin", t0);
  test::WriteBytes(dir / "u2.bin", t1);
  test::WriteBytes(dir / "chr.bin", chr);
  // The 32768 bytes of PRG twice over, as a chip of double the size reads. assemble is expected to
  // find the repetition and keep one copy.
  test::WriteBytes(dir / "prg.bin", test::Repeated(prg, 2));

  auto r = RunCli({"identify", "--db", xml, d + "/u2.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, d + "/u2.bin\tchip prg 2 of 2 \"t-1 prg\" of Game T\tGame T\tnes.xml\n");

  // The folder's listing before the refused run, compared afterwards to show that no partial ROM
  // was written.
  const auto before = test::Names(dir.path());
  r = RunCli({"assemble", "--db", xml, d + "/u1.bin", d + "/chr.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kestrel-cli: " + d + "/u1.bin: chip prg 1 of 2 \"t-0 prg\" of Game T: its PRG is 2 chips; "
                   "the others are needed (prg 2 \"t-1 prg\"): join them in order into one PRG image first, "
                   "the first chip's bytes first\n");
  EXPECT_EQ(test::Names(dir.path()), before);

  r = RunCli({"assemble", "--db", xml, d + "/prg.bin", d + "/chr.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string made = d + "/Game T.nes";
  EXPECT_EQ(r.out, made + "\theader from nes.xml: Game T\n" + made + "\tok\tGame T\tnes.xml\n");
  EXPECT_EQ(r.err, "kestrel-cli: " + d + "/prg.bin: 2 copies of 32768 bytes: trimmed to one\n");
  EXPECT_EQ(test::ReadBytes(made), rom);

  // --json: the ROM written with its sums, then its match.
  r = RunCli({"assemble", "--json", "--db", xml, "--out", d + "/json.nes", d + "/prg.bin", d + "/chr.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto nl = r.out.find('\n');
  ASSERT_NE(nl, std::string::npos);
  // The first newline separates the two objects. parse takes its whole input as one value, so a
  // third object in the remaining text would make the next call throw.
  const auto image = nlohmann::json::parse(r.out.substr(0, nl));
  const auto match = nlohmann::json::parse(r.out.substr(nl + 1));
  EXPECT_EQ(image["part"], "rom");
  EXPECT_EQ(image["size"], rom.size());
  EXPECT_EQ(image["crc32"], [&] {
    std::string crc = test::CrcOf(rom);
    for (auto& c : crc) c = static_cast<char>(std::tolower(c));
    return crc;
  }());
  EXPECT_EQ(image["source"], d + "/prg.bin");
  EXPECT_EQ(match["status"], "ok");
  EXPECT_EQ(match["title"], "Game T");
}

// Looks up one game by its CRC32 and another by its SHA-1 across several databases. Each database
// that knows the hash gives a line in the order of --db, and fields it does not supply come out as
// null.
TEST(CliDb, ShowAndStats) {
  Fixture f;
  const std::string crc = test::CrcOf(test::PrgChrOf(Game(1)));
  auto r = RunCli({"db", "show", "--db", f.nst, "--db", f.hsi, "--db", f.dat, "--json", crc});
  ASSERT_EQ(r.status, 0) << r.err;
  // Without trainer and trailing bytes both keys are the same bytes: the DAT knows the
  // CRC32 too; nes.hsi's entry of it is ignored.
  const auto nl = r.out.find('\n');
  ASSERT_NE(nl, std::string::npos);
  const auto j = nlohmann::json::parse(r.out.substr(0, nl));
  // All text after the first line has to parse as one object, and it is the DAT's. This also shows
  // that nes.hsi, given between the two, printed nothing for this hash.
  EXPECT_EQ(nlohmann::json::parse(r.out.substr(nl + 1))["title"], "One (Europe)");
  // Checked on the raw text because parsing loses the order in which the keys were printed.
  EXPECT_EQ(r.out.find("{\"type\":\"match\",\"title\":"), 0u);
  EXPECT_EQ(j["title"], "NES-SNROM, NES-PAL");
  EXPECT_EQ(j["source"], "NstDatabase.xml");
  EXPECT_EQ(j["status"], "ok");
  EXPECT_EQ(j["mapper"], 1);
  EXPECT_EQ(j["submapper"], 0);
  EXPECT_EQ(j["prg_bytes"], 131072);
  EXPECT_EQ(j["chr_bytes"], 8192);
  EXPECT_EQ(j["chr_ram_bytes"], 0);
  EXPECT_EQ(j["battery"], true);
  EXPECT_EQ(j["mirroring"], "vertical");
  EXPECT_EQ(j["timing"], 1);
  EXPECT_EQ(j["console_type"], 0);
  // The header implied by the entry: 08 and 01 are the PRG and CHR units, 13 the mapper, battery
  // and mirroring, and the 01 in byte 9 marks PAL. Game 1's own header has 00 in that byte.
  EXPECT_EQ(j["header"], "4e45531a080113000001000000000000");
  // Counts the thirteen fields checked above and "type". A field that is printed without being
  // listed here changes the number.
  EXPECT_EQ(j.size(), 14u);

  // A SHA-1 in lower case; the DAT's entry says nothing of the header.
  std::string sha1 = test::Sha1Of(test::AfterHeaderOf(Game(2)));
  // The helper gives the hash in upper case. Looking it up in lower case shows that the case of
  // the digits does not matter.
  for (auto& c : sha1) c = static_cast<char>(std::tolower(c));
  r = RunCli({"db", "show", "--db", f.hsi, "--db", f.dat, "--json", sha1});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto second = r.out.find('\n') + 1;
  const auto h = nlohmann::json::parse(r.out.substr(0, second));
  const auto x = nlohmann::json::parse(r.out.substr(second));
  EXPECT_EQ(h["title"], "Two (U)");
  EXPECT_EQ(h["status"], nullptr);
  EXPECT_EQ(h["timing"], nullptr);
  EXPECT_EQ(h["header"], "4e45531a080113000000000000000000");
  EXPECT_EQ(x["title"], "Two/Deux (USA)");
  EXPECT_EQ(x["mapper"], nullptr);
  EXPECT_EQ(x["prg_bytes"], nullptr);
  EXPECT_EQ(x["header"], nullptr);

  r = RunCli({"db", "show", "--db", f.hsi, sha1});
  EXPECT_EQ(r.out, "nes.hsi\tTwo (U)\t-\tmapper 1, prg 128k, chr 8k, vertical, battery, header "
                   "4E45531A080113000000000000000000\n");
  // Forty hex digits make a well-formed SHA-1 that is merely unknown, so the status is 1. The five
  // digits after it fit neither hash and are a usage error, status 2.
  r = RunCli({"db", "show", "--db", f.hsi, "0123456789abcdef0123456789abcdef01234567"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: 0123456789abcdef0123456789abcdef01234567: not in the databases\n");
  r = RunCli({"db", "show", "--db", f.hsi, "12345"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("'12345' is not a CRC32 (8 hex digits) or SHA-1 (40 hex digits)"), std::string::npos);

  r = RunCli({"db", "stats", "--db", f.nst, "--db", f.hsi, "--db", f.dat});
  EXPECT_EQ(r.status, 0);
  // Entries that were ignored are not part of the entry count: nes.hsi was written with three and
  // shows 2 entries and 1 ignored. The reason for it goes to stderr with its line number.
  EXPECT_EQ(r.out, f.nst + "\tNstDatabase\t1 entry\t1 distinct hash\t0 ignored\n" + f.hsi +
                       "\tMAME hash file\t2 entries\t2 distinct hashes\t1 ignored\n" + f.dat +
                       "\tLogiqx DAT\t2 entries\t2 distinct hashes\t0 ignored\n");
  EXPECT_EQ(r.err, "kestrel-cli: " + f.hsi + ": line 12: entry ignored: mapper 4096 is not 0-4095\n");
  r = RunCli({"db", "frob"});
  EXPECT_EQ(r.status, 2);
}

// A software list's entry shows its year and publisher; an NES 2.0 database with more
// PRG sizes than a ROM is cut at says how many entries are over the limit.
TEST(CliDb, ShowsASoftwareListsYearAndPublisherAndCountsCutsOverTheLimit) {
  Fixture f;
  const std::string xml = (f.dir / "nes.xml").string();
  test::WriteText(xml, test::SoftXml(test::SoftGame("one", "One (USA)", Game(1), "sxrom")));
  const Bytes game = Game(1);
  // The CHR starts after the 16 header bytes and the 131072 bytes of PRG. Its sum belongs to a
  // single chip, so the match names that chip as well as the game.
  const std::string chr = test::CrcOf(Bytes(game.begin() + 16 + 131072, game.end()));
  auto r = RunCli({"db", "show", "--db", xml, chr});
  EXPECT_EQ(r.out, "nes.xml\tOne (USA)\t-\tyear 1987, publisher Acme, mapper 1, prg 128k, chr 8k, header "
                   "4E45531A080110000000000000000000\tchip chr 1 of 1 \"one chr\" of One (USA)\n")
      << r.err;
  r = RunCli({"db", "show", "--db", xml, "--json", chr});
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["year"], "1987");
  EXPECT_EQ(j["publisher"], "Acme");

  std::string many;
  // Seventy entries with seventy different PRG sizes, of which 6 are reported over the limit, so
  // 64 sizes fit. The sums end in i % 10 and repeat after ten games, which gives the 10 distinct
  // hashes.
  for (int i = 1; i <= 70; ++i)
    many += "  <game>\n    <!-- G\\" + std::to_string(i) + ".nes -->\n    <prgrom size=\"" +
            std::to_string(i * 1024) + "\" crc32=\"0000000" + std::to_string(i % 10) + "\"/>\n    <rom size=\"" +
            std::to_string(i * 1024) + "\" crc32=\"0000000" + std::to_string(i % 10) + "\"/>\n    <pcb mapper=\"0\"/>\n  </game>\n";
  const std::string n20 = (f.dir / "nes20db.xml").string();
  test::WriteText(n20, test::Nes20Xml(many));
  r = RunCli({"db", "stats", "--db", n20});
  EXPECT_EQ(r.out, n20 + "\tNES 2.0 database\t70 entries\t10 distinct hashes\t0 ignored\t6 entries over the cut limit\n");

  // An NES 2.0 game by its PRG or CHR ROM's own hash.
  const std::string one = (f.dir / "one.xml").string();
  test::WriteText(one, test::Nes20Xml(test::Nes20Game("G\\One.nes", game, "    <pcb mapper=\"1\"/>\n")));
  // The header is in NES 2.0 form, with 08 in byte 7. Byte 6 is 10 and not the ROM's own 13,
  // because this entry gives the mapper but neither battery nor mirroring.
  const std::string says = "mapper 1, submapper 0, prg 128k, chr 8k, header 4E45531A080110080000000000000000";
  r = RunCli({"db", "show", "--db", one, chr});
  EXPECT_EQ(r.out, "one.xml\tOne\t-\t" + says + "\tchrrom\n") << r.err;
  r = RunCli({"db", "show", "--db", one, "--json",
              test::Sha1Of(Bytes(game.begin() + 16, game.begin() + 16 + 131072))});
  EXPECT_EQ(nlohmann::json::parse(r.out)["part"], "prgrom") << r.out;
}

// Follows two more database formats through stats, identify, show and header --from-db. Each file
// holds one usable entry and one that is ignored, and an ignored entry does not stop the rest from
// being used.
TEST(CliDb, TheNes20DatabaseAndClrmameproDatsInEachCommand) {
  Fixture f;
  const std::string n20 = (f.dir / "nes20db.xml").string();
  // The title comes from the comment's path: the part after the last backslash, without .nes, so
  // "One (World)". The second game's comment is no such path, which is why its entry is ignored.
  test::WriteText(n20, test::Nes20Xml(
                           test::Nes20Game("Games\\Licensed\\One (World).nes", Game(1),
                                           "    <pcb mapper=\"1\" submapper=\"5\" mirroring=\"V\" battery=\"1\"/>\n"
                                           "    <console type=\"0\" region=\"0\"/>\n") +
                           "  <game>\n    <!-- note -->\n  </game>\n"));
  const std::string cmp = (f.dir / "headered.dat").string();
  // Game 2 is given together with its header, unlike in the Logiqx DAT of the fixture. A match can
  // therefore also say that the header agrees.
  test::WriteText(cmp, test::CmpDat(test::CmpGame("Two (USA)", Game(2)) +
                                    "game ( name \"Three\" rom ( name x size 1 ) )\n"));
  const std::string one = f.Rom("one.nes", Game(1));
  Bytes trailing = Game(1);
  // Adds 64 bytes after the CHR. The file is still expected to match game 1, and repairing its
  // header must keep these bytes.
  trailing.resize(trailing.size() + 64, 0xFF);
  const std::string one_more = f.Rom("one-more.nes", trailing);
  const std::string two = f.Rom("two.nes", Game(2));

  auto r = RunCli({"db", "stats", "--db", n20, "--db", cmp});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, n20 + "\tNES 2.0 database\t1 entry\t1 distinct hash\t1 ignored\n" + cmp +
                       "\tclrmamepro DAT\t1 entry\t1 distinct hash\t1 ignored\n");
  EXPECT_EQ(r.err, "kestrel-cli: " + n20 + ": line 11: entry ignored: the comment \"note\" is not the path "
                   "of a .nes file\nkestrel-cli: " + cmp + ": line 13: entry ignored: no crc or sha1\n");
  // --json names the same entries on the database objects, the notes staying on stderr.
  r = RunCli({"db", "stats", "--json", "--db", n20, "--db", cmp});
  EXPECT_EQ(r.status, 0);
  const auto stats = test::JsonLines(r.out);
  ASSERT_EQ(stats.size(), 2u) << r.out;
  EXPECT_EQ(stats[0]["ignored_entries"].dump(),
            R"([{"line":11,"reason":"the comment \"note\" is not the path of a .nes file"}])");
  EXPECT_EQ(stats[1]["ignored_entries"].dump(), R"([{"line":13,"reason":"no crc or sha1"}])");
  EXPECT_NE(r.err.find(cmp + ": line 13: entry ignored"), std::string::npos) << r.err;

  r = RunCli({"identify", "--db", cmp, "--db", n20, one, one_more, two});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, one + "\theader differs: submapper 0 -> 5\tOne (World)\tnes20db.xml\n" + one_more +
                       "\theader differs: submapper 0 -> 5\tOne (World)\tnes20db.xml\n" + two +
                       "\tok, header agrees with the DAT\tTwo (USA)\theadered.dat\n");
  r = RunCli({"db", "show", "--db", n20, test::Sha1Of(test::AfterHeaderOf(Game(1)))});
  EXPECT_EQ(r.out, "nes20db.xml\tOne (World)\t-\tmapper 1, submapper 5, prg 128k, chr 8k, vertical, battery, "
                   "timing ntsc, header 4E45531A080113085000000000000000\n");

  r = RunCli({"header", "--from-db", "--db", n20, one_more});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, one_more + ": submapper 0 -> 5\n");
  const Bytes written = test::ReadBytes(one_more);
  // An iNES header has no place for a submapper, so the repair turns it into NES 2.0: byte 7
  // becomes 0x08, and byte 8 holds submapper 5 in its high nibble, 0x50. The bytes before them are
  // unchanged.
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 16),
            (Bytes{'N', 'E', 'S', 0x1A, 8, 1, 0x13, 0x08, 0x50, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(written.begin() + 16, written.end()), Bytes(trailing.begin() + 16, trailing.end()));

  test::WriteText(cmp, "clrmamepro (\n\tname \"NES\n)\n");
  r = RunCli({"identify", "--db", cmp, one});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: " + cmp + ": line 2: the string that starts here is not closed on its line\n");
  EXPECT_EQ(r.out, "");
}

// Runs the same repair dry and then for real. Both print the same differences, but the dry run
// must leave the file's bytes alone and words its summary as "would be repaired".
TEST(CliHeaderFromDb, PrintsTheDifferencesAndWritesUnlessDry) {
  Fixture f;
  Bytes wrong = Game(1);
  wrong[6] = 0x02;  // mapper 0, horizontal
  const std::string one = f.Rom("one.nes", wrong);
  const std::string two = f.Rom("two.nes", Game(2));  // agrees
  const std::string other = f.Rom("other.nes", Game(9));
  auto r = RunCli({"header", "--from-db", "--db", f.nst, "--db", f.hsi, "--dry-run", one, two, other});
  // The status comes from other.nes, which no database knows. The real run below leaves that file
  // out and ends with 0.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, one + ": mapper 0 -> 1, mirroring horizontal -> vertical, timing ntsc -> pal\n");
  EXPECT_EQ(r.err, "kestrel-cli: " + other + ": not in the databases; left as it is\n"
                   "3 files: 1 would be repaired, 1 already right, 1 not in the databases\n");
  EXPECT_EQ(test::ReadBytes(one), wrong);

  r = RunCli({"header", "--from-db", "--db", f.nst, "--db", f.hsi, one, two});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, one + ": mapper 0 -> 1, mirroring horizontal -> vertical, timing ntsc -> pal\n");
  EXPECT_EQ(r.err, "2 files: 1 repaired, 1 already right, 0 not in the databases\n");
  // A header that agrees, alone or again: nothing to do, and done.
  for (const std::vector<std::string>& files : {std::vector<std::string>{two}, {one, two}}) {
    std::vector<std::string> args = {"header", "--from-db", "--db", f.nst, "--db", f.hsi};
    args.insert(args.end(), files.begin(), files.end());
    r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The summary appears when several files are given; a single file that already agrees produces
    // no output at all.
    EXPECT_EQ(r.err, files.size() == 1
                         ? ""
                         : "2 files: 0 repaired, 2 already right, 0 not in the databases\n");
  }
  // The repaired file has game 1's usual header, with flags 0x13 again, and PAL in byte 9. The
  // battery bit was set in the damaged 0x02 too, so battery is not among the differences.
  Bytes fixed = Game(1);
  fixed[9] = 0x01;
  EXPECT_EQ(test::ReadBytes(one), fixed);
  r = RunCli({"identify", "--db", f.nst, one});
  EXPECT_EQ(r.out, one + "\tok\tNES-SNROM, NES-PAL\tNstDatabase.xml\n");

  // --db and --dry-run need --from-db.
  EXPECT_EQ(RunCli({"header", "--dry-run", one}).status, 2);
  EXPECT_EQ(RunCli({"header", "--from-db", "--fix", one}).status, 2);
  // Sixteen zero bytes have the length of a header but lack the NES signature, so the file is
  // refused before any lookup matters.
  const std::string image = f.Rom("x.hdr.bin", Bytes(16, 0));
  r = RunCli({"header", "--from-db", "--db", f.nst, image});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: " + image + ": Not a .nes file\n");
}

// The entry matches the ROM but gives no mapper, and a header cannot be built without one. show
// says so beside the fields it does know, and header --from-db fails with the same words and
// leaves the file untouched, dry or not.
TEST(CliDb, AnEntryWithoutAMapperImpliesNoHeader) {
  Fixture f;
  Bytes rom = Game(5);
  rom[6] = 0x53;  // mapper 5
  const std::string nst = (f.dir / "edu.xml").string();
  test::WriteText(nst, test::NstXml(test::NstGame(test::PrgChrOf(rom), "system=\"Dendy\" dump=\"ok\"",
                                                  "type=\"UNL-EDU2000\"", "<prg size=\"128k\" />\n"
                                                  "<chr size=\"8k\" />\n")));
  const std::string file = f.Rom("edu.nes", rom);
  auto r = RunCli({"db", "show", "--db", nst, test::CrcOf(test::PrgChrOf(rom))});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "edu.xml\tUNL-EDU2000, Dendy\tok\tprg 128k, chr 8k, timing dendy, "
                   "the database does not give the mapper: no header implied\n");
  for (const bool dry : {true, false}) {
    std::vector<std::string> args = {"header", "--from-db", "--db", nst, file};
    if (dry) args.push_back("--dry-run");
    r = RunCli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kestrel-cli: " + file + ": the database does not give the mapper: no header implied\n");
    EXPECT_EQ(test::ReadBytes(file), rom);
  }
}

// The dry run prints the old and new paths and moves nothing; the second run does the move. In the
// name "Two/Deux (USA)" the slash becomes an underscore, since it would otherwise separate
// folders.
TEST(CliRename, ToTheGameNamesOfADat) {
  Fixture f;
  const std::string one = f.Rom("1.nes", Game(1));
  const std::string two = f.Rom("2.nes", Game(2));
  const std::string d = (f.dir / "roms").string();
  auto r = RunCli({"rename", "--db", f.dat, "--dry-run", d});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, one + " -> " + d + "/One (Europe).nes\n" + two + " -> " + d + "/Two_Deux (USA).nes\n");
  EXPECT_TRUE(fs::exists(one));
  r = RunCli({"rename", "--db", f.dat, d});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(d + "/One (Europe).nes"));
  EXPECT_FALSE(fs::exists(one));
  // NstDatabase's titles name boards and systems, such as "NES-SNROM, NES-PAL", so rename refuses
  // it with status 1. Giving no database at all is a usage error, status 2.
  r = RunCli({"rename", "--db", f.nst, d});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: " + f.nst + ": not a DAT: rename takes the game names of a Logiqx or clrmamepro DAT\n");
  EXPECT_EQ(RunCli({"rename", d}).status, 2);
}

// A name holding control characters, from the file system or from a database, prints
// escaped in every command; JSON escapes them its own way; rename never makes a file
// name of one.
TEST(CliDb, ControlCharactersInNamesPrintEscaped) {
  Fixture f;
  // Would set the terminal's title, ring, clear the screen and go back to the line's start.
  const std::string evil = "\x1b]0;owned\x07\x1b[2J\rEvil";
  // The same name as it should appear in text output: ESC as \e, BEL as \x07 and the carriage
  // return as \r, each spelled out in printable characters.
  const std::string shown = "\\e]0;owned\\x07\\e[2J\\rEvil";
  const std::string dat = (f.dir / "evil.dat").string();
  // The carriage return is written as a character reference because an XML parser turns a literal
  // one into a newline, and the title would no longer equal the name in evil.
  test::WriteText(dat, test::DatXml(test::DatGame("\x1b]0;owned\x07\x1b[2J&#13;Evil",
                                                  test::AfterHeaderOf(Game(1)))));
  const std::string d = (f.dir / "roms").string();
  const std::string rom = f.Rom(evil + ".nes", Game(1));
  const std::string rom_shown = d + "/" + shown + ".nes";
  // Tabs and newlines are let through because they separate the columns and rows. The cast matters
  // where char is signed: bytes of UTF-8 text from 0x80 up would be negative and count as below
  // 0x20.
  const auto no_controls = [](const std::string& text) {
    for (const char c : text)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7F)
        return false;
    return true;
  };

  auto r = RunCli({"identify", "--db", dat, rom});
  EXPECT_EQ(r.out, rom_shown + "\tok\t" + shown + "\tevil.dat\n") << r.err;
  r = RunCli({"verify", "--db", dat, d});
  EXPECT_EQ(r.out, rom_shown + "\tok\t" + shown + "\tevil.dat\n") << r.err;
  const std::string crc = test::CrcOf(test::AfterHeaderOf(Game(1)));
  r = RunCli({"db", "show", "--db", dat, crc});
  EXPECT_EQ(r.out, "evil.dat\t" + shown + "\t-\tsize " +
                       std::to_string(test::AfterHeaderOf(Game(1)).size()) + "\n") << r.err;
  r = RunCli({"db", "show", "--db", dat, "--json", crc});
  // The raw text is searched first, to see the escapes that JSON itself defines. Parsing it
  // afterwards has to give back the original name, so nothing was lost or escaped twice.
  EXPECT_NE(r.out.find(R"("title":"\u001b]0;owned\u0007\u001b[2J\rEvil")"), std::string::npos)
      << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out)["title"], evil);

  // Refused in a dry run as in the real one; the file keeps its name.
  for (const bool dry : {true, false}) {
    Args args = {"rename", "--db", dat, d};
    // Position 3 is just before the folder, which gives rename --db DAT --dry-run FOLDER.
    if (dry) args.insert(args.begin() + 3, "--dry-run");
    r = RunCli(args);
    EXPECT_EQ(r.status, 1) << dry;
    EXPECT_EQ(r.out, "") << dry;
    EXPECT_EQ(r.err, "kestrel-cli: " + rom_shown +
                         ": not renamed: the database name holds a control character\n") << dry;
    EXPECT_EQ(test::Names(f.dir / "roms"), std::vector<std::string>{evil + ".nes"}) << dry;
  }

  // A ROM the databases know under its own evil name: the error's path is escaped too.
  r = RunCli({"identify", "--db", dat, d + "/" + evil + "-missing.nes"});
  EXPECT_EQ(r.err, "kestrel-cli: " + d + "/" + shown + "-missing.nes: File not found\n");
  for (const std::string& text : {r.out, r.err}) EXPECT_TRUE(no_controls(text)) << text;
}

// What the file system would refuse, a dry run refuses the same way.
TEST(CliRename, ANameTooLongIsRefusedAlsoInADryRun) {
  Fixture f;
  const std::string dat = (f.dir / "long.dat").string();
  // With .nes the name has 304 characters, above the 255 bytes that common file systems allow for
  // one name. A dry run makes no rename call that could fail, so it has to find this out by
  // itself.
  test::WriteText(dat,
                  test::DatXml(test::DatGame(std::string(300, 'L'), test::AfterHeaderOf(Game(1)))));
  const std::string rom = f.Rom("1.nes", Game(1));
  const std::string d = (f.dir / "roms").string();
  for (const bool dry : {true, false}) {
    Args args = {"rename", "--db", dat, d};
    if (dry) args.insert(args.begin() + 3, "--dry-run");
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, 1) << dry;
    EXPECT_EQ(r.out, "") << dry;
    EXPECT_EQ(r.err, "kestrel-cli: " + rom + ": not renamed to " + d + "/" + std::string(300, 'L') +
                         ".nes: File name too long\n") << dry;
    EXPECT_TRUE(fs::exists(rom)) << dry;
  }
}

// Covers db by itself as well as its subcommands. Asking for help is a success, so the status is 0
// and the usage goes to stdout.
TEST(CliDb, EveryCommandHasHelp) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"identify", "--help"}, {"verify", "--help"}, {"db", "--help"},
        {"db", "show", "--help"}, {"db", "stats", "--help"}, {"rename", "--help"}}) {
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_NE(r.out.find("Usage: kestrel-cli"), std::string::npos) << args[0];
  }
}

}  // namespace
}  // namespace kestrel
