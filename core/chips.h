#pragma once
// The EPROM and flash chip sizes offered for PRG and CHR data.

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrel {

inline constexpr int kChipCount = 9;

inline constexpr std::array<std::string_view, kChipCount> kPrgChipNames = {
    "128kBit [27xx128]", "256kBit [27xx256]", "512kBit [27xx512]",
    "1MBit [27xx010]",   "2MBit [27xx020]",   "4MBit [27xx040]",
    "8MBit [27xx080]",   "16MBit [flash]",    "32MBit [flash]"};

inline constexpr std::array<std::string_view, kChipCount> kChrChipNames = {
    "64kBit [27xx64]",  "128kBit [27xx128]", "256kBit [27xx256]",
    "512kBit [27xx512]", "1MBit [27xx010]",   "2MBit [27xx020]",
    "4MBit [27xx040]",  "8MBit [27xx080]",   "16MBit [flash]"};

enum class ChipPart { Prg, Chr };

// Capacity of chip `index` of a list in KB: 16 << i for PRG, 8 << i for CHR.
constexpr std::int64_t ChipKb(ChipPart part, int index) {
  return (part == ChipPart::Prg ? 16LL : 8LL) << index;
}

// The smallest chip that holds `kb`, or -1 when none does.
constexpr int FittedChip(ChipPart part, std::int64_t kb) {
  for (int i = 0; i < kChipCount; ++i)
    if (ChipKb(part, i) >= kb) return i;
  return -1;
}

// The chip of exactly `kb`, or -1 when the list has no such size.
constexpr int ChipIndexOfKb(ChipPart part, std::int64_t kb) {
  for (int i = 0; i < kChipCount; ++i)
    if (ChipKb(part, i) == kb) return i;
  return -1;
}

}  // namespace kestrel
