#pragma once
// Checksums of a ROM's data as ROM databases key games: the PRG then the CHR bytes the
// header states, without header and trainer.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/ines.h"

namespace kestrel {

struct RomHash {
  std::uint32_t crc32 = 0;
  std::string crc32_hex;  // 8 lower-case hex digits
  std::string sha1_hex;   // 40 lower-case hex digits
};

// Streams the data of the ROM at `path` described by `record` in bounded blocks. Bytes
// after the CHR data are not hashed; a file shorter than the header says throws IoError.
// `cancelled`, polled between blocks (another thread may set it), ends the work early
// with an empty result.
RomHash HashRomData(const std::filesystem::path& path, const NES_class& record,
                    const std::atomic<bool>* cancelled = nullptr);

}  // namespace kestrel
