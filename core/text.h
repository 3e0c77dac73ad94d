#pragma once
// Conversions between byte texts, hex text and bit text, and the CP437 view of bytes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrel {

// Each byte as two upper-case hex digits and a space: "4E 45 53 1A ".
std::string BytesToHex(std::string_view bytes);
// Each byte as two hex digits, nothing between: "4e45531a" (digests are written in lower
// case), "4E45531A".
std::string LowerHex(std::span<const std::uint8_t> bytes);
std::string UpperHex(std::span<const std::uint8_t> bytes);
// Eight lower-case digits, most significant first: "0000beef".
std::string LowerHex(std::uint32_t value);

// Tolerant hex parser: surrounding characters <= 0x20 are dropped; anything malformed
// or longer than eight significant digits gives 0. Eight digits wrap to signed.
std::int32_t HexToInt(std::string_view text);

// Pairs of hex digits to bytes, up to the first code 0 and the first pair that is not hex.
std::string HexToBytes(std::string_view text);

// Each hex digit as four bits, most significant first. Throws std::invalid_argument
// on a character that is not a hex digit.
std::string HexToBits(std::string_view text);

// Groups of four bits to hex digits, zero-padded on the left; a group that is not
// made of "0" and "1" is copied unchanged.
std::string BitsToHex(std::string_view bits);

// Unicode code point of the CP437 glyph for a byte (0x1A is the right arrow).
char32_t Cp437CodePoint(std::uint8_t byte);
// Bytes below 0x20 and above 0x7E as their CP437 glyphs, the rest as ASCII, in UTF-8.
std::string Cp437ToUtf8(std::string_view bytes);
// The inverse of Cp437ToUtf8, for text typed into a byte field: ASCII stays as it is,
// a CP437 glyph becomes its byte, any other code point "?". A byte that is not part
// of valid UTF-8 is taken as it stands.
std::string Utf8ToCp437(std::string_view utf8);
// One code point per byte (U+0000 to U+00FF), in UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);

void AppendUtf8(std::string& out, char32_t cp);

// a-z folded to A-Z; every other byte stays.
std::string UpperAscii(std::string text);
// Name order: a-z folded to A-Z, then by character code; a prefix comes first.
bool NameLess(const std::string& a, const std::string& b);
bool NamesEqualIgnoringCase(const std::string& a, const std::string& b);
// Whether `name` ends with `suffix`, a-z and A-Z alike (".nes" for "GAME.NES").
bool EndsWithIgnoringCase(std::string_view name, std::string_view suffix);

// A name or path as text output shows it, one field of a plain TAB-separated line:
// the control characters (below 0x20, and 0x7F) and the backslash escaped, as \t,
// \n, \r, \e, \xhh (lower-case hex) and \\, so a name can neither break the line
// nor drive the terminal. Every other byte stays as it is.
std::string PlainField(std::string_view text);
// Whether `text` holds a byte below 0x20 or 0x7F.
bool HasControlCharacter(std::string_view text);

}  // namespace kestrel
