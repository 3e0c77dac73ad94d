// split, header, map and info over several FILEs: each file's output after its banner,
// a failing file named while the others are done, and what several FILEs rule out.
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
using Args = std::vector<std::string>;

// Takes args by value and returns the extended copy, so a case's command stays as it was and can
// be joined again, with all the FILEs for one call and then with each FILE alone. The FILEs land
// after the options.
Args Join(Args args, const Args& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Dirty headers, so that --fix has something to repair in each; one name holds a TAB.
const Args kRoms = {"Game.nes", "tab\tname.nes", "Ram.nes"};
// Runs parallel to kRoms by index: the raw name goes on the command line and on disk, this one is
// what the banner must show. The TAB is expected as two characters, a backslash and a t. A ROM
// added to kRoms needs an entry here and a header in MakeRoms.
const char* const kShown[] = {"Game.nes", "tab\\tname.nes", "Ram.nes"};

void MakeRoms(const fs::path& dir) {
  // Picked by the same index as kRoms. The arguments become header bytes 4, 5 and 6, so the ROMs
  // differ in PRG and CHR counts and in flags, and Ram.nes, with a CHR count of 0, takes each
  // command through a ROM without CHR data.
  const test::Header headers[] = {MakeHeader(2, 1, 0x01), MakeHeader(1, 2, 0x10),
                                  MakeHeader(1, 0, 0x02)};
  for (std::size_t i = 0; i < kRoms.size(); ++i) {
    test::Header h = headers[i];
    // Byte 12 lies in the tail that is zero in a clean iNES header; a letter there is what --fix
    // counts as dirt and sets back to 0.
    h[12] = 'D';
    // The last argument is 0x10, 0x20 and 0x30 for the three ROMs. It must fit a byte, so a
    // sixteenth ROM would wrap to 0.
    test::WriteRom(dir / kRoms[i], h, static_cast<std::uint8_t>(0x10 * (i + 1)));
  }
  // The folder that the split case with --out out writes to; it is made for every case, so both
  // directories of a comparison start alike.
  fs::create_directory(dir / "out");
}

// All cases share one directory and see what earlier ones wrote. The battery=1 case is last
// because it changes byte 6 of Game.nes from 00 to 02, while the header and info cases expect the
// unchanged header. A new case that reads Game.nes belongs before it.
TEST(CliSeveralFiles, OneFilePrintsAsBefore) {
  test::TempDir dir;
  test::WriteRom(dir / "Game.nes", MakeHeader(2, 1));
  auto dirty = MakeHeader(1, 1, 0x10);
  dirty[12] = 'D';
  test::WriteRom(dir / "Dirty.nes", dirty);
  Bytes cut = test::MakeRom(MakeHeader(2, 1));
  // The header promises 16 + 2 * 16384 + 8192 = 40976 bytes. PRG 0 ends at 16400 and is still
  // whole, PRG 1 would end at 32784, so map prints one page before it fails.
  cut.resize(30000);
  test::WriteBytes(dir / "Short.nes", cut);
  // The outputs of kestrel-cli of one FILE before several were taken; run in this order.
  const struct {
    Args args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{"split", "--header", "Game.nes"}, 0,
       "Game.hdr.bin  16  E3BCE117  00000103\nGame.prg.bin  32768  6F04A09C  00084000\n"
       "Game.chr.bin  8192  25DDEDF0  00100000\n",
       ""},
      {{"split", "Missing.nes"}, 1, "", "kestrel-cli: Missing.nes: File not found\n"},
      {{"header", "Game.nes"}, 0, "4E 45 53 1A 02 01 00 00 00 00 00 00 00 00 00 00 \n", ""},
      {{"header", "Dirty.nes", "--fix"},
       0,
       "4E 45 53 1A 01 01 10 00 00 00 00 00 00 00 00 00 \n",
       ""},
      // Still a usage error (its usage line now says FILE...).
      {{"header", "Game.nes", "--set", "mapper=300"},
       2,
       "",
       "kestrel-cli: Game.nes: --set mapper=300: mapper takes 0-255\nUsage: kestrel-cli header "
       "FILE... [--generate] [--set FIELD=VALUE]... [--fix] [--force] [--out FILE] [--json] | "
       "header --from-db [--db FILE]... [--dry-run] [--json] FILE...\n"},
      {{"map", "Game.nes"},
       0,
       "PRG $00\t0x000000\tfree 0 (0x64) bytes\nPRG $01\t0x004000\tfree 0 (0x64) bytes\n"
       "CHR $00\t0x000000\tfree 0 (0x64) bytes\n2xPRG 1xCHR    free PRG:0KB CHR:0KB\n",
       ""},
      {{"map", "--json", "Game.nes"},
       0,
       "{\"type\":\"page\",\"kind\":\"prg\",\"bank\":0,\"caption\":\"PRG $00\",\"offset\":0,"
       "\"file_offset\":16,\"size\":16384,\"free\":0}\n"
       "{\"type\":\"page\",\"kind\":\"prg\",\"bank\":1,\"caption\":\"PRG $01\",\"offset\":16384,"
       "\"file_offset\":16400,\"size\":16384,\"free\":0}\n"
       "{\"type\":\"page\",\"kind\":\"chr\",\"bank\":0,\"caption\":\"CHR $00\",\"offset\":0,"
       "\"file_offset\":32784,\"size\":8192,\"free\":0}\n"
       "{\"type\":\"summary\",\"of\":\"map\",\"path\":\"Game.nes\",\"prg_banks\":2,\"chr_banks\":1,"
       "\"free_prg\":0,\"free_chr\":0,\"info\":\"2xPRG 1xCHR    free PRG:0KB CHR:0KB\"}\n",
       ""},
      {{"map", "Short.nes"},
       1,
       "PRG $00\t0x000000\tfree 0 (0x64) bytes\n2xPRG 1xCHR\n",
       "kestrel-cli: Short.nes: Read beyond end of file (the file has 30000 bytes, its header "
       "needs 40976)\n"},
      {{"info", "Game.nes"},
       0,
       "HDR: NES\u2192\nMapper: 0 [NROM]\nMirroring: Horizontal\nPRG: 32KB (2x16KB)\n"
       "CHR: 8KB (1x8KB)\nBattery: N/A\nTrainer: N/A\n4 Scr VRAM: N/A\nRegion: NTSC\n",
       ""},
      {{"header", "Game.nes", "--set", "battery=1"},
       0,
       "4E 45 53 1A 02 01 02 00 00 00 00 00 00 00 00 00 \n",
       ""},
  };
  for (const auto& c : cases) {
    const auto r = RunCli(c.args, dir.path().string());
    // The message uses args[1], so every case needs at least two arguments, the command and one
    // more.
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1];
  }
}

