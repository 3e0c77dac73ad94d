// The analyser on random games and dumps: the fast search must give the rows of the
// straightforward one.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/io_error.h"
#include "fuzz/fuzz_support.h"
#include "tests/multirom/support/analyse_reference.h"
#include "tools/multirom/analyser.h"

namespace {

// The seed repeats until the block is full, each repetition raised by one more than the last: "AB"
// gives A B B C C D. Long blocks thus cost few input bytes and still do not simply repeat.
std::string Block(FuzzedDataProvider& in, std::size_t size) {
  // A few fuzzed bytes spread over the block, so games differ and near matches occur.
  std::string seed = in.ConsumeRandomLengthString(32);
  // An empty seed would make the modulo and the division below divide by zero.
  if (seed.empty()) seed = "\x01";
  std::string block(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    block[i] = static_cast<char>(seed[i % seed.size()] + static_cast<char>(i / seed.size()));
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrel;
  namespace fs = std::filesystem;
  FuzzedDataProvider in(data, size);
  const fs::path dir = fuzz::Scratch() / "games";
  std::error_code ec;
  // Games of the previous input must go first: after a run with four games, a run with one would
  // still find g1 to g3 in the folder, and a failure would depend on the earlier input.
  fs::remove_all(dir, ec);
  fs::create_directory(dir);

  const bool chr = in.ConsumeBool();
  // The size of one bank, in the units the header counts: 8 KiB for CHR (byte 5), 16 KiB for PRG
  // (byte 4).
  const std::size_t unit = chr ? 8192 : 16384;
  const int games = in.ConsumeIntegralInRange(1, 4);
  std::vector<std::string> parts;
  for (int g = 0; g < games; ++g) {
    const int units = in.ConsumeIntegralInRange(1, 2);
    // The magic and twelve zeros make the 16 bytes of an iNES header; the two counts are filled in
    // below.
    std::string header = std::string("NES\x1a", 4) + std::string(12, '\0');
    header[4] = static_cast<char>(chr ? 1 : units);
    header[5] = static_cast<char>(chr ? units : 0);
    std::string prg = Block(in, 16384 * static_cast<std::size_t>(chr ? 1 : units));
    std::string chr_data = chr ? Block(in, unit * static_cast<std::size_t>(units)) : std::string();
    std::string file = header + prg + chr_data;
    // The cut can fall anywhere, even inside the header or at 0. The part noted below stays whole,
    // so the dump may hold data that its game file has lost.
    if (in.ConsumeBool()) file.resize(in.ConsumeIntegralInRange<std::size_t>(0, file.size()));
    fuzz::Put(dir / ("g" + std::to_string(g) + ".nes"), file);
    parts.push_back(chr ? chr_data : prg);
  }
  std::string dump;
  const int blocks = in.ConsumeIntegralInRange(1, 6);
  for (int b = 0; b < blocks; ++b) {
    // -1 asks for a fresh block that belongs to no game; 0 and up copy the part of that game,
    // which may be two units long.
    const int pick = in.ConsumeIntegralInRange(-1, games - 1);
    std::string block = pick < 0 || parts[static_cast<std::size_t>(pick)].empty()
                            ? Block(in, unit)
                            : parts[static_cast<std::size_t>(pick)];
    const int flips = in.ConsumeIntegralInRange(0, 3);
    // Up to three changed bytes make near matches for the tolerance to judge. The same position
    // drawn twice gets its old value back, as the XOR undoes itself.
    for (int f = 0; f < flips && !block.empty(); ++f)
      block[in.ConsumeIntegralInRange<std::size_t>(0, block.size() - 1)] ^= 0x5A;
    dump += block;
  }
  if (in.ConsumeBool()) dump.resize(in.ConsumeIntegralInRange<std::size_t>(0, dump.size()));
  fuzz::Put(fuzz::Scratch() / "dump.bin", dump);

  AnalyseRequest request;
  request.dump = fuzz::Scratch() / "dump.bin";
  request.folder = dir;
  request.part = chr ? ChipPart::Chr : ChipPart::Prg;
  const bool exact_only = in.ConsumeBool();
  // Drawn even for an exact search, so that the thread count below comes from the same input bytes
  // either way.
  const int tolerance = in.ConsumeIntegralInRange(0, 99);
  if (!exact_only) request.tolerance = tolerance;
  request.threads = in.ConsumeIntegralInRange(1, 3);
  AnalyseResult fast, plain;
  bool fast_threw = false, plain_threw = false;
  try {
    Analyse(request, fast);
  } catch (const IoError&) {
    fast_threw = true;
  }
  try {
    test::AnalyseReference(request, plain);
  } catch (const IoError&) {
    plain_threw = true;
  }
  // Refusing the input is fine as long as both searches refuse it. The rows are compared only when
  // neither threw, since a search that threw may leave its result half filled.
  if (fast_threw != plain_threw) __builtin_trap();
  if (!fast_threw && fast.rows != plain.rows) __builtin_trap();
  return 0;
}
