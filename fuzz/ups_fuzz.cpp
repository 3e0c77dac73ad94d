// The UPS reader on any patch: a patch it takes applies both ways, and where the
// target is no shorter than the source, backwards gives the source back.
#include <cstdint>

#include "tools/patch/ups.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrel::patch;
  // The patch's own CRC32 made right, so the fuzzer gets past it to the rest.
  Bytes bytes(data, data + size);
  if (bytes.size() >= 4) {
    const std::uint32_t crc = Crc32(ByteView(bytes).first(bytes.size() - 4));
    for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
  const ByteView patch(bytes);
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
