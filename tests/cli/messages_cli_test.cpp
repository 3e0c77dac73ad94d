// What kestrel-cli prints: paths that stay one line, usage errors found before any file
// is touched, and the folder an --out names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;
using test::RunCli;
using Bytes = std::vector<std::uint8_t>;

// A folder and a ROM whose names hold a TAB, a backslash and a line feed: every path
// printed one per line comes out as `ls` writes names, so each stays one line.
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
    EXPECT_EQ(r.out, c.printed) << c.args[0];
  }

  // The banners of info; --json carries the path as it is, escaped by JSON.
  auto r = RunCli({"info", in + ".nes", in + ".nes"}, dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("==> " + out + ".nes <==\nHDR: "), 0u) << r.out;
  r = RunCli({"info", "--json", in + ".nes"}, dir.path().string());
  EXPECT_EQ(r.out.find(R"({"file":"a\tb\\c\nd/a\tb\\c\nd.nes",)"), 0u) << r.out;
  EXPECT_EQ(test::ReadBytes(rom), test::ReadBytes(dir / odd / "000" / (odd + ".nes")));
}

}  // namespace
}  // namespace kestrel
