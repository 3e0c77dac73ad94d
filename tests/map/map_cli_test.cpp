/*
 * Runs kestrel-cli on small ROMs built in a temporary folder and checks its exit status, both
 * output streams and the files it leaves behind. The map cases follow one ROM from the text lines
 * to the JSON objects and on to the picture, so the same banks must yield the same numbers in each
 * form. The bank cases copy single banks out of and into the ROM and compare bytes, not only
 * messages. Here status 1 goes with a file or folder that fails, and 2 with a request that cannot
 * be met as written. The picture cases depend on KESTREL_MAP_IMAGE, with one refusal test in their
 * place when it is not defined.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/support/fixtures.h"
#include "tests/support/json_schema.h"
#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::JsonLines;
using test::MakeHeader;
using test::RunCli;
using Bytes = std::vector<std::uint8_t>;

// The 40 KB ROM: PRG 0 used, PRG 1 empty but one byte, CHR 0 half empty.
Bytes FortyKb() {
  // A bank filled with 0x10 counts as used although all its bytes are equal: only lines of 0x00 or
  // 0xFF come out as free in these tests.
  Bytes rom = test::MakeRom(MakeHeader(2, 1), 0x10, 0x00);
  std::fill(rom.begin() + 16 + 16384, rom.begin() + 16 + 32768, 0xFF);
  // Byte 64 is the first byte of the second 64-byte line. It costs that whole line and no other,
  // so 255 of 256 lines stay free: 255 x 64 = 16320.
  rom[16 + 16384 + 64] = 0x01;
  // The first 4096 bytes of CHR become used and the other 4096 keep the 0x00 of MakeRom, which
  // leaves 64 free lines.
  std::fill(rom.begin() + 32784, rom.begin() + 32784 + 4096, 0x12);
  return rom;
}

TEST(CliMap, PagesThenTheInformationLine) {
  test::TempDir dir;
  const auto rom = (dir / "Game.nes").string();
  test::WriteBytes(rom, FortyKb());
  auto r = RunCli({"map", rom});
  ASSERT_EQ(r.status, 0) << r.err;
  // The totals are cut to whole KB, not rounded: 16320 / 1024 is 15.9 and prints as 15KB. The
  // offsets count from the start of each kind, so CHR begins at zero again.
  EXPECT_EQ(r.out,
            "PRG $00\t0x000000\tfree 0 (0x64) bytes\n"
            "PRG $01\t0x004000\tfree 16320 (255x64) bytes\n"
            "CHR $00\t0x000000\tfree 4096 (64x64) bytes\n"
            "2xPRG 1xCHR    free PRG:15KB CHR:4KB\n");

  r = RunCli({"map", "--json", rom});
  ASSERT_EQ(r.status, 0) << r.err;
  auto pages = JsonLines(r.out);
  ASSERT_EQ(pages.size(), 4u);
  const auto j = pages.back();
  // Takes the summary off, so that the indexes into pages below are page numbers.
  pages.pop_back();
  EXPECT_EQ(j["type"], "summary");
  EXPECT_EQ(j["path"], rom);
  EXPECT_EQ(j["prg_banks"], 2);
  EXPECT_EQ(j["chr_banks"], 1);
  EXPECT_EQ(j["free_prg"], 16320);
  EXPECT_EQ(j["free_chr"], 4096);
  EXPECT_EQ(j["info"], "2xPRG 1xCHR    free PRG:15KB CHR:4KB");
  // Comparing the whole object also fails on an added or renamed key. The offset is that within
  // CHR, while file_offset is 16 header bytes + 32768 bytes of PRG = 32784.
  EXPECT_EQ(pages[2], nlohmann::json::parse(R"({"type":"page","kind":"chr","bank":0,
      "caption":"CHR $00","offset":0,"file_offset":32784,"size":8192,"free":4096})"));
  EXPECT_EQ(pages[1]["offset"], 16384);

  // After a trainer the banks move by 512 bytes.
  test::WriteRom(dir / "t.nes", MakeHeader(1, 1, 0x04));
  r = RunCli({"map", "--json", (dir / "t.nes").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(JsonLines(r.out)[1]["file_offset"], 16 + 512 + 16384);
}

TEST(CliMap, ShortFileAndBadArguments) {
  test::TempDir dir;
  Bytes rom = FortyKb();
  // PRG 0 ends at 16400 and is complete in 30000 bytes, but PRG 1 would end at 32784. The header
  // asks for 16 + 32768 + 8192 = 40976.
  rom.resize(30000);
  const auto path = (dir / "short.nes").string();
  test::WriteBytes(path, rom);
  auto r = RunCli({"map", path});
  EXPECT_EQ(r.status, 1);
  // The page that could be read is still printed, and the information line keeps its bank counts
  // but drops the free totals, which would cover only part of the ROM.
  EXPECT_EQ(r.out, "PRG $00\t0x000000\tfree 0 (0x64) bytes\n2xPRG 1xCHR\n");
  EXPECT_EQ(r.err, "kestrel-cli: " + path +
                       ": Read beyond end of file (the file has 30000 bytes, its header needs "
                       "40976)\n");
  // A bank that is there still exports; a missing one names the sizes.
  const auto bank0 = (dir / "bank0.bin").string();
  r = RunCli({"bank", "export", path, "prg:0", bank0});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::ReadBytes(bank0).size(), 16384u);
  r = RunCli({"bank", "export", path, "prg:1", (dir / "bank1.bin").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: " + path +
                       ": Read beyond end of file (the file has 30000 bytes, its header needs "
                       "40976)\n");
  // A failed export must not leave an empty or partial file behind.
  EXPECT_FALSE(fs::exists(dir / "bank1.bin"));
  // The pages read, then the error as an object of its own.
  r = RunCli({"map", "--json", path});
  EXPECT_EQ(r.status, 1);
  const auto lines = JsonLines(r.out);
  // One page and one error: the error object takes the place of the summary, so a reader of the
  // JSON cannot count on a summary in the last line.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0]["type"], "page");
  EXPECT_EQ(lines[1], nlohmann::json({{"type", "error"}, {"path", path},
                                      {"message", "Read beyond end of file (the file has 30000 "
                                                  "bytes, its header needs 40976)"}}));
  EXPECT_EQ(r.err, "kestrel-cli: " + path +
                       ": Read beyond end of file (the file has 30000 bytes, its header needs "
                       "40976)\n");

  // The bytes are those of a valid ROM, so it is the file name's extension alone that gets it
  // refused.
  test::WriteBytes(dir / "x.bin", FortyKb());
  r = RunCli({"map", (dir / "x.bin").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Not a .nes file"), std::string::npos);
  r = RunCli({"map", (dir / "missing.nes").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("File not found"), std::string::npos);
}

// 24 KB of PRG (NES 2.0, 2^13 x 3 bytes) and 8 KB of CHR: the last 8 KB of PRG are a
// page of their own.
TEST(CliMap, APartBankIsAPageAndABankOfItsOwnSize) {
  test::TempDir dir;
  // Flags 7 of 0x08 mark NES 2.0. The low four bits of byte 9, all set, switch the PRG size to
  // exponent form: 0x35 is exponent 13 and multiplier 1 x 2 + 1 = 3, so 8192 x 3 = 24576 bytes.
  // The high four bits stay 0, so CHR is a plain count of one bank.
  test::Header h = MakeHeader(0x35, 1, 0x00, 0x08);
  h[9] = 0x0F;
  Bytes rom(h.begin(), h.end());
  rom.insert(rom.end(), 16384, 0x11);
  rom.insert(rom.end(), 8192, 0xFF);
  rom.insert(rom.end(), 8192, 0x22);
  const auto path = (dir / "Part.nes").string();
  test::WriteBytes(path, rom);
  auto r = RunCli({"map", path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "PRG $00\t0x000000\tfree 0 (0x64) bytes\n"
            "PRG $01\t0x004000\tfree 8192 (128x64) bytes\n"
            "CHR $00\t0x000000\tfree 0 (0x64) bytes\n"
            "2xPRG 1xCHR    free PRG:8KB CHR:0KB\n");
  r = RunCli({"map", "--json", path});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 4u);
  // A part bank counts as a bank: 24 KB is 2 here, not 1.
  EXPECT_EQ(lines[3]["prg_banks"], 2);
  EXPECT_EQ(lines[1]["size"], 8192);
  EXPECT_EQ(lines[2]["size"], 8192);
  // CHR follows the 24 KB really present. Reckoning with two full PRG banks would put it 8192
  // bytes too far.
  EXPECT_EQ(lines[2]["file_offset"], 16 + 24576);

  const auto bank = (dir / "prg1.bin").string();
  r = RunCli({"bank", "export", path, "prg:1", bank});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::ReadBytes(bank), Bytes(8192, 0xFF));
  // A full 16 KB bank is too big for this page; the import goes by the page's own 8192 bytes.
  test::WriteBytes(dir / "whole.bin", Bytes(16384, 0x33));
  r = RunCli({"bank", "import", path, "prg:1", (dir / "whole.bin").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: " + (dir / "whole.bin").string() +
                       ": Wrong file size. needed 8192 bytes\n");
  test::WriteBytes(bank, Bytes(8192, 0x33));
  r = RunCli({"bank", "import", path, "prg:1", bank});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "PRG $01\t0x004000\tfree 0 (0x64) bytes\n");
  // The expected file differs from the old one in these 8192 bytes only, so an import that ran on
  // into CHR would show.
  std::fill(rom.begin() + 16 + 16384, rom.begin() + 16 + 24576, 0x33);
  EXPECT_EQ(test::ReadBytes(path), rom);
}

// A .nes of its NES 2.0 header alone that states 16 bytes of PRG and 5 of CHR: refused as
// info --hash refuses it.
TEST(CliMap, AHeaderAloneThatStatesDataIsRefused) {
  test::TempDir dir;
  // Both sizes are in exponent form here, since byte 9 is 0xFF. PRG 0x10 is 2^4 x 1 = 16 bytes and
  // CHR 0x02 is 2^0 x 5 = 5 bytes, so the file would need 16 + 16 + 5 = 37.
  test::Header h = MakeHeader(0x10, 0x02, 0x00, 0x08);
  h[9] = 0xFF;
  const auto path = (dir / "h.nes").string();
  test::WriteBytes(path, Bytes(h.begin(), h.end()));
  const std::string says = "kestrel-cli: " + path +
                           ": Read beyond end of file (the file has 16 bytes, its header needs "
                           "37)\n";
  EXPECT_EQ(RunCli({"info", "--hash", path}).err, says);
  for (const auto& args : {std::vector<std::string>{"map", path},
                           std::vector<std::string>{"map", "--json", path}}) {
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_EQ(r.err, says) << args[1];
  }
  const auto r = RunCli({"map", path});
  EXPECT_EQ(r.out, "1xPRG 1xCHR\n");  // the counts without totals, as for every short file
}

// bank export ... -: the bank on stdout, its name ("-") on stderr, no file written.
TEST(CliBank, ExportToStandardOutput) {
  test::TempDir dir;
  const Bytes rom = FortyKb();
  test::WriteBytes(dir / "Game.nes", rom);
  // Taken before the first run, so that any file the exports create or change shows in the
  // comparison after the loop.
  const auto before = test::Snapshot(dir.path());
  const struct {
    std::string bank;
    Bytes bytes;
  } cases[] = {
      {"prg:1", Bytes(rom.begin() + 16400, rom.begin() + 32784)},
      {"chr:0", Bytes(rom.begin() + 32784, rom.end())},
  };
  for (const auto& c : cases) {
    const auto r = RunCli({"bank", "export", "Game.nes", c.bank, "-"}, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), c.bytes) << c.bank;
    // The usual result line goes to stderr in this mode, because text on stdout would mix with the
    // bank's bytes.
    EXPECT_EQ(r.err, test::ImageLine("-", c.bytes) + "\n");
  }
  EXPECT_EQ(test::Snapshot(dir.path()), before);
  // A bank the ROM lacks is refused, and nothing reaches stdout.
  const auto r = RunCli({"bank", "export", "Game.nes", "prg:5", "-"}, dir.path().string());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
}

TEST(CliBank, ExportAndImport) {
  test::TempDir dir;
  const Bytes rom = FortyKb();
  const auto path = (dir / "Game.nes").string();
  test::WriteBytes(path, rom);

  // Without an output name the file is named after the ROM and the bank, and lands beside the ROM,
  // not in the working folder.
  auto r = RunCli({"bank", "export", path, "chr:0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, test::ImageLine((dir / "Game.CHR$00.bin").string(), dir / "Game.CHR$00.bin") + "\n");
  EXPECT_EQ(test::ReadBytes(dir / "Game.CHR$00.bin"), Bytes(rom.begin() + 32784, rom.end()));
  // A relative name is resolved against the working folder but reported just as it was typed.
  r = RunCli({"bank", "export", path, "prg:1", "b.bin"}, dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, test::ImageLine("b.bin", dir / "b.bin") + "\n");
  EXPECT_EQ(test::ReadBytes(dir / "b.bin"), Bytes(rom.begin() + 16400, rom.begin() + 32784));

  // PRG 1 into PRG 0: only bytes 16-16399 change.
  r = RunCli({"bank", "import", path, "prg:0", (dir / "b.bin").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The import reports the page as it now is: PRG 0 has taken over the 255 free lines of PRG 1.
  EXPECT_EQ(r.out, "PRG $00\t0x000000\tfree 16320 (255x64) bytes\n");
  Bytes expected = rom;
  std::copy(rom.begin() + 16400, rom.begin() + 32784, expected.begin() + 16);
  EXPECT_EQ(test::ReadBytes(path), expected);

  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } refusals[] = {
      {{"bank", "import", path, "chr:0", (dir / "b.bin").string()},
       1,
       "kestrel-cli: " + (dir / "b.bin").string() + ": Wrong file size. needed 8192 bytes\n"},
      {{"bank", "export", path, "prg:2"}, 2, "no PRG bank 2 (the ROM has 2)"},
      {{"bank", "import", path, "chr:1", (dir / "b.bin").string()}, 2, "no CHR bank 1"},
      {{"bank", "export", path, "prg"}, 2, "is not prg:N or chr:N"},
      {{"bank", "export", path, "prg:-1"}, 2, "N is a bank number"},
      {{"bank", "export", path, "prg:0", path}, 1, "The output is one of the inputs"},
  };
  // The import into chr:1 also brings a file of the wrong size, but the missing bank is reported,
  // with status 2. The last case names the ROM as its own output, which would overwrite it.
  for (const auto& c : refusals) {
    r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[3] << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(test::ReadBytes(path), expected);
}

#ifdef KESTREL_MAP_IMAGE
// Width and height from a PNG's header.
std::pair<int, int> PngSize(const Bytes& png) {
  // A PNG starts with 8 bytes of signature, then the length and type of the IHDR chunk at 4 bytes
  // each. That puts the width at 16 and the height at 20, highest byte first.
  const auto be = [&](std::size_t at) {
    return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
  };
  return {be(16), be(20)};
}

TEST(CliMap, ImageHasTheBannerAndEveryPage) {
  test::TempDir dir;
  const auto path = (dir / "Game.nes").string();
  test::WriteBytes(path, FortyKb());
  auto r = RunCli({"map", path, "--image", (dir / "m.png").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto [width, height] = PngSize(test::ReadBytes(dir / "m.png"));
  EXPECT_EQ(width, 316);
  // Each of the three pages takes 96 pixels; what is left over is the banner. Its line height
  // depends on the font, so only its sign and divisibility by four are checked.
  const int banner = height - 3 * 96;  // four lines of the label's height
  EXPECT_GT(banner, 0);
  EXPECT_EQ(banner % 4, 0);
  // The format follows the extension whatever its case. A BMP file begins with the letters BM.
  r = RunCli({"map", path, "--image", (dir / "m.BMP").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::ReadBytes(dir / "m.BMP")[0], 'B');
  r = RunCli({"map", path, "--image", (dir / "m.gif").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(fs::exists(dir / "m.gif"));
  // A picture that cannot be saved leaves the text whole, the info line included.
  const std::string whole = RunCli({"map", path}).out;
  r = RunCli({"map", path, "--image", (dir / "missing" / "m.png").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, whole);
  EXPECT_EQ(r.err, "kestrel-cli: " + (dir / "missing").string() + ": Folder not found\n");
}

// kestrel-cli draws no picture itself: without its drawing program the text is still
// whole, the missing program is named, and no picture appears.
// --image -: the picture on stdout, byte for byte the saved one, in the format --format
// names (png without it); the map's text goes to stderr.
TEST(CliMap, ImageToStandardOutput) {
  test::TempDir dir;
  test::WriteBytes(dir / "Game.nes", FortyKb());
  const std::string text = RunCli({"map", "Game.nes"}, dir.path().string()).out;
  for (const char* format : {"png", "bmp"}) {
    const std::string file = std::string("m.") + format;
    auto r = RunCli({"map", "Game.nes", "--image", file}, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes saved = test::ReadBytes(dir / file);
    // Removed at once, so that the run to stdout starts without it and the folder ends up with the
    // ROM alone, as the count below expects.
    fs::remove(dir / file);
    r = RunCli({"map", "Game.nes", "--image", "-", "--format", format}, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), saved) << format;
    EXPECT_EQ(r.err, text);
  }
  auto r = RunCli({"map", "Game.nes", "--image", "-"}, dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  // The first byte of a PNG is not a letter; the name follows it.
  EXPECT_EQ(r.out.substr(1, 3), "PNG");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  const struct {
    std::vector<std::string> args;
    std::string err;
  } refusals[] = {
      {{"map", "Game.nes", "--image", "-", "--format", "gif"}, "--format: 'gif' is not png or bmp"},
      {{"map", "Game.nes", "--format", "png"}, "--format: needs --image"},
      {{"map", "Game.nes", "--image", "m.png", "--format", "bmp"},
       "--format: bmp does not agree with m.png"},
  };
  for (const auto& c : refusals) {
    r = RunCli(c.args, dir.path().string());
    EXPECT_EQ(r.status, 2) << c.err;
    // A search that may only match at position 0 is a test for how the message begins.
    EXPECT_EQ(r.err.rfind("kestrel-cli: " + c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(CliMap, ImageWithoutTheDrawingProgram) {
  test::TempDir dir;
  const auto path = (dir / "Game.nes").string();
  test::WriteBytes(path, FortyKb());
  fs::create_directory(dir / "bin");
  // Only the one executable is copied, so no drawing program lies beside it or in a libexec folder
  // next to bin.
  fs::copy_file(KESTREL_CLI_PATH, dir / "bin" / "kestrel-cli");
  const auto r = test::RunProgram((dir / "bin" / "kestrel-cli").string(),
                                  {"map", path, "--image", (dir / "m.png").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, RunCli({"map", path}).out);
  // The installed place is named as seen from this copy (bin/../libexec/kestrel).
  EXPECT_EQ(r.err.rfind("kestrel-cli: kestrel-map-image: The map picture program is missing "
                        "(looked in " +
                            dir.path().string() + "/",
                        0),
            0u)
      << r.err;
  EXPECT_TRUE(r.err.ends_with(" and beside kestrel-cli)\n")) << r.err;
  EXPECT_FALSE(fs::exists(dir / "m.png"));
}
#else
// Built without the picture code, the option is refused with status 2 and a reason, and no file is
// made.
TEST(CliMap, ImageNeedsTheWindowBuild) {
  test::TempDir dir;
  const auto path = (dir / "Game.nes").string();
  test::WriteBytes(path, FortyKb());
  const auto r = RunCli({"map", path, "--image", (dir / "m.png").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("without the window"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "m.png"));
}
#endif

}  // namespace
}  // namespace kestrel
