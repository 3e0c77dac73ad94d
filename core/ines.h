#pragma once
// The decoded iNES header, its reader and the information text.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrel {

struct NES_class {
  std::string sign;  // bytes 0-3 ("." for zero), and " " + bytes 7-15 when dirty
  std::int32_t prg_kb = 0;
  std::int32_t chr_kb = 0;
  std::int32_t ram_kb = 0;
  std::int32_t mapper = 0;
  std::string mirroring;  // "Vertical" or "Horizontal"
  bool battery = false;
  bool trainer = false;
  bool four_screen = false;
  bool vs_system = false;
  bool ntsc = false;
  bool dirty = false;
  std::string raw;  // the 16 bytes, zeros among bytes 0-3 as "."
};

inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kTrainerSize = 512;
// The units the header counts in: PRG ROM in 16 KB banks (16384 bytes), CHR ROM and
// PRG RAM in 8 KB banks (8192 bytes).
inline constexpr int kPrgBankKb = 16;
inline constexpr int kChrBankKb = 8;
inline constexpr int kRamBankKb = 8;
// Where a dirty header's foreign text starts (byte 7), and the bytes that must be zero
// in a clean one (10-15).
inline constexpr std::size_t kHeaderTextOffset = 7;
inline constexpr std::size_t kHeaderPaddingOffset = 10;

// Reads 16 bytes (25 when the header is dirty) from the start of `path` into `record`.
// Throws IoError when the file cannot be opened or holds fewer than 16 bytes; the file
// is closed on every path.
void ReadNesHeader(const std::filesystem::path& path, NES_class& record);

// Shown for entries without a header to describe.
inline constexpr const char* kNoInfoText = "Information\r\nnot available.";

// Lines of the information text without their line ends.
std::vector<std::string> InfoLines(const NES_class& record);
// The information text: every line ended by CR LF.
std::string InfoText(const NES_class& record);

// Where the PRG and CHR data of a ROM lie: after the header and, when the trainer
// flag is set, after the 512-byte trainer.
struct RomLayout {
  std::uint64_t prg_offset = 0;
  std::uint64_t prg_size = 0;
  std::uint64_t chr_offset = 0;
  std::uint64_t chr_size = 0;
};
RomLayout LayoutOf(const NES_class& record);

}  // namespace kestrel
