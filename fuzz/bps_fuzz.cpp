// The BPS reader on any patch: a patch it takes applies to a source of the size it
// names without reading or writing out of bounds, and makes exactly its target size.
#include <cstdint>

#include "tools/patch/bps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrel::patch;
  // The patch's own CRC32 made right, so the fuzzer gets past it to the rest.
  Bytes bytes(data, data + size);
  if (bytes.size() >= 4) {
    const std::uint32_t crc = Crc32(ByteView(bytes).first(bytes.size() - 4));
    for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
  const ByteView patch(bytes);
  BpsPatch bps;
  try {
    bps = ReadBps(patch);
  } catch (const PatchError&) {
    return 0;
  }
  if (bps.source_size > (1u << 20) || bps.target_size > (1u << 20)) return 0;
  const Bytes source(static_cast<std::size_t>(bps.source_size), 0xA5);
  const Bytes out = ApplyBps(bps, source);
  if (out.size() != bps.target_size) __builtin_trap();
  return 0;
}
