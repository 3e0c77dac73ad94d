// What kestrel-cli prints: paths that stay one line, usage errors found before any file
// is touched, and the folder an --out names.
#include <regex>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;
using test::RunCli;
using test::Snapshot;
using Bytes = std::vector<std::uint8_t>;

// Every regular file under `dir` with its bytes, to show that nothing changed.
// A folder and a ROM whose names hold a TAB, a backslash and a line feed: every path
// printed one per line comes out as `ls` writes names, so each stays one line.
// `text` less the size and sums after each image's path ("PATH  SIZE  CRC32  SUM32").
std::string PathsOnly(const std::string& text) {
  static const std::regex sums("  [0-9]+  [0-9A-F]{8}  [0-9A-F]{8}\n");
  return std::regex_replace(text, sums, "\n");
}

TEST(CliPaths, PrintedPathsAreEscapedAsLsEscapesNames) {
  test::TempDir dir;
  const std::string odd = "a\tb\\c\nd";
  const std::string shown = "a\\tb\\\\c\\nd";
  fs::create_directory(dir / odd);
  const fs::path rom = test::WriteRom(dir / odd / (odd + ".nes"), MakeHeader(1, 1));
  test::WriteBytes(dir / odd / "dump.bin", Bytes(64, 0x42));
  const std::string in = odd + "/" + odd;        // the ROM's path without ".nes"
  const std::string out = shown + "/" + shown;   // the same as printed
  const struct {
    std::vector<std::string> args;
    std::string printed;
  } cases[] = {
      {{"split", "--header", in + ".nes"},
       out + ".hdr.bin\n" + out + ".prg.bin\n" + out + ".chr.bin\n"},
      {{"splice", "--out", odd, in + ".hdr.bin"}, out + ".nes\n"},
      {{"multi", "--out", odd, in + ".nes", in + ".nes"},
       shown + "/Multi_2in1.prg.bin\n" + shown + "/Multi_2in1.chr.bin\n" +
           "0x00000000\t0x00000000\t" + shown + ".nes\n" + "0x00004000\t0x00002000\t" + shown +
           ".nes\n"},
      {{"bank", "export", in + ".nes", "chr:0"}, out + ".CHR$00.bin\n"},
      {{"stretch", "export", odd + "/dump.bin", "0", "15", in + ".part"}, out + ".part\n"},
      {{"sort", odd, "--by", "mapper-number", "--to", odd},
       shown + "/000/" + shown + ".nes\n"},
  };
  for (const auto& c : cases) {
    const auto r = RunCli(c.args, dir.path().string());
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(PathsOnly(r.out), c.printed) << c.args[0];
  }

  // The banners of info; --json carries the path as it is, escaped by JSON.
  auto r = RunCli({"info", in + ".nes", in + ".nes"}, dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("==> " + out + ".nes <==\nHDR: "), 0u) << r.out;
  r = RunCli({"info", "--json", in + ".nes"}, dir.path().string());
  EXPECT_EQ(r.out.find(R"({"type":"rom","path":"a\tb\\c\nd/a\tb\\c\nd.nes",)"), 0u) << r.out;
  EXPECT_EQ(test::ReadBytes(rom), test::ReadBytes(dir / odd / "000" / (odd + ".nes")));
}