// Several FILEs in one call print and write what one call per FILE does, each file's
// output after its banner (none with --json).
TEST(CliSeveralFiles, OneCallDoesWhatACallPerFileDoes) {
  const struct {
    // Holds no FILE: the names are joined on at the end, once all together and once singly.
    Args command;
    bool banners;
    // The whole stderr expected of the joined call. Only --fix with several FILEs prints a count;
    // the single calls have none, so theirs is not compared with it.
    const char* err = "";  // the closing count
  } cases[] = {
      {{"split", "--header"}, true},
      {{"split", "--prg-chip", "64", "--out", "out"}, true},
      {{"header"}, true},
      {{"header", "--set", "battery=1", "--set", "mapper=7"}, true},
      {{"header", "--generate", "--set", "prg=16", "--set", "chr=8"}, true},
      {{"header", "--fix"}, true, "3 files: 3 repaired, 0 already right\n"},
      {{"map"}, true},
      {{"map", "--json"}, false},
      {{"info", "--hash"}, true},
      {{"info", "--json"}, false},
  };
  for (const auto& c : cases) {
    // Labels a failure with the command and its first option; the size check is for cases such as
    // {"header"} that have no second word.
    const std::string what = c.command[0] + " " + (c.command.size() > 1 ? c.command[1] : "");
    // Two directories with the same ROMs: many gets the one call, each gets a call per FILE. They
    // must be separate, since --set, --fix and --generate change the ROMs in place and a second
    // run in the same place would start from changed files.
    test::TempDir many, each;
    MakeRoms(many.path());
    MakeRoms(each.path());
    const auto r = RunCli(Join(c.command, kRoms), many.path().string());
    std::string expected;
    for (std::size_t i = 0; i < kRoms.size(); ++i) {
      const auto one = RunCli(Join(c.command, {kRoms[i]}), each.path().string());
      // An assertion that ends the test, because output from a failed single call is no standard
      // to hold the joined call to.
      ASSERT_EQ(one.status, 0) << what << ": " << one.err;
      // Built here by hand, as a call with one FILE prints no banner. The second one must read ==>
      // tab\tname.nes <== with the backslash written out.
      if (c.banners) expected += std::string("==> ") + kShown[i] + " <==\n";
      expected += one.out;
    }
    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.out, expected) << what;
    // Compares the effects on disk as well as the text, so images that were split off and headers
    // that were changed must come out the same both ways.
    EXPECT_EQ(Snapshot(many.path()), Snapshot(each.path())) << what;
  }
}

