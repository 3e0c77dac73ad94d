#pragma once
// BPS: "BPS1", the source size, target size and metadata size as variable-length
// numbers, the metadata, the actions (SourceRead, TargetRead, SourceCopy, TargetCopy,
// each a number holding its kind and length), then the CRC32s of source, target and
// the patch itself (little-endian).

#include <cstdint>
#include <string>

#include "tools/patch/patch_common.h"

namespace kestrel::patch {

struct BpsPatch {
  ByteView bytes;  // the patch read: the actions lie here
  std::uint64_t source_size = 0;
  std::uint64_t target_size = 0;
  std::string metadata;
  std::size_t actions_begin = 0;
  std::size_t actions_end = 0;
  std::uint64_t actions = 0;
  Footer crc;
};

// Checks the whole patch: the magic, its own CRC32, sizes up to kMaxRomBytes, every
// action inside the patch, the source and the target as their sizes say, and actions
// that make exactly the target size. `patch` must outlive the result.
BpsPatch ReadBps(ByteView patch);
// The target made from `source`; a source shorter than a read needs is refused. The
// CRC32s of source and result are the caller's to check.
Bytes ApplyBps(const BpsPatch& patch, ByteView source);
// The BPS of source -> target: SourceRead where the bytes stay in place, SourceCopy
// and TargetCopy from a hashed index of source and of the target so far, TargetRead
// for the rest.
Bytes CreateBps(ByteView source, ByteView target, const std::string& metadata = {});

}  // namespace kestrel::patch
