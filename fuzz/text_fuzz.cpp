// The hex, bit and code page helpers on any text.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Bytes shown as hex read back as the same bytes, up to the first zero byte.
  const std::string_view until_zero = text.substr(0, text.find('\0'));
  std::string hex = BytesToHex(until_zero);
  std::erase(hex, ' ');
  if (HexToBytes(hex) != until_zero) __builtin_trap();
  (void)HexToInt(text);
  (void)HexToBytes(text);
  try {
    const std::string bits = HexToBits(text);
    // Hex digits turned into bits and back are the same digits, in upper case.
    std::string upper(text);
    for (char& c : upper)
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
    if (BitsToHex(bits) != upper) __builtin_trap();
  } catch (const std::invalid_argument&) {
  }
  (void)BitsToHex(text);
  (void)Utf8ToCp437(text);
  (void)Latin1ToUtf8(text);
  // Every byte has a glyph that maps back to it; 0x00 shows as a space.
  std::string shown(text);
  std::replace(shown.begin(), shown.end(), '\0', ' ');
  if (Utf8ToCp437(Cp437ToUtf8(text)) != shown) __builtin_trap();
  return 0;
}
