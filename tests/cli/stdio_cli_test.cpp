// "-" as a FILE is standard input: the same output as the file itself, named "-";
// commands that would write into it refuse it first. A header without the NES<1A>
// signature is printed as it is, with a note on stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;
using test::RunCli;
using test::RunCliFed;
using Bytes = std::vector<std::uint8_t>;

// What a command prints for a file, with every mention of its path made "-".
std::string AsStdin(std::string text, const std::string& path) {
  for (std::size_t at; (at = text.find(path)) != std::string::npos;) text.replace(at, path.size(), "-");
  return text;
}

TEST(CliStdin, ReadsStandardInputAsTheFileItWouldBe) {
  test::TempDir dir;
  const std::string rom = test::WriteRom(dir / "Game.nes", MakeHeader(2, 1, 0x01)).string();
  const std::vector<std::vector<std::string>> commands = {
      {"info"}, {"info", "--json"}, {"info", "--hash"}, {"header"}, {"header", "--json"}};
  for (const auto& command : commands) {
    auto with_file = command;
    with_file.push_back(rom);
    auto with_stdin = command;
    with_stdin.push_back("-");
    const auto expected = RunCli(with_file);
    ASSERT_EQ(expected.status, 0) << expected.err;
    const auto r = RunCliFed(with_stdin, rom);
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.err;
    EXPECT_EQ(r.out, AsStdin(expected.out, rom)) << command[0];
    EXPECT_EQ(r.err, "");
  }
  // --json names it as given.
  const auto r = RunCliFed({"info", "--json", "-"}, rom);
  EXPECT_EQ(nlohmann::json::parse(r.out)["path"], "-");

  // Beside other FILEs, under its own banner.
  const auto both = RunCliFed({"info", rom, "-"}, rom, dir.path().string());
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_NE(both.out.find("\n==> - <==\nHDR: NES"), std::string::npos) << both.out;

  // Read from stdin, written to --out: nothing is changed in place.
  const auto out = RunCliFed({"header", "-", "--set", "mapper=4", "--out", "New.hdr.bin"}, rom,
                             dir.path().string());
  EXPECT_EQ(out.status, 0) << out.err;
  const Bytes image = test::ReadBytes(dir / "New.hdr.bin");
  ASSERT_EQ(image.size(), 16u);
  EXPECT_EQ(image[6] >> 4, 4);
}

