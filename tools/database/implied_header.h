#pragma once
// The header a database entry implies, and how a ROM's own header differs from it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ines.h"
#include "tools/database/database.h"

namespace kestrel::db {

using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

// The 16 header bytes `cart` implies for a ROM whose own header is `own` (nullptr for
// none). What the entry does not say is the ROM's own: the trainer bit, the mirroring
// without a pad, the submapper of the same mapper, the timing, console type and PRG RAM
// an entry of nes.hsi does not give. An iNES header
// when every value fits one (mapper <= 255, whole 16 KB / 8 KB units up to 255, NTSC or
// PAL, NES or VS, no CHR ROM and CHR RAM together; byte 8 stays 0), else NES 2.0 (RAM
// sizes rounded up to the next size it can state, a ROM size it cannot state exactly
// rounded up too). Nothing for an entry that says nothing of the header (Logiqx) or
// does not give the mapper: the ROM's own may be the very thing that is wrong. An entry
// of the NES 2.0 database implies NES 2.0 with every field it gives (submapper, CHR
// NVRAM, VS hardware and PPU, extended console, misc ROMs, expansion device).
std::optional<HeaderBytes> ImpliedHeader(const DbCartridge& cart, const NES_class* own);
inline constexpr const char* kNoMapperText =
    "the database does not give the mapper: no header implied";

// One field where a ROM's header and an entry differ: "mapper", "1", "2".
struct HeaderDifference {
  std::string field;
  std::string from;
  std::string to;
  bool operator==(const HeaderDifference&) const = default;
};

// The fields of `rom` that differ from what `cart` says, in this order: mapper,
// submapper (only where the entry gives it: the NES 2.0 database), prg,
// chr, chr-ram, mirroring (only where the entry gives it), four-screen, battery,
// timing and console (only where the entry gives them: NstDatabase). The trainer and the
// PRG RAM are never compared.
std::vector<HeaderDifference> CompareHeader(const DbCartridge& cart, const NES_class& rom);

// "mapper 1 -> 2"; a list joined with ", ".
std::string DifferenceText(const HeaderDifference& difference);
std::string DifferencesText(const std::vector<HeaderDifference>& differences);

// "128k" (or "1000b" for a size that is not whole KB), as the differences write sizes.
std::string SizeWord(std::uint64_t bytes);
// "ntsc", "pal", "multi", "dendy".
const char* TimingWord(std::int32_t timing);
// "nes", "vs", "playchoice-10", "extended".
const char* ConsoleWord(std::int32_t console_type);

}  // namespace kestrel::db
