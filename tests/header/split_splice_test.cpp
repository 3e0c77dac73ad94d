#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/io_error.h"
#include "tests/support/fixtures.h"
#include "tools/header/split.h"
#include "tools/header/splice.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;
using Bytes = std::vector<std::uint8_t>;

NES_class Rom(int prg16, int chr8, std::uint8_t flags6 = 0) {
  NES_class r;
  r.prg_kb = prg16 * 16;
  r.chr_kb = chr8 * 8;
  r.trainer = (flags6 & 0x04) != 0;
  return r;
}

Bytes Repeat(const Bytes& data, std::size_t from, std::size_t size, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), data.begin() + static_cast<long>(from),
                                         data.begin() + static_cast<long>(from + size));
  return out;
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SplitChips, OpenAndRefreshForTheUsualSizes) {
  const struct {
    int prg16, chr8;
    int prt, crt;  // picked rows, -2 for Open
    int want_prt, want_crt;
    const char* label22;
    const char* label23;
    const char* crt_text;
  } cases[] = {
      {2, 1, -2, -2, 1, 0, "x1", "x1", ""},          // 32 KB + 8 KB: 256kBit and 64kBit
      {2, 1, 3, 0, 3, 0, "x4", "x1", ""},            // 1MBit for 32 KB
      {2, 1, 0, 0, 1, 0, "x1", "x1", ""},            // 128kBit is too small: back to 256kBit
      {2, 2, 1, 0, 1, 1, "x1", "x1", ""},            // 64kBit for 16 KB of CHR snaps back too
      {3, 1, -2, -2, 2, 0, "x1", "x1", ""},          // 48 KB: 512kBit
      {3, 1, 5, 4, 5, 4, "x10", "x16", ""},          // 48 KB in 512 KB: ten copies
      {5, 0, -2, -2, 3, -1, "x1", "ram", ""},        // 80 KB: 1MBit; CHR RAM
      {5, 0, 4, 3, 4, -1, "x3", "ram", "Static RAM 64kBit"},
      {255, 255, -2, -2, 8, 8, "x1", "x1", ""},      // the largest sizes still fit
  };
  for (const auto& c : cases) {
    const NES_class rom = Rom(c.prg16, c.chr8);
    const SplitView v = c.prt == -2 ? OpenSplit(rom) : RefreshSplit(rom, c.prt, c.crt);
    const std::string what = std::to_string(c.prg16) + "/" + std::to_string(c.chr8) + " " +
                             std::to_string(c.prt);
    EXPECT_EQ(v.prt, c.want_prt) << what;
    EXPECT_EQ(v.crt, c.want_crt) << what;
    EXPECT_EQ(v.crt_enabled, c.chr8 > 0) << what;
    EXPECT_EQ(v.label22, c.label22) << what;
    EXPECT_EQ(v.label23, c.label23) << what;
    EXPECT_EQ(v.crt_text, c.crt_text) << what;
  }
  EXPECT_EQ(kPrgChipNames[static_cast<std::size_t>(OpenSplit(Rom(2, 1)).prt)], "256kBit [27xx256]");
  EXPECT_EQ(kChrChipNames[static_cast<std::size_t>(OpenSplit(Rom(2, 1)).crt)], "64kBit [27xx64]");
}

TEST(SplitChips, PrgSizeZeroIsRefused) {
  try {
    OpenSplit(Rom(0, 1));
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), kNoPrgToSplit);
  }
  test::TempDir dir;
  const auto path = test::WriteRom(dir / "Empty.nes", MakeHeader(0, 1));
  EXPECT_THROW(SplitRom(path, Rom(0, 1), "Empty", 0, 0, true, dir.path()), IoError);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Empty.nes"});
}

