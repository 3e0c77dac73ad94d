#pragma once
// Checksums of a ROM's data as ROM databases key games: the PRG then the CHR bytes the
// header states, without header and trainer.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/ines.h"
#include "core/progress.h"

namespace kestrel {

struct RomHash {
  std::uint32_t crc32 = 0;
  std::string crc32_hex;  // 8 lower-case hex digits
  std::string sha1_hex;   // 40 lower-case hex digits
};

// Streams the data of the ROM at `path` described by `record` in bounded blocks. Bytes
// after the CHR data are not hashed; a file shorter than the header says throws IoError.
// The progress's Cancelled, polled between blocks, ends the work early with an empty
// result.
RomHash HashRomData(const std::filesystem::path& path, const NES_class& record,
                    Progress* progress = nullptr);

}  // namespace kestrel
