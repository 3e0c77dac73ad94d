// The header reader and the information text on any file.
#include <cstdint>

#include "core/ines.h"
#include "core/io_error.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrel;
  static const auto file = fuzz::Scratch() / "game.nes";
  fuzz::Put(file, data, size);
  NES_class record;
  try {
    ReadNesHeader(file, record);
  } catch (const IoError&) {
    return 0;
  }
  const std::string text = InfoText(record);
  std::size_t length = 0;
  for (const auto& line : InfoLines(record)) length += line.size() + 2;
  if (length != text.size()) __builtin_trap();  // the text is its lines, CR LF each
  return 0;
}
