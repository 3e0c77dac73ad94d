// The header editor's Update with random field texts over a random record.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/io_error.h"
#include "core/text.h"
#include "tools/header/header_editor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrel;
  FuzzedDataProvider in(data, size);
  const std::string raw = in.ConsumeBytesAsString(16);
  NES_class cur_nes;
  cur_nes.raw = raw;
  cur_nes.dirty = in.ConsumeBool();
  HeaderFields f;
  f.hdr = in.ConsumeRandomLengthString(8);
  f.prg = in.ConsumeRandomLengthString(12);
  f.chr = in.ConsumeRandomLengthString(12);
  f.ram = in.ConsumeRandomLengthString(12);
  f.mapper = in.ConsumeRandomLengthString(12);
  f.mapper_row = in.ConsumeIntegralInRange(-2, 300);
  f.mapper_focused = in.ConsumeBool();
  f.mirroring = static_cast<Mirroring>(in.ConsumeIntegralInRange(0, 2));
  f.battery = in.ConsumeBool();
  f.four_screen = in.ConsumeBool();
  f.trainer = in.ConsumeBool();
  f.vs_system = in.ConsumeBool();
  f.region = static_cast<Region>(in.ConsumeIntegralInRange(0, 2));
  const std::string hex = in.ConsumeBool() ? BytesToHex(raw) : in.ConsumeRemainingBytesAsString();
  try {
    const HeaderUpdate u = UpdateHeader(f, hex, cur_nes);
    if (!u.record.hex.empty()) {
      // The panel runs Update again when Update sets a field's text: what the first one
      // shows must be a fixed point (normalised texts stay, the kept bytes are copied
      // from where they are put).
      const HeaderUpdate again = UpdateHeader(u.fields, u.record.hex, cur_nes);
      if (!(again.fields == u.fields) || again.record.hex != u.record.hex ||
          again.record.bytes != u.record.bytes || again.record.modified != u.record.modified)
        std::abort();
    }
  } catch (const IoError&) {
  }
  return 0;
}