TEST(CliStdin, ShortOrEmptyInputIsAnErrorNamingIt) {
  test::TempDir dir;
  test::WriteBytes(dir / "short.bin", Bytes{'N', 'E', 'S', 0x1A, 1});
  test::WriteBytes(dir / "empty.bin", Bytes{});
  auto r = RunCliFed({"info", "-"}, (dir / "short.bin").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: -: Read beyond end of file (the file has 5 bytes, its header "
                   "needs 16)\n");
  r = RunCliFed({"header", "-"}, (dir / "empty.bin").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("kestrel-cli: -: Read beyond end of file", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
}

// Refused before anything is read: standard input cannot be changed in place, nor read twice.
TEST(CliStdin, InPlaceChangesAndASecondReadAreUsageErrors) {
  test::TempDir dir;
  const std::string rom = test::WriteRom(dir / "Game.nes", MakeHeader(1, 1)).string();
  test::WriteText(dir / "db.xml", "<database></database>\n");
  const auto before = test::Snapshot(dir.path());
  const struct {
    std::vector<std::string> args;
    std::string err;  // the first line of stderr
  } cases[] = {
      {{"header", "--fix", "-"},
       "kestrel-cli: -: standard input cannot be changed in place (--fix); a file named - is ./-"},
      {{"header", "-", "--set", "mapper=1"},
       "kestrel-cli: -: standard input cannot be changed in place (--set); a file named - is ./-"},
      {{"header", "-", "--generate"},
       "kestrel-cli: -: standard input cannot be changed in place (--generate); a file named - is "
       "./-"},
      {{"header", "--from-db", "--db", "db.xml", "-"},
       "kestrel-cli: -: standard input cannot be changed in place (--from-db); a file named - is "
       "./-"},
      {{"info", "-", "Game.nes", "-"},
       "kestrel-cli: -: standard input is read once, so - is one FILE (2 given)"},
      {{"identify", "--db", "db.xml", "-", "-"},
       "kestrel-cli: -: standard input is read once, so - is one FILE (2 given)"},
      {{"bank", "import", "-", "prg:0", "Game.nes"},
       "kestrel-cli: -: standard input is not read here: bank import changes FILE in place; a "
       "file named - is ./-"},
      {{"stretch", "replace", "-", "0", "15", "Game.nes"},
       "kestrel-cli: -: standard input is not read here: stretch replace changes DUMP in place; "
       "a file named - is ./-"},
      // Those that take their FILEs by name.
      {{"split", "Game.nes", "-"},
       "kestrel-cli: -: standard input is not read here: split names the images after FILE; a "
       "file named - is ./-"},
      {{"splice", "-"}, "kestrel-cli: -: standard input is not read here: splice reads the "
                        "pieces beside the header image; a file named - is ./-"},
      {{"multi", "-", "Game.nes"}, "kestrel-cli: -: standard input is not read here: multi lists "
                                   "each game by its name; a file named - is ./-"},
      {{"map", "-"}, "kestrel-cli: -: standard input is not read here: map takes .nes files by "
                     "their names; a file named - is ./-"},
      {{"bank", "export", "-", "prg:0", "out.bin"},
       "kestrel-cli: -: standard input is not read here: bank export takes a .nes file by its "
       "name; a file named - is ./-"},
      {{"analyse", "-", "."}, "kestrel-cli: -: standard input is not read here: analyse names the "
                              "dump in the list and checks it did not change; a file named - is "
                              "./-"},
  };
  for (const auto& c : cases) {
    const auto r = RunCliFed(c.args, rom, dir.path().string());
    EXPECT_EQ(r.status, 2) << c.args[1];
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(test::Snapshot(dir.path()), before);
}

// What is put into a file may come from standard input; so may the dump a stretch is
// taken from, and the stretch may go to standard output: a filter.
TEST(CliStdin, BankImportAndStretchTakeTheirInputFromStandardInput) {
  test::TempDir dir;
  const auto rom = test::MakeRom(MakeHeader(2, 1));
  test::WriteBytes(dir / "Game.nes", rom);
  const Bytes bank(rom.begin() + 16 + 16384, rom.begin() + 16 + 32768);  // PRG 1
  test::WriteBytes(dir / "bank.bin", bank);
  auto r = RunCliFed({"bank", "import", "Game.nes", "prg:0", "-"}, (dir / "bank.bin").string(),
                     dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  Bytes want = rom;
  std::copy(bank.begin(), bank.end(), want.begin() + 16);
  EXPECT_EQ(test::ReadBytes(dir / "Game.nes"), want);
  // One byte short: the size message, and the ROM as it was.
  test::WriteBytes(dir / "short.bin", Bytes(bank.begin(), bank.end() - 1));
  r = RunCliFed({"bank", "import", "Game.nes", "prg:1", "-"}, (dir / "short.bin").string(),
                dir.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: -: Wrong file size. needed 16384 bytes\n");
  EXPECT_EQ(test::ReadBytes(dir / "Game.nes"), want);

  test::WriteBytes(dir / "dump.bin", Bytes(256, 0x42));
  test::WriteBytes(dir / "piece.bin", Bytes(16, 0x07));
  r = RunCliFed({"stretch", "replace", "dump.bin", "16", "47", "-"}, (dir / "piece.bin").string(),
                dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0x00000010\t0x0000002F\t-\tR\n");
  Bytes dump(256, 0x42);
  std::fill(dump.begin() + 16, dump.begin() + 32, 0x07);
  std::fill(dump.begin() + 32, dump.begin() + 48, 0xFF);
  EXPECT_EQ(test::ReadBytes(dir / "dump.bin"), dump);
  r = RunCliFed({"stretch", "export", "-", "8", "39", "-"}, (dir / "dump.bin").string(),
                dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), Bytes(dump.begin() + 8, dump.begin() + 40));
  EXPECT_EQ(r.err, test::ImageLine("-", Bytes(dump.begin() + 8, dump.begin() + 40)) + "\n");
  r = RunCliFed({"stretch", "export", "-", "250", "300", "out.bin"}, (dir / "dump.bin").string(),
                dir.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: -: Stretch ends past the end of the dump (256 bytes)\n");
  EXPECT_FALSE(fs::exists(dir / "out.bin"));
}

// A file named "-" is ./-, changed in place like any other.
TEST(CliStdin, AFileNamedDashIsDotSlashDash) {
  test::TempDir dir;
  const auto rom = test::MakeRom(MakeHeader(1, 1));
  test::WriteBytes(dir / "-", rom);
  auto r = RunCliFed({"info", "./-"}, "/dev/null", dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("HDR: NES", 0), 0u);
  r = RunCli({"header", "./-", "--set", "mapper=2", "--force"}, dir.path().string());
  EXPECT_EQ(r.status, 1);  // "-" is no .nes file or header image: nothing written
  EXPECT_EQ(test::ReadBytes(dir / "-"), rom);
}

// No NES<1A> at the start: what is printed stays, with the note on stderr and status 0.
TEST(CliNotInes, InfoAndHeaderSaySoOnStderr) {
  test::TempDir dir;
  auto rom = test::MakeRom(MakeHeader(1, 1));
  rom[3] = 'X';
  test::WriteBytes(dir / "Odd.nes", rom);
  const std::string note = "kestrel-cli: Odd.nes: not an iNES file: no NES<1A> signature\n";
  const struct {
    std::vector<std::string> args;
    std::string out_start;
  } cases[] = {
      {{"info", "Odd.nes"}, "HDR: NESX\n"},
      {{"info", "--json", "Odd.nes"}, "{"},
      {{"header", "Odd.nes"}, "4E 45 53 58 01 01"},
  };
  for (const auto& c : cases) {
    const auto r = RunCli(c.args, dir.path().string());
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out.rfind(c.out_start, 0), 0u) << r.out;
    EXPECT_EQ(r.err, note) << c.args[0];
  }
  // A ROM with the signature gets no note.
  test::WriteRom(dir / "Game.nes", MakeHeader(1, 1));
  for (const char* command : {"info", "header"}) {
    const auto r = RunCli({command, "Game.nes"}, dir.path().string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << command;
  }
}

}  // namespace
}  // namespace kestrel