TEST(SplitRom, ImageNamesSizesAndRepeats) {
  const struct {
    int prg16, chr8;
    int prt, crt;
    bool header;
    std::vector<std::string> files;
    std::vector<int> repeats;
  } cases[] = {
      {2, 1, 1, 0, false, {"Game.prg.bin", "Game.chr.bin"}, {1, 1}},
      {2, 1, 3, 0, false, {"Game.x4.prg.bin", "Game.chr.bin"}, {4, 1}},
      {3, 1, 5, 2, true, {"Game.hdr.bin", "Game.x10.prg.bin", "Game.x4.chr.bin"}, {1, 10, 4}},
      {5, 0, 3, 0, true, {"Game.hdr.bin", "Game.prg.bin"}, {1, 1}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    auto header = MakeHeader(static_cast<std::uint8_t>(c.prg16), static_cast<std::uint8_t>(c.chr8));
    header[12] = 'Z';  // dirty bytes go into the header image as they are
    const auto rom_path = test::WriteRom(dir / "Game.nes", header);
    const Bytes rom = test::ReadBytes(rom_path);
    const auto written = SplitRom(rom_path, Rom(c.prg16, c.chr8), "Game", c.prt, c.crt, c.header,
                                  dir.path());
    ASSERT_EQ(written.size(), c.files.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
      EXPECT_EQ(written[i], dir / c.files[i]);
      const Bytes image = test::ReadBytes(written[i]);
      const bool is_header = c.files[i].ends_with(".hdr.bin");
      const bool is_prg = c.files[i].ends_with(".prg.bin");
      const std::size_t prg = static_cast<std::size_t>(c.prg16) * 16384;
      const std::size_t from = is_header ? 0 : is_prg ? 16 : 16 + prg;
      const std::size_t size = is_header ? 16 : is_prg ? prg : static_cast<std::size_t>(c.chr8) * 8192;
      EXPECT_EQ(image, Repeat(rom, from, size, c.repeats[i])) << c.files[i];
    }
    EXPECT_EQ(test::ReadBytes(rom_path), rom);  // the ROM itself is never changed
  }
  // 48 KB for a 512 KB chip: ten copies, 480 KB, no padding.
  test::TempDir dir;
  const auto rom_path = test::WriteRom(dir / "G.nes", MakeHeader(3, 0));
  EXPECT_EQ(fs::file_size(SplitRom(rom_path, Rom(3, 0), "G", 5, -1, false, dir.path())[0]),
            480u * 1024);
  EXPECT_EQ(fs::file_size(SplitRom(rom_path, Rom(3, 0), "G", 2, -1, false, dir.path())[0]),
            49152u);
}

// The bytes after CHR (an NES 2.0 misc ROM, a PlayChoice INST-ROM, anything trailing)
// go to STEM.misc.bin with the other images, and splice appends them again: split and
// splice give back the file they started from. Nothing after CHR: no misc image.
TEST(SplitRom, BytesAfterChrGoToTheMiscImageAndComeBackWithSplice) {
  test::Header misc_rom = MakeHeader(2, 1, 0x01, 0x08);  // NES 2.0
  misc_rom[14] = 1;                                       // one misc ROM area
  test::Header inst_rom = MakeHeader(1, 1, 0x00, 0x0A);  // NES 2.0 PlayChoice-10
  const struct {
    const char* label;
    test::Header header;
    std::size_t after;
    std::vector<std::string> files;
  } cases[] = {
      {"misc ROM", misc_rom, 1024, {"Game.hdr.bin", "Game.prg.bin", "Game.chr.bin", "Game.misc.bin"}},
      {"INST-ROM", inst_rom, 8192 + 32, {"Game.hdr.bin", "Game.prg.bin", "Game.chr.bin", "Game.misc.bin"}},
      {"CHR RAM, one byte", MakeHeader(2, 0), 1, {"Game.hdr.bin", "Game.prg.bin", "Game.misc.bin"}},
      {"nothing after CHR", MakeHeader(2, 1), 0, {"Game.hdr.bin", "Game.prg.bin", "Game.chr.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);  // "misc ROM": 40,976 bytes of data and 1,024 after, 42,000
    test::TempDir dir;
    Bytes rom = test::MakeRom(c.header);
    const std::size_t data_end = rom.size();
    for (std::size_t i = 0; i < c.after; ++i) rom.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    test::WriteBytes(dir / "Game.nes", rom);
    NES_class record;
    ReadNesHeader(dir / "Game.nes", record);
    const auto written = SplitRom(dir / "Game.nes", record, "Game", 0, 0, true, dir.path());
    std::vector<fs::path> want;
    for (const auto& file : c.files) want.push_back(dir / file);
    EXPECT_EQ(written, want);
    std::vector<std::string> names = c.files;
    names.push_back("Game.nes");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(dir.path()), names);
    if (c.after > 0) {
      EXPECT_EQ(test::ReadBytes(dir / "Game.misc.bin"),
                Bytes(rom.begin() + static_cast<long>(data_end), rom.end()));
    }

    const auto pieces = FindSplicePieces(dir / "Game.hdr.bin");
    ASSERT_TRUE(pieces);
    EXPECT_EQ(pieces->misc, c.after > 0 ? "Game.misc.bin" : "");
    test::TempDir out;
    EXPECT_EQ(test::ReadBytes(Splice(dir.path(), *pieces, out.path())), rom);
  }
}

// The misc image is one of the set: a folder in its place leaves every image as it was.
TEST(SplitRom, AMiscImageThatCannotBeWrittenLeavesNoImage) {
  test::TempDir dir;
  Bytes rom = test::MakeRom(MakeHeader(1, 1));
  rom.insert(rom.end(), 10, 0xEE);
  test::WriteBytes(dir / "M.nes", rom);
  test::WriteBytes(dir / "M.prg.bin", {1, 2, 3});
  fs::create_directory(dir / "M.misc.bin");
  EXPECT_THROW(SplitRom(dir / "M.nes", Rom(1, 1), "M", 0, 0, true, dir.path()), IoError);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"M.misc.bin", "M.nes", "M.prg.bin"}));
  EXPECT_EQ(test::ReadBytes(dir / "M.prg.bin"), (Bytes{1, 2, 3}));
}

