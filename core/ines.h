#pragma once
// The decoded iNES header, its reader and the information text.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kTrainerSize = 512;

enum class HeaderFormat { Ines, Nes2 };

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

  // What an NES 2.0 header adds. An iNES header fills them from its own fields (sizes
  // from prg_kb, chr_kb and ram_kb, console type 1 for VS, timing 1 for PAL), so every
  // caller can take sizes and mapper from here whatever the format.
  HeaderFormat format = HeaderFormat::Ines;
  std::int32_t submapper = 0;
  std::uint64_t prg_bytes = 0;
  std::uint64_t chr_bytes = 0;
  std::uint64_t prg_ram_bytes = 0;
  std::uint64_t prg_nvram_bytes = 0;
  std::uint64_t chr_ram_bytes = 0;
  std::uint64_t chr_nvram_bytes = 0;
  std::int32_t console_type = 0;  // 0 NES, 1 VS, 2 PlayChoice-10, 3 extended (byte 13)
  std::int32_t timing = 0;        // 0 NTSC, 1 PAL, 2 multiple regions, 3 Dendy

  bool IsNes2() const noexcept { return format == HeaderFormat::Nes2; }
};

// The units the header counts in: PRG ROM in 16 KB banks (16384 bytes), CHR ROM and
// PRG RAM in 8 KB banks (8192 bytes).
inline constexpr int kPrgBankKb = 16;
inline constexpr int kChrBankKb = 8;
inline constexpr int kRamBankKb = 8;
// Where a dirty header's foreign text starts (byte 7), and the bytes that must be zero
// in a clean one (10-15).
inline constexpr std::size_t kHeaderTextOffset = 7;
inline constexpr std::size_t kHeaderPaddingOffset = 10;

// Reads the 16 header bytes at the start of `path` into `record`. Throws IoError when
// the file cannot be opened or holds fewer than 16 bytes; the file is closed on every
// path. The file's size only decides whether a header saying NES 2.0 is one.
void ReadNesHeader(const std::filesystem::path& path, NES_class& record);
// The same from a file already open (core/file_io.h), read at its start; it stays open.
class InFile;
void ReadNesHeader(const InFile& in, NES_class& record);

// The decoding of ReadNesHeader for 16 header bytes of a file of `file_size` bytes.
NES_class DecodeNesHeader(const std::array<std::uint8_t, kHeaderSize>& bytes,
                          std::uint64_t file_size);

// "iNES" or "NES 2.0".
const char* FormatName(HeaderFormat format);

// The short name of a mapper for texts and folder names: "No Info" beyond the table
// (NES 2.0 numbers above 255).
std::string_view ShortMapperNameOf(std::int32_t mapper);
// The full row of a mapper, "No Info" beyond the table.
std::string_view MapperNameOf(std::int32_t mapper);

// Shown for entries without a header to describe.
inline constexpr const char* kNoInfoText = "Information\r\nnot available.";

// Lines of the information text without their line ends.
std::vector<std::string> InfoLines(const NES_class& record);
// The information text: every line ended by CR LF.
std::string InfoText(const NES_class& record);

// Where the PRG and CHR data of a ROM lie: after the header and, when the trainer
// flag is set, after the 512-byte trainer; NES 2.0 sizes in bytes, iNES ones from the KB
// fields.
struct RomLayout {
  std::uint64_t prg_offset = 0;
  std::uint64_t prg_size = 0;
  std::uint64_t chr_offset = 0;
  std::uint64_t chr_size = 0;
};
RomLayout LayoutOf(const NES_class& record);
// The file length the layout needs: header, trainer, PRG and CHR.
std::uint64_t NeededFileSize(const NES_class& record);

}  // namespace kestrel