// Each malformed value is a usage error naming its option, found before the files are
// looked at: the files named here do not exist, or are not of the kind the command takes.
TEST(CliUsage, MalformedValuesAreUsageErrorsBeforeAnyFileIsRead) {
  test::TempDir dir;
  const auto& d = dir.path();
  test::WriteRom(d / "Game.nes", MakeHeader(2, 1));
  const auto before = Snapshot(d);
  const struct {
    std::vector<std::string> args;
    std::string err;  // the start of stderr
  } cases[] = {
      {{"split", "--prg-chip", "abc", "Missing.nes"}, "--prg-chip: 'abc' is not a number of KB"},
      {{"split", "--chr-chip", "12", "Missing.nes"}, "--chr-chip: 12 KB is not a chip size"},
      {{"multi", "--prg-chip", "1e3", "Missing.nes", "Gone.nes"}, "--prg-chip: '1e3'"},
      {{"multi", "--chr-chip", "-8", "Missing.nes", "Gone.nes"}, "--chr-chip: '-8'"},
      {{"multi", "--prg-chip", "", "Missing.nes", "Gone.nes"}, "--prg-chip: '' is not a number"},
      {{"split", "--chr-chip", "", "Missing.nes"}, "--chr-chip: '' is not a number"},
      {{"header", "Missing.nes", "--set", "prg=abc"},
       "--set: prg: 'abc' is not a valid integer value"},
      {{"header", "Missing.nes", "--set", "chr=1.5"},
       "--set: chr: '1.5' is not a valid integer value"},
      {{"header", "Missing.nes", "--set", "ram=8k"},
       "--set: ram: '8k' is not a valid integer value"},
      {{"header", "Missing.nes", "--set", "mapper=-"},
       "--set: mapper: '-' is not a valid integer value"},
      {{"header", "Missing.nes", "--generate", "--set", "mapper=0x10", "--out", "New.hdr.bin"},
       "--set: mapper: '0x10' is not a valid integer value"},
      {{"header", "Missing.nes", "--set", "prg=4"}, "--set: prg takes whole 16 KB units, 0-4080 KB"},
      {{"header", "Missing.nes", "--set", "chr=2048"},
       "--set: chr takes whole 8 KB units, 0-2040 KB"},
      {{"header", "Missing.nes", "--set", "ram=-8"}, "--set: ram takes whole 8 KB units, 0-2040 KB"},
      {{"header", "Missing.nes", "--set", "colour=red"}, "--set: unknown field 'colour'"},
      {{"header", "Game.nes", "--set", "battery=yes"}, "--set: battery takes 0 or 1"},
      {{"analyse", "--tolerance", "x", "Missing.bin", "missing"}, "--tolerance: \"x\""},
      {{"stretch", "export", "Missing.bin", "0x", "10", "out.bin"}, "BEGIN: not an offset"},
      {{"stretch", "replace", "Missing.bin", "0", "ten", "in.bin"}, "END: not an offset"},
      {{"sort", "missing", "--by", "colour"}, "--by: unknown step 'colour'"},
      {{"map", "--image", "map.jpg", "Missing.bin"}, "--image: map.jpg is not a .png or .bmp"},
      {{"bank", "export", "Missing.bin", "prg:x"}, "BANK: \"prg:x\": N is a bank number from 0"},
      {{"bank", "import", "Missing.bin", "chr:-1", "in.bin"}, "BANK: \"chr:-1\""},
      {{"bank", "export", "Missing.bin", "wram:0"}, "BANK: \"wram:0\" is not prg:N or chr:N"},
  };
  for (const auto& c : cases) {
    const auto r = RunCli(c.args, d.string());
    EXPECT_EQ(r.status, 2) << c.err << "\n" << r.err;
    EXPECT_EQ(r.err.find("kestrel-cli: " + c.err), 0u) << r.err;
    EXPECT_NE(r.err.find("\nUsage: kestrel-cli " + c.args[0]), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Snapshot(d), before);
}

// An --out (or sort's --to) that names a file where a folder is needed.
TEST(CliOut, AFileWhereAFolderIsNeededIsNotAFolder) {
  test::TempDir dir;
  const auto& d = dir.path();
  const auto rom = test::MakeRom(MakeHeader(1, 0));
  test::WriteBytes(d / "Game.nes", rom);
  test::WriteBytes(d / "Game.hdr.bin", Bytes(rom.begin(), rom.begin() + 16));
  test::WriteBytes(d / "Game.prg.bin", Bytes(rom.begin() + 16, rom.begin() + 16 + 16384));
  test::WriteText(d / "afile", "not a folder");
  const auto before = Snapshot(d);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"split", "--out", "afile", "Game.nes"}, "kestrel-cli: afile: Not a folder\n"},
      {{"splice", "--out", "afile", "Game.hdr.bin"}, "kestrel-cli: afile: Not a folder\n"},
      {{"split", "--out", "afile/", "Game.nes"}, "kestrel-cli: afile/: Not a folder\n"},
      {{"split", "--out", "afile/sub", "Game.nes"}, "kestrel-cli: afile/sub: Not a folder\n"},
      {{"multi", "--out", "afile", "Game.nes", "Game.nes"}, "kestrel-cli: afile: Not a folder\n"},
      {{"sort", ".", "--by", "battery", "--to", "afile"},
       "kestrel-cli: afile: Not a folder\n"},
      // No folder has an empty name: nothing goes into the working folder instead.
      {{"split", "--out", "", "Game.nes"}, "kestrel-cli: '': Folder not found\n"},
      {{"splice", "--out", "", "Game.hdr.bin"}, "kestrel-cli: '': Folder not found\n"},
      {{"multi", "--out", "", "Game.nes", "Game.nes"}, "kestrel-cli: '': Folder not found\n"},
      {{"sort", ".", "--by", "battery", "--to", ""}, "kestrel-cli: '': Folder not found\n"},
  };
  for (const auto& c : cases) {
    const auto r = RunCli(c.args, d.string());
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Snapshot(d), before) << c.args[0];
  }
}

}  // namespace
}  // namespace kestrel