TEST(SplitRom, DataAfterATrainerAndNothingWrittenFromAShortRom) {
  test::TempDir dir;
  const auto header = MakeHeader(1, 1, 0x04);
  Bytes trained = test::MakeRom(header, 0x20, 0x90);
  trained.insert(trained.end(), 3, 0x66);
  const auto rom_path = dir / "T.nes";
  test::WriteBytes(rom_path, trained);
  const auto written = SplitRom(rom_path, Rom(1, 1, 0x04), "T", 0, 0, true, dir.path());
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(test::ReadBytes(written[0]), Bytes(header.begin(), header.end()));
  EXPECT_EQ(test::ReadBytes(written[1]), Bytes(16384, 0x20));
  EXPECT_EQ(test::ReadBytes(written[2]), Bytes(8192, 0x90));
  EXPECT_EQ(written[3], dir / "T.misc.bin");
  EXPECT_EQ(test::ReadBytes(written[3]), Bytes(3, 0x66));

  // The header claims more CHR than the file holds: no image at all, old ones untouched.
  test::TempDir short_dir;
  Bytes rom = test::MakeRom(MakeHeader(2, 2));
  rom.resize(rom.size() - 1);
  test::WriteBytes(short_dir / "S.nes", rom);
  test::WriteBytes(short_dir / "S.prg.bin", {1, 2, 3});
  try {
    SplitRom(short_dir / "S.nes", Rom(2, 2), "S", 1, 1, true, short_dir.path());
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), kReadBeyondEnd);
  }
  EXPECT_EQ(Names(short_dir.path()), (std::vector<std::string>{"S.nes", "S.prg.bin"}));
  EXPECT_EQ(test::ReadBytes(short_dir / "S.prg.bin"), (Bytes{1, 2, 3}));
}

TEST(Splice, SplitThenSpliceGivesBackTheRom) {
  for (const int chr8 : {1, 0}) {
    test::TempDir dir;
    Bytes rom = test::MakeRom(MakeHeader(2, static_cast<std::uint8_t>(chr8), 0x41));
    const std::size_t used = rom.size();
    rom.insert(rom.end(), 700, 0xEE);  // trailing bytes no header mentions
    test::WriteBytes(dir / "Game.nes", rom);
    SplitRom(dir / "Game.nes", Rom(2, chr8), "Game", 1, 0, true, dir.path());

    const auto pieces = FindSplicePieces(dir / "Game.hdr.bin");
    ASSERT_TRUE(pieces);
    EXPECT_EQ(pieces->prg, "Game.prg.bin");
    EXPECT_EQ(pieces->chr, chr8 ? "Game.chr.bin" : "");
    EXPECT_EQ(pieces->misc, "Game.misc.bin");
    EXPECT_EQ(test::ReadBytes(dir / "Game.misc.bin"),
              Bytes(rom.begin() + static_cast<long>(used), rom.end()));
    test::TempDir out;
    const auto result = Splice(dir.path(), *pieces, out.path());
    EXPECT_EQ(result, out / "Game.nes");
    EXPECT_EQ(test::ReadBytes(result), rom);

    // Without an output folder the result replaces the ROM it was split from.
    EXPECT_EQ(Splice(dir.path(), *pieces), dir / "Game.nes");
    EXPECT_EQ(test::ReadBytes(dir / "Game.nes"), test::ReadBytes(result));
  }
}

