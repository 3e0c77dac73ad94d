/*
 * Writes small game files whose banks each hold a single value, adds them to a builder and
 * compares the resulting images, offsets, chip choices and pictures with worked-out ones. Every
 * test calls Open before anything else on the builder. The largest game sets the basic slot size,
 * the number of games times that size decides the fitting chip, and a larger chip multiplies the
 * slot so that games repeat. Selection, chip choice and largest size carry over from call to call,
 * so the order of steps within a test matters.
 */
#include "tools/multirom/builder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/io_error.h"
#include "tests/multirom/game_fixtures.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::ByteVector;
using test::MakeHeader;
using test::WriteRom;

constexpr std::size_t kKb = 1024;

// The image a list of banks gives: each value fills one bank of `bank` bytes.
ByteVector Banks(std::initializer_list<int> fills, std::size_t bank) {
  ByteVector bytes;
  for (const int f : fills) bytes.insert(bytes.end(), bank, static_cast<std::uint8_t>(f));
  return bytes;
}

// Counts the direct entries of a directory, so a leftover file next to the images makes a test
// fail.
std::size_t EntriesIn(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(MultiBuilder, GamesOf32And16And32KbFitAMegabitChipOrFillALargerOne) {
  test::TempDir dir;
  // The header takes the number of 16 KB PRG banks and of 8 KB CHR banks. Bank i is filled with
  // the start value plus i, so this game has PRG banks 0x10 and 0x11 and one CHR bank 0x80.
  const auto a = WriteRom(dir / "a.nes", MakeHeader(2, 1), 0x10, 0x80);
  const auto b = WriteRom(dir / "b.nes", MakeHeader(1, 1), 0x20, 0x90);
  const auto c = WriteRom(dir / "c.nes", MakeHeader(2, 1), 0x30, 0xA0);
  MultiBuilder builder;
  builder.Open();
  const AddResult added = builder.Add({a, b, c});
  EXPECT_EQ(added.added, 3);
  EXPECT_TRUE(added.reason.empty());
  EXPECT_EQ(builder.selected(), 0);
  EXPECT_EQ(builder.max_prg_kb(), 32);
  // Three slots of 32 KB need 96 KB, which fits in 128 KB with no room for a second round, hence
  // factor 1.
  EXPECT_EQ(builder.prg_choice(), 3);  // "1MBit [27xx010]"
  EXPECT_EQ(builder.prg_slot_factor(), 1);
  EXPECT_EQ(builder.chr_choice(), 2);  // 3 x 8 KB in 32 KB
  EXPECT_TRUE(builder.make_enabled());

  // Image names depend on the number of games, so a second build into the same directory would use
  // the same names. Each build gets a directory of its own.
  fs::create_directory(dir / "out1");
  const BuildResult fitted = builder.Build(dir / "out1");
  EXPECT_EQ(fitted.prg_image, dir / "out1" / "Multi_3in1.prg.bin");
  EXPECT_EQ(fitted.chr_image, dir / "out1" / "Multi_3in1.chr.bin");
  // The 16 KB game is mirrored to fill its 32 KB slot.
  EXPECT_EQ(test::ReadBytes(fitted.prg_image),
            Banks({0x10, 0x11, 0x20, 0x20, 0x30, 0x31}, 16 * kKb));
  // The image ends after the last slot: 24 KB here, although the chosen chip holds 32 KB.
  EXPECT_EQ(test::ReadBytes(fitted.chr_image), Banks({0x80, 0x90, 0xA0}, 8 * kKb));
  EXPECT_EQ(fitted.prg_offsets, (std::vector<std::uint64_t>{0, 32 * kKb, 64 * kKb}));
  EXPECT_EQ(fitted.chr_offsets, (std::vector<std::uint64_t>{0, 8 * kKb, 16 * kKb}));

  // "2MBit [27xx020]" with auto ROM size off: slots of 64 KB, every game twice as often.
  builder.SetPrgChoice(4);
  // 256 KB holds two whole rounds of 3 x 32 KB. The 16 KB game therefore appears four times in its
  // 64 KB slot, the 32 KB games twice.
  EXPECT_EQ(builder.prg_slot_factor(), 2);
  EXPECT_EQ(builder.prg_slot_kb(), 64);
  fs::create_directory(dir / "out2");
  const BuildResult larger = builder.Build(dir / "out2");
  EXPECT_EQ(test::ReadBytes(larger.prg_image),
            Banks({0x10, 0x11, 0x10, 0x11, 0x20, 0x20, 0x20, 0x20, 0x30, 0x31, 0x30, 0x31},
                  16 * kKb));
  EXPECT_EQ(larger.prg_offsets, (std::vector<std::uint64_t>{0, 64 * kKb, 128 * kKb}));

  // A choice below the fitting chip is raised; auto ROM size forces the fitting one.
  builder.SetPrgChoice(1);
  EXPECT_EQ(builder.prg_choice(), 3);
  // Both choices are first moved above the fitting chips, so that switching auto ROM size on has
  // something to bring back: CHR from 5 to 2 and PRG from 6 to 3.
  builder.SetChrChoice(5);
  builder.SetPrgChoice(6);
  builder.SetAutoRomSize(true);
  EXPECT_EQ(builder.prg_choice(), 3);
  EXPECT_EQ(builder.chr_choice(), 2);
  EXPECT_EQ(builder.prg_slot_factor(), 1);
  EXPECT_EQ(builder.chr_slot_factor(), 1);
}

TEST(MultiBuilder, A48KbGameAmong32KbGamesLeavesShortSlotsAndChrlessGamesGetZeros) {
  test::TempDir dir;
  const auto a = WriteRom(dir / "a.nes", MakeHeader(2, 1), 0x10, 0x80);
  const auto b = WriteRom(dir / "b.nes", MakeHeader(3, 0), 0x20);
  const auto c = WriteRom(dir / "c.nes", MakeHeader(2, 2), 0x30, 0xA0);
  MultiBuilder builder;
  builder.Open();
  builder.Add({a, b, c});
  // The largest game sets the slot size, for PRG and CHR separately: 48 KB comes from the second
  // game, 16 KB from the third.
  EXPECT_EQ(builder.prg_slot_kb(), 48);
  EXPECT_EQ(builder.chr_slot_kb(), 16);
  const BuildResult built = builder.Build(dir.path());
  // 48 div 32 = 1: each 32 KB game once, the next one right behind it.
  EXPECT_EQ(test::ReadBytes(built.prg_image),
            Banks({0x10, 0x11, 0x20, 0x21, 0x22, 0x30, 0x31}, 16 * kKb));
  // Offsets add up the bytes really written, not whole slots: 0, then 32 KB, then 32 + 48 = 80 KB.
  // Multiplying the game number by the slot size would give 48 and 96 KB.
  EXPECT_EQ(built.prg_offsets, (std::vector<std::uint64_t>{0, 32 * kKb, 80 * kKb}));
  // The 8 KB of the first game is repeated to fill 16 KB, and the game without CHR takes a full
  // slot of zeros, so these offsets do stay 16 KB apart.
  EXPECT_EQ(test::ReadBytes(built.chr_image), Banks({0x80, 0x80, 0x00, 0x00, 0xA0, 0xA1}, 8 * kKb));
  EXPECT_EQ(built.chr_offsets, (std::vector<std::uint64_t>{0, 16 * kKb, 32 * kKb}));
}

TEST(MultiBuilder, WithoutChrRomTheChrImageIsEmptyAndWithThePartOffItIsNotWritten) {
  test::TempDir dir;
  const auto a = WriteRom(dir / "a.nes", MakeHeader(1, 0), 0x10);
  const auto b = WriteRom(dir / "b.nes", MakeHeader(1, 0), 0x20);
  MultiBuilder builder;
  builder.Open();
  builder.Add({a, b});
  // With no CHR data there is no chip to fit, which gives -1, yet the picture still shows a
  // capacity of one box.
  EXPECT_EQ(builder.FitIndex(ChipPart::Chr), -1);
  EXPECT_EQ(builder.chr_picture().capacity_boxes, 1);
  fs::create_directory(dir / "with");
  const BuildResult with = builder.Build(dir / "with");
  EXPECT_TRUE(fs::exists(with.chr_image));
  EXPECT_EQ(fs::file_size(with.chr_image), 0u);

  builder.chr_part = false;
  EXPECT_FALSE(builder.chr_choice_enabled());
  fs::create_directory(dir / "without");
  const BuildResult without = builder.Build(dir / "without");
  EXPECT_TRUE(without.chr_image.empty());
  // The single entry is the PRG image: with the part off not even an empty CHR file is created.
  EXPECT_EQ(EntriesIn(dir / "without"), 1u);
  EXPECT_EQ(test::ReadBytes(without.prg_image), Banks({0x10, 0x20}, 16 * kKb));
}

TEST(MultiBuilder, TheDataOfATrainerGameStartsBehindTheTrainer) {
  test::TempDir dir;
  // Flag 0x04 of the iNES header announces a 512-byte trainer between header and PRG data. If it
  // were not skipped, the PRG image would begin with trainer bytes and the CHR data would be read
  // 512 bytes too early.
  const auto t = WriteRom(dir / "t.nes", MakeHeader(1, 1, 0x04), 0x40, 0xC0);
  const auto p = WriteRom(dir / "p.nes", MakeHeader(1, 1), 0x50, 0xD0);
  MultiBuilder builder;
  builder.Open();
  builder.Add({t, p});
  const BuildResult built = builder.Build(dir.path());
  EXPECT_EQ(test::ReadBytes(built.prg_image), Banks({0x40, 0x50}, 16 * kKb));
  EXPECT_EQ(test::ReadBytes(built.chr_image), Banks({0xC0, 0xD0}, 8 * kKb));
}

TEST(MultiBuilder, PicturesShowCapacityRepeatsAndTheSelection) {
  test::TempDir dir;
  MultiBuilder builder;
  builder.Open();
  // Even without games the picture has a capacity of one box, with no game box in it.
  EXPECT_EQ(builder.prg_picture().capacity_boxes, 1);
  EXPECT_TRUE(builder.prg_picture().game_boxes.empty());
  EXPECT_TRUE(builder.add_enabled());
  EXPECT_FALSE(builder.remove_enabled());
  EXPECT_FALSE(builder.make_enabled());
  EXPECT_FALSE(builder.move_up_enabled());
  EXPECT_FALSE(builder.move_down_enabled());

  const auto big = WriteRom(dir / "big.nes", MakeHeader(2, 0));
  const auto small = WriteRom(dir / "small.nes", MakeHeader(1, 0));
  builder.Add({big});
  EXPECT_TRUE(builder.remove_enabled());
  // One game is enough to remove but not to build; a multi-game image needs at least two.
  EXPECT_FALSE(builder.make_enabled());
  builder.Add({small});
  EXPECT_TRUE(builder.make_enabled());

  struct Expect {
    int game;
    bool selected;
    bool red;
  };
  // Fetches the boxes anew on each call, so it sees the state after the latest change. The size
  // check leaves only this lambda on a mismatch, which keeps the loop from indexing past the end.
  const auto check = [&](const std::vector<Expect>& want) {
    const auto& boxes = builder.prg_picture().game_boxes;
    ASSERT_EQ(boxes.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(boxes[i].index, static_cast<int>(i));
      EXPECT_EQ(boxes[i].game, want[i].game) << i;
      EXPECT_EQ(boxes[i].selected, want[i].selected) << i;
      EXPECT_EQ(boxes[i].red, want[i].red) << i;
    }
  };
  // Factor 1: the 16 KB game's second box is its repeat.
  EXPECT_EQ(builder.prg_picture().capacity_boxes, 4);
  // Two slots of 32 KB fill a 64 KB chip, drawn as four boxes of 16 KB. Red marks as many boxes as
  // the game has itself, times the slot factor: two for the first game and one for the second.
  // With factor 2 below, that becomes four and two.
  check({{0, true, true}, {0, true, true}, {1, false, true}, {1, false, false}});
  builder.Select(1);
  EXPECT_TRUE(builder.move_up_enabled());
  EXPECT_FALSE(builder.move_down_enabled());
  // One chip larger: four boxes of 8 KB per game.
  builder.SetPrgChoice(3);
  EXPECT_EQ(builder.prg_picture().capacity_boxes, 8);
  check({{0, false, true}, {0, false, true}, {0, false, true}, {0, false, true},
         {1, true, true}, {1, true, true}, {1, true, false}, {1, true, false}});
  // All 8 boxes are taken, yet full stays false: filling the chosen chip is not enough to set it.
  EXPECT_FALSE(builder.prg_picture().full);

  EXPECT_EQ(BoxAt(0).right, 5);
  // Boxes are 6 apart, 30 to a row: box 29 starts at 29 * 6 = 174 and box 30 opens the next row.
  // Box 255 is in row 8, so its top is 48 and its bottom 53.
  EXPECT_EQ(BoxAt(29).left, 174);
  EXPECT_EQ(BoxAt(30).left, 0);
  EXPECT_EQ(BoxAt(30).top, 6);
  EXPECT_EQ(BoxAt(255).bottom, 53);
}

TEST(MultiBuilder, SixteenGamesOf256KbFillTheLargestChipAndTheLastRefreshDecidesAdd) {
  test::TempDir dir;
  const auto game = WriteRom(dir / "g.nes", MakeHeader(16, 0));
  MultiBuilder builder;
  builder.Open();
  // The same file may be added more than once; each entry counts as a game. 16 x 256 KB is 4096
  // KB, exactly the largest PRG chip.
  EXPECT_EQ(builder.Add(std::vector<fs::path>(16, game)).added, 16);
  const PartPicture& prg = builder.prg_picture();
  EXPECT_EQ(builder.prg_choice(), 8);
  EXPECT_EQ(prg.capacity_boxes, 256);
  EXPECT_EQ(prg.game_boxes.size(), 256u);
  EXPECT_TRUE(prg.full);
  EXPECT_EQ(prg.full_text_y, 6 * 8 - 1);
  EXPECT_FALSE(builder.chr_picture().full);
  EXPECT_TRUE(builder.add_enabled());  // the add ended with the CHR refresh
  builder.Select(3);                   // ... this event with the PRG one
  EXPECT_FALSE(builder.add_enabled());
  // Changing the CHR choice refreshes the CHR part last. That part is not full, so adding is
  // enabled again although the PRG chip has no room left.
  builder.SetChrChoice(0);
  EXPECT_TRUE(builder.add_enabled());

  // One game more would need 17 x 256 KB.
  const auto extra = WriteRom(dir / "extra.nes", MakeHeader(1, 0));
  // An enabled add does not promise success; Add makes its own size check. The new game has only
  // 16 KB but would take a slot of the largest size, hence 17 x 256 KB in the message.
  const AddResult refused = builder.Add({extra});
  EXPECT_EQ(refused.added, 0);
  EXPECT_EQ(refused.refused, extra);
  EXPECT_EQ(refused.Message(), extra.string() + ": no PRG chip holds 17 x 256 KB");
  EXPECT_EQ(builder.count(), 16);
}

TEST(MultiBuilder, RefusesGamesThatCannotBePlacedAndNamesThem) {
  // Add stops at the first game it cannot place, so the number added is also the index of the
  // refused file. In the first case the third game would fit but is not reached. In the second, 96
  // banks of 16 KB make 1536 KB; two such slots fit, but the third game, though small, would need
  // a slot of that size too.
  const struct {
    const char* label;
    std::vector<std::pair<int, int>> banks;  // PRG 16 KB and CHR 8 KB banks per game
    int added;
    std::string reason;
  } cases[] = {
      {"no PRG", {{2, 1}, {0, 1}, {1, 1}}, 1, "PRG size 0, the game cannot be placed"},
      {"PRG over", {{96, 0}, {96, 0}, {1, 0}}, 2, "no PRG chip holds 3 x 1536 KB"},
      {"CHR over", {{1, 128}, {1, 128}, {1, 1}}, 2, "no CHR chip holds 3 x 1024 KB"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < c.banks.size(); ++i)
      files.push_back(WriteRom(dir / ("g" + std::to_string(i) + ".nes"),
                               MakeHeader(static_cast<std::uint8_t>(c.banks[i].first),
                                          static_cast<std::uint8_t>(c.banks[i].second))));
    MultiBuilder builder;
    builder.Open();
    const AddResult result = builder.Add(files);
    EXPECT_EQ(result.added, c.added) << c.label;
    EXPECT_EQ(builder.count(), c.added) << c.label;
    EXPECT_EQ(result.refused, files[static_cast<std::size_t>(c.added)]) << c.label;
    EXPECT_EQ(result.reason, c.reason) << c.label;
    EXPECT_NE(result.Message().find(files[static_cast<std::size_t>(c.added)].string()),
              std::string::npos);
    // The refused game must not weigh on those kept: they still have a fitting PRG chip.
    EXPECT_GE(builder.FitIndex(ChipPart::Prg), 0) << c.label;
  }
}

TEST(MultiBuilder, RemovalsKeepTheLargestSizeAndMovesKeepTheSelection) {
  test::TempDir dir;
  const auto a = WriteRom(dir / "a.nes", MakeHeader(4, 0), 0x10);
  const auto b = WriteRom(dir / "b.nes", MakeHeader(1, 0), 0x20);
  const auto c = WriteRom(dir / "c.nes", MakeHeader(2, 0), 0x30);
  MultiBuilder builder;
  builder.Open();
  builder.Add({a, b, c});
  // The first game is selected after the add. Moving it swaps it with its neighbour and the
  // selection follows it to index 1.
  builder.MoveDown();
  EXPECT_EQ(builder.selected(), 1);
  EXPECT_EQ(builder.games()[0].path, b);
  EXPECT_EQ(builder.games()[1].path, a);
  builder.MoveUp();
  EXPECT_EQ(builder.selected(), 0);
  EXPECT_EQ(builder.games()[0].path, a);

  builder.Remove();  // the 64 KB game
  EXPECT_EQ(builder.count(), 2);
  // After removing index 0 the selection is on the last game, not on the one that moved into the
  // freed place.
  EXPECT_EQ(builder.selected(), 1);
  // The games left have 16 and 32 KB, but the slot size still comes from the removed one.
  EXPECT_EQ(builder.max_prg_kb(), 64);
  // The chip chosen for three games stays: 2 x 64 KB in 256 KB gives factor 2.
  EXPECT_EQ(builder.prg_choice(), 4);
  EXPECT_EQ(builder.prg_slot_factor(), 2);
  // Slots are 64 KB times factor 2, so the 16 KB game is written 8 times and the 32 KB game 4
  // times.
  const BuildResult built = builder.Build(dir.path());
  EXPECT_EQ(test::ReadBytes(built.prg_image),
            Banks({0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x30, 0x31, 0x30, 0x31, 0x30,
                   0x31, 0x30, 0x31},
                  16 * kKb));

  // No Select is needed in between, because a removal leaves a game selected as long as one
  // remains. Once the list is empty the selection is -1 and the chip choice returns to 0.
  builder.Remove();
  builder.Remove();
  EXPECT_EQ(builder.selected(), -1);
  EXPECT_FALSE(builder.remove_enabled());
  EXPECT_EQ(builder.prg_choice(), 0);
}

TEST(MultiBuilder, AFailedBuildLeavesTheOldImagesAsTheyWere) {
  test::TempDir dir;
  const auto a = WriteRom(dir / "a.nes", MakeHeader(1, 1));
  const auto b = WriteRom(dir / "b.nes", MakeHeader(1, 1));
  MultiBuilder builder;
  builder.Open();
  builder.Add({a, b});
  // Two games give this image name, so the build below would replace this file if it succeeded.
  test::WriteText(dir / "Multi_2in1.prg.bin", "old");
  // The second game loses its data after it was added.
  auto header = test::ReadBytes(b);
  // Keeping the 16 header bytes leaves the file present and its header whole; only the bank data
  // is gone, so the build fails when it needs the second game's data.
  header.resize(16);
  test::WriteBytes(b, header);
  EXPECT_THROW(builder.Build(dir.path()), IoError);
  EXPECT_EQ(test::ReadBytes(dir / "Multi_2in1.prg.bin"), ByteVector({'o', 'l', 'd'}));
  EXPECT_FALSE(fs::exists(dir / "Multi_2in1.chr.bin"));
  // The two games and the old image: the failed build leaves no partial or temporary file behind.
  EXPECT_EQ(EntriesIn(dir.path()), 3u);
}

}  // namespace
}  // namespace kestrel
