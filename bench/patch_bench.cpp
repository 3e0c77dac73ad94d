// Patches: the apply step of a BPS and an IPS over a 4 MB ROM against a copy of the
// same bytes, in this process; the BPS of two 4 MB ROMs 1 % apart (scattered) against
// the IPS of the same pair, in time (one thread) and size.
// Usage: patch_bench [ROUNDS]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "bench/bench_util.h"
#include "core/file_io.h"
#include "tools/patch/bps.h"
#include "tools/patch/ips.h"
#include "tools/patch/patch_apply.h"
#include "tools/patch/patch_create.h"

namespace {
using namespace kestrel;
using namespace kestrel::patch;
namespace fs = std::filesystem;

// 4 << 20 is 4,194,304 bytes, which stays below the 16 MB that the 3-byte offsets of an IPS record
// can address.
constexpr std::size_t kRom = 4 << 20;

// Works on a copy, so the caller keeps the unchanged ROM as the patch source. The fixed seed gives
// the same changes on each run. Positions are drawn with replacement, so n is an upper bound on
// the bytes that differ.
Bytes Scattered(const Bytes& rom, double fraction, std::uint64_t seed) {
  Bytes out = rom;
  std::mt19937_64 rng(seed);
  // Rounds down: 4,194,304 * 0.01 = 41,943.04 gives 41,943 draws. An empty ROM gives 0, so the
  // modulo by its size below is not reached.
  const std::size_t n = static_cast<std::size_t>(static_cast<double>(rom.size()) * fraction);
  // The mask is 1 to 255, never 0, so each draw does alter the byte it hits; only a repeated
  // position can bring back the old value.
  for (std::size_t i = 0; i < n; ++i) out[rng() % out.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const fs::path dir = bench::MakeScratch("patch");
  Bytes rom(kRom);
  bench::FillRomPieces(rom.data(), rom.size(), 42);
  const Bytes modified = Scattered(rom, 0.01, 7);
  Bytes rewritten(kRom);  // every byte new: a patch as large as the ROM
  bench::Fill(rewritten.data(), rewritten.size(), 99);
  // Used only by the file timings at the end; the in-memory ones read the vector.
  bench::Write(dir / "rom.nes", rom);

  std::printf("Create: two 4 MB ROMs (ROM-like data), 1 %% of the bytes changed, scattered; "
              "median of %d, one thread\n", rounds);
  Bytes bps, ips;
  // The assignment keeps the last round's patch, which the sizes, the round trip and the apply
  // cases below all use.
  const double bps_ms = bench::MedianMs(rounds, [&] { bps = CreateBps(rom, modified); });
  const double ips_ms = bench::MedianMs(rounds, [&] { ips = CreateIps(rom, modified); });
  std::printf("  BPS: %8.1f ms, %8zu bytes (goal: under 1000 ms)\n", bps_ms, bps.size());
  std::printf("  IPS: %8.1f ms, %8zu bytes\n", ips_ms, ips.size());
  std::printf("  BPS size / IPS size: %.2f (goal: at most 1.5)\n",
              static_cast<double>(bps.size()) / static_cast<double>(ips.size()));
  // Checked outside the timings and before any apply is measured, so no apply figures are printed
  // for patches that do not rebuild the modified ROM.
  if (ApplyBps(ReadBps(bps), rom) != modified || ApplyIps(ReadIps(ips), rom) != modified) {
    std::fprintf(stderr, "patch_bench: a round trip failed\n");
    return 1;
  }

  const Bytes bps_new = CreateBps(rom, rewritten);
  const Bytes ips_new = CreateIps(rom, rewritten);
  // The entries refer to the patches without copying them, so the four buffers must outlive the
  // table.
  const struct {
    const char* name;
    const Bytes& patch;
  } cases[] = {{"BPS, 1 % changed", bps},
               {"IPS, 1 % changed", ips},
               {"BPS, all new   ", bps_new},
               {"IPS, all new   ", ips_new}};
  std::printf("\nApply to a 4 MB ROM, median of %d\n", rounds);
  std::printf("  in memory: the patch read and applied (BPS: the CRC32s of source and result "
              "checked) against a copy of the ROM's bytes into a new buffer\n");
  for (const auto& c : cases) {
    Bytes out;
    Bytes copy;
    // Builds a new buffer each round instead of reusing the old one, so the baseline pays for an
    // allocation too.
    const double copy_ms = bench::MedianMs(rounds, [&] { copy = Bytes(rom.begin(), rom.end()); });
    const double apply_ms = bench::MedianMs(rounds, [&] { out = ApplyPatchBytes(c.patch, rom, {}).data; });
    std::printf("    %s (%8zu byte patch): %7.2f ms, copy %6.2f ms, ratio %.1f (goal: at most 3)\n",
                c.name, c.patch.size(), apply_ms, copy_ms, apply_ms / copy_ms);
  }
  std::printf("  files: ApplyPatchFile (read patch and ROM, apply, check, write atomically) "
              "against CopyFileKeepDate of the ROM\n");
  for (const auto& c : cases) {
    // Each case overwrites the same patch file, outside the timed calls.
    bench::Write(dir / "p.patch", c.patch);
    const double copy_ms =
        bench::MedianMs(rounds, [&] { CopyFileKeepDate(dir / "rom.nes", dir / "copy.nes"); });
    ApplyOptions options;
    options.out = dir / "out.nes";
    const double apply_ms =
        bench::MedianMs(rounds, [&] { ApplyPatchFile(dir / "p.patch", dir / "rom.nes", options); });
    std::printf("    %s: %7.2f ms, copy %6.2f ms, ratio %.1f (goal: at most 3)\n", c.name, apply_ms,
                copy_ms, apply_ms / copy_ms);
  }
  fs::remove_all(dir);
  return 0;
}
