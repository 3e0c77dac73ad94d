/*
 * Checks the text and chip helpers by feeding them literal inputs and comparing the exact results.
 * The conversions between bytes, hex, bits and code page 437 are also run backwards over whole
 * byte ranges, so a change to one direction that the other does not follow shows up here. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include "core/chips.h"
#include "core/text.h"

namespace kestrel {
namespace {

TEST(BytesToHex, TwoDigitsAndASpacePerByte) {
  EXPECT_EQ(BytesToHex("NES\x1A\x08"), "4E 45 53 1A 08 ");
  EXPECT_EQ(BytesToHex(""), "");
  const std::uint8_t bytes[] = {0x4E, 0x00, 0xAF, 0x1A};
  EXPECT_EQ(LowerHex(bytes), "4e00af1a");
  EXPECT_EQ(UpperHex(bytes), "4E00AF1A");
  // An integer is written as a number, highest digit first and padded to eight digits, whatever
  // the byte order in memory.
  EXPECT_EQ(LowerHex(std::uint32_t{0xBEEF}), "0000beef");
  EXPECT_EQ(LowerHex(std::uint32_t{0xFFFFFFFF}), "ffffffff");
  // Three characters per byte, the last space included: 16 * 3 = 48.
  EXPECT_EQ(BytesToHex(std::string(16, '\xFF')).size(), 48u);
}

TEST(HexToInt, TolerantParse) {
  // Whitespace around the number is dropped, but any other stray character makes the whole result
  // 0, so callers cannot tell bad input from a real zero. Leading zeros do not count towards the
  // eight-digit limit: "000000001F" is 31, while "123456789" gives 0. Eight digits fill all 32
  // bits, hence -1 for "FFFFFFFF".
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {{" 1f ", 31},       {"", 0},          {"12G", 0},
               {"0x10", 0},        {"7FFFFFFF", 2147483647},
               {"123456789", 0},   {"FFFFFFFF", -1}, {"000000001F", 31},
               {"\t00008000\r\n", 0x8000}, {"-1", 0},   {"1 2", 0}};
  for (const auto& c : cases) EXPECT_EQ(HexToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(HexToBytes, PairsUntilTheFirstNonHexPair) {
  EXPECT_EQ(HexToBytes("4E45531A"), "NES\x1A");
  EXPECT_EQ(HexToBytes("4E4"), "N");
  EXPECT_EQ(HexToBytes("ZZ10"), "");
  // Spaces are not skipped, so the spaced output of BytesToHex does not read back past its first
  // byte.
  EXPECT_EQ(HexToBytes("4E 45"), "N");
  // The literal is split because "\045" would be read as a single octal escape.
  EXPECT_EQ(HexToBytes(std::string("4E\0" "45", 5)), "N");  // the length stops at the NUL
  EXPECT_EQ(HexToBytes("ff00"), std::string("\xFF\0", 2));
}

TEST(HexAndBits, RoundTripsEveryByte) {
  for (int b = 0; b < 256; ++b) {
    // The substr drops the trailing space, leaving just the two digits.
    const std::string hex = BytesToHex(std::string(1, static_cast<char>(b))).substr(0, 2);
    const std::string bits = HexToBits(hex);
    ASSERT_EQ(bits.size(), 8u);
    EXPECT_EQ(BitsToHex(bits), hex);
    EXPECT_EQ(HexToBytes(hex), std::string(1, static_cast<char>(b)));
  }
}

TEST(HexAndBits, Examples) {
  EXPECT_EQ(HexToBits("1A"), "00011010");
  EXPECT_EQ(HexToBits("F0"), "11110000");
  EXPECT_EQ(HexToBits(""), "");
  EXPECT_EQ(BitsToHex("11110000"), "F0");
  // Groups of four are counted from the right: 1|1010 gives "1A".
  EXPECT_EQ(BitsToHex("11010"), "1A");
  EXPECT_EQ(BitsToHex("1"), "1");
  EXPECT_EQ(BitsToHex(""), "");
  EXPECT_EQ(BitsToHex("0102"), "0102");  // a group that is not bits is kept as it is
  EXPECT_THROW(HexToBits("1G"), std::invalid_argument);
  EXPECT_THROW(HexToBits(" 1"), std::invalid_argument);
}

TEST(Cp437, ControlBytesBecomeGlyphs) {
  EXPECT_EQ(Cp437ToUtf8("NES\x1A"), "NES\u2192");
  EXPECT_EQ(Cp437ToUtf8("\x7F\x80\xFF"), "\u2302\u00C7\u00A0");
  EXPECT_EQ(Cp437ToUtf8(" ~"), " ~");
  EXPECT_EQ(Latin1ToUtf8("\x1A\xE9"), "\x1A\u00E9");
}

TEST(Cp437, TypedGlyphsGoBackToTheirBytes) {
  // This holds only if each of these 255 bytes has a glyph of its own.
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(byte)), byte) << b;
  }
  EXPECT_EQ(Utf8ToCp437("NES\x1A"), "NES\x1A");         // a control byte typed as it is
  EXPECT_EQ(Utf8ToCp437("\u20AC\u00E9"), "?\x82");      // no CP437 glyph: "?"
  EXPECT_EQ(Utf8ToCp437("A\xFF\xC3"), "A\xFF\xC3");    // bytes outside UTF-8 stay
}

TEST(Chips, FittedChipIsTheSmallestThatHolds) {
  EXPECT_EQ(FittedChip(ChipPart::Prg, 32), 1);
  // 48 KB is more than chip 1 takes, so the next size up is chosen; past the largest chip the
  // result is -1.
  EXPECT_EQ(FittedChip(ChipPart::Prg, 48), 2);
  EXPECT_EQ(FittedChip(ChipPart::Prg, 4096), 8);
  EXPECT_EQ(FittedChip(ChipPart::Prg, 4097), -1);
  EXPECT_EQ(FittedChip(ChipPart::Chr, 0), 0);
  EXPECT_EQ(FittedChip(ChipPart::Chr, 2048), 8);
  EXPECT_EQ(ChipKb(ChipPart::Chr, 8), 2048);
  EXPECT_EQ(ChipIndexOfKb(ChipPart::Prg, 128), 3);
  EXPECT_EQ(kPrgChipNames[3], "1MBit [27xx010]");
  EXPECT_EQ(kChrChipNames[0], "64kBit [27xx64]");
}

TEST(NameLess, FoldsOnlyAsciiLettersAndPutsPrefixesFirst) {
  EXPECT_TRUE(NameLess("ab", "ABC"));
  EXPECT_FALSE(NameLess("ABC", "ab"));
  // False both ways round means the two names count as equal in an ordering.
  EXPECT_FALSE(NameLess("Game", "game"));
  EXPECT_FALSE(NameLess("game", "Game"));
  // Folding therefore goes to upper case: 'Z' stays 0x5A, whereas 'z' (0x7A) would sort after '_'.
  EXPECT_TRUE(NameLess("Z", "_"));  // '_' (0x5F) sorts after the folded letters
  // Bytes compare as unsigned; as a signed char 0xE9 would be negative and come first.
  EXPECT_TRUE(NameLess("a", "\xE9"));
}

TEST(EndsWithIgnoringCase, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(EndsWithIgnoringCase("GAME.NES", ".nes"));
  EXPECT_TRUE(EndsWithIgnoringCase(".nes", ".NeS"));
  EXPECT_FALSE(EndsWithIgnoringCase("nes", ".nes"));
  EXPECT_FALSE(EndsWithIgnoringCase("game.nes.txt", ".nes"));
  // 0xC9 and 0xE9 differ by 0x20, just as ASCII cases do, yet must not match.
  EXPECT_FALSE(EndsWithIgnoringCase("a.\xC9", ".\xE9"));
}

// Every byte value: what a name shows in text output. The escapes are the only bytes
// below 0x20 or equal to 0x7F that come out, so no name reaches the terminal's controls.
TEST(PlainField, EscapesEveryControlCharacterAndTheBackslash) {
  // Building the string from a count and a character keeps byte 0, which a C string would lose.
  const auto shown = [](int byte) { return PlainField(std::string(1, static_cast<char>(byte))); };
  const std::map<int, std::string> named = {{'\t', "\\t"}, {'\n', "\\n"}, {'\r', "\\r"},
                                            {0x1B, "\\e"},  {0x00, "\\x00"}, {0x07, "\\x07"},
                                            {0x08, "\\x08"}, {0x0B, "\\x0b"}, {0x1F, "\\x1f"},
                                            {0x7F, "\\x7f"}, {'\\', "\\\\"}};
  for (int byte = 0; byte < 256; ++byte) {
    const std::string out = shown(byte);
    if (const auto it = named.find(byte); it != named.end()) {
      EXPECT_EQ(out, it->second) << byte;
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      EXPECT_EQ(out, hex) << byte;
    } else {
      EXPECT_EQ(out, std::string(1, static_cast<char>(byte))) << byte;  // UTF-8 bytes too
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would fail
    // the check.
    for (const char c : out)
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << byte;
  }
  // A DAT name that would set the terminal's title and clear its screen.
  EXPECT_EQ(PlainField("\x1b]0;owned\x07\x1b[2J\rGame (\xc3\xa9)\\x"),
            "\\e]0;owned\\x07\\e[2J\\rGame (\xc3\xa9)\\\\x");
}

}  // namespace
}  // namespace kestrel
