#pragma once
// Chip images read back from a cartridge made into a ROM: each image trimmed to the part
// it repeats, the PRG (+CHR) identified by the databases' whole-ROM keys, and the ROM
// written with the header its entry implies, or the one given for an unknown game.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/chip_image.h"
#include "core/io_error.h"
#include "tools/database/identify.h"

namespace kestrel::db {

// The header of a game no database knows: as `--mapper N --mirroring h|v|4 [--battery]`.
struct GivenHeader {
  int mapper = 0;          // 0-255
  char mirroring = 'h';    // 'h', 'v' or '4' (four-screen)
  bool battery = false;
};

struct AssembleRequest {
  std::filesystem::path prg;
  std::filesystem::path chr;  // empty: none (CHR RAM)
  std::filesystem::path out;  // empty: the title (or the PRG image's stem) + ".nes" beside it
  std::optional<GivenHeader> given;
};

// One image as read: its size and the part of it that was kept.
struct ChipRead {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::uint64_t kept = 0;  // `size` / 2^k: the image is that many copies of it
  std::uint64_t Copies() const { return kept == 0 ? 0 : size / kept; }
};

struct AssembleResult {
  ChipRead prg;
  std::optional<ChipRead> chr;
  bool known = false;           // a database knows the trimmed data
  std::string title;            // its title, when known
  std::string source;           // the database file that knew it
  bool header_from_database = false;  // else from `given`
  std::filesystem::path written;
  ImageSums sums;               // of the ROM written, header included
  Identification check;         // of the file written
};

inline constexpr const char* kBlankChip = "blank: the chip reads erased";
inline constexpr const char* kEmptyImage = "empty image";
inline constexpr const char* kUnknownGame = "unknown game: give --mapper and --mirroring";
// An unknown game without a header given (kUnknownGame): the window asks for it.
class UnknownGameError : public IoError {
 public:
  explicit UnknownGameError(const std::filesystem::path& prg) : IoError(prg, kUnknownGame) {}
};
// No chip holds more; a larger file is no chip image and is not read.
inline constexpr std::uint64_t kMaxChipImageBytes = std::uint64_t{16} << 20;

// "PATH: 2 copies of 131072 bytes: trimmed to one", or empty when nothing was trimmed.
std::string TrimmedText(const ChipRead& read);

// A title as a file name: no folder separators, control or reserved characters, no
// leading dots or trailing spaces and dots; "game" for nothing left.
std::string SafeFileName(const std::string& title);

// Reads, trims, identifies and writes. Throws IoError, naming the image or the output,
// and writes nothing, for: an empty or blank image, one larger than any chip, one that
// holds no whole number of banks (PRG 16 KB, CHR 8 KB) even trimmed, a CHR image given
// first, an unknown game without `given` (UnknownGameError), an output that is an input or, unasked for,
// already there. An image that is one chip of a software list's game whose other chips
// are not given (the rest of its PRG, its CHR ROM) is refused naming the chip and what
// is missing. The ROM appears only once complete and is identified again.
AssembleResult AssembleRom(const AssembleRequest& request, const DbSet& set);

}  // namespace kestrel::db
