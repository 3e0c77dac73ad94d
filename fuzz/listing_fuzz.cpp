// The listing of a folder of fuzzed names, and a row of it described.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "browser/listing.h"
#include "core/io_error.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrel;
  namespace fs = std::filesystem;
  FuzzedDataProvider in(data, size);
  const fs::path dir = fuzz::Scratch() / "listing";
  std::error_code ec;
  // Names left from the previous input would mix with the new ones and make a failure depend on
  // the order of inputs.
  fs::remove_all(dir, ec);
  fs::create_directory(dir);
  const int count = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < count; ++i) {
    std::string name = in.ConsumeRandomLengthString(40);
    // A slash would turn the name into a path and a zero byte would end it early; "a/b" becomes
    // "a_b".
    for (char& c : name)
      if (c == '/' || c == '\0') c = '_';
    // These would name the folder itself or its parent, not an entry in it.
    if (name.empty() || name == "." || name == "..") continue;
    if (in.ConsumeBool()) {
      fs::create_directory(dir / name, ec);
    } else {
      const std::string bytes = in.ConsumeRandomLengthString(64);
      // A name can come up twice. The first entry stays, because Put aborts when it cannot open
      // its target, as with a folder.
      if (!fs::exists(dir / name, ec)) fuzz::Put(dir / name, bytes);
    }
  }
  try {
    Listing listing;
    listing.folder = dir;
    listing.by_name = in.ConsumeBool();
    // The folder gets at most twelve entries, so the range reaches rows outside them on both
    // sides.
    listing.Execute(in.ConsumeIntegralInRange(-1, 20));
    if (listing.dir_list.count != static_cast<std::int32_t>(listing.dir_list.items.size()))
      __builtin_trap();
    listing.keep_list = true;
    listing.Execute(in.ConsumeIntegralInRange(-1, 20));
  } catch (const IoError&) {
  }
  return 0;
}
