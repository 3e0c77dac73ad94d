// kestrel-cli patch as a script calls it: what it prints, its exit status, and that a
// refusal writes nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;

TEST(PatchCli, ApplyCreateAndInfoSayWhatTheyDidAndRefuseWithoutWriting) {
  setenv("KESTREL_DATABASES", "", 1);  // none installed: still no failure
  test::TempDir dir;
  const std::string d = dir.path().string();
  const auto rom = test::MakeRom(MakeHeader(2, 1), 0x10, 0x80);
  auto modified = rom;
  for (std::size_t i = 8; i < modified.size(); i += 999) modified[i] ^= 0x24;  // header byte 8 too
  test::WriteBytes(dir / "Game.nes", rom);
  test::WriteBytes(dir / "Mod.nes", modified);
  test::WriteBytes(dir / "Other.nes", test::MakeRom(MakeHeader(2, 1), 0x30, 0x90));
  ASSERT_EQ(test::RunCli({"patch", "create", "--headerless", d + "/Game.nes", d + "/Mod.nes",
                          d + "/t.bps"}).status, 0);
  ASSERT_EQ(test::RunCli({"patch", "create", d + "/Game.nes", d + "/Mod.nes", d + "/t.ips"}).status, 0);
  auto damaged = test::ReadBytes(dir / "t.bps");
  damaged[8] ^= 1;
  test::WriteBytes(dir / "damaged.bps", damaged);

  using Args = std::vector<std::string>;
  const struct {
    Args args;
    int status;
    const char* out;  // a part of stdout
    const char* err;  // a part of stderr
    bool writes;
  } cases[] = {
      {{"patch", "apply", d + "/t.bps", d + "/Game.nes"}, 0,
       "Game (patched).nes: BPS applied to the data after the header (the header kept)", "", true},
      {{"patch", "apply", d + "/t.bps", d + "/Game.nes"}, 0,
       "Game (patched).nes: no database to identify it\nHDR: NES", "", true},
      {{"patch", "apply", "--out", d + "/x.nes", d + "/t.ips", d + "/Game.nes"}, 0,
       "IPS applied to the whole file", "warning: a record writes into bytes 0-15", true},
      {{"patch", "apply", d + "/t.bps", d + "/Other.nes"}, 1, "",
       "Other.nes: the patch was made for another ROM: source CRC32", false},
      {{"patch", "apply", d + "/damaged.bps", d + "/Game.nes"}, 1, "", "the patch is damaged", false},
      {{"patch", "apply", "--in-place", "--out", d + "/y.nes", d + "/t.bps", d + "/Game.nes"}, 2,
       "", "excludes", false},
      {{"patch", "apply", d + "/t.bps", "-"}, 2, "", "standard input is not read here", false},
      {{"patch", "create", d + "/Game.nes", d + "/Mod.nes", d + "/Mod.nes"}, 1, "",
       "The output is one of the inputs", false},
      {{"patch", "create", "--format", "xdelta", d + "/Game.nes", d + "/Mod.nes", d + "/z"}, 2, "",
       "xdelta", false},
      {{"patch", "info", d + "/t.ips"}, 0, "Format: IPS\n", "", false},
      {{"patch", "info", d + "/damaged.bps"}, 1, "", "damaged.bps: the patch is damaged", false},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& arg : c.args) what += arg + " ";
    fs::remove(dir / "Game (patched).nes");
    fs::remove(dir / "x.nes");
    const auto before = test::Snapshot(dir.path());
    const auto r = test::RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << what << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << what << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << what << r.err;
    EXPECT_EQ(test::Snapshot(dir.path()) != before, c.writes) << what;
  }
  unsetenv("KESTREL_DATABASES");
}

}  // namespace
}  // namespace kestrel
