#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/fixtures.h"
#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;
using test::RunCli;

TEST(CliInfo, PrintsTheInformationTextWithGlyphs) {
  test::TempDir dir;
  const auto rom = test::WriteRom(dir / "Game.nes", MakeHeader(8, 16, 0x40)).string();
  const auto r = RunCli({"info", rom});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "HDR: NES\u2192\nMapper: 4 [MMC3]\nMirroring: Horizontal\nPRG: 128KB (8x16KB)\n"
            "CHR: 128KB (16x8KB)\nBattery: N/A\nTrainer: N/A\n4 Scr VRAM: N/A\nRegion: NTSC\n");
}

TEST(CliInfo, SeveralFilesGetBannersAndAFailureDoesNotStopTheOthers) {
  test::TempDir dir;
  const auto a = test::WriteRom(dir / "a.nes", MakeHeader(1, 0)).string();
  const auto missing = (dir / "missing.nes").string();
  const auto r = RunCli({"info", a, missing, a});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: " + missing + ": File not found\n");
  EXPECT_EQ(r.out.find("==> " + a + " <==\nHDR: "), 0u);
  EXPECT_NE(r.out.find("CHR: Static RAM\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n==> " + a + " <==\n"), std::string::npos);
}

TEST(CliInfo, JsonCarriesTheRecordAndTheExactText) {
  test::TempDir dir;
  auto h = MakeHeader(2, 1, 0x13, 0x01);
  h[1] = 0;    // a zero signature byte
  h[13] = 'Z';  // dirty
  const auto rom = test::WriteRom(dir / "d.nes", h).string();
  const auto r = RunCli({"info", "--json", rom});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  const auto j = nlohmann::json::parse(r.out);
  const std::vector<std::string> keys = {"file", "sign", "prg_kb", "chr_kb", "ram_kb", "mapper",
      "mapper_name", "mirroring", "battery", "trainer", "four_screen", "vs_system", "ntsc",
      "dirty", "raw", "info"};
  std::vector<std::string> got;
  for (auto it = j.begin(); it != j.end(); ++it) got.push_back(it.key());
  std::sort(got.begin(), got.end());
  auto want = keys;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(r.out.find("{\"file\":"), 0u);  // keys in record order
  EXPECT_EQ(j["file"], rom);
  EXPECT_EQ(j["sign"], std::string("N.S\x1A \x01.....Z.."));
  EXPECT_EQ(j["mapper"], 1);
  EXPECT_EQ(j["mapper_name"], "MMC1 - PRG/32K/16K, VROM/8K/4K, NT");
  EXPECT_EQ(j["mirroring"], "Vertical");
  EXPECT_EQ(j["battery"], true);
  EXPECT_EQ(j["vs_system"], true);
  EXPECT_EQ(j["dirty"], true);
  EXPECT_EQ(j["raw"], "4E2E531A0201130100000000005A0000");
  EXPECT_EQ(j["info"].get<std::string>().find("HDR: N.S\x1A \x01.....Z..\r\nVS Unisystem\r\n"), 0u);
}

TEST(CliInfo, HighBytesAreOneCodePointEach) {
  test::TempDir dir;
  auto h = MakeHeader(1, 1);
  h[0] = 0xE9;
  const auto rom = test::WriteRom(dir / "e.nes", h).string();
  const auto j = nlohmann::json::parse(RunCli({"info", "--json", rom}).out);
  EXPECT_EQ(j["sign"], "\u00E9ES\x1A");
  EXPECT_EQ(RunCli({"info", rom}).out.substr(0, 9), "HDR: \u0398ES");
}

TEST(CliLs, RowsInListingOrderPlainAndJson) {
  test::TempDir dir;
  fs::create_directory(dir / "sub");
  test::WriteRom(dir / "b.nes", MakeHeader(2, 1));
  const auto h = MakeHeader(2, 1);
  test::WriteBytes(dir / "A.hdr.bin", {h.begin(), h.end()});
  test::WriteText(dir / "notes.txt", "x");

  auto r = RunCli({"ls", dir.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "..\tFolder\nsub\tFolder\nA.hdr\t16b\nb\t40Kb\n");
  r = RunCli({"ls", "--by-size"}, dir.path().string());
  EXPECT_EQ(r.out, "..\tFolder\nsub\tFolder\nA.hdr\t16b\nb\t40Kb\n");

  r = RunCli({"ls", "--json", dir.path().string()});
  std::istringstream lines(r.out);
  std::string line;
  std::vector<nlohmann::json> rows;
  while (std::getline(lines, line)) rows.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], nlohmann::json::parse(R"({"name":"..","kind":"folder","size":-66})"));
  EXPECT_EQ(rows[2], nlohmann::json::parse(
                         R"({"name":"A.hdr","kind":".BIN","size":16,"file":"A.hdr.bin"})"));
  EXPECT_EQ(rows[3]["size"], 40976);
}

TEST(Cli, ErrorsAndUsage) {
  auto r = RunCli({"ls", "/no/such/dir"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: /no/such/dir: Folder not found\n");
  r = RunCli({"info"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Usage: kestrel-cli info [--json] FILE..."), std::string::npos);
  r = RunCli({"frobnicate"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Usage: "), std::string::npos);
  r = RunCli({});
  EXPECT_EQ(r.status, 2);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                              {"info", "--help"}, {"ls", "--help"}}) {
    r = RunCli(args);
    EXPECT_EQ(r.status, 0) << args.front();
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace kestrel