// The middle one of three fails: it is named, the others are done, and the status is 1.
TEST(CliSeveralFiles, AFailingFileIsNamedAndTheOthersAreDone) {
  auto nes2 = MakeHeader(1, 1, 0x20, 0x28);  // NES 2.0, mapper 290: takes 288-303
  // Byte 8 adds the mapper's bits 8-11: 0x100 + 0x20 from byte 7 + 0x2 from byte 6 = 290. The
  // value 300 is 0x12C and differs only in the low four bits, so the good files accept --set
  // mapper=300 while the plain iNES Bad.nes refuses it.
  nes2[8] = 0x01;
  auto clean = MakeHeader(1, 1);
  auto dirty = clean;
  dirty[12] = 'D';
  Bytes cut = test::MakeRom(MakeHeader(2, 1));
  cut.resize(30000);
  const struct {
    Args command;
    // Written as both A.nes and C.nes, so it must suit the command: the --fix case needs a dirty
    // one for its count of 2 repaired.
    test::Header good;
    Bytes bad;  // empty: the file is not there
    const char* err;
  } cases[] = {
      {{"split"}, clean, {}, "kestrel-cli: Bad.nes: File not found\n"},
      {{"split", "--chr-chip", "8"},
       clean,
       test::MakeRom(MakeHeader(1, 2)),
       "kestrel-cli: Bad.nes: a chip of 8 KB is smaller than the 16 KB of CHR data (--chips puts it on several)\n"},
      {{"header", "--set", "battery=1"},
       clean,
       Bytes(10, 7),
       "kestrel-cli: Bad.nes: Read beyond end of file (the file has 10 bytes, its header needs "
       "16)\n"},
      // What one FILE's header rules out is that file's failure, not a usage error.
      {{"header", "--set", "mapper=300"},
       nes2,
       test::MakeRom(clean),
       "kestrel-cli: Bad.nes: --set mapper=300: mapper takes 0-255\n"},
      {{"header", "--fix"},
       dirty,
       Bytes(10, 7),
       "kestrel-cli: Bad.nes: Read beyond end of file (the file has 10 bytes, its header needs "
       "16)\n3 files: 2 repaired, 0 already right, 1 failed\n"},
      // The pages before the missing bank are printed, after the banner.
      {{"map"},
       clean,
       cut,
       "kestrel-cli: Bad.nes: Read beyond end of file (the file has 30000 bytes, its header "
       "needs 40976)\n"},
      {{"map", "--json"},
       clean,
       cut,
       "kestrel-cli: Bad.nes: Read beyond end of file (the file has 30000 bytes, its header "
       "needs 40976)\n"},
      {{"info"}, clean, {}, "kestrel-cli: Bad.nes: File not found\n"},
  };
  // The failing file stands between two good ones, so the test sees both that earlier work is kept
  // and that the run goes on afterwards.
  const Args files = {"A.nes", "Bad.nes", "C.nes"};
  for (const auto& c : cases) {
    const std::string what = c.command[0] + " " + (c.command.size() > 1 ? c.command[1] : "");
    test::TempDir many, each;
    // Fills both directories alike. The list holds pointers because a braced list of the TempDir
    // objects themselves would copy them.
    for (const auto* dir : {&many, &each}) {
      test::WriteRom(*dir / "A.nes", c.good, 0x20);
      if (!c.bad.empty()) test::WriteBytes(*dir / "Bad.nes", c.bad);
      test::WriteRom(*dir / "C.nes", c.good, 0x40);
    }
    const auto r = RunCli(Join(c.command, files), many.path().string());
    // Looks at the last word only, so a case with --json must have it at the end of its command.
    const bool json = c.command.back() == "--json";
    std::string expected;
    for (const auto& file : files) {
      const auto one = RunCli(Join(c.command, {file}), each.path().string());
      EXPECT_EQ(one.status == 0, file != "Bad.nes") << what << " " << file << ": " << one.err;
      // A file that fails before printing anything gets no banner: a missing Bad.nes leaves just
      // those of A.nes and C.nes. The cut ROM under map does get one, as its first page is printed
      // before the error.
      if (!json && !one.out.empty()) expected += "==> " + file + " <==\n";
      expected += one.out;
    }
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.out, expected) << what;
    // The expected text comes from the program too; this checks on its own that the joined call
    // reached the file after the failing one, by its banner or its path in the JSON.
    EXPECT_NE(r.out.find("C.nes"), std::string::npos) << what;
    EXPECT_EQ(Snapshot(many.path()), Snapshot(each.path())) << what;
  }
}

