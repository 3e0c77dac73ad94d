#pragma once
// UPS: "UPS1", the source and target sizes as variable-length numbers, blocks of a
// number of bytes to keep and XOR bytes up to a 0, then the CRC32s of source, target
// and the patch itself (little-endian). The XOR runs both ways: the patch turns the
// target back into the source as well.

#include <cstdint>

#include "tools/patch/patch_common.h"

namespace kestrel::patch {

struct UpsPatch {
  ByteView bytes;
  std::uint64_t source_size = 0;
  std::uint64_t target_size = 0;
  std::size_t blocks_begin = 0;
  std::size_t blocks_end = 0;
  std::uint64_t blocks = 0;
  Footer crc;
};

// Checks the whole patch: the magic, its own CRC32, sizes up to kMaxRomBytes, every
// block whole and inside the larger of the two sizes. `patch` must outlive the result.
UpsPatch ReadUps(ByteView patch);
// The target made from `input` (the source), or with `reverse` the source made from
// the target. The CRC32s are the caller's to check.
Bytes ApplyUps(const UpsPatch& patch, ByteView input, bool reverse);
Bytes CreateUps(ByteView source, ByteView target);

}  // namespace kestrel::patch
