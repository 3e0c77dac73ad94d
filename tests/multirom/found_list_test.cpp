/*
 * Checks the text list of found games and the work done on stretches of a dump: saving the list,
 * exporting a stretch to a file and replacing one in place. The tests that touch the disk use
 * small seeded files in a temporary folder and compare the bytes afterwards, so a refused
 * operation must leave its target as it was. A row's begin and end offsets are both inclusive.
 * ReplaceRow changes the caller's row along with the dump, and an export after it reads the new
 * bytes.
 */
#include "tools/multirom/found_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/io_error.h"
#include "core/product.h"
#include "tests/multirom/game_fixtures.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::ByteVector;
using test::Concat;
using test::ExactRow;
using test::RandomBytes;
using test::ReplacedRow;
using test::Slice;
using test::UncoveredRow;

constexpr std::size_t kKb = 1024;

TEST(FoundList, TheSavedListHasItsLinesTabsAndCrLf) {
  const std::vector<FoundRow> rows = {UncoveredRow(0, 0x7FFF),
                                      ExactRow(0x8000, 0xFFFF, "Game.nes")};
  // The moment of saving is passed in as text, so the whole list can be compared exactly, down to
  // the double tab in the heading row.
  EXPECT_EQ(GameListText(rows, ChipPart::Prg, "/roms/dump.bin", "09/07/23 12:00:00"),
            "KESTREL ver.x20230907\r\n" +
                std::string(kHomepageUrl) +
                "\r\n"
            "Today is 09/07/23 12:00:00\r\n"
            "Game List of PRG part /roms/dump.bin\r\n"
            "\r\n"
            "Begin offset\tEnd offset\t\t%\tROM Name\r\n"
            "0x00000000\t0x00007FFF\tNO\tunknown\r\n"
            "0x00008000\t0x0000FFFF\tOK\tGame.nes\r\n"
            "\r\n"
            "Thank you for using!\r\n"
            "Goodluck!\r\n");
  // Even without rows the heading is written, with the part's name in it.
  EXPECT_NE(GameListText({}, ChipPart::Chr, "d.bin", "x").find("\r\nGame List of CHR part d.bin\r\n"),
            std::string::npos);
}

// The window and kestrel-cli save through this one function: never over the dump or a
// game of the folder searched (also through a link), and then nothing is written.
TEST(FoundList, TheListIsNeverSavedOverTheDumpOrAGameOfTheFolderSearched) {
  test::TempDir dir;
  const fs::path roms = dir / "roms";
  fs::create_directory(roms);
  test::WriteGame(roms / "a.nes", RandomBytes(16 * kKb, 1));
  test::WriteGame(roms / "B.NES", RandomBytes(16 * kKb, 2));
  test::WriteText(roms / "notes.txt", "not a game");
  // The link lies outside the folder searched and has another name, so comparing paths as text
  // would miss that it leads to a.nes.
  fs::create_symlink(roms / "a.nes", dir / "link.nes");
  test::WriteBytes(dir / "dump.bin", RandomBytes(32 * kKb, 3));
  const std::vector<FoundRow> rows = {ExactRow(0, 0x3FFF, "a.nes"),
                                      UncoveredRow(0x4000, 0x7FFF)};
  const AnalyseRequest searched{dir / "dump.bin", roms, ChipPart::Chr};
  for (const fs::path& target :
       {dir / "dump.bin", roms / "a.nes", roms / "B.NES", dir / "link.nes"}) {
    const ByteVector before = test::ReadBytes(target);
    try {
      SaveFoundList(target, rows, searched, "today");
      // Reached just when the save returns without throwing.
      ADD_FAILURE() << target << " was written";
    } catch (const IoError& e) {
      EXPECT_EQ(e.reason(), kOutputIsInput) << target;
    }
    EXPECT_EQ(test::ReadBytes(target), before) << target;
  }
  // Anything else takes the list, which names the dump and the part searched.
  for (const fs::path& target : {roms / "notes.txt", dir / "list.txt"}) {
    // notes.txt lies in the folder searched but is no .nes file, so it may be overwritten.
    SaveFoundList(target, rows, searched, "today");
    const ByteVector saved = test::ReadBytes(target);
    EXPECT_EQ(std::string(saved.begin(), saved.end()),
              GameListText(rows, ChipPart::Chr, (dir / "dump.bin").string(), "today"));
  }
  // These are a.nes, B.NES and notes.txt: no save, refused or done, left an extra file in the
  // folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(roms), fs::directory_iterator()), 3);
}