// A header with nothing to repair is done, as a repaired one is; only a failure is status
// 1, and the closing count says which were which.
TEST(CliSeveralFiles, NothingToRepairIsDone) {
  test::TempDir dir;
  auto dirty = MakeHeader(1, 1, 0x10);
  dirty[12] = 'D';
  auto nes2 = MakeHeader(1, 1, 0x10, 0x08);
  // A non-zero byte 10 has a meaning in NES 2.0, so this header must count as already right and
  // not as dirty.
  nes2[10] = 0x07;
  test::WriteRom(dir / "Dirty.nes", dirty);
  test::WriteRom(dir / "Clean.nes", MakeHeader(1, 1, 0x10));
  test::WriteRom(dir / "Nes2.nes", nes2);
  // The notes come in the order of the FILEs and before the closing count, so every case lists
  // Clean.nes ahead of Nes2.nes.
  const std::string notes =
      "kestrel-cli: Clean.nes: header is not dirty: nothing to repair\n"
      "kestrel-cli: Nes2.nes: NES 2.0 header: nothing to repair\n";
  const struct {
    Args files;
    int status;
    std::string err;
  } cases[] = {
      {{"Clean.nes", "Nes2.nes"}, 0, notes + "2 files: 0 repaired, 2 already right\n"},
      {{"Dirty.nes", "Clean.nes", "Nes2.nes"}, 0, notes + "3 files: 1 repaired, 2 already right\n"},
      {{"Clean.nes", "Nes2.nes", "Missing.nes"},
       1,
       notes + "kestrel-cli: Missing.nes: File not found\n3 files: 0 repaired, 2 already right, "
               "1 failed\n"},
  };
  // The cases share the directory. Dirty.nes is repaired by the second one, so a later case naming
  // it would find it already right.
  for (const auto& c : cases) {
    const auto r = RunCli(Join({"header", "--fix"}, c.files), dir.path().string());
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  // Shows that the repair reached the file: the 'D' written to byte 12 above is gone.
  EXPECT_EQ(test::ReadBytes(dir / "Dirty.nes")[12], 0);
}

// With several FILEs, the options that name one output are usage errors, found with the
// others before any file is touched.
TEST(CliSeveralFiles, OneOutputForSeveralFilesIsAUsageError) {
  const struct {
    Args args;
    // Matched as a prefix of stderr, so a case may stop early where the rest of the message is of
    // no interest here.
    const char* err;  // up to the usage line
  } cases[] = {
      {{"header", "A.nes", "B.nes", "--out", "x.hdr.bin"},
       "kestrel-cli: --out: writes one header image, so it takes one FILE (2 given)\n"
       "Usage: kestrel-cli header FILE... "},
      {{"header", "A.nes", "B.nes", "--generate", "--out", "x.hdr.bin"},
       "kestrel-cli: --out: writes one header image, so it takes one FILE (2 given)\n"
       "Usage: kestrel-cli header FILE... "},
      {{"header", "A.nes", "B.nes", "Missing.nes", "--set", "battery=1", "--out", "x.hdr.bin"},
       "kestrel-cli: --out: writes one header image, so it takes one FILE (3 given)\n"
       "Usage: kestrel-cli header FILE... "},
      // Without the window --image is refused whatever the FILEs; with it, for several.
      {{"map", "--image", "x.png", "A.nes", "B.nes"}, "kestrel-cli: --image: "},
      {{"header", "A.nes", "B.nes", "--set", "colour=red"}, "kestrel-cli: --set: unknown field"},
      {{"split", "--prg-chip", "100", "A.nes", "B.nes"},
       "kestrel-cli: --prg-chip: 100 KB is not a chip size"},
  };
  test::TempDir dir;
  test::WriteRom(dir / "A.nes", MakeHeader(1, 1));
  test::WriteRom(dir / "B.nes", MakeHeader(2, 1));
  // Taken once, before all the cases, and compared after the last: no x.hdr.bin may appear and
  // neither ROM may change, whichever case ran.
  const auto before = Snapshot(dir.path());
  for (const auto& c : cases) {
    const auto r = RunCli(c.args, dir.path().string());
    EXPECT_EQ(r.status, 2) << c.args[0] << ": " << r.err;
    // Position 0 means that stderr starts with the message. The case with Missing.nes thereby
    // shows that the option is refused before that file is found to be absent.
    EXPECT_EQ(r.err.find(c.err), 0u) << r.err;
    EXPECT_NE(r.err.find("\nUsage: kestrel-cli " + c.args[0]), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Snapshot(dir.path()), before);
}

// Two ROMs whose images would go into one folder under one stem (ignoring case, as the
// splice finds its pieces) are refused before any image is written.
TEST(CliSeveralFiles, SplitRefusesTwoStemsForOneFolder) {
  const struct {
    Args args;
    const char* err;
  } cases[] = {
      {{"split", "--out", "out", "a/Game.nes", "b/GAME.nes"},
       "kestrel-cli: b/GAME.nes: same stem as a/Game.nes, into the same folder (stems compared "
       "ignoring case): nothing is split\n"},
      {{"split", "a/Game.nes", "a/GAME.NES"},
       "kestrel-cli: a/GAME.NES: same stem as a/Game.nes, into the same folder (stems compared "
       "ignoring case): nothing is split\n"},
      {{"split", "--header", "a/Game.nes", "b/Other.nes", "link/game.nes", "b/OTHER.nes"},
       "kestrel-cli: link/game.nes: same stem as a/Game.nes, into the same folder (stems "
       "compared ignoring case): nothing is split\n"
       "kestrel-cli: b/OTHER.nes: same stem as b/Other.nes, into the same folder (stems "
       "compared ignoring case): nothing is split\n"},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case, so images written by one could not be taken for another's.
    test::TempDir dir;
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    fs::create_directory(dir / "out");
    // The target is relative to the link's own folder, so link leads to a. The link/game.nes of
    // the third case therefore clashes with a/Game.nes although the two paths name different
    // folders.
    fs::create_directory_symlink("a", dir / "link");
    // Names that differ only in case must exist as separate files, which takes a case-sensitive
    // file system. The a/game.nes is there to be reached as link/game.nes.
    for (const char* rom :
         {"a/Game.nes", "a/GAME.NES", "a/game.nes", "b/GAME.nes", "b/Other.nes", "b/OTHER.nes"})
      test::WriteRom(dir / rom, MakeHeader(1, 1));
    const auto before = Snapshot(dir.path());
    const auto r = RunCli(c.args, dir.path().string());
    // Status 1, not 2: the command line is well formed, and it is the set of FILEs that cannot be
    // split together.
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    // Nothing at all may be written, not even for the first ROM of a clashing pair, whose own
    // images would have had a free name.
    EXPECT_EQ(Snapshot(dir.path()), before) << c.args.back();
  }

  // One stem in two folders is no clash.
  test::TempDir dir;
  // The same pair of names as in the first case above, but without --out: the images go beside
  // each ROM, into a and b, so the equal stems do not meet.
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  test::WriteRom(dir / "a/Game.nes", MakeHeader(1, 1));
  test::WriteRom(dir / "b/GAME.nes", MakeHeader(1, 1));
  const auto r = RunCli({"split", "a/Game.nes", "b/GAME.nes"}, dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  // Each image keeps the folder and the case of its ROM's name, PRG before CHR. The expected lines
  // are made from the files just written, so this also needs all four images to be there.
  EXPECT_EQ(r.out,
            "==> a/Game.nes <==\n" + test::ImageLine("a/Game.prg.bin", dir / "a/Game.prg.bin") +
                "\n" + test::ImageLine("a/Game.chr.bin", dir / "a/Game.chr.bin") + "\n" +
                "==> b/GAME.nes <==\n" + test::ImageLine("b/GAME.prg.bin", dir / "b/GAME.prg.bin") +
                "\n" + test::ImageLine("b/GAME.chr.bin", dir / "b/GAME.chr.bin") + "\n");
}

}  // namespace
}  // namespace kestrel
