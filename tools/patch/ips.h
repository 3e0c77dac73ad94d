#pragma once
// IPS: "PATCH", records of a 3-byte offset and a 2-byte size (big-endian) and the
// bytes, or size 0 and a 2-byte count and a byte to repeat (RLE), then "EOF" and an
// optional 3-byte length to cut the result to.

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/patch/patch_common.h"

namespace kestrel::patch {

// Offsets have 3 bytes: no record ends past this.
inline constexpr std::uint64_t kIpsLimit = 0x1000000;
// A record here would read as "EOF"; a writer starts it one byte earlier.
inline constexpr std::uint32_t kIpsEofOffset = 0x454F46;

struct IpsRecord {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  bool rle = false;
  std::uint8_t value = 0;     // RLE
  std::size_t data_at = 0;    // where the bytes lie in the patch
};

struct IpsPatch {
  ByteView bytes;  // the patch read: the records' bytes lie here
  std::vector<IpsRecord> records;
  std::optional<std::uint32_t> truncate;
};

// Checks the whole structure: the magic, every record whole, no RLE of length 0,
// "EOF" present, nothing after it but a truncation length, no record ending past
// the truncation length. `patch` must outlive the result.
IpsPatch ReadIps(ByteView patch);
// The source with the records written over it (grown, zero-filled, where they reach
// past its end), cut or zero-filled to the truncation length when there is one.
Bytes ApplyIps(const IpsPatch& patch, ByteView source);
// The IPS of source -> target: records over the bytes that differ (nearby ones joined,
// runs of one byte as RLE where that is shorter), a truncation length when the target
// is shorter. A target whose records would end past 0xFFFFFF is refused.
Bytes CreateIps(ByteView source, ByteView target);

}  // namespace kestrel::patch
