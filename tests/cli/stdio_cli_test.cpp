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
      {"info"}, {"info", "--json"}, {"info", "--hash"}, {"header"}};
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
  EXPECT_EQ(nlohmann::json::parse(r.out)["file"], "-");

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
  };
  for (const auto& c : cases) {
    const auto r = RunCliFed(c.args, rom, dir.path().string());
    EXPECT_EQ(r.status, 2) << c.args[1];
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(test::Snapshot(dir.path()), before);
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
