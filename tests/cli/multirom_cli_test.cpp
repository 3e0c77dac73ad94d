/*
 * Checks the commands that build multi-game images and search or edit dumps, from the exit status
 * down to the bytes of the files written. Most analyse and stretch tests share DumpFixture, a 64
 * KB dump whose upper half is the PRG of the one game in its roms folder, so the expected offsets
 * follow from that layout. Refusals are checked twice over, by their message and by what is left
 * on disk. The search on a dump that shrinks needs its own process control, RunCliChanging, which
 * stops the command at a moment when the dump is mapped.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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
using test::MakeHeader;
using test::RandomBytes;
using test::RunCli;
using test::Slice;

constexpr std::size_t kKb = 1024;

TEST(CliMulti, BuildsTheImagesAndPrintsWhereEachGameStarts) {
  test::TempDir dir;
  // The last two arguments fill PRG and CHR, so a byte of an image tells which game it came from.
  // b has 16 KB of PRG, the other two 32 KB.
  const auto a = test::WriteRom(dir / "a.nes", MakeHeader(2, 1), 0x10, 0x80).string();
  const auto b = test::WriteRom(dir / "b.nes", MakeHeader(1, 1), 0x20, 0x90).string();
  const auto c = test::WriteRom(dir / "c.nes", MakeHeader(2, 1), 0x30, 0xA0).string();
  fs::create_directory(dir / "out");
  const std::string out = (dir / "out").string();

  auto r = RunCli({"multi", "--out", out, a, b, c});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path prg_image = dir / "out" / "Multi_3in1.prg.bin";
  const fs::path chr_image = dir / "out" / "Multi_3in1.chr.bin";
  // The slots are equal in size, 32 KB of PRG and 8 KB of CHR: b fills just half of its PRG slot,
  // yet c starts at 0x10000. Three slots make the 96 KB checked below.
  EXPECT_EQ(r.out, test::ImageLine(out + "/Multi_3in1.prg.bin", prg_image) + "\n" +
                       test::ImageLine(out + "/Multi_3in1.chr.bin", chr_image) + "\n" +
                       "0x00000000\t0x00000000\ta.nes\n"
                       "0x00008000\t0x00002000\tb.nes\n"
                       "0x00010000\t0x00004000\tc.nes\n");
  EXPECT_EQ(fs::file_size(dir / "out" / "Multi_3in1.prg.bin"), 96 * kKb);

  // A chip twice the fitted one doubles the slots; the working folder is the default.
  r = RunCli({"multi", "--prg-chip", "256", "--no-chr", c, a, b}, out);
  ASSERT_EQ(r.status, 0) << r.err;
  // The games are placed in the order of the arguments, now c, a, b. In a 256 KB chip three slots
  // of 64 KB fit, which makes 192 KB, and --no-chr removes the CHR image and the CHR column.
  EXPECT_EQ(r.out, test::ImageLine("./Multi_3in1.prg.bin", prg_image) +
                       "\n0x00000000\tc.nes\n0x00010000\ta.nes\n0x00020000\tb.nes\n");
  EXPECT_EQ(fs::file_size(dir / "out" / "Multi_3in1.prg.bin"), 192 * kKb);
  // 0x4000 is 16 KB into b's slot, just past b's own data. Its fill byte is expected there again,
  // so a small game is repeated and not padded.
  EXPECT_EQ(test::ReadBytes(dir / "out" / "Multi_3in1.prg.bin")[0x20000 + 0x4000], 0x20);

  // Auto ROM size: the smallest chips on both parts.
  r = RunCli({"multi", "--auto", "--out", out, b, b});
  ASSERT_EQ(r.status, 0) << r.err;
  // Two games of 16 KB PRG and 8 KB CHR need 32 KB and 16 KB.
  EXPECT_EQ(fs::file_size(dir / "out" / "Multi_2in1.prg.bin"), 32 * kKb);
  EXPECT_EQ(fs::file_size(dir / "out" / "Multi_2in1.chr.bin"), 16 * kKb);
}

TEST(CliMulti, RefusalsAndBadChipsWriteNothing) {
  test::TempDir dir;
  const auto a = test::WriteRom(dir / "a.nes", MakeHeader(2, 1)).string();
  const auto none = test::WriteRom(dir / "none.nes", MakeHeader(0, 1)).string();
  // The refused file stands second of three, so one file after it was never reached; that is the
  // "1 more file" of the message. A chip that is too small for the games gives status 1, a size
  // that no chip has gives 2.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"multi", a, none, a}, 1,
       "kestrel-cli: " + none + ": PRG size 0, the game cannot be placed (1 more file not added)\n"},
      {{"multi", "--prg-chip", "32", a, a}, 1,
       "kestrel-cli: --prg-chip 32: too small for 2 x 32 KB; the smallest chip that holds them "
       "is 64 KB\n"},
      {{"multi", "--prg-chip", "100", a, a}, 2, "100 KB is not a chip size"},
      {{"multi", a}, 2, "Usage: kestrel-cli multi"},
      {{"multi", "--auto", "--prg-chip", "64", a, a}, 2, "Usage: kestrel-cli multi"},
      {{"multi", a, (dir / "missing.nes").string()}, 1, "missing.nes: File not found"},
  };
  for (const auto& c : cases) {
    const auto r = RunCli(c.args, dir.path().string());
    EXPECT_EQ(r.status, c.status) << c.err;
    // An expected text that ends in a line feed is the complete stderr; any other is a fragment to
    // be found in it. err must not be empty, since back() reads its last character.
    if (c.status == 1 && c.err.back() == '\n')
      EXPECT_EQ(r.err, c.err);
    else
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Counts the folder's entries: just the two ROMs written above.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// A dump of 32 KB of unrelated bytes followed by the game, which therefore occupies 0x8000 to
// 0xFFFF. The order of the members matters: they are initialised as declared, and dump uses game,
// while both paths use dir.
struct DumpFixture {
  test::TempDir dir;
  ByteVector game = RandomBytes(32 * kKb, 1);
  ByteVector dump = Concat({RandomBytes(32 * kKb, 2), game});
  fs::path dump_path = dir / "dump.bin";
  fs::path roms = dir / "roms";
  DumpFixture() {
    fs::create_directory(roms);
    // The game's CHR is a copy of the dump's first 8 KB, so a search with --chr finds it at offset
    // 0 instead of 0x8000.
    test::WriteGame(roms / "Game.nes", game, Slice(dump, 0, 8 * kKb));
    test::WriteBytes(dump_path, dump);
  }
};

TEST(CliAnalyse, PrintsTheRowsAsTheGridShowsThemAndSavesTheList) {
  DumpFixture f;
  // End offsets are inclusive. A stretch that no game covers gets a row of its own, named unknown
  // and marked NO.
  const std::string rows = "0x00000000\t0x00007FFF\tunknown\tNO\n0x00008000\t0x0000FFFF\tGame.nes\tOK\n";
  auto r = RunCli({"analyse", f.dump_path.string(), f.roms.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, rows);
  // No progress when stderr is not a terminal; the health, then the count line.
  EXPECT_EQ(r.err,
            "health: no faults seen\n"
            "searched 1 games; skipped 0: 0 no data, 0 shorter than the header says, "
            "0 as large as the dump, 0 not a regular file; 0 unreadable\n");

  r = RunCli({"analyse", "--save", "list.txt", "dump.bin", "roms"}, f.dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto saved = test::ReadBytes(f.dir / "list.txt");
  const std::string text(saved.begin(), saved.end());
  // The command was given the relative name dump.bin, but the list carries the full path.
  EXPECT_NE(text.find("\r\nGame List of PRG part " + f.dump_path.string() + "\r\n\r\n"),
            std::string::npos)
      << text;
  // In the list the mark comes before the name, the reverse of the rows on stdout, and lines end
  // with CR LF.
  EXPECT_NE(text.find("\r\n0x00008000\t0x0000FFFF\tOK\tGame.nes\r\n\r\nThank you for using!\r\n"),
            std::string::npos);

  r = RunCli({"analyse", "--chr", "--json", f.dump_path.string(), f.roms.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<nlohmann::json> objects;
  while (std::getline(lines, line)) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(objects.size(), 4u);  // the rows, the dump's health, the counts
  EXPECT_EQ(objects[0], nlohmann::json::parse(R"({"type":"row","begin":0,"end":8191,
      "name":"Game.nes","kind":"exact","exact":true,"percent":null})"));
  // The CHR match covers 0 to 0x1FFF; the second row is the uncovered rest.
  EXPECT_EQ(objects[1]["begin"], 0x2000);
  EXPECT_EQ(objects[2]["type"], "health");
  EXPECT_EQ(objects[3]["type"], "summary");
}

TEST(CliAnalyse, ATolerancePicksUpNearCopies) {
  DumpFixture f;
  ByteVector near = f.game;
  for (std::size_t i = 0; i < 2048; ++i) near[i] ^= 0xFF;  // 93.75 % equal
  test::WriteGame(f.roms / "Near.nes", near);
  auto r = RunCli({"analyse", "--tolerance", "90", f.dump_path.string(), f.roms.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // 2048 of 32768 bytes differ, leaving 93.75 %, printed rounded as 94. An exact match shows OK
  // instead of a number.
  EXPECT_EQ(r.out, "0x00000000\t0x00007FFF\tunknown\tNO\n0x00008000\t0x0000FFFF\tGame.nes\tOK\n"
                   "0x00008000\t0x0000FFFF\tNear.nes\t94\n");
  // Without --tolerance only exact copies count.
  r = RunCli({"analyse", f.dump_path.string(), f.roms.string()});
  EXPECT_EQ(r.out.find("Near"), std::string::npos);

  // 100 is outside the accepted range and is a usage error; a missing dump is status 1.
  r = RunCli({"analyse", "--tolerance", "100", f.dump_path.string(), f.roms.string()});
  EXPECT_EQ(r.status, 2);
  r = RunCli({"analyse", (f.dir / "nope.bin").string(), f.roms.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: " + (f.dir / "nope.bin").string() + ": File not found\n");
}

std::string CountLine(int searched, int no_data, int short_file, int as_large, int not_regular,
                      int unreadable) {
  // Skipped is the sum of its four reasons. Unreadable files are counted apart and do not enter
  // that sum.
  return "searched " + std::to_string(searched) + " games; skipped " +
         std::to_string(no_data + short_file + as_large + not_regular) + ": " +
         std::to_string(no_data) + " no data, " + std::to_string(short_file) +
         " shorter than the header says, " + std::to_string(as_large) + " as large as the dump, " +
         std::to_string(not_regular) + " not a regular file; " + std::to_string(unreadable) +
         " unreadable\n";
}

TEST(CliAnalyse, SaysWhatItSkippedAlsoWhenNothingIsFound) {
  DumpFixture f;
  auto cut = test::ReadBytes(f.roms / "Game.nes");
  // Leaves 20 KB of a file whose header promises 32 KB of PRG, so it counts as shorter than its
  // header says.
  cut.resize(20 * kKb);
  test::WriteBytes(f.roms / "cut.nes", cut);                       // 32 KB announced
  test::WriteBytes(f.roms / "tiny.nes", {'N', 'E', 'S', 0x1A});    // no header
  test::WriteGame(f.roms / "huge.nes", RandomBytes(64 * kKb, 4));  // as large as the dump
  // Opening a FIFO for reading blocks until someone writes to it, so a command that opened this
  // one would hang instead of counting it.
  ASSERT_EQ(mkfifo((f.roms / "fifo.nes").c_str(), 0644), 0);
  // With the full dump each bad file falls under one reason and Game.nes is searched. With the
  // 4-byte tiny.nes as the dump, Game.nes and huge.nes both count as large as the dump, which
  // makes 2. In the third case the folder holds just the dump and a subfolder, and subfolders are
  // not entered: all counts are 0.
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {{"analyse", f.dump_path.string(), f.roms.string()},
       "0x00000000\t0x00007FFF\tunknown\tNO\n0x00008000\t0x0000FFFF\tGame.nes\tOK\n",
       "health: no faults seen\n" + CountLine(1, 1, 1, 1, 1, 0)},
      // Nothing found: no rows, but the line.
      {{"analyse", (f.roms / "tiny.nes").string(), f.roms.string()},
       "",
       "health: too small to judge\n" + CountLine(0, 1, 1, 2, 1, 0)},
      {{"analyse", f.dump_path.string(), f.dir.path().string()},
       "",
       "health: no faults seen\n" + CountLine(0, 0, 0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(CliAnalyse, AnUnreadableGameIsNamedAndTheOthersArePrintedAndSaved) {
  DumpFixture f;
  // The same PRG under a second name: both games must get a row for the same stretch.
  test::WriteGame(f.roms / "Same.nes", f.game);
  // A game that cannot be opened: without read permission, or for root a file of
  // the kernel's that refuses reading.
  const fs::path locked = f.roms / "Locked.nes";
  if (geteuid() != 0) {
    test::WriteGame(locked, f.game);
    // Mode 0 keeps an ordinary user out but not root, which is why root takes the branches below.
    chmod(locked.c_str(), 0);
  } else if (std::error_code ec; !fs::is_regular_file("/sys/bus/pci/rescan", ec)) {
    // Containers and chroots may have no /sys: the link would only dangle.
    GTEST_SKIP() << "no file here that root cannot read";
  } else if (std::FILE* probe = std::fopen("/sys/bus/pci/rescan", "rb"); probe == nullptr) {
    // Reached when root's own attempt to open the file failed; the game is then a link to it.
    fs::create_symlink("/sys/bus/pci/rescan", locked);
  } else {
    // A variable declared in an if condition is still in scope in its else branch. Here probe is
    // an open file, so it is closed before the skip.
    std::fclose(probe);
    GTEST_SKIP() << "no file here that root cannot read";
  }
  const std::string list = (f.dir / "list.txt").string();
  const auto r = RunCli({"analyse", "--save", list, f.dump_path.string(), f.roms.string()});
  EXPECT_EQ(r.status, 1);
  // One unreadable game turns the status to 1 but holds back neither the rows nor the saved list.
  EXPECT_EQ(r.out,
            "0x00000000\t0x00007FFF\tunknown\tNO\n0x00008000\t0x0000FFFF\tGame.nes\tOK\n"
            "0x00008000\t0x0000FFFF\tSame.nes\tOK\n");
  EXPECT_TRUE(r.err.starts_with("kestrel-cli: " + locked.string() + ": ")) << r.err;
  // Two games were searched and one was unreadable; the skipped total stays 0.
  EXPECT_TRUE(r.err.ends_with("\n" + CountLine(2, 0, 0, 0, 0, 1))) << r.err;
  const auto saved = test::ReadBytes(list);
  EXPECT_NE(std::string(saved.begin(), saved.end()).find("\tOK\tSame.nes\r\n"), std::string::npos);
}

TEST(CliAnalyse, NamesWithTabsOrLineFeedsAreEscapedAndNotSaved) {
  DumpFixture f;
  fs::rename(f.roms / "Game.nes", f.roms / "a\tb\\c\nd.nes");
  const std::string list = (f.dir / "list.txt").string();
  auto r = RunCli({"analyse", "--save", list, f.dump_path.string(), f.roms.string()});
  // The rows are printed with the name escaped, but the list is refused as a whole, since its own
  // fields and lines are parted by TABs and line feeds.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.out,
      "0x00000000\t0x00007FFF\tunknown\tNO\n0x00008000\t0x0000FFFF\ta\\tb\\\\c\\nd.nes\tOK\n");
  EXPECT_NE(
      r.err.find("kestrel-cli: " + list +
                 ": the list cannot hold a name with a TAB or a line feed: a\\tb\\\\c\\nd.nes\n"),
      std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(list));
  r = RunCli({"analyse", "--json", f.dump_path.string(), f.roms.string()});
  EXPECT_NE(r.out.find(R"("name":"a\tb\\c\nd.nes")"), std::string::npos) << r.out;
  r = RunCli({"ls", f.roms.string()});
  EXPECT_NE(r.out.find("a\\tb\\\\c\\nd\t"), std::string::npos) << r.out;
}

// Every TAB-separated row escapes the name, as ls and analyse do.
TEST(CliMultiromRows, NamesWithTabsOrLineFeedsStayOneField) {
  test::TempDir dir;
  const std::string odd = "a\tb\\c\nd.nes";
  const auto a = test::WriteRom(dir / "a.nes", MakeHeader(1, 1)).string();
  const auto b = test::WriteRom(dir / odd, MakeHeader(1, 1)).string();
  auto r = RunCli({"multi", "--no-chr", a, b}, dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  // Both games have 16 KB of PRG, hence the second slot at 0x4000.
  EXPECT_EQ(r.out, test::ImageLine("./Multi_2in1.prg.bin", dir / "Multi_2in1.prg.bin") +
                       "\n0x00000000\ta.nes\n0x00004000\ta\\tb\\\\c\\nd.nes\n");
  // The file has 16 + 16384 + 8192 = 24592 bytes and fits the 32768 bytes from 0 to 0x7FFF.
  r = RunCli({"stretch", "replace", "Multi_2in1.prg.bin", "0", "0x7FFF", odd},
             dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0x00000000\t0x00007FFF\ta\\tb\\\\c\\nd.nes\tR\n");
}

// Control characters in a game's name print escaped, in the rows and in a refusal.
TEST(CliMultiromRows, ControlCharactersInNamesPrintEscaped) {
  test::TempDir dir;
  const std::string evil = "\x1b]0;owned\x07\x1b[2J\r.nes";
  const std::string shown = "\\e]0;owned\\x07\\e[2J\\r.nes";
  test::WriteRom(dir / "a.nes", MakeHeader(1, 1));
  test::WriteRom(dir / evil, MakeHeader(1, 1));
  auto r = RunCli({"multi", "--no-chr", "a.nes", evil}, dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, test::ImageLine("./Multi_2in1.prg.bin", dir / "Multi_2in1.prg.bin") +
                       "\n0x00000000\ta.nes\n0x00004000\t" + shown + "\n");
  // Overwrites the same name with a header that has no PRG, so the next run must put that name
  // into an error.
  test::WriteRom(dir / evil, MakeHeader(0, 1));  // no PRG: refused, named
  r = RunCli({"multi", "--no-chr", "a.nes", evil}, dir.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("kestrel-cli: " + shown + ": ")) << r.err;
  // The start of stderr was compared above; this rules out a raw ESC in the rest of it.
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

TEST(CliAnalyse, TheToleranceIsDecimal) {
  DumpFixture f;
  ByteVector near = f.game;
  // 3000 of 32768 bytes differ, which leaves 90.84 %, printed as 91.
  for (std::size_t i = 0; i < 3000; ++i) near[i] ^= 0xFF;  // 90.8 % equal
  test::WriteGame(f.roms / "Near.nes", near);
  // 9 is no octal digit, so a parser that took a leading zero for octal would refuse these or stop
  // early.
  for (const char* tolerance : {"09", "090", "0090"}) {
    const auto r =
        RunCli({"analyse", "--tolerance", tolerance, f.dump_path.string(), f.roms.string()});
    EXPECT_EQ(r.status, 0) << tolerance << r.err;
    EXPECT_NE(r.out.find("Near.nes\t91\n"), std::string::npos) << tolerance;
  }
  // 012 is twelve, not octal ten: 11 % equal is below it.
  ByteVector far = f.game;
  // Adding 1 changes every byte it touches, with 255 wrapping to 0. 32768 - 29163 = 3605 equal
  // bytes are 11.002 %: enough for a tolerance of 11, too few for 12, and it would pass if 012
  // were read as ten.
  for (std::size_t i = 0; i < 29163; ++i) far[i] = static_cast<std::uint8_t>(f.game[i] + 1);
  test::WriteGame(f.roms / "Far.nes", far);  // 11.002 %
  auto r = RunCli({"analyse", "--tolerance", "012", f.dump_path.string(), f.roms.string()});
  EXPECT_EQ(r.out.find("Far.nes"), std::string::npos) << r.out;
  r = RunCli({"analyse", "--tolerance", "11", f.dump_path.string(), f.roms.string()});
  EXPECT_NE(r.out.find("Far.nes\t11\n"), std::string::npos) << r.out;
  // Out of range, signed, in another notation, empty, or with a space behind the digit: all are
  // usage errors.
  for (const char* bad : {"100", "-1", "1e1", "0x10", "", "9 "}) {
    r = RunCli({"analyse", "--tolerance", bad, f.dump_path.string(), f.roms.string()});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.out, "");
  }
}

TEST(CliAnalyse, ADumpThatIsNotARegularFileIsRefusedAndNoListIsWritten) {
  DumpFixture f;
  const std::string list = (f.dir / "l.txt").string();
  // Linux reports such files as regular with size 0 although reading them yields text, so the file
  // type alone would not lead to this refusal.
  for (const char* dump : {"/proc/self/status", "/proc/version"}) {
    const auto r = RunCli({"analyse", "--save", list, dump, f.roms.string()});
    EXPECT_EQ(r.status, 1) << dump;
    EXPECT_EQ(r.err, "kestrel-cli: " + std::string(dump) + ": Not a regular file\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(list));
  }
}

// Runs kestrel-cli and calls `change` once the file `mapped` is mapped into it, so while
// its search runs; false when the command was done with the file first.
bool RunCliChanging(const std::vector<std::string>& args, const fs::path& mapped,
                    const std::function<void()>& change, test::CliResult& result) {
  // The child writes to files and not to pipes, so it cannot block on output while this process
  // watches or stops it.
  test::TempDir capture;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int out = open((capture / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((capture / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    // The alarm survives execv: a command that hangs is ended by SIGALRM after 60 seconds, and its
    // status then becomes -1.
    alarm(60);
    // execv wants pointers to writable characters, so the strings are copied and must stay alive
    // until the call. The program's path goes first as argv[0], and a null pointer ends the array.
    std::vector<std::string> copy = args;
    copy.insert(copy.begin(), KESTREL_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(KESTREL_CLI_PATH, argv.data());
    // Reached when execv failed. _exit leaves without running the exit handlers and buffers
    // inherited from the test program.
    _exit(127);
  }
  const std::string maps = "/proc/" + std::to_string(pid) + "/maps";
  // The kernel lists mapped files by their resolved path, so a temporary folder reached through a
  // link would otherwise not be found.
  const std::string name = fs::canonical(mapped).string();
  const auto is_mapped = [&] {
    std::ifstream in(maps);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find(name) != std::string::npos;
  };
  int status = 0;
  bool ended = false;
  test::WaitUntil([&] {
    // WNOHANG makes this a poll. Once it returns the pid the child is reaped and must not be
    // waited for again, which is what ended records.
    ended = waitpid(pid, &status, WNOHANG) == pid;
    return ended || is_mapped();
  });
  bool changed = false;
  if (!ended) {
    // Stopped, the change comes while the file is still mapped, not once it is done with.
    kill(pid, SIGSTOP);
    // WUNTRACED also returns for a stopped child. If the command finished before the signal took
    // effect, this call collects its exit status and the block below is skipped.
    waitpid(pid, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      // Asked again because the file may have been unmapped between the last poll and the stop.
      // Now the answer cannot change until SIGCONT.
      if (is_mapped()) {
        change();
        changed = true;
      }
      // The child is continued whether or not the change was made; without this the wait that
      // follows would not end.
      kill(pid, SIGCONT);
      waitpid(pid, &status, 0);
    }
  }
  // -1 stands for death by a signal, which no exit code can be mistaken for.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto out = test::ReadBytes(capture / "out");
  const auto err = test::ReadBytes(capture / "err");
  result.out.assign(out.begin(), out.end());
  result.err.assign(err.begin(), err.end());
  return changed;
}

// A dump cut while it is searched: the message, exit 1, no rows and no list, and the
// count line. 200 games against 8 MB, nearly every byte compared at tolerance 1, keep
// the dump mapped long enough to be seen; the command is stopped while it is cut.
TEST(CliAnalyse, ADumpCutDuringTheSearchEndsWithTheMessageAndNoRowsOrList) {
  test::TempDir dir;
  const fs::path roms = dir / "roms";
  fs::create_directory(roms);
  ByteVector dump;
  for (std::uint32_t i = 0; i < 200; ++i) {
    const ByteVector game = RandomBytes(32 * kKb, 100 + i);
    test::WriteGame(roms / ("g" + std::to_string(i) + ".nes"), game);
    dump.insert(dump.end(), game.begin(), game.end());
  }
  // The games fill 200 x 32 KB = 6400 KB; the rest, up to 8 MB, is one repeated byte.
  dump.resize(8 * 1024 * kKb, 0x5A);
  const fs::path dump_path = dir / "dump.bin";
  const std::string list = (dir / "list.txt").string();
  // Cuts to nothing and to one half. Reading a mapped page that lies wholly past the new end
  // raises SIGBUS, so a status of 1 also shows that the command was not killed by it.
  for (const std::uint64_t cut_to : {std::uint64_t{0}, std::uint64_t{4 * 1024 * kKb}}) {
    // Written anew in each round, since the round before left the file cut.
    test::WriteBytes(dump_path, dump);
    test::CliResult r;
    ASSERT_TRUE(RunCliChanging(
        {"analyse", "--tolerance", "1", "--save", list, dump_path.string(), roms.string()},
        dump_path, [&] { fs::resize_file(dump_path, cut_to); }, r))
        << "the search ended before the dump could be cut: " << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    // The number after "searched" is left open: it depends on how far the search had come.
    EXPECT_TRUE(r.err.starts_with("kestrel-cli: " + dump_path.string() +
                                  ": the dump changed during the search\nsearched "))
        << r.err;
    EXPECT_TRUE(r.err.ends_with(" unreadable\n")) << r.err;
    // Two lines, the message and the counts: no health line is printed for a dump that changed.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_FALSE(fs::exists(list));
  }
}

// "-" as the output: the same bytes as the named file, on stdout; what names the file
// (and analyse's rows) goes to stderr instead, and no file is left anywhere.
TEST(CliStdout, StretchExportAndTheSavedListGoToStandardOutput) {
  DumpFixture f;
  const auto before = test::Snapshot(f.dir.path());
  // One offset in hex, one in decimal. Both ends are included, so 0x8000 to 65535 are 32768 bytes,
  // exactly the game.
  auto r = RunCli({"stretch", "export", "dump.bin", "0x00008000", "65535", "-"},
                  f.dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ByteVector(r.out.begin(), r.out.end()), f.game);
  EXPECT_EQ(r.err, test::ImageLine("-", f.game) + "\n");

  const auto named = RunCli({"analyse", "--save", "list.txt", "dump.bin", "roms"},
                            f.dir.path().string());
  ASSERT_EQ(named.status, 0) << named.err;
  const auto saved = test::ReadBytes(f.dir / "list.txt");
  // Removed again, because the snapshot at the end must equal the one taken before any command
  // ran.
  fs::remove(f.dir / "list.txt");
  r = RunCli({"analyse", "--save", "-", "dump.bin", "roms"}, f.dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  // The list holds the time of its saving: all else agrees.
  const std::string list(saved.begin(), saved.end());
  const auto after_date = [](const std::string& text) { return text.substr(text.find("\r\nGame List")); };
  // Must come before after_date is used on this text: with the heading absent, find returns npos
  // and substr throws.
  ASSERT_NE(r.out.find("\r\nGame List"), std::string::npos) << r.out;
  EXPECT_EQ(after_date(r.out), after_date(list));
  // With the list on stdout, the rows move to stderr, ahead of the health and count lines that are
  // there anyway.
  EXPECT_EQ(r.err, named.out + named.err);
  EXPECT_EQ(test::Snapshot(f.dir.path()), before);
}

TEST(CliStretch, ExportsAndReplacesAStretchInPlace) {
  DumpFixture f;
  const std::string dump = f.dump_path.string();
  const std::string out = (f.dir / "out.bin").string();
  auto r = RunCli({"stretch", "export", dump, "0x00008000", "65535", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::ReadBytes(out), f.game);

  const auto small = (f.dir / "small.bin").string();
  test::WriteBytes(small, RandomBytes(100, 3));
  r = RunCli({"stretch", "replace", dump, "0x00008000", "0x0000FFFF", small});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0x00008000\t0x0000FFFF\tsmall.bin\tR\n");
  ByteVector want = RandomBytes(100, 3);
  // The replacement is shorter than the stretch; what is left of the 32 KB is filled with 0xFF.
  // The dump keeps its length and its first half.
  want.resize(32 * kKb, 0xFF);
  EXPECT_EQ(test::ReadBytes(f.dump_path), Concat({Slice(f.dump, 0, 32 * kKb), want}));

  const auto before = test::ReadBytes(f.dump_path);
  // Offsets 0 to 99 are 100 bytes, while out holds 32768. A larger file is refused and the dump
  // stays as it was.
  r = RunCli({"stretch", "replace", dump, "0", "99", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: " + out + ": Error!\r\nFile size too big.\n");
  EXPECT_EQ(test::ReadBytes(f.dump_path), before);

  // A prefix without digits, letters after a number, an end before the begin, missing arguments
  // and a missing subcommand are all usage errors.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"stretch", "export", dump, "0x", "10", out},
        {"stretch", "export", dump, "12abc", "20", out},
        {"stretch", "replace", dump, "20", "10", small},
        {"stretch", "export", dump, "0"},
        {"stretch"}}) {
    r = RunCli(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_NE(r.err.find("Usage: kestrel-cli stretch"), std::string::npos) << r.err;
  }
  // The dump's last offset is 0xFFFF, so the end is too far by one byte. The refusal leaves the
  // earlier contents of out untouched.
  r = RunCli({"stretch", "export", dump, "0x0000FFF0", "0x00010000", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: " + dump + ": Stretch ends past the end of the dump (65536 bytes)\n");
  EXPECT_EQ(test::ReadBytes(out), f.game);
}

}  // namespace
}  // namespace kestrel
