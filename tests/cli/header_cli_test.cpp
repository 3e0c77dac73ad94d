/*
 * Runs the split, splice and header commands on small made-up ROMs and pins their exit status,
 * stdout, stderr and the bytes left on disk. A test fills its own temporary folder through the
 * fixtures, calls RunCli with the arguments and often that folder as the working directory, then
 * reads the files back. Refused work gives status 1 and an unusable request status 2, and after
 * either the tests look for files that were changed or made when they should not have been.
 * Several tests run commands in sequence on the same file, so a later expectation builds on the
 * edits before it and the steps cannot be reordered freely.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/fixtures.h"
#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;
using test::RunCli;
using Bytes = std::vector<std::uint8_t>;

// Gives the form in which the header command prints a record: two upper-case digits and a space
// for each byte, the last one included. The high nibble comes first, so 0x1A becomes "1A ". The
// caller adds the line end.
std::string Hex(const test::Header& h) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (const auto b : h) text += std::string{digits[b >> 4], digits[b & 15], ' '};
  return text;
}

// Checks three things in turn: the plain split beside the ROM, the split onto larger chips in
// another folder, and a ROM with no CHR. The header image appears only in the first run, the one
// that asks for --header.
TEST(CliSplit, WritesTheImagesAndPrintsTheirPaths) {
  test::TempDir dir;
  const auto rom = test::WriteRom(dir / "Game.nes", MakeHeader(2, 1, 0x04));  // with a trainer
  const Bytes bytes = test::ReadBytes(rom);

  auto r = RunCli({"split", "--header", "Game.nes"}, dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, test::ImageLine("Game.hdr.bin", dir / "Game.hdr.bin") + "\n" +
                       test::ImageLine("Game.prg.bin", dir / "Game.prg.bin") + "\n" +
                       test::ImageLine("Game.chr.bin", dir / "Game.chr.bin") + "\n");
  EXPECT_EQ(test::ReadBytes(dir / "Game.hdr.bin"), Bytes(bytes.begin(), bytes.begin() + 16));
  // The trainer's 512 bytes stand between the 16-byte header and PRG, so PRG begins at offset 528
  // and runs for 2 x 16384 = 32768 bytes. The trainer must not end up in the PRG image.
  EXPECT_EQ(test::ReadBytes(dir / "Game.prg.bin"),
            Bytes(bytes.begin() + 16 + 512, bytes.begin() + 16 + 512 + 32768));

  test::TempDir out;
  // No working directory is passed here, so the ROM and the output folder are given by full path,
  // and the printed paths are full ones too.
  r = RunCli({"split", "--prg-chip", "128", "--chr-chip", "64", "--out", out.path().string(),
              rom.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The multiplier in the name is chip size over data size: 128 KB / 32 KB of PRG gives x4, and 64
  // KB / 8 KB of CHR gives x8. The file sizes below confirm that the images fill the whole chip.
  EXPECT_EQ(r.out, test::ImageLine((out / "Game.x4.prg.bin").string(), out / "Game.x4.prg.bin") +
                       "\n" +
                       test::ImageLine((out / "Game.x8.chr.bin").string(), out / "Game.x8.chr.bin") +
                       "\n");
  EXPECT_EQ(fs::file_size(out / "Game.x4.prg.bin"), 131072u);
  EXPECT_EQ(fs::file_size(out / "Game.x8.chr.bin"), 65536u);

  // CHR RAM: no CHR image, a CHR chip is only checked against the list.
  test::WriteRom(dir / "Ram.nes", MakeHeader(3, 0));
  r = RunCli({"split", "--chr-chip", "8", "Ram.nes"}, dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, test::ImageLine("Ram.prg.bin", dir / "Ram.prg.bin") + "\n");
  // Three PRG units of 16384 bytes make 49152. The image has no multiplier in its name because no
  // PRG chip was asked for.
  EXPECT_EQ(fs::file_size(dir / "Ram.prg.bin"), 49152u);
}

// Pins the full stderr text for refusals that depend on the ROM (status 1) and for chip values
// that are wrong whatever the ROM holds (status 2, with the usage line after the message).
TEST(CliSplit, RefusalsAndUsage) {
  test::TempDir dir;
  test::WriteRom(dir / "Game.nes", MakeHeader(2, 2));
  test::WriteRom(dir / "NoPrg.nes", MakeHeader(0, 1));
  // The header promises 16 + 32768 + 8192 = 40976 bytes while only 100 are kept, which are the two
  // numbers the message for Cut.nes must give.
  Bytes cut = test::MakeRom(MakeHeader(2, 1));
  cut.resize(100);
  test::WriteBytes(dir / "Cut.nes", cut);
  test::WriteRom(dir / "Game.bin", MakeHeader(2, 2));
// These texts are macros rather than constants so that the table below can join them to
// neighbouring string literals at compile time. A change to the command's usage line or to its
// chip lists has to be repeated here.
#define SPLIT_USAGE                                                                       \
  "Usage: kestrel-cli split [--prg-chip KB|PART] [--chr-chip KB|PART] [--chips] [--format " \
  "bin|ihex|srec] [--header] [--out DIR] [--json] FILE...\n"
#define PRG_FORMS                                                                          \
  "(KB: 16, 32, 64, 128, 256, 512, 1024, 2048, 4096; or a part: EPROM 27xx128, 27xx256, "  \
  "27xx512, 27xx010, 27xx020, 27xx040, 27xx080, 27xx801 (any letters after 27); flash "    \
  "29LV, 29F, 29C, 39SF, 39VF + 002, 010, 020, 040, 080, 800, 016, 160, 032, 320)"
// The CHR list runs from 8 to 2048 KB and the PRG list from 16 to 4096 KB. That is why 4096 is
// refused for --chr-chip, and why the 8 KB part 27C64 is refused for --prg-chip although 27xx64
// stands in this list.
#define CHR_FORMS                                                                          \
  "(KB: 8, 16, 32, 64, 128, 256, 512, 1024, 2048; or a part: EPROM 27xx64, 27xx128, "      \
  "27xx256, 27xx512, 27xx010, 27xx020, 27xx040, 27xx080, 27xx801 (any letters after 27); " \
  "flash 29LV, 29F, 29C, 39SF, 39VF + 002, 010, 020, 040, 080, 800, 016, 160)"
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;
  } cases[] = {
      {{"split", "--prg-chip", "16", "Game.nes"}, 1,
       "kestrel-cli: Game.nes: a chip of 16 KB is smaller than the 32 KB of PRG data (--chips "
       "puts it on several)\n"},
      {{"split", "--chr-chip", "8", "Game.nes"}, 1,
       "kestrel-cli: Game.nes: a chip of 8 KB is smaller than the 16 KB of CHR data (--chips "
       "puts it on several)\n"},
      // A value outside the list is a usage error, as in multi.
      {{"split", "--prg-chip", "100", "Game.nes"}, 2,
       "kestrel-cli: --prg-chip: 100 KB is not a chip size "
       PRG_FORMS "\n" SPLIT_USAGE},
      {{"split", "--chr-chip", "4096", "Game.nes"}, 2,
       "kestrel-cli: --chr-chip: 4096 KB is not a chip size "
       CHR_FORMS "\n" SPLIT_USAGE},
      {{"split", "--prg-chip", "99999999999999999999", "Game.nes"}, 2,
       "kestrel-cli: --prg-chip: 99999999999999999999 is out of range "
       PRG_FORMS "\n" SPLIT_USAGE},
      // A part below the list's first chip, a name without its size, a word-wide EPROM.
      {{"split", "--prg-chip", "27C64", "Game.nes"}, 2,
       "kestrel-cli: --prg-chip: '27C64' (8 KB) is not in the PRG list: it starts at 16 KB "
       PRG_FORMS "\n" SPLIT_USAGE},
      {{"split", "--prg-chip", "27C", "Game.nes"}, 2,
       "kestrel-cli: --prg-chip: '27C' names no size " PRG_FORMS "\n" SPLIT_USAGE},
      {{"split", "--chr-chip", "27C160", "Game.nes"}, 2,
       "kestrel-cli: --chr-chip: '27C160' is a 16-bit EPROM: it needs an adapter and a byte "
       "mode, so it is not offered " CHR_FORMS "\n" SPLIT_USAGE},
      {{"split", "NoPrg.nes"}, 1,
       "kestrel-cli: NoPrg.nes: PRG size is 0: there is nothing to split\n"},
      {{"split", "Cut.nes"}, 1,
       "kestrel-cli: Cut.nes: Read beyond end of file (the file has 100 bytes, its header "
       "needs 40976)\n"},
      {{"split", "Missing.nes"}, 1, "kestrel-cli: Missing.nes: File not found\n"},
      {{"split", "Game.bin"}, 1, "kestrel-cli: Game.bin: Not a .nes file\n"},
  };
  for (const auto& c : cases) {
    const auto r = RunCli(c.args, dir.path().string());
    EXPECT_EQ(r.status, c.status) << c.args[2];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // The folder still holds just the four files made above (Game.nes, NoPrg.nes, Cut.nes,
  // Game.bin), so no refused run left an image behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);

  // Here only the presence of the usage line is checked, not the wording before it: one run names
  // no FILE and the other gives a chip value that is neither a number in the list nor a part.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"split"}, {"split", "--prg-chip", "big", "Game.nes"}}) {
    const auto r = RunCli(args, dir.path().string());
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_NE(r.err.find(SPLIT_USAGE),
              std::string::npos)
        << r.err;
  }
}

// A round trip: split writes the images beside the ROM, and splice must rebuild the same bytes,
// first into another folder and then over the original's own name.
TEST(CliSplice, JoinsThePiecesFoundBesideTheHeaderImage) {
  test::TempDir dir;
  const auto rom = test::WriteRom(dir / "Game.nes", MakeHeader(2, 1));
  const Bytes bytes = test::ReadBytes(rom);
  ASSERT_EQ(RunCli({"split", "--header", rom.string()}).status, 0);
  // The CHR image is renamed to upper case, stem included, so the splice succeeds only if pieces
  // are matched to the header image without regard to case.
  fs::rename(dir / "Game.chr.bin", dir / "GAME.CHR.BIN");

  test::TempDir out;
  auto r = RunCli({"splice", "--out", out.path().string(), (dir / "Game.hdr.bin").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, (out / "Game.nes").string() + "\n");
  EXPECT_EQ(test::ReadBytes(out / "Game.nes"), bytes);

  r = RunCli({"splice", "Game.hdr.bin"}, dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Game.nes\n");
  EXPECT_EQ(test::ReadBytes(rom), bytes);
}

TEST(CliSplice, RefusalsAndUsage) {
  test::TempDir dir;
  test::WriteBytes(dir / "Lone.hdr.bin", Bytes(16, 0));
  // An image for a larger chip does not stand in for the plain one: with only Lone.x4.prg.bin
  // present, splice still reports that Lone.prg.bin is missing.
  test::WriteBytes(dir / "Lone.x4.prg.bin", Bytes(64, 0));
  test::WriteBytes(dir / "Game.prg.bin", Bytes(64, 0));
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"splice", "Lone.hdr.bin"},
       "kestrel-cli: Lone.hdr.bin: No PRG image Lone.prg.bin beside the header image\n"},
      {{"splice", "Game.prg.bin"},
       "kestrel-cli: Game.prg.bin: Not a header image (STEM.hdr.bin)\n"},
      {{"splice", "Gone.hdr.bin"}, "kestrel-cli: Gone.hdr.bin: File not found\n"},
  };
  for (const auto& c : cases) {
    const auto r = RunCli(c.args, dir.path().string());
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(fs::exists(dir / "Lone.nes"));
  const auto r = RunCli({"splice"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Usage: kestrel-cli splice [--out DIR] [--json] HEADER_IMAGE"), std::string::npos);
}

// Follows one ROM through printing, an edit written elsewhere, and an edit in place, then turns to
// generated headers. The expected records are written out as bytes, so a field that lands in the
// wrong bit shows up at once.
TEST(CliHeader, PrintsEditsAndWritesTheRecord) {
  test::TempDir dir;
  const auto h = MakeHeader(8, 16, 0x40);
  const auto rom = test::WriteRom(dir / "Game.nes", h);
  const Bytes bytes = test::ReadBytes(rom);

  auto r = RunCli({"header", "Game.nes"}, dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Hex(h) + "\n");
  // 16 bytes at three characters each make 48, and the line end is the 49th, so the space after
  // the last byte is part of the output.
  EXPECT_EQ(r.out.size(), 49u);
  EXPECT_EQ(test::ReadBytes(rom), bytes);

  // Into a header image: the ROM stays as it was.
  r = RunCli({"header", "Game.nes", "--set", "mapper=165", "--set", "prg=32", "--set",
              "mirroring=vertical", "--set", "battery=1", "--set", "region=pal", "--out",
              "Edited.hdr.bin"},
             dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  // Mapper 165 is 0xA5: its low nibble goes to the top of byte 6 and its high nibble to the top of
  // byte 7. Vertical mirroring (1) and battery (2) complete byte 6 as 0x53. 32 KB of PRG is 2
  // units, PAL sets byte 9 to 1, and the CHR count 0x10 stays as it was.
  EXPECT_EQ(r.out, "4E 45 53 1A 02 10 53 A0 00 01 00 00 00 00 00 00 \n");
  EXPECT_EQ(test::ReadBytes(dir / "Edited.hdr.bin"),
            (Bytes{0x4E, 0x45, 0x53, 0x1A, 2, 0x10, 0x53, 0xA0, 0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(test::ReadBytes(rom), bytes);

  // In place: only the first 16 bytes change; PRG 0 only on request.
  r = RunCli({"header", "Game.nes", "--set", "prg=0", "--set", "chr=2040", "--set", "ram=16",
              "--set", "vs=1", "--set", "four-screen=1", "--set", "trainer=1", "--set",
              "sign=N\u2192", "--force"},
             dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  // The arrow in the sign is stored as the byte 1A, and the unused sign bytes become 0. Byte 6
  // keeps the ROM's mapper 4 and gains four-screen (8) and trainer (4), giving 0x4C. The mapper is
  // still 4 because the edit before this one went to Edited.hdr.bin.
  EXPECT_EQ(r.out, "4E 1A 00 00 00 FF 4C 01 02 00 00 00 00 00 00 00 \n");
  const Bytes after = test::ReadBytes(rom);
  // Editing the header never resizes the ROM: stating PRG 0 cuts no data, and setting the trainer
  // bit inserts no 512 bytes.
  ASSERT_EQ(after.size(), bytes.size());
  EXPECT_EQ(after[5], 0xFF);
  EXPECT_TRUE(std::equal(after.begin() + 16, after.end(), bytes.begin() + 16));

  // A generated header, in place into a header image.
  test::WriteBytes(dir / "Old.hdr.bin", Bytes(16, 0x41));
  r = RunCli({"header", "Old.hdr.bin", "--generate", "--set", "chr=8"}, dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  // None of the old 0x41 bytes survive, since --generate starts from a fresh record instead of the
  // one in the file; only the CHR count is then set, 8 KB being one unit.
  EXPECT_EQ(r.out, "4E 45 53 1A 00 01 00 00 00 00 00 00 00 00 00 00 \n");
  EXPECT_EQ(test::ReadBytes(dir / "Old.hdr.bin")[5], 1);
  // No x.nes exists in this folder. With --generate and --out together the command succeeds all
  // the same, as nothing of FILE is needed.
  r = RunCli({"header", "x.nes", "--generate", "--out", "New.hdr.bin"}, dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(dir / "New.hdr.bin"), 16u);
}

// The text starts at byte 7 with 'U' (0x55), which read as flags would give a mapper nibble of 5
// and the VS bit. Edits must leave that text alone, and only --fix may clear it.
TEST(CliHeader, DirtyHeadersKeepBytes7To15UntilFixed) {
  test::TempDir dir;
  auto h = MakeHeader(2, 1, 0x13, 'U');
  for (int k = 8; k < 16; ++k) h[static_cast<std::size_t>(k)] = "TOOLNAME"[k - 8];
  const auto rom = test::WriteRom(dir / "Dirty.nes", h);
  const Bytes bytes = test::ReadBytes(rom);

  auto r = RunCli({"header", rom.string(), "--set", "ram=0", "--set", "region=ntsc", "--set",
                   "prg=48"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the PRG count changes, 48 KB being 3 units. ram=0 and region=ntsc are accepted but leave
  // the text in bytes 8 and 9 untouched, unlike ram=8 and region=pal, which the next test expects
  // to be refused.
  auto want = h;
  want[4] = 3;
  EXPECT_EQ(r.out, Hex(want) + "\n");

  r = RunCli({"header", rom.string(), "--fix"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Byte 7 was the first letter of the text: no mapper nibble, no VS bit.
  EXPECT_EQ(r.out, "4E 45 53 1A 03 01 13 00 00 00 00 00 00 00 00 00 \n");
  const Bytes after = test::ReadBytes(rom);
  ASSERT_EQ(after.size(), bytes.size());
  // The repair is confined to the 16-byte record; everything from offset 16 on must match the ROM
  // as first written.
  EXPECT_TRUE(std::equal(after.begin() + 16, after.end(), bytes.begin() + 16));
}

// What lives in bytes 7-15 (the mapper's high nibble, VS, PRG RAM, region) cannot be set
// while they hold a tool's text: refused before anything is written, the repair named.
TEST(CliHeader, ADirtyHeaderRefusesWhatItsBytes7To15WouldLose) {
  test::TempDir dir;
  auto h = MakeHeader(2, 1, 0x21);  // mapper 2
  // Nine letters fill bytes 7 to 15 exactly. 'D' is 0x44, so byte 7 already has the high nibble 4
  // that mapper 66 (0x42) would need, yet mapper=66 is refused like the others.
  for (int k = 7; k < 16; ++k) h[static_cast<std::size_t>(k)] = "DiskDude!"[k - 7];
  const auto rom = test::WriteRom(dir / "Dude.nes", h);
  const Bytes bytes = test::ReadBytes(rom);
  const std::vector<std::vector<std::string>> refused = {
      {"--set", "mapper=66"},
      {"--set", "mapper=16"},
      {"--set", "vs=1"},
      {"--set", "ram=8"},
      {"--set", "region=pal"},
      {"--set", "prg=64", "--set", "mapper=66"},  // nothing of the first either
      {"--set", "mapper=66", "--out", "Dude.hdr.bin"},
  };
  for (const auto& sets : refused) {
    std::vector<std::string> args = {"header", "Dude.nes"};
    args.insert(args.end(), sets.begin(), sets.end());
    // Picks the setting the message must name. With two --set options it is the second, as prg=64
    // alone would be allowed; where the third argument is --out, or there is none, it is the
    // first.
    const std::string set = sets[sets.size() > 2 && sets[2] == "--set" ? 3 : 1];
    const auto r = RunCli(args, dir.path().string());
    EXPECT_EQ(r.status, 1) << set;
    EXPECT_EQ(r.err, "kestrel-cli: Dude.nes: --set " + set +
                         ": the header holds text from byte 7: repair it first (--fix)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::ReadBytes(rom), bytes) << set;
    EXPECT_FALSE(fs::exists(dir / "Dude.hdr.bin"));
  }
  // What byte 6 holds is written, and read back as set.
  auto r =
      RunCli({"header", "Dude.nes", "--set", "mapper=5", "--set", "vs=0"}, dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunCli({"info", "--json", "Dude.nes"}, dir.path().string());
  // Mapper 5 fits in byte 6 alone. It must be read back as 5 and not as 0x45, which is what
  // counting the 'D' in byte 7 would give.
  EXPECT_NE(r.out.find("\"mapper\":5,"), std::string::npos) << r.out;
  // Repaired, it takes them all.
  EXPECT_EQ(RunCli({"header", "Dude.nes", "--fix"}, dir.path().string()).status, 0);
  r = RunCli({"header", "Dude.nes", "--set", "mapper=66", "--set", "vs=1"}, dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  // Once the text is gone, mapper 66 is split as 2 into byte 6 (0x21, with the mirroring bit kept)
  // and 4 into byte 7, where the VS bit makes it 0x41.
  EXPECT_EQ(r.out, "4E 45 53 1A 02 01 21 41 00 00 00 00 00 00 00 00 \n");
}

// Two tables: refusals that depend on the files, with exact messages and status 1, and malformed
// or conflicting options, with status 2 and the usage line. The three input files are compared
// afterwards to show that nothing was written.
TEST(CliHeader, RefusalsLeaveTheFileAndUsageErrors) {
  test::TempDir dir;
  const auto rom = test::WriteRom(dir / "Game.nes", MakeHeader(2, 1));
  test::WriteBytes(dir / "Game.prg.bin", Bytes(64, 7));
  test::WriteBytes(dir / "Tiny.nes", Bytes(10, 7));
  const Bytes bytes = test::ReadBytes(rom);
  const struct {
    std::vector<std::string> args;
    const char* err;
  } refusals[] = {
      {{"header", "Game.prg.bin", "--set", "prg=16"},
       "kestrel-cli: Game.prg.bin: Not a .nes file or header image; "
       "--out FILE writes a header image\n"},
      // --fix takes no --out, so it is not offered.
      {{"header", "Game.prg.bin", "--fix"},
       "kestrel-cli: Game.prg.bin: Not a .nes file or header image: only those are repaired\n"},
      {{"header", "Tiny.nes", "--generate", "--set", "prg=16"},
       "kestrel-cli: Tiny.nes: Read beyond end of file (the file has 10 bytes, its header needs 16)\n"},
      {{"header", "Tiny.nes"},
       "kestrel-cli: Tiny.nes: Read beyond end of file (the file has 10 bytes, its header needs 16)\n"},
      {{"header", "Missing.nes", "--fix"}, "kestrel-cli: Missing.nes: File not found\n"},
      {{"header", "Game.nes", "--set", "prg=16", "--out", "./Game.nes"},
       "kestrel-cli: ./Game.nes: --out names FILE itself; without --out the record is written "
       "in place\n"},
  };
  for (const auto& c : refusals) {
    const auto r = RunCli(c.args, dir.path().string());
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(test::ReadBytes(rom), bytes);
  EXPECT_EQ(test::ReadBytes(dir / "Game.prg.bin"), Bytes(64, 7));
  EXPECT_EQ(test::ReadBytes(dir / "Tiny.nes"), Bytes(10, 7));

  // In the case with chr=8 before mapper=- the first setting is good by itself, so it shows that
  // one bad value stops the whole command before any write.
  const std::vector<std::string> usage[] = {
      {"header"},
      {"header", "Game.nes", "--set", "colour=red"},
      {"header", "Game.nes", "--set", "prg"},
      {"header", "Game.nes", "--set", "prg=12a"},
      {"header", "Game.nes", "--set", "chr=8", "--set", "mapper=-"},
      {"header", "Game.nes", "--set", "mirroring=diagonal"},
      {"header", "Game.nes", "--set", "battery=yes"},
      {"header", "Game.nes", "--set", "region=secam"},
      {"header", "Game.nes", "--set", "sign=NES!!"},
      {"header", "Game.nes", "--fix", "--set", "prg=16"},
      {"header", "Game.nes", "--fix", "--generate"},
      {"header", "Game.nes", "--fix", "--out", "x.hdr.bin"},
  };
  for (const auto& args : usage) {
    const auto r = RunCli(args, dir.path().string());
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_NE(r.err.find("Usage: kestrel-cli header FILE... [--generate] [--set FIELD=VALUE]... "
                         "[--fix] [--force] [--out FILE]"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(test::ReadBytes(rom), bytes);
  EXPECT_FALSE(fs::exists(dir / "x.hdr.bin"));
}

// What the editor would clamp or cut silently is a usage error naming the unit and range;
// a size is judged before FILE is read, the mapper by FILE's header.
TEST(CliHeader, SizesThatAreNoWholeUnitsOrOutOfRangeAreUsageErrors) {
  test::TempDir dir;
  const auto rom = test::WriteRom(dir / "Game.nes", MakeHeader(2, 1));
  const Bytes bytes = test::ReadBytes(rom);
  const struct {
    const char* set;
    const char* why;  // stderr up to the usage line
  } cases[] = {
      {"prg=4", "--set: prg takes whole 16 KB units, 0-4080 KB"},
      {"prg=4096", "--set: prg takes whole 16 KB units, 0-4080 KB"},
      {"prg=-16", "--set: prg takes whole 16 KB units, 0-4080 KB"},
      {"chr=7", "--set: chr takes whole 8 KB units, 0-2040 KB"},
      {"chr=9999", "--set: chr takes whole 8 KB units, 0-2040 KB"},
      {"ram=12", "--set: ram takes whole 8 KB units, 0-2040 KB"},
      {"mapper=256", "Game.nes: --set mapper=256: mapper takes 0-255"},
  };
  for (const auto& c : cases) {
    for (const char* out : {"", "Out.hdr.bin"}) {
      // A valid chr=16 goes ahead of the bad setting, and each case runs both in place and with
      // --out, so a partial edit would show in the ROM or as a new Out.hdr.bin.
      std::vector<std::string> args = {"header", "Game.nes", "--set", "chr=16", "--set", c.set};
      if (*out) args.insert(args.end(), {"--out", out});
      const auto r = RunCli(args, dir.path().string());
      EXPECT_EQ(r.status, 2) << c.set;
      EXPECT_EQ(r.err.find("kestrel-cli: " + std::string(c.why) + "\nUsage: kestrel-cli header"), 0u)
          << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_EQ(test::ReadBytes(rom), bytes);
  EXPECT_FALSE(fs::exists(dir / "Out.hdr.bin"));
  // The limits themselves are taken.
  const auto r = RunCli({"header", "Game.nes", "--set", "prg=4080", "--set", "chr=2040", "--set",
                         "ram=2040", "--set", "mapper=255"},
                        dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  // Sizes are kept as one-byte unit counts, so 255 is the top: 255 x 16 = 4080 KB for PRG and 255
  // x 8 = 2040 KB for CHR and RAM. Mapper 255 puts F into the high nibbles of bytes 6 and 7.
  EXPECT_EQ(r.out, "4E 45 53 1A FF FF F0 F0 FF 00 00 00 00 00 00 00 \n");
}

// A PRG size of 0 can come from --generate, which starts at 0, or from an explicit prg=0. Both are
// refused for a .nes with status 1, as the request is well formed and --force would allow it.
TEST(CliHeader, PrgSizeZeroGoesIntoARomOnlyWithForce) {
  test::TempDir dir;
  const auto rom = test::WriteRom(dir / "Game.nes", MakeHeader(2, 1, 0x10));
  const Bytes bytes = test::ReadBytes(rom);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"header", "Game.nes", "--generate"},
        {"header", "Game.nes", "--set", "prg=0"}}) {
    const auto r = RunCli(args, dir.path().string());
    EXPECT_EQ(r.status, 1) << args.back();
    EXPECT_EQ(r.err,
              "kestrel-cli: Game.nes: the header would state PRG size 0; --force writes it into "
              "the .nes\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(test::ReadBytes(rom), bytes);

  // A header image or a new file may state it; so may the ROM when asked.
  const auto h = MakeHeader(2, 1);
  test::WriteBytes(dir / "Game.hdr.bin", {h.begin(), h.end()});
  EXPECT_EQ(RunCli({"header", "Game.hdr.bin", "--generate"}, dir.path().string()).status, 0);
  EXPECT_EQ(RunCli({"header", "Game.nes", "--generate", "--out", "New.hdr.bin"},
                   dir.path().string()).status, 0);
  const auto r = RunCli({"header", "Game.nes", "--generate", "--force"}, dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::ReadBytes(rom)[4], 0);
}

// Nothing to repair is said, and is no failure.
TEST(CliHeader, FixLeavesHeadersThatAreNotDirtyAndSucceeds) {
  test::TempDir dir;
  auto ines = MakeHeader(2, 1, 0x10);
  ines[8] = 1;
  ines[9] = 1;
  auto nes2 = MakeHeader(2, 1, 0x10, 0x08);
  nes2[8] = 0x20;
  nes2[10] = 0x07;
  nes2[12] = 0x02;
  const struct {
    test::Header h;
    const char* err;
  } cases[] = {{ines, "header is not dirty: nothing to repair"},
               {nes2, "NES 2.0 header: nothing to repair"}};
  for (const auto& c : cases) {
    const auto rom = test::WriteRom(dir / "Clean.nes", c.h);
    const Bytes bytes = test::ReadBytes(rom);
    const auto r = RunCli({"header", "Clean.nes", "--fix"}, dir.path().string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "kestrel-cli: Clean.nes: " + std::string(c.err) + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::ReadBytes(rom), bytes);
  }
}

// In an NES 2.0 header bytes 7-15 have other meanings, so the editor changes only what bytes 0-6
// hold. Settings that would reach further are usage errors (status 2), where a dirty header gives
// status 1.
TEST(CliHeader, Nes2HeadersKeepBytes7To15) {
  test::TempDir dir;
  // Mapper 268 (0x10C), submapper 2, PRG-NVRAM 8 KB, PAL.
  test::Header h = MakeHeader(2, 1, 0xC2, 0x08);
  h[8] = 0x21;
  h[10] = 0x70;
  h[12] = 0x01;
  h[15] = 0x01;
  const auto rom = test::WriteRom(dir / "Big.nes", h);
  const Bytes bytes = test::ReadBytes(rom);

  auto r = RunCli({"header", "Big.nes"}, dir.path().string());
  EXPECT_EQ(r.out, Hex(h) + "\n");
  const struct {
    const char* set;
    const char* why;
  } refused[] = {
      {"ram=8", "ram is not set in an NES 2.0 header: bytes 7-15 are kept as they are"},
      {"region=ntsc", "region is not set in an NES 2.0 header: bytes 7-15 are kept as they are"},
      {"vs=1", "vs is not set in an NES 2.0 header: bytes 7-15 are kept as they are"},
      {"mapper=12", "this NES 2.0 header keeps mapper bits 4-11 in bytes 7-8: mapper takes 256-271"},
  };
  for (const auto& c : refused) {
    r = RunCli({"header", "Big.nes", "--set", c.set}, dir.path().string());
    EXPECT_EQ(r.status, 2) << c.set;
    // The mapper range follows from what byte 6 can hold. Bits 4-11 of mapper 268 (0x10C) stay
    // fixed, leaving the low nibble free: 0x100 to 0x10F, or 256 to 271.
    EXPECT_EQ(r.err.find("kestrel-cli: Big.nes: --set " + std::string(c.set) + ": " + c.why), 0u)
        << r.err;
  }
  // Whole units whatever the header: found before it is read.
  r = RunCli({"header", "Big.nes", "--set", "prg=8"}, dir.path().string());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.find("kestrel-cli: --set: prg takes whole 16 KB units, 0-4080 KB\n"), 0u) << r.err;
  EXPECT_EQ(test::ReadBytes(rom), bytes);

  r = RunCli({"header", "Big.nes", "--set", "mapper=271", "--set", "prg=16", "--set",
              "battery=0", "--set", "mirroring=vertical"},
             dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  auto want = h;
  want[4] = 1;
  // Mapper 271 is 0x10F, so its low nibble F replaces C. Clearing the battery bit and setting
  // vertical mirroring turn the low half from 2 into 1, and 0xC2 becomes 0xF1.
  want[6] = 0xF1;
  EXPECT_EQ(r.out, Hex(want) + "\n");
  const Bytes after = test::ReadBytes(rom);
  EXPECT_TRUE(std::equal(after.begin() + 7, after.end(), bytes.begin() + 7));

  // A size stated with byte 9 too is not the editor's to change.
  h[9] = 0x10;
  test::WriteBytes(dir / "Wide.hdr.bin", {h.begin(), h.end()});
  r = RunCli({"header", "Wide.hdr.bin", "--set", "chr=8"}, dir.path().string());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("chr of this NES 2.0 header is stated with byte 9 too and is kept"),
            std::string::npos);
}

}  // namespace
}  // namespace kestrel
