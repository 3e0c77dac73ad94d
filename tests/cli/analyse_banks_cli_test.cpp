// analyse's health lines on stderr and its BANKS lines on stdout, on made dumps.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/multirom/game_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::ByteVector;
using test::Concat;
using test::RandomBytes;
using test::RunCli;
using test::Slice;
using test::WriteGame;

constexpr std::size_t kBank = 8192;

std::string CountLine(int searched, int no_data, int as_large) {
  return "searched " + std::to_string(searched) + " games; skipped " +
         std::to_string(no_data + as_large) + ": " + std::to_string(no_data) +
         " no data, 0 shorter than the header says, " + std::to_string(as_large) +
         " as large as the dump, 0 not a regular file; 0 unreadable\n";
}

std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::istringstream lines(out);
  std::vector<nlohmann::json> objects;
  for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
  return objects;
}

struct Folder {
  test::TempDir dir;
  fs::path roms = dir / "roms";
  fs::path dump = dir / "dump.bin";
  Folder() { fs::create_directory(roms); }
};

TEST(CliAnalyseHealth, TheLinesGoToStderrBeforeTheCountLineAndLeaveTheRowsAndStatus) {
  Folder f;
  // Bit 3 set in every byte, and a blank block at 0x6000 (0xFF keeps bit 3 set too).
  ByteVector dump = RandomBytes(8 * kBank, 1);
  for (auto& byte : dump) byte |= 0x08;
  std::fill(dump.begin() + 3 * kBank, dump.begin() + 4 * kBank, 0xFF);
  test::WriteBytes(f.dump, dump);
  WriteGame(f.roms / "Game.nes", Slice(dump, 4 * kBank, 4 * kBank));
  const std::string health =
      "health: bit 3 is always 1\nhealth: blank 0x00006000-0x00007FFF (0xFF)\n";
  auto r = RunCli({"analyse", f.dump.string(), f.roms.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0x00000000\t0x00007FFF\tunknown\tNO\n0x00008000\t0x0000FFFF\tGame.nes\tOK\n");
  EXPECT_EQ(r.err, health + CountLine(1, 0, 0));

  r = RunCli({"analyse", "--json", "--tolerance", "90", f.dump.string(), f.roms.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The two rows, the health and the counts; the text's lines stay on stderr.
  const auto objects = JsonLines(r.out);
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(objects[2]["type"], "health");
  EXPECT_EQ(objects[2]["always_1"], 0x08);
  EXPECT_EQ(objects[2]["blanks"], nlohmann::json::parse(R"([{"begin":24576,"end":32767,"value":255}])"));
  EXPECT_EQ(objects[3]["type"], "summary");
  EXPECT_EQ(objects[3]["searched"], 1);
  EXPECT_EQ(r.err, health + CountLine(1, 0, 0));
}

TEST(CliAnalyseBanks, BanksLinesFollowTheRowsInNameOrderAndTheSavedListHasNone) {
  Folder f;
  const auto junk = [](std::uint32_t seed) { return RandomBytes(kBank, seed); };
  const ByteVector a = junk(1), b = junk(2), c = junk(3), d = junk(4), e = junk(5);
  // 0x0000 C, 0x2000 A, 0x4000 D, 0x6000 B, 0x8000 E, 0xA000 E, 0xC000 and 0xE000 junk
  const ByteVector dump = Concat({c, a, d, b, e, e, junk(6), junk(7)});
  test::WriteBytes(f.dump, dump);
  WriteGame(f.roms / "Reordered.nes", Concat({a, b, c, d}));
  // A missing bank and a padding bank; E stands twice, the first place is given.
  WriteGame(f.roms / "Part.nes", Concat({junk(8), e, ByteVector(kBank, 0x00), e}));
  WriteGame(f.roms / "Whole.nes", Slice(dump, 6 * kBank, 2 * kBank));
  WriteGame(f.roms / "Absent.nes", RandomBytes(2 * kBank, 9));
  const std::string rows =
      "0x00000000\t0x0000BFFF\tunknown\tNO\n0x0000C000\t0x0000FFFF\tWhole.nes\tOK\n";
  const std::string banks =
      "BANKS\tPart.nes\t3/4\t-,0x00008000,pad,0x00008000\n"
      "BANKS\tReordered.nes\t4/4\t0x00002000,0x00006000,0x00000000,0x00004000\n"
      "BANKS\tWhole.nes\t2/2\t0x0000C000,0x0000E000\n";
  const std::string list = (f.dir / "list.txt").string();
  const std::string plain_list = (f.dir / "plain.txt").string();
  auto r = RunCli({"analyse", "--banks", "--save", list, f.dump.string(), f.roms.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, rows + banks);
  EXPECT_EQ(r.err, "health: no faults seen\n" + CountLine(4, 0, 0));

  r = RunCli({"analyse", "--save", plain_list, f.dump.string(), f.roms.string()});
  EXPECT_EQ(r.out, rows);
  // The same list with or without the banks, but for the moment it was saved.
  const auto undated = [](const std::string& path) {
    const auto bytes = test::ReadBytes(path);
    std::string text(bytes.begin(), bytes.end());
    const auto today = text.find("Today is ");
    text.erase(today, text.find("\r\n", today) - today);
    return text;
  };
  EXPECT_EQ(undated(list), undated(plain_list));
  EXPECT_EQ(undated(list).find("BANKS"), std::string::npos);

  r = RunCli(
      {"analyse", "--banks", "--json", "--tolerance", "95", f.dump.string(), f.roms.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto objects = JsonLines(r.out);
  ASSERT_GE(objects.size(), 5u) << r.out;
  EXPECT_EQ(objects[1]["name"], "Whole.nes");
  EXPECT_EQ(objects[2], nlohmann::json::parse(R"({"type":"banks","name":"Part.nes","found":3,
      "total":4,"banks":[{"offset":null,"padding":false},{"offset":32768,"padding":false},
      {"offset":null,"padding":true},{"offset":32768,"padding":false}]})"));
  EXPECT_EQ(objects[3]["name"], "Reordered.nes");
  EXPECT_EQ(objects[4]["banks"][1],
            nlohmann::json::parse(R"({"offset":57344,"padding":false})"));

  // A name is one field, escaped as the rows escape it.
  fs::rename(f.roms / "Part.nes", f.roms / "a\tb\\c\nd.nes");
  r = RunCli({"analyse", "--banks", f.dump.string(), f.roms.string()});
  EXPECT_NE(r.out.find("BANKS\ta\\tb\\\\c\\nd.nes\t3/4\t-,"), std::string::npos) << r.out;
}

// Dumps too small or empty, a sparse 4 GB one, games not smaller than the dump, a game
// without PRG and one of padding only: the health or "too small", the count line as
// ever, and no BANKS line.
TEST(CliAnalyseBanks, BadInputGivesAClearHealthLineAndNoBanksLine) {
  Folder f;
  const ByteVector big = RandomBytes(8 * kBank, 1);
  WriteGame(f.roms / "Big.nes", big);  // 64 KB, half of it the 32 KB dump
  WriteGame(f.roms / "NoPrg.nes", {}, RandomBytes(kBank, 2));
  WriteGame(f.roms / "Pad.nes", ByteVector(2 * kBank, 0xFF));
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string err;
  } cases[] = {
      {"empty", [](const fs::path& p) { test::WriteBytes(p, {}); },
       "health: too small to judge\n" + CountLine(0, 1, 2)},
      {"4 KB", [](const fs::path& p) { test::WriteBytes(p, RandomBytes(4096, 3)); },
       "health: too small to judge\n" + CountLine(0, 1, 2)},
      {"half of Big", [&](const fs::path& p) { test::WriteBytes(p, Slice(big, 0, 4 * kBank)); },
       "health: no faults seen\n" + CountLine(1, 1, 1)},
      {"4 GB, sparse",
       [](const fs::path& p) {
         test::WriteBytes(p, {});
         fs::resize_file(p, 4ull << 30);
       },
       "health: the dump repeats every 8192 bytes\n"
       "health: blank 0x00000000-0x00001FFF (0x00)\n" +
           CountLine(2, 1, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(f.dump);
    const auto r = RunCli({"analyse", "--banks", f.dump.string(), f.roms.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace kestrel
