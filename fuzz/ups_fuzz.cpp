// The UPS reader on any patch: a patch it takes applies both ways, and where the
// target is no shorter than the source, backwards gives the source back.
#include <cstdint>

#include "tools/patch/ups.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrel::patch;
  const ByteView patch(data, size);
  UpsPatch ups;
  try {
    ups = ReadUps(patch);
  } catch (const PatchError&) {
    return 0;
  }
  if (ups.source_size > (1u << 20) || ups.target_size > (1u << 20)) return 0;
  Bytes source(static_cast<std::size_t>(ups.source_size));
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 31);
  const Bytes out = ApplyUps(ups, source, false);
  if (out.size() != ups.target_size) __builtin_trap();
  const Bytes back = ApplyUps(ups, out, true);
  if (ups.source_size <= ups.target_size && back != source) __builtin_trap();
  return 0;
}
