/*
 * Turns bytes into hex, bits or displayable UTF-8 and back, and folds, compares and escapes names.
 * The hex and bit functions share one digit decoder and constant tables, so both directions agree
 * on the digits. Text for display goes byte by byte through the CP437 tables and the UTF-8
 * encoder; the way back decodes UTF-8 and searches the same tables. Nothing here changes shared
 * state, so the functions need no order of calls. Malformed input is answered differently from one
 * function to the next: a zero, a shortened result, an exception or the input copied through.
 */
#include "core/text.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace kestrel {
namespace {

// Gives -1 for a character that is no hex digit, so callers have to test the sign before they
// shift the value or use it as an index.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The index is the value of the four bits: HexToBits looks up by index, BitsToHex searches for the
// text and takes the index as the digit.
constexpr std::array<const char*, 16> kNibbleBits = {
    "0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
    "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Glyphs of CP437 for 0x00-0x1F, 0x7F and 0x80-0xFF.
constexpr std::array<char32_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
// Indexed by the byte less 0x80, so the order of the entries is the mapping itself.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

namespace {

// `digits` must hold sixteen characters in order of value; it alone decides the case of the
// result.
std::string Hex(std::span<const std::uint8_t> bytes, const char* digits) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0xF];
  }
  return text;
}

constexpr char kLowerHexDigits[] = "0123456789abcdef";

}  // namespace

std::string LowerHex(std::span<const std::uint8_t> bytes) { return Hex(bytes, kLowerHexDigits); }
std::string UpperHex(std::span<const std::uint8_t> bytes) { return Hex(bytes, kHexDigits); }

std::string LowerHex(std::uint32_t value) {
  // Shifting fixes the order whatever the machine's byte order: 0xBEEF becomes 00 00 BE EF, then
  // "0000beef".
  const std::uint8_t bytes[] = {static_cast<std::uint8_t>(value >> 24),
                                static_cast<std::uint8_t>(value >> 16),
                                static_cast<std::uint8_t>(value >> 8),
                                static_cast<std::uint8_t>(value)};
  return LowerHex(bytes);
}

std::string BytesToHex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    // Plain char may be signed; without the cast a byte from 0x80 up could give a negative index
    // into the digits.
    const auto b = static_cast<std::uint8_t>(c);
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0xF];
    out += ' ';
  }
  return out;
}

// An empty or blank text also gives 0, so a caller cannot tell a failure from a real zero.
std::int32_t HexToInt(std::string_view text) {
  while (!text.empty() && static_cast<std::uint8_t>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<std::uint8_t>(text.back()) <= 0x20) text.remove_suffix(1);
  std::uint32_t value = 0;
  int significant = 0;
  for (const char c : text) {
    const int v = HexValue(c);
    if (v < 0) return 0;
    // Leading zeros are not counted: "0000000012" has two significant digits and gives 18, while
    // "123456789" has nine and gives 0.
    if (significant > 0 || v != 0) ++significant;
    if (significant > 8) return 0;
    value = (value << 4) | static_cast<std::uint32_t>(v);
  }
  // Values from 0x80000000 up come out negative: "FFFFFFFF" gives -1.
  return static_cast<std::int32_t>(value);
}

std::string HexToBytes(std::string_view text) {
  const auto nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // The division drops an odd last digit: "4E4" gives the single byte 0x4E.
  const std::size_t pairs = text.size() / 2;
  std::string out;
  for (std::size_t i = 0; i < pairs; ++i) {
    const int hi = HexValue(text[2 * i]);
    const int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) break;
    out += static_cast<char>((hi << 4) | lo);
  }
  return out;
}

std::string HexToBits(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 4);
  for (const char c : text) {
    const int v = HexValue(c);
    if (v < 0)
      throw std::invalid_argument("'" + std::string(1, c) + "' is not a valid hexadecimal digit");
    out += kNibbleBits[static_cast<std::size_t>(v)];
  }
  return out;
}

