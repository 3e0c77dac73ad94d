// The BPS reader on any patch: a patch it takes applies to a source of the size it
// names without reading or writing out of bounds, and makes exactly its target size.
#include <cstdint>

#include "tools/patch/bps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrel::patch;
  const ByteView patch(data, size);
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
