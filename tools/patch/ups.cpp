/*
 * Reads, applies and makes UPS patches. One walk over the blocks serves both checking and
 * applying: reading runs it without an output, so a malformed block is refused before any result
 * is built, and applying runs it again over a copy of the input. Making a patch compares the two
 * files byte by byte, the shorter one padded with zeros.
 */
#include "tools/patch/ups.h"

#include <algorithm>
#include <cstring>

namespace kestrel::patch {
namespace {

// Walks the blocks; with `out` XORs them into it (bytes past its size dropped).
std::uint64_t Run(const UpsPatch& p, Bytes* out) {
  const std::uint64_t span = std::max(p.source_size, p.target_size);
  PatchReader in(p.bytes, p.blocks_begin, p.blocks_end);
  std::uint64_t at = 0;
  std::uint64_t blocks = 0;
  while (!in.AtEnd()) {
    const std::uint64_t skip = in.Number();
    // `at` can be span + 1 here, because a block reaching the last byte still counts its closing
    // 0: with span 4, skip 3, one XOR byte and the 0 give 5. The min keeps the unsigned
    // subtraction from wrapping.
    if (skip > span - std::min(at, span))
      throw PatchError("a block lies past the end of both files (" + std::to_string(span) +
                       " bytes)");
    at += skip;
    ++blocks;
    for (;;) {
      const std::uint8_t x = in.Byte();
      if (x == 0) {
        ++at;  // the block's end stands for one byte kept
        break;
      }
      if (at >= span)
        throw PatchError("a block lies past the end of both files (" + std::to_string(span) +
                         " bytes)");
      if (out && at < out->size()) (*out)[at] ^= x;
      ++at;
    }
  }
  return blocks;
}

}  // namespace

UpsPatch ReadUps(ByteView patch) {
  if (FormatOf(patch) != Format::Ups) throw PatchError("not a UPS patch (no UPS1 at its start)");
  UpsPatch p;
  p.bytes = patch;
  p.crc = ReadFooter(patch, "UPS");
  // Must follow ReadFooter, which refuses a patch too short for this subtraction.
  p.blocks_end = patch.size() - 12;
  PatchReader in(patch, 4, p.blocks_end);
  ReadSizes(in, p.source_size, p.target_size);
  p.blocks_begin = in.pos();
  p.blocks = Run(p, nullptr);
  return p;
}

// If the output is the shorter file, XOR bytes past its end are dropped; in the other direction
// they meet zeros and so restore the longer file's tail.
Bytes ApplyUps(const UpsPatch& patch, ByteView input, bool reverse) {
  const std::uint64_t size = reverse ? patch.source_size : patch.target_size;
  // What lies past the input's end reads as 0.
  Bytes out(static_cast<std::size_t>(size), 0);
  if (!out.empty() && !input.empty())
    std::memcpy(out.data(), input.data(), std::min<std::size_t>(out.size(), input.size()));
  Run(patch, &out);
  return out;
}

Bytes CreateUps(ByteView source, ByteView target) {
  Bytes out = {'U', 'P', 'S', '1'};
  AppendNumber(out, source.size());
  AppendNumber(out, target.size());
  const std::size_t span = std::max(source.size(), target.size());
  const auto byte = [](ByteView v, std::size_t i) -> std::uint8_t { return i < v.size() ? v[i] : 0; };
  std::size_t last = 0;  // where the previous block ended
  std::size_t i = 0;
  while (i < span) {
    if (byte(source, i) == byte(target, i)) {
      ++i;
      continue;
    }
    AppendNumber(out, i - last);
    while (i < span && byte(source, i) != byte(target, i)) {
      out.push_back(static_cast<std::uint8_t>(byte(source, i) ^ byte(target, i)));
      ++i;
    }
    // This 0 also covers the equal byte that stopped the loop: 01 02 03 to 01 05 03 gives skip 1,
    // XOR 07, 0, leaving `last` at 3.
    out.push_back(0);
    ++i;
    last = i;
  }
  AppendLittle32(out, Crc32(source));
  AppendLittle32(out, Crc32(target));
  // The CRC32 is taken before its own bytes are appended, so it covers the two above.
  AppendLittle32(out, Crc32(out));
  return out;
}

}  // namespace kestrel::patch