std::string BitsToHex(std::string_view bits) {
  // The outer remainder turns a pad of 4 into 0 when the length already fits. "101101" has six
  // bits, so two zeros go in front, giving "00101101" and then "2D".
  std::string padded(static_cast<std::size_t>((4 - bits.size() % 4) % 4), '0');
  padded += bits;
  std::string out;
  for (std::size_t i = 0; i < padded.size(); i += 4) {
    const std::string_view group(padded.data() + i, 4);
    bool matched = false;
    for (std::size_t d = 0; d < kNibbleBits.size(); ++d) {
      if (group == kNibbleBits[d]) {
        out += kHexDigits[d];
        matched = true;
        break;
      }
    }
    // The copied group keeps any padding it received: "1x" comes out as "001x".
    if (!matched) out += group;
  }
  return out;
}

// Byte 0 shares the space with 0x20, so a zero byte shown as text and converted back becomes 0x20.
char32_t Cp437CodePoint(std::uint8_t byte) {
  if (byte < 0x20) return kLow[byte];
  if (byte == 0x7F) return 0x2302;
  if (byte >= 0x80) return kHigh[byte - 0x80u];
  return byte;
}

// Each branch takes the code points that fit its payload of 7, 11, 16 or 21 bits. U+2192 takes the
// third and becomes E2 86 92.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) AppendUtf8(out, Cp437CodePoint(static_cast<std::uint8_t>(c)));
  return out;
}

namespace {

// Decodes one UTF-8 sequence at `pos`; returns its length, 0 when it is not valid.
std::size_t DecodeUtf8(std::string_view s, std::size_t pos, char32_t& cp) {
  // `pos` must lie inside `s`. On a return of 0 `cp` may hold a partial value, so callers go by
  // the length alone.
  const auto b0 = static_cast<std::uint8_t>(s[pos]);
  std::size_t len = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1Fu;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0Fu;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07u;
  } else {
    return 0;
  }
  // Tested before the loop, which would otherwise read past the end of a sequence cut short.
  if (pos + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<std::uint8_t>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // The smallest code point each length may carry, indexed by that length. It refuses overlong
  // forms: C0 80 decodes to 0, below the 0x80 a two-byte sequence must reach.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF) return 0;
  return len;
}

}  // namespace

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    char32_t cp = 0;
    const std::size_t len = DecodeUtf8(utf8, pos, cp);
    if (len == 0) {
      // Moves on by one byte only, so a valid sequence starting right after the bad byte is still
      // decoded.
      out += utf8[pos++];
      continue;
    }
    pos += len;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    char byte = '?';
    for (int b = 1; b < 256; ++b) {
      // Printable ASCII was dealt with above and cannot match here.
      if (b >= 0x20 && b < 0x7F) continue;
      if (Cp437CodePoint(static_cast<std::uint8_t>(b)) == cp) {
        byte = static_cast<char>(b);
        break;
      }
    }
    out += byte;
  }
  return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  // The cast keeps a signed char from widening to a huge code point: byte 0xE9 becomes U+00E9,
  // written C3 A9.
  for (const char c : bytes) AppendUtf8(out, static_cast<std::uint8_t>(c));
  return out;
}

namespace {

// Independent of the locale, and bytes from 0x80 up pass unchanged, so UTF-8 sequences stay
// intact.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

std::string UpperAscii(std::string text) {
  for (char& c : text) c = FoldAscii(c);
  return text;
}

// Names differing only in case are equivalent here, in line with NamesEqualIgnoringCase. Comparing
// as unsigned puts bytes from 0x80 up after ASCII.
bool NameLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(FoldAscii(x)) < static_cast<unsigned char>(FoldAscii(y));
  });
}

bool NamesEqualIgnoringCase(const std::string& a, const std::string& b) {
  // The size test must come first, as std::equal is given no end for `b`.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

bool EndsWithIgnoringCase(std::string_view name, std::string_view suffix) {
  // Guards the subtraction below, which would step before the start of a shorter name. An empty
  // suffix matches every name.
  return name.size() >= suffix.size() &&
         std::equal(suffix.begin(), suffix.end(),
                    name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

// Escaping the backslash keeps results distinct: a real line feed gives \n, a typed backslash and
// n give \\n. Codes without a letter of their own use hex, so 0x07 gives \x07.
std::string PlainField(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (byte == 0x1B)
      out += "\\e";
    else if (c == '\\')
      out += "\\\\";
    else if (byte < 0x20 || byte == 0x7F)
      out.append("\\x").append(1, kDigits[byte >> 4]).append(1, kDigits[byte & 15]);
    else
      out += c;
  }
  return out;
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Without the cast, bytes from 0x80 up could be negative and count as control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

}  // namespace kestrel
