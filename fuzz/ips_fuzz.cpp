// The IPS reader on any patch: a patch it takes applies to any source, and the result
// is as long as its records and truncation say.
#include <algorithm>
#include <cstdint>

#include "tools/patch/ips.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrel::patch;
  const ByteView patch(data, size);
  IpsPatch ips;
  try {
    ips = ReadIps(patch);
  } catch (const PatchError&) {
    return 0;
  }
  const Bytes source(size % 97, 0x5A);
  const Bytes out = ApplyIps(ips, source);
  std::size_t expected = source.size();
  for (const IpsRecord& r : ips.records) expected = std::max<std::size_t>(expected, r.offset + r.size);
  if (ips.truncate) expected = *ips.truncate;
  if (out.size() != expected) __builtin_trap();
  return 0;
}