TEST(FoundList, ExportProposesAPrgNameAndWritesExactlyTheStretch) {
  EXPECT_EQ(ExportFileName(ExactRow(0, 1, "Game.nes")), "Game.prg.bin");
  EXPECT_EQ(ExportFileName(UncoveredRow(0, 1)), "unk.prg.bin");
  // A name without an extension keeps none of its letters before the suffix.
  EXPECT_EQ(ExportFileName(ReplacedRow(0, 1, "abc")), ".prg.bin");

  test::TempDir dir;
  const ByteVector dump = RandomBytes(64 * kKb, 1);
  test::WriteBytes(dir / "dump.bin", dump);
  // Both ends count, so the stretch is 0xBFFF - 0x8000 + 1 = 0x4000 bytes.
  ExportStretch(dir / "dump.bin", 0x8000, 0xBFFF, dir / "out.bin");
  EXPECT_EQ(test::ReadBytes(dir / "out.bin"), Slice(dump, 0x8000, 0x4000));
  // Past the end: an error, and no output.
  EXPECT_THROW(ExportStretch(dir / "dump.bin", 0xC000, 0x10000, dir / "past.bin"), IoError);
  // The dump's last offset is 0xFFFF, so the end asked for was one byte too far, and not even the
  // part that exists may be written.
  EXPECT_FALSE(fs::exists(dir / "past.bin"));
}

TEST(FoundList, ReplacingFillsTheStretchAndKeepsTheDumpLength) {
  const struct {
    const char* label;
    // The stretch 0x8000-0xFFFF holds 32 KB, so the last case is one byte too long.
    std::size_t file_size;
    bool replaced;
  } cases[] = {{"shorter", 16 * kKb, true}, {"equal", 32 * kKb, true}, {"longer", 32 * kKb + 1, false}};
  for (const auto& c : cases) {
    test::TempDir dir;
    const ByteVector dump = RandomBytes(96 * kKb, 1);
    const ByteVector file = RandomBytes(c.file_size, 2);
    test::WriteBytes(dir / "dump.bin", dump);
    test::WriteBytes(dir / "New Game.nes", file);
    FoundRow row = ExactRow(0x8000, 0xFFFF, "Old.nes");
    EXPECT_EQ(ReplaceRow(dir / "dump.bin", row, dir / "New Game.nes"), c.replaced) << c.label;
    const ByteVector after = test::ReadBytes(dir / "dump.bin");
    // A file that is too long is reported by a false result, not an exception, and both the dump
    // and the row must stay unchanged.
    if (!c.replaced) {
      EXPECT_EQ(after, dump) << c.label;
      EXPECT_EQ(row, (ExactRow(0x8000, 0xFFFF, "Old.nes")));
      continue;
    }
    ByteVector stretch = file;
    // The 16 KB file leaves another 16 KB to fill with 0xFF; for the 32 KB file this adds nothing.
    stretch.resize(32 * kKb, 0xFF);
    EXPECT_EQ(after, Concat({Slice(dump, 0, 0x8000), stretch, Slice(dump, 0x10000, 0x8000)}))
        << c.label;
    EXPECT_EQ(row, (ReplacedRow(0x8000, 0xFFFF, "New Game.nes")));
    // The export reads what is there now; a replaced row can be replaced again.
    ExportStretch(dir / "dump.bin", row.begin, row.end, dir / "again.bin");
    EXPECT_EQ(test::ReadBytes(dir / "again.bin"), stretch);
    // again.bin is exactly 32 KB long, so it fits the same stretch.
    EXPECT_TRUE(ReplaceRow(dir / "dump.bin", row, dir / "again.bin"));
  }
  EXPECT_STREQ(kFileTooBig, "Error!\r\nFile size too big.");
}

TEST(FoundList, AStretchPastTheEndOfTheDumpIsNotWritten) {
  test::TempDir dir;
  const ByteVector dump = RandomBytes(16 * kKb, 1);
  test::WriteBytes(dir / "dump.bin", dump);
  test::WriteBytes(dir / "file.bin", RandomBytes(100, 2));
  // The 100 bytes themselves would fit, but the stretch ends at 0x4FFF and the dump at 0x3FFF, so
  // filling the rest would make the dump longer.
  EXPECT_THROW(ReplaceStretch(dir / "dump.bin", 0x3000, 0x4FFF, dir / "file.bin"), IoError);
  // An end before the begin is refused as well.
  EXPECT_THROW(ReplaceStretch(dir / "dump.bin", 0x3000, 0x2FFF, dir / "file.bin"), IoError);
  EXPECT_EQ(test::ReadBytes(dir / "dump.bin"), dump);
}

}  // namespace
}  // namespace kestrel