TEST(Splice, PiecesAreFoundIgnoringCaseAndKeepTheirNames) {
  test::TempDir dir;
  const auto header = test::MakeHeader(0, 0);  // no sizes: any piece will do
  test::WriteBytes(dir / "Game.hdr.bin", Bytes(header.begin(), header.end()));
  test::WriteBytes(dir / "GAME.Prg.bin", Bytes(5, 2));
  test::WriteBytes(dir / "game.chr.BIN", Bytes(3, 3));
  test::WriteBytes(dir / "GAME.Misc.Bin", Bytes(2, 6));
  std::filesystem::create_directory(dir / "game.misc");
  test::WriteBytes(dir / "Game.misc.nes", Bytes(4, 5));
  test::WriteBytes(dir / "Game.x4.prg.bin", Bytes(20, 4));
  // Listed before the piece (a folder always is) and sharing its name: not pieces.
  std::filesystem::create_directory(dir / "Game.prg");
  std::filesystem::create_directory(dir / "game.CHR");
  test::WriteBytes(dir / "Game.prg.nes", Bytes(9, 5));
  const auto pieces = FindSplicePieces(dir / "Game.hdr.bin");
  ASSERT_TRUE(pieces);
  EXPECT_EQ(pieces->hdr, "Game.hdr.bin");
  EXPECT_EQ(pieces->prg, "GAME.Prg.bin");
  EXPECT_EQ(pieces->chr, "game.chr.BIN");
  EXPECT_EQ(pieces->misc, "GAME.Misc.Bin");
  const auto result = Splice(dir.path(), *pieces);
  EXPECT_EQ(result.filename(), "Game.nes");
  Bytes want(header.begin(), header.end());
  want.insert(want.end(), 5, 2);
  want.insert(want.end(), 3, 3);
  want.insert(want.end(), 2, 6);
  EXPECT_EQ(test::ReadBytes(result), want);

  EXPECT_EQ(SpliceResultName("My Game (E).hdr.bin"), "My Game (E).nes");
  test::WriteBytes(dir / "Lone.hdr.bin", Bytes(16, 1));
  test::WriteBytes(dir / "Lone.x4.prg.bin", Bytes(16, 1));
  EXPECT_FALSE(FindSplicePieces(dir / "Lone.hdr.bin"));  // a x4 image is no piece
  EXPECT_FALSE(FindSplicePieces(dir / "GAME.Prg.bin"));  // not a header image
  EXPECT_FALSE(FindSplicePieces(dir / "Missing.hdr.bin"));
}

TEST(Splice, APieceThatCannotBeReadLeavesTheOldRomIntact) {
  test::TempDir dir;
  const auto rom_path = test::WriteRom(dir / "Game.nes", MakeHeader(2, 1));
  const Bytes rom = test::ReadBytes(rom_path);
  SplitRom(rom_path, Rom(2, 1), "Game", 1, 0, true, dir.path());
  const auto pieces = FindSplicePieces(dir / "Game.hdr.bin");
  ASSERT_TRUE(pieces);

  // The misc image or the CHR image went away after the listing, or the PRG piece is a
  // folder.
  EXPECT_THROW(Splice(dir.path(), {pieces->hdr, pieces->prg, pieces->chr, "Game.misc.bin"}),
               IoError);
  EXPECT_EQ(test::ReadBytes(rom_path), rom);
  fs::remove(dir / "Game.chr.bin");
  EXPECT_THROW(Splice(dir.path(), *pieces), IoError);
  EXPECT_EQ(test::ReadBytes(rom_path), rom);
  fs::remove(dir / "Game.prg.bin");
  fs::create_directory(dir / "Game.prg.bin");
  EXPECT_THROW(Splice(dir.path(), {pieces->hdr, pieces->prg, ""}), IoError);
  EXPECT_EQ(test::ReadBytes(rom_path), rom);
  EXPECT_EQ(Names(dir.path()),
            (std::vector<std::string>{"Game.hdr.bin", "Game.nes", "Game.prg.bin"}));
}

