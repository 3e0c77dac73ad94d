/*
 * Checks the mapper name table in three ways: by counts over its rows, by the short names cut from
 * chosen rows, and row by row against a text listing kept beside the tests. The listing is parsed
 * at run time into 256 expected strings, so the last test checks the listing for gaps and overlaps
 * as well as the table. The tests share only constant data and need no order. Changing a row means
 * changing the listing too, and the counts or the longest length where the new text affects them.
 */
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "core/iNes_Mapp.h"

namespace kestrel {
namespace {

// Sorts the rows into three disjoint groups. The expected counts, 130 + 69 + 57, add up to 256, so
// they also pin the number of rows in the table.
TEST(MapperNames, TableHasTheKnownShape) {
  int no_info = 0, with_features = 0, name_only = 0;
  std::size_t longest = 0;
  for (const auto row : MapperNames) {
    // An empty row ends the test at once, since it would otherwise be counted as a name without
    // features.
    ASSERT_FALSE(row.empty());
    longest = std::max(longest, row.size());
    // The separator is a dash with a space on both sides, so hyphens inside a name do not split
    // it: "X-in-1" has no features, while "X-in-1 - (Same as '225)" does.
    const auto dash = row.find(" - ");
    // The comparison is with the whole row. Row 245, which begins with "No Info" but goes on,
    // therefore counts as name only.
    if (row == "No Info") {
      ++no_info;
    } else if (dash != std::string_view::npos) {
      ++with_features;
      // A second separator would leave it unclear where the name ends and the features begin.
      EXPECT_EQ(row.find(" - ", dash + 1), std::string_view::npos) << row;
    } else {
      ++name_only;
    }
  }
  EXPECT_EQ(no_info, 130);
  EXPECT_EQ(with_features, 69);
  EXPECT_EQ(name_only, 57);
  // Rows 69 and 85 both reach 52 characters, so shortening just one of them does not change this
  // value.
  EXPECT_EQ(longest, 52u);
  // Fixed texts at the last index and near the start catch a table that has the right counts but
  // is shifted.
  EXPECT_EQ(MapperNames[255], "X-in-1 - (Same as '225)");
  EXPECT_EQ(MapperNames[1], "MMC1 - PRG/32K/16K, VROM/8K/4K, NT");
}

// The cut falls before the space in front of the separator, so "NROM - (No Mapper)" gives "NROM"
// with no trailing blank. A row without a separator, such as 160 or 245, comes back whole.
TEST(MapperNames, ShortNameIsTheRowUpToItsFirstDash) {
  const struct {
    int mapper;
    const char* expected;
  } cases[] = {
      {0, "NROM"},
      {4, "MMC3"},
      {27, "No Info"},
      {72, "Jaleco Early '0"},
      {160, "Same as '90"},
      {245, "No Info (seems to be some sort of MMC3 variant)"},
      {21, "Konami VRC4A/VRC4C"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortMapperName(c.mapper), c.expected) << c.mapper;
}

// The table as it is written down, one number or range per line.
constexpr const char* kTableText = R"rows(
- 0: "NROM - (No Mapper)"
- 1: "MMC1 - PRG/32K/16K, VROM/8K/4K, NT"
- 2: "UNROM - PRG/16K"
- 3: "CNROM - VROM/8K"
- 4: "MMC3 - PRG/8K, VROM/2K/1K, VT, SRAM, IRQ"
- 5: "MMC5 - BANKING, IRQ, SOUND, VIDEO, MULTIPLY, etc."
- 6: "FFE F4xxx - PRG/16K, VROM/8K, NT, IRQ"
- 7: "AOROM - PRG/32K, Name Table Select"
- 8: "FFE F3xxx - PRG/32K, VROM/8K, NT, IRQ"
- 9: "MMC2 - PRG/24K/8K, VROM/4K, NT, LATCH"
- 10: "MMC4 - PRG/16K, VROM/4K, NT, LATCH"
- 11: "Color Dreams - PRG/32K, VROM/8K"
- 12: "FFE F6xxx - Not specified, NT, IRQ"
- 13: "CPROM - 16K VRAM"
- 14: "100-in-1 switch"
- 15: "X-in-1 - PRG/32K/16K, NT"
- 16: "Bandai - PRG/16K, VROM/1K, IRQ, EPROM"
- 17: "FFE F8xxx - PRG/8K, VROM/1K, NT, IRQ"
- 18: "Jaleco SS8806 - PRG/8K, VROM/1K, NT, IRQ, EXT"
- 19: "Namcot 106 - PRG/8K, VROM/1K/VRAM, IRQ, SOUND"
- 20: "Disk System - PRG RAM, BIOS, DISK, IRQ, SOUND"
- 21: "Konami VRC4A/VRC4C - PRG/8K, VROM/1K, NT, IRQ"
- 22: "Konami VRC2A - PRG/8K, VROM/1K, NT"
- 23: "Konami VRC2B/VRC4E - PRG/8K, VROM/1K, NT, (IRQ)"
- 24: "Konami VRC6A - PRG/16K/8K, VROM/1K, NT, IRQ, SOUND"
- 25: "Konami VRC4B/VRC4D - PRG/8K, VROM/1K, NT, IRQ"
- 26: "Konami VRC6B - PRG/16K/8K, VROM/1K, NT, IRQ, SOUND"
- 27-31: "No Info"
- 32: "Irem G-101 - PRG/8K, VROM/1K, NT"
- 33: "Taito TC0190/TC0350 - PRG/8K, VROM/1K/2K, NT, IRQ"
- 34: "Nina-1 - PRG/32K, VROM/4K"
- 35-39: "No Info"
- 40: "FDS-Port - Lost Levels"
- 41: "Caltron 6-in-1"
- 42: "FDS-Port - Mario Baby"
- 43: "X-in-1"
- 44: "7-in-1 MMC3 Port A001h"
- 45: "X-in-1 MMC3 Port 6000hx4"
- 46: "15-in-1 Color Dreams"
- 47: "2-in-1 MMC3 Port 6000h"
- 48: "Taito TC190V"
- 49: "4-in-1 MMC3 Port 6xxxh"
- 50: "FDS-Port - Alt. Levels"
- 51: "11-in-1"
- 52: "7-in-1 MMC3 Port 6800h with SRAM"
- 53-55: "No Info"
- 56: "Pirate SMB3"
- 57: "6-in-1"
- 58: "X-in-1"
- 59-60: "No Info"
- 61: "20-in-1"
- 62: "X-in-1"
- 63: "No Info"
- 64: "Tengen RAMBO-1 - PRG/8K, VROM/2K/1K, NT"
- 65: "Irem H-3001 - PRG/8K, VROM/1K, NT, IRQ"
- 66: "GNROM - PRG/32K, VROM/8K"
- 67: "Sunsoft3 - PRG/16K, VROM/2K, IRQ"
- 68: "Sunsoft4 - PRG/16K, VROM/2K, NT-VROM"
- 69: "Sunsoft5 FME-7 - PRG/8K, VROM/1K, NT ctrl, SRAM, IRQ"
- 70: "Bandai - PRG/16K, VROM/8K, NT"
- 71: "Camerica - PRG/16K"
- 72: "Jaleco Early '0 - PRG-LO, VROM/8K"
- 73: "Konami VRC3 - PRG/16K, IRQ"
- 74: "Whatever MMC3-style"
- 75: "Jaleco SS8805/Konami VRC1 - PRG/8K, VROM/4K"
- 76: "Namco 109 - PRG/8K, VROM/2K"
- 77: "Irem - PRG/32K, VROM/2K, VRAM 6K+2K"
- 78: "Irem 74HC161/32 - PRG/16K, VROM/8K"
- 79: "AVE Nina-3 - VROM/8K"
- 80: "Taito X-005 - PRG/8K, VROM/2K/1K, NT"
- 81: "AVE Nina-6"
- 82: "Taito X1-17 - PRG/8K, VROM/2K/1K"
- 83: "Cony Mapper"
- 84: "PasoFami Mapper"
- 85: "Konami VRC7A/B - PRG/16K/8K, VROM/1K, NT, IRQ, SOUND"
- 86: "Jaleco Early '2 - PRG/32K, VROM/8K"
- 87: "Jaleco/Konami 16K VROM - VROM/8K"
- 88: "Namco 118"
- 89: "Sunsoft Early - PRG/16K, VROM/8K"
- 90: "Pirate MMC5-style"
- 91: "HK-SF3 - PRG/8K, VROM/2K, IRQ"
- 92: "Jaleco Early '1 - PRG-HI, VROM/8K"
- 93: "74161/32 - PRG/16K"
- 94: "74161/32 - PRG/16K"
- 95: "Namcot MMC3-Style"
- 96: "74161/32"
- 97: "Irem - PRG HI"
- 98: "No Info"
- 99: "VS Unisystem Port 4016h - VROM/8K"
- 100: "Whatever"
- 101-104: "No Info"
- 105: "X-in-1 MMC1"
- 106-111: "No Info"
- 112: "Asder - PRG/8K, VROM/2K/1K"
- 113: "Sachen/Hacker/Nina"
- 114: "Super Games"
- 115: "MMC3 Cart Saint"
- 116: "Whatever"
- 117: "Future"
- 118: "MMC3 with different Name Tables"
- 119: "MMC3 TQROM with VROM+VRAM Pattern Tables"
- 120-121: "No Info"
- 122: "Whatever"
- 123-132: "No Info"
- 133: "Sachen"
- 134-150: "No Info"
- 151: "VS Unisystem - PRG/8K, VROM/4K"
- 152: "Whatever"
- 153-159: "No Info"
- 160: "Same as '90"
- 161: "Same as '1"
- 162-179: "No Info"
- 180: "Nihon Bussan - PRG HI"
- 181: "No Info"
- 182: "Same as '114"
- 183: "No Info"
- 184: "Sunsoft - VROM/4K"
- 185: "VROM-disable"
- 186-187: "No Info"
- 188: "UNROM-reversed"
- 189: "MMC3 Variant"
- 190-205: "No Info"
- 206: "DxROM, Mimic-1, Namco-118"
- 207-217: "No Info"
- 218: "Single chip homebrew mapper"
- 219-221: "No Info"
- 222: "Dragon Ninja"
- 223-224: "No Info"
- 225: "X-in-1"
- 226: "X-in-1"
- 227: "X-in-1"
- 228: "X-in-1 Homebrewn (Action 52)"
- 229: "31-in-1"
- 230: "X-in-1 plus Contra"
- 231: "20-in-1"
- 232: "4-in-1 Quattro Camerica"
- 233: "X-in-1 plus Reset"
- 234: "Maxi-15"
- 235-239: "No Info"
- 240: "C&E/Supertone - PRG/32K, VROM/8K"
- 241: "X-in-1 Education"
- 242: "Waixing - PRG/32K, NT"
- 243: "Sachen Poker - PRG/32K, VROM/8K"
- 244: "C&E - PRG/32K, VROM/8K"
- 245: "No Info (seems to be some sort of MMC3 variant)"
- 246: "C&E - PRG/8K, VROM/2K, SRAM"
- 247-254: "No Info"
- 255: "X-in-1 - (Same as '225)"
)rows";

TEST(MapperNames, EveryRowIsTheTablesText) {
  std::array<std::string, 256> expected;
  // Zeroed by the braces, then counts how often the listing defines a number. A counter rather
  // than a flag lets overlapping ranges show up as 2.
  std::array<int, 256> defined{};
  std::istringstream lines(kTableText);
  std::string line;
  int parsed = 0;
  while (std::getline(lines, line)) {
    // The raw string starts with a line break, so the first line read is empty.
    if (line.empty()) continue;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    ASSERT_EQ(line.rfind("- ", 0), 0u) << line;
    const auto colon = line.find(": \"");
    ASSERT_NE(colon, std::string::npos) << line;
    ASSERT_EQ(line.back(), '"') << line;
    // For the line - 27-31: "No Info" the colon is at index 7. The numbers are the 5 characters
    // from index 2, "27-31", and the text starts at index 10 and runs for 18 - 7 - 4 = 7
    // characters, leaving out the closing quote.
    const std::string numbers = line.substr(2, colon - 2);
    const std::string text = line.substr(colon + 3, line.size() - colon - 4);
    const auto dash = numbers.find('-');
    // For a single number dash is npos, and substr then takes the whole string. For a range it
    // takes the part before the dash.
    const int first = std::stoi(numbers.substr(0, dash));
    const int last = dash == std::string::npos ? first : std::stoi(numbers.substr(dash + 1));
    // These two checks must come before the loop: a reversed range would define nothing without a
    // word, and a number above 255 would index past both arrays.
    ASSERT_LE(first, last) << line;
    ASSERT_LE(last, 255) << line;
    for (int n = first; n <= last; ++n) {
      expected[static_cast<std::size_t>(n)] = text;
      ++defined[static_cast<std::size_t>(n)];
    }
    ++parsed;
  }
  EXPECT_GT(parsed, 100);
  for (std::size_t n = 0; n < 256; ++n) {
    // A 0 here means that the listing leaves the number out, a 2 that two of its lines claim it.
    EXPECT_EQ(defined[n], 1) << "row " << n;
    EXPECT_EQ(MapperNames[n], expected[n]) << "row " << n;
  }
}

}  // namespace
}  // namespace kestrel
