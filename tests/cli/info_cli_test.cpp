/*
 * Drives the info and ls commands through RunCli and compares exit status, stdout and stderr with
 * exact text or parsed JSON. Input files are built in a fresh temporary folder for each test,
 * mostly from 16-byte headers whose flag bytes decide the fields under test. Status 1 stands for a
 * file or folder that could not be handled, status 2 for a command line that could not be
 * understood. The hash test takes its expected values from outside programs, so it does not share
 * code with the tool it checks. The last tests cover usage errors and help, including commands
 * whose real work is not exercised here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <cstdio>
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
  // Header byte 6 is 0x40: its high nibble gives mapper 4, and its clear low bits give horizontal
  // mirroring and N/A for battery, trainer and four-screen. The counts are units: 8 x 16 KB of PRG
  // and 16 x 8 KB of CHR are both 128 KB.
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
  // Position 0 matters: the first banner has no blank line before it, while the second one,
  // checked below, follows a line feed.
  EXPECT_EQ(r.out.find("==> " + a + " <==\nHDR: "), 0u);
  EXPECT_NE(r.out.find("CHR: Static RAM\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n==> " + a + " <==\n"), std::string::npos);
}

TEST(CliInfo, JsonCarriesTheRecordAndTheExactText) {
  test::TempDir dir;
  // Byte 6 is 0x13: high nibble 1 for the mapper, bit 1 for the battery, bit 0 for vertical
  // mirroring. Byte 7 is 0x01, which marks the VS system.
  auto h = MakeHeader(2, 1, 0x13, 0x01);
  h[1] = 0;    // a zero signature byte
  h[13] = 'Z';  // dirty
  const auto rom = test::WriteRom(dir / "d.nes", h).string();
  const auto r = RunCli({"info", "--json", rom});
  ASSERT_EQ(r.status, 0) << r.err;
  // A record is one line, so the CR and LF inside its info text must come out as JSON escapes.
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  const auto j = nlohmann::json::parse(r.out);
  const std::vector<std::string> keys = {"type", "path", "size", "sign", "prg_kb", "chr_kb", "ram_kb", "mapper",
      "mapper_name", "mirroring", "battery", "trainer", "four_screen", "vs_system", "ntsc",
      "dirty", "raw", "info", "format", "submapper", "prg_bytes", "chr_bytes", "prg_ram_bytes",
      "prg_nvram_bytes", "chr_ram_bytes", "chr_nvram_bytes", "console_type", "timing"};
  std::vector<std::string> got;
  for (auto it = j.begin(); it != j.end(); ++it) got.push_back(it.key());
  // Both lists are sorted because this check is about the set of keys: a key too many fails it
  // just as a missing one does.
  std::sort(got.begin(), got.end());
  auto want = keys;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // nlohmann::json keeps the keys of a parsed object sorted, so the printed order can be seen in
  // the raw text but not in j.
  EXPECT_EQ(r.out.find("{\"type\":\"rom\",\"path\":"), 0u);  // keys in record order
  EXPECT_EQ(j["path"], rom);
  EXPECT_EQ(j["size"], 16 + 32768 + 8192);
  // Four signature bytes, a space, then bytes 7 to 15: 01, five zeros, Z, two zeros. Zero bytes
  // show as dots, and bytes 4 to 6 are left out.
  EXPECT_EQ(j["sign"], std::string("N.S\x1A \x01.....Z.."));
  EXPECT_EQ(j["mapper"], 1);
  EXPECT_EQ(j["mapper_name"], "MMC1 - PRG/32K/16K, VROM/8K/4K, NT");
  EXPECT_EQ(j["mirroring"], "vertical");
  EXPECT_EQ(j["battery"], true);
  EXPECT_EQ(j["vs_system"], true);
  EXPECT_EQ(j["dirty"], true);
  // The zero signature byte appears as 2e, the dot, here too; the zeros further on stay 00.
  EXPECT_EQ(j["raw"], "4e2e531a0201130100000000005a0000");
  // Unlike the text on stdout, this one keeps the raw 0x1A instead of an arrow and ends its lines
  // with CR LF.
  EXPECT_EQ(j["info"].get<std::string>().find("HDR: N.S\x1A \x01.....Z..\r\nVS Unisystem\r\n"), 0u);
  // No NES<1A> signature: no format, and the iNES values of the NES 2.0 fields.
  EXPECT_TRUE(j["format"].is_null());
  EXPECT_EQ(j["prg_bytes"], 32768);
  EXPECT_EQ(j["chr_bytes"], 8192);
  EXPECT_EQ(j["prg_ram_bytes"], 0);  // not trusted in a dirty header
  EXPECT_EQ(j["console_type"], 1);
  EXPECT_EQ(j["timing"], 0);
  EXPECT_EQ(j["submapper"], 0);
  EXPECT_FALSE(j.contains("crc32"));
}

TEST(CliInfo, Nes2FieldsInJson) {
  test::TempDir dir;
  // Bits 2 and 3 of byte 7 (0x0A) hold the binary value 10, which marks NES 2.0; its two lowest
  // bits give console type 2. The mapper is built from 0xC in byte 6 and the low nibble of byte 8:
  // 1 x 256 + 12 = 268.
  auto h = MakeHeader(2, 0, 0xC0, 0x0A);  // PlayChoice-10
  h[8] = 0x31;                            // mapper 268, submapper 3
  // Each nibble n other than 0 means 64 << n bytes. In 0x70 the high nibble gives 64 << 7 = 8192
  // bytes of PRG NVRAM and the low one no PRG RAM; 0x07 in the next byte gives 8192 bytes of CHR
  // RAM and no CHR NVRAM.
  h[10] = 0x70;
  h[11] = 0x07;
  h[12] = 0x03;  // Dendy
  const auto rom = test::WriteRom(dir / "n2.nes", h).string();
  const auto r = RunCli({"info", "--json", rom});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["format"], "nes2");
  EXPECT_EQ(j["mapper"], 268);
  EXPECT_EQ(j["mapper_name"], "No Info");
  EXPECT_EQ(j["submapper"], 3);
  EXPECT_EQ(j["prg_bytes"], 32768);
  EXPECT_EQ(j["chr_bytes"], 0);
  EXPECT_EQ(j["prg_ram_bytes"], 0);
  EXPECT_EQ(j["prg_nvram_bytes"], 8192);
  EXPECT_EQ(j["chr_ram_bytes"], 8192);
  EXPECT_EQ(j["chr_nvram_bytes"], 0);
  EXPECT_EQ(j["console_type"], 2);
  EXPECT_EQ(j["timing"], 3);
  EXPECT_EQ(j["ntsc"], false);
  // Bytes 8 to 12 are not zero, but in NES 2.0 they are fields and do not make the header dirty.
  EXPECT_EQ(j["dirty"], false);
  // Byte 8 holds 0x31, yet the result is not 49 units of 8 KB: NES 2.0 uses that byte for the
  // mapper and submapper.
  EXPECT_EQ(j["ram_kb"], 8);
}

// What a command prints on stdout, or "" when it cannot run.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    // A failing command loses what it had already printed, so a caller gets an empty string and
    // not half a result.
    if (pclose(p) != 0) return {};
  }
  return out;
}

// The checksums of exactly the PRG and CHR bytes, as sha1sum and Python's zlib give them.
TEST(CliInfo, HashesMatchSha1sumAndZlibOfThePrgAndChrBytes) {
  if (Output("command -v sha1sum python3").empty()) GTEST_SKIP() << "sha1sum or python3 missing";
  test::TempDir dir;
  // The cases vary what surrounds the hashed bytes: a trainer in front, surplus bytes behind,
  // both, or neither.
  const struct {
    const char* name;
    test::Header h;
    std::size_t trailing;
  } cases[] = {
      {"plain.nes", MakeHeader(2, 1, 0x10), 0},
      {"trainer.nes", MakeHeader(1, 2, 0x04), 0},
      {"trailing.nes", MakeHeader(2, 0), 1000},
      {"trainer-trailing.nes", MakeHeader(1, 1, 0x06), 37},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rom = test::MakeRom(c.h, 0x21, 0xA7);
    // A trainer is 512 bytes between header and PRG, so the data begins at 16 + 512 = 528.
    const std::size_t start = (c.h[6] & 0x04) ? 528 : 16;
    // Data that differs byte by byte, so a shifted window hashes differently.
    for (std::size_t i = start; i < rom.size(); ++i)
      rom[i] = static_cast<std::uint8_t>(rom[i] ^ (i * 7));
    // Copied before the trailing bytes are appended: data must hold PRG and CHR alone.
    const std::vector<std::uint8_t> data(rom.begin() + static_cast<long>(start), rom.end());
    for (std::size_t i = 0; i < c.trailing; ++i) rom.push_back(static_cast<std::uint8_t>(i));
    const auto path = dir / c.name;
    test::WriteBytes(path, rom);
    test::WriteBytes(dir / "data.bin", data);

    // sha1sum prints the digest and then the file name; the digest is the first 40 characters. If
    // the command failed, the string stays empty and the size assertion below stops the test.
    const std::string sha1 = Output("sha1sum '" + (dir / "data.bin").string() + "'").substr(0, 40);
    std::string crc = Output("python3 -c \"import sys, zlib; print('%08x' % zlib.crc32("
                             "open(sys.argv[1], 'rb').read()))\" '" +
                             (dir / "data.bin").string() + "'");
    // Cuts the line feed after the eight digits. An empty result is padded with NUL characters and
    // so cannot match a real checksum.
    crc.resize(8);
    ASSERT_EQ(sha1.size(), 40u);

    auto r = RunCli({"info", "--json", "--hash", path.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["sha1"], sha1);
    EXPECT_EQ(j["crc32"], crc);

    r = RunCli({"info", "--hash", path.string()});
    EXPECT_NE(r.out.find("Region: NTSC\nCRC32: " + crc + "\nSHA-1: " + sha1 + "\n"),
              std::string::npos)
        << r.out;
  }

  // Shorter than the header says: an error naming both sizes, the others still printed.
  auto cut = test::MakeRom(MakeHeader(2, 1));
  // The header asks for 16 + 2 x 16384 + 8192 = 40976 bytes.
  cut.resize(30000);
  test::WriteBytes(dir / "cut.nes", cut);
  // The broken file comes first, so the hash found on stdout shows that plain.nes, left by the
  // loop above, was still handled.
  const auto r = RunCli({"info", "--hash", (dir / "cut.nes").string(), (dir / "plain.nes").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: " + (dir / "cut.nes").string() +
                       ": Read beyond end of file (the file has 30000 bytes, its header needs "
                       "40976)\n");
  EXPECT_NE(r.out.find("SHA-1: "), std::string::npos);
}

TEST(CliInfo, HighBytesAreOneCodePointEach) {
  test::TempDir dir;
  auto h = MakeHeader(1, 1);
  h[0] = 0xE9;
  const auto rom = test::WriteRom(dir / "e.nes", h).string();
  const auto j = nlohmann::json::parse(RunCli({"info", "--json", rom}).out);
  EXPECT_EQ(j["sign"], "\u00E9ES\x1A");
  // In JSON the byte 0xE9 becomes U+00E9; on the terminal it takes its code page 437 glyph, the
  // Theta. That letter is two bytes in UTF-8, so the nine bytes are 5 for "HDR: ", 2 for it and 2
  // for "ES".
  EXPECT_EQ(RunCli({"info", rom}).out.substr(0, 9), "HDR: \u0398ES");
}

TEST(CliLs, RowsInListingOrderPlainAndJson) {
  test::TempDir dir;
  fs::create_directory(dir / "sub");
  test::WriteRom(dir / "b.nes", MakeHeader(2, 1));
  const auto h = MakeHeader(2, 1);
  // A bare header of 16 bytes is listed as well, with ".bin" dropped from its name; notes.txt must
  // not appear.
  test::WriteBytes(dir / "A.hdr.bin", {h.begin(), h.end()});
  test::WriteText(dir / "notes.txt", "x");

  auto r = RunCli({"ls", dir.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "..\tFolder\nsub\tFolder\nA.hdr\t16b\nb\t40Kb\n");
  // Without a folder argument ls lists the working folder. The rows match those above because 16
  // bytes also sort before 40976.
  r = RunCli({"ls", "--by-size"}, dir.path().string());
  EXPECT_EQ(r.out, "..\tFolder\nsub\tFolder\nA.hdr\t16b\nb\t40Kb\n");

  r = RunCli({"ls", "--json", dir.path().string()});
  std::istringstream lines(r.out);
  std::string line;
  std::vector<nlohmann::json> rows;
  while (std::getline(lines, line)) rows.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(rows.size(), 4u);
  const std::string d = dir.path().string();
  // The parent entry keeps its path unresolved, and a folder has a null size rather than 0.
  EXPECT_EQ(rows[0], nlohmann::json({{"type", "entry"}, {"name", ".."}, {"path", d + "/.."},
                                     {"kind", "folder"}, {"size", nullptr}}));
  EXPECT_EQ(rows[2], nlohmann::json({{"type", "entry"}, {"name", "A.hdr"},
                                     {"path", d + "/A.hdr.bin"}, {"kind", "piece"}, {"size", 16}}));
  EXPECT_EQ(rows[3]["type"], "rom");
  EXPECT_EQ(rows[3]["path"], d + "/b.nes");
  EXPECT_EQ(rows[3]["size"], 40976);
}

// A file name holding control characters prints escaped: in the banners of info, in ls,
// in an error's path; the JSON of ls escapes them as JSON does.
TEST(CliLs, ControlCharactersInNamesPrintEscaped) {
  test::TempDir dir;
  // Holds ESC, BEL, CR and DEL. ESC and CR have short escapes in the printed form, \e and \r; the
  // other two appear as \x and two hex digits.
  const std::string evil = "\x1b]0;owned\x07\x1b[2J\r\x7f";
  const std::string shown = "\\e]0;owned\\x07\\e[2J\\r\\x7f";
  const auto rom = test::WriteRom(dir / (evil + ".nes"), MakeHeader(1, 0)).string();
  const std::string d = dir.path().string();

  auto r = RunCli({"ls", d});
  EXPECT_EQ(r.out, "..\tFolder\n" + shown + "\t16Kb\n") << r.err;
  r = RunCli({"ls", "--json", d});
  // The expected text stops before the 0x7F, which JSON does not require to be escaped.
  EXPECT_NE(r.out.find(R"("name":"\u001b]0;owned\u0007\u001b[2J\r)"), std::string::npos) << r.out;
  // The file is given twice because banners are expected when there are several files.
  r = RunCli({"info", rom, rom});
  EXPECT_EQ(r.out.find("==> " + d + "/" + shown + ".nes <==\nHDR: "), 0u) << r.out;
  r = RunCli({"info", d + "/" + evil + ".bin"});
  EXPECT_EQ(r.err, "kestrel-cli: " + d + "/" + shown + ".bin: File not found\n");
  r = RunCli({"ls", d + "/" + evil});
  EXPECT_EQ(r.err, "kestrel-cli: " + d + "/" + shown + ": Folder not found\n");
}

TEST(Cli, ErrorsAndUsage) {
  auto r = RunCli({"ls", "/no/such/dir"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: /no/such/dir: Folder not found\n");
  r = RunCli({"info"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Usage: kestrel-cli info [--json] [--hash] FILE..."), std::string::npos);
  r = RunCli({"frobnicate", "x.nes"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kestrel-cli: frobnicate: unknown command\nUsage: kestrel-cli COMMAND "
                   "[OPTIONS] ARGS... (kestrel-cli --help lists them)\n");
  // These two commands have subcommands, so the message must name both words.
  for (const char* command : {"stretch", "bank"}) {
    r = RunCli({command, "frob", "x.nes"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("kestrel-cli: " + std::string(command) +
                                  " frob: unknown command\n"))
        << r.err;
  }
  r = RunCli({});
  EXPECT_EQ(r.status, 2);
  // The first list spells out its type so that the compiler can deduce the element type for the
  // plain braces after it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                              {"info", "--help"}, {"ls", "--help"}}) {
    r = RunCli(args);
    EXPECT_EQ(r.status, 0) << args.front();
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << r.out;
  }
}

// Help names each value as the usage line does; "TEXT" would say nothing.
TEST(CliHelp, NamesTheValuesAsTheUsageLinesDo) {
  // A space at the end of an expected text makes sure that the value's name ends there. Where
  // shows is empty, the exit status and the absence of " TEXT" are still checked.
  const struct {
    std::vector<std::string> command;
    std::vector<std::string> shows;
  } cases[] = {
      {{"split"}, {"--prg-chip KB", "--chr-chip KB", "--out DIR", "FILE ... REQUIRED"}},
      {{"splice"}, {"--out DIR", "HEADER_IMAGE REQUIRED"}},
      {{"header"}, {"--set FIELD=VALUE ", "--out FILE "}},
      {{"multi"}, {"--prg-chip KB", "--chr-chip KB", "--out DIR", "GAME ... REQUIRED"}},
      {{"analyse"}, {"--tolerance N ", "--save LIST "}},
      {{"map"}, {"--image OUT.png|OUT.bmp "}},
      {{"sort"}, {"--by STEP ... REQUIRED", "--to DIR "}},
      {{"stretch", "replace"}, {"BEGIN REQUIRED"}},
      {{"bank", "export"}, {"BANK REQUIRED"}},
      {{"info"}, {}}, {{"ls"}, {}}, {{"csv"}, {}}, {{"stretch", "export"}, {}},
      {{"bank", "import"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.command;
    args.push_back("--help");
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, 0) << args.front();
    EXPECT_EQ(r.out.find(" TEXT"), std::string::npos) << r.out;
    for (const auto& text : c.shows) EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace kestrel