// The pieces are checked against the header; a refusal names the sizes and writes
// nothing (the old .nes stays as it was).
TEST(Splice, PiecesThatDoNotFitTheHeaderAreRefused) {
  const auto header = [](std::uint8_t prg, std::uint8_t chr, std::uint8_t flags6 = 0) {
    const auto h = MakeHeader(prg, chr, flags6);
    return Bytes(h.begin(), h.end());
  };
  const struct {
    const char* label;
    Bytes hdr, prg, chr;
    std::string says;
  } cases[] = {
      {"short PRG", header(2, 1), Bytes(100, 1), Bytes(8192, 2),
       "PRG image shorter than the header says (100 bytes, the header needs 32768)"},
      {"short CHR", header(1, 2), Bytes(16384, 1), Bytes(8191, 2),
       "CHR image shorter than the header says (8191 bytes, the header needs 16384)"},
      {"empty header image", Bytes(), Bytes(16384, 1), Bytes(8192, 2),
       "A header image has 16 bytes; this one has 0"},
      {"long header image", Bytes(17, 0), Bytes(16384, 1), Bytes(8192, 2),
       "A header image has 16 bytes; this one has 17"},
      {"trainer", header(1, 1, 0x04), Bytes(16384, 1), Bytes(8192, 2),
       "The header announces a 512-byte trainer, which the pieces never hold"},
      {"no CHR image", header(1, 1), Bytes(16384, 1), Bytes(),
       "No CHR image, and the header says 8 KB of CHR data"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::WriteBytes(dir / "G.hdr.bin", c.hdr);
    test::WriteBytes(dir / "G.prg.bin", c.prg);
    if (!c.chr.empty()) test::WriteBytes(dir / "G.chr.bin", c.chr);
    test::WriteText(dir / "G.nes", "the old ROM");
    const SplicePieces pieces{"G.hdr.bin", "G.prg.bin", c.chr.empty() ? "" : "G.chr.bin"};
    try {
      Splice(dir.path(), pieces);
      ADD_FAILURE() << c.label << ": spliced";
    } catch (const IoError& e) {
      EXPECT_EQ(e.reason(), c.says) << c.label;
    }
    EXPECT_EQ(test::ReadBytes(dir / "G.nes"), Bytes({'t', 'h', 'e', ' ', 'o', 'l', 'd', ' ', 'R', 'O', 'M'}))
        << c.label;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
              c.chr.empty() ? 3 : 4)
        << c.label;
  }
  // Pieces larger than the header's sizes (chip dumps) are written whole.
  test::TempDir dir;
  const Bytes h = header(1, 1);
  test::WriteBytes(dir / "G.hdr.bin", h);
  test::WriteBytes(dir / "G.prg.bin", Bytes(32768, 1));
  test::WriteBytes(dir / "G.chr.bin", Bytes(8192, 2));
  Splice(dir.path(), {"G.hdr.bin", "G.prg.bin", "G.chr.bin"});
  EXPECT_EQ(fs::file_size(dir / "G.nes"), 16u + 32768 + 8192);
}

// A trainer game split and spliced back: the split never writes the trainer, so the
// splice refuses the header that announces it instead of writing a ROM without one.
TEST(Splice, ATrainerGameSplitAndSplicedBackIsRefused) {
  test::TempDir dir;
  const auto rom = test::WriteRom(dir / "T.nes", MakeHeader(1, 1, 0x04));
  const Bytes before = test::ReadBytes(rom);
  NES_class record;
  ReadNesHeader(rom, record);
  SplitRom(rom, record, "T", 0, 0, true, dir.path());
  const auto pieces = FindSplicePieces(dir / "T.hdr.bin");
  ASSERT_TRUE(pieces);
  EXPECT_THROW(Splice(dir.path(), *pieces), IoError);
  EXPECT_EQ(test::ReadBytes(rom), before);
}

