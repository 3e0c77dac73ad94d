// csv --data: the rows read back by a CSV reader give the values of info --json.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/database/db_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::Bytes;
using test::CsvRows;
using test::MakeHeader;
using test::ReadCsv;
using test::RunCli;

// A cell as info --json has the value: numbers and booleans as JSON writes them, an
// empty cell for null, texts as they are.
std::string AsCell(const nlohmann::json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

TEST(CliDataCsv, RowsReadBackAreTheValuesOfInfoJson) {
  test::TempDir dir;
  const fs::path roms = dir / "roms";
  fs::create_directory(roms);
  const auto game = [](std::uint8_t flags6, std::uint8_t flags7, std::uint8_t seed) {
    return test::RomBytes(MakeHeader(2, 1, flags6, flags7), 0, seed, seed + 1);
  };
  Bytes dirty = game(0x01, 0, 3);
  dirty[12] = 'D';
  // Names a spreadsheet would run, or that need quotes.
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"Plain.nes", game(0x00, 0, 1)},
      {"Quote \"q\", comma.nes", game(0x13, 0, 2)},
      {"Dirty.nes", dirty},
      {"Two.nes", game(0x0A, 0x08, 4)},  // NES 2.0, four-screen
  };
  for (const auto& [name, bytes] : files) test::WriteBytes(roms / name, bytes);
  const std::string dat = (dir / "No-Intro.dat").string();
  test::WriteText(
      dat, test::DatXml(test::DatGame("=Plain (World)", test::AfterHeaderOf(files[0].second))));

  for (const char separator : {',', '\t'}) {
    std::vector<std::string> args = {"csv", "--data", "--db", dat, "roms", "-"};
    if (separator == '\t') args.insert(args.begin() + 2, "--tsv");
    const auto r = RunCli(args, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    const CsvRows rows = ReadCsv(r.out, separator);
    ASSERT_EQ(rows.size(), files.size() + 1) << r.out;
    const std::vector<std::string>& names = rows[0];
    EXPECT_EQ(names.back(), "title");
    for (std::size_t i = 1; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].size(), names.size()) << r.out;
      const std::string path = rows[i][0];
      auto info = nlohmann::json::parse(
          RunCli({"info", "--json", "--hash", path}, dir.path().string()).out);
      const auto id = nlohmann::json::parse(
          RunCli({"identify", "--json", "--db", dat, path}, dir.path().string()).out);
      info["status"] = id["status"];
      info["title"] = id["title"];
      for (std::size_t c = 0; c < names.size(); ++c) {
        ASSERT_TRUE(info.contains(names[c])) << names[c];
        std::string want = AsCell(info[names[c]]);
        if (!want.empty() && info[names[c]].is_string() &&
            std::string("=+-@\t\r").find(want[0]) != std::string::npos)
          want = "'" + want;  // the formula guard
        EXPECT_EQ(rows[i][c], want) << path << " " << names[c];
      }
    }
  }
  // The guard and the quotes where they were needed, the real names in listing order.
  const auto r = RunCli({"csv", "--data", "--db", dat, "roms", "-"}, dir.path().string());
  EXPECT_NE(r.out.find(",'=Plain (World)\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\r\n\"roms/Quote \"\"q\"\", comma.nes\","), std::string::npos) << r.out;
  const CsvRows rows = ReadCsv(r.out, ',');
  EXPECT_EQ(rows[1][0], "roms/Dirty.nes");
  EXPECT_EQ(rows[1][12], "dirty");
  EXPECT_EQ(rows[4][12], "nes2");
  EXPECT_EQ(rows[4][11], "true");
}

TEST(CliDataCsv, NoDatabasesNoTheirColumnsAndTheDefaultListStays) {
  test::TempDir dir;
  test::WriteRom(dir / "Game.nes", MakeHeader(1, 1));
  auto r = RunCli({"csv", "--data", ".", "-"}, dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find("\r\n")),
            "path,size,mapper,submapper,mapper_name,prg_bytes,chr_bytes,prg_ram_bytes,mirroring,"
            "battery,trainer,four_screen,format,crc32,sha1");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
  // Into a file: the same bytes.
  r = RunCli({"csv", "--data", ".", "list.csv"}, dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto bytes = test::ReadBytes(dir / "list.csv");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            RunCli({"csv", "--data", ".", "-"}, dir.path().string()).out);
  // The report form is unchanged, and --tsv and --db go with --data only.
  r = RunCli({"csv", ".", "-"}, dir.path().string());
  EXPECT_NE(r.out.find("\r\nToday is "), std::string::npos);
  EXPECT_NE(r.out.find("Thank you for using!"), std::string::npos);
  EXPECT_EQ(RunCli({"csv", "--tsv", ".", "-"}, dir.path().string()).status, 2);
  EXPECT_EQ(RunCli({"csv", "--db", "x.dat", ".", "-"}, dir.path().string()).status, 2);
}

}  // namespace
}  // namespace kestrel