// An NES 2.0 game is cut by the sizes its header states, after its trainer.
TEST(SplitRom, Nes2SizesComeFromTheDecodedHeader) {
  test::TempDir dir;
  // PRG 2^15 x 1 = 32 KB in the exponent form, CHR 0x001 x 8 KB with MSB nibble 0, trainer.
  test::Header h = MakeHeader(0x3C, 1, 0x04, 0x08);
  h[9] = 0x0F;
  Bytes rom(h.begin(), h.end());
  for (std::size_t i = 0; i < 512 + 32768 + 8192 + 100; ++i)
    rom.push_back(static_cast<std::uint8_t>(i * 13));
  test::WriteBytes(dir / "Ex.nes", rom);
  NES_class r;
  ReadNesHeader(dir / "Ex.nes", r);
  ASSERT_TRUE(r.IsNes2());
  const auto written = SplitRom(dir / "Ex.nes", r, "Ex", 1, 0, false, dir.path());
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(test::ReadBytes(dir / "Ex.prg.bin"), Repeat(rom, 16 + 512, 32768, 1));
  EXPECT_EQ(test::ReadBytes(dir / "Ex.chr.bin"), Repeat(rom, 16 + 512 + 32768, 8192, 1));
  EXPECT_EQ(test::ReadBytes(dir / "Ex.misc.bin"), Repeat(rom, 16 + 512 + 32768 + 8192, 100, 1));

  // Sizes no chip of the lists holds are refused, not cut.
  test::Header big = MakeHeader(0x01, 0x01, 0x00, 0x08);
  big[9] = 0x01;  // PRG 0x101 units: 4112 KB
  try {
    OpenSplit(DecodeNesHeader(big, kHeaderSize));
    ADD_FAILURE() << "no refusal";
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), "PRG size 4112 KB is larger than the largest chip (4096 KB)");
  }
  big[9] = 0x10;  // CHR 0x101 units: 2056 KB
  EXPECT_THROW(RefreshSplit(DecodeNesHeader(big, kHeaderSize), 0, 0), IoError);
}

// Images of two ROMs under one stem in one folder: found from the names and where the
// folders lead, before anything is written.
TEST(SplitRom, StemsThatWouldShareAFolderAreFoundIgnoringCase) {
  test::TempDir dir;
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  fs::create_directory_symlink(dir / "a", dir / "link");
  const fs::path a = dir / "a", b = dir / "b";
  using Clashes = std::vector<std::pair<std::size_t, std::size_t>>;
  const struct {
    const char* what;
    std::vector<std::pair<fs::path, std::string>> targets;  // folder, stem
    Clashes clashes;
  } cases[] = {
      {"case", {{a, "Game"}, {a, "GAME"}}, {{1, 0}}},
      {"two folders", {{a, "Game"}, {b, "Game"}}, {}},
      {"a link to the folder", {{a, "Game"}, {dir / "link", "game"}}, {{1, 0}}},
      {"dot-dot and a slash", {{a, "Game"}, {dir / "b/../a/", "Game"}}, {{1, 0}}},
      {"the working folder", {{"", "Game"}, {".", "game"}, {fs::current_path(), "GAME"}},
       {{1, 0}, {2, 0}}},
      {"each with its first", {{a, "Game"}, {a, "Other"}, {a, "game"}, {a, "OTHER"}, {a, "GAME"}},
       {{2, 0}, {3, 1}, {4, 0}}},
      {"a folder not there", {{dir / "none", "x"}, {dir / "none/", "X"}}, {{1, 0}}},
      // Only ASCII letters fold, as the splice compares: Ä and ä are two stems.
      {"not ASCII", {{a, "\xC3\x84"}, {a, "\xC3\xA4"}}, {}},
      {"one", {{a, "Game"}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<SplitTarget> targets;
    for (const auto& [folder, stem] : c.targets) targets.push_back({stem + ".nes", stem, folder});
    EXPECT_EQ(FindStemClashes(targets), c.clashes) << c.what;
  }
}

}  // namespace
}  // namespace kestrel
