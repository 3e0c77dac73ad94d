// Hashes the PRG and CHR data of a generated 6 MB ROM (CRC32 and SHA-1 in one pass) and
// compares the median with `sha1sum` of the same file, measured in the same run: the
// core function in this process, and `kestrel-cli info --hash` as a process of its own
// against the sha1sum process.

#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include "bench/bench_util.h"
#include "core/ines.h"
#include "core/rom_hash.h"

namespace fs = std::filesystem;
using kestrel::bench::MedianMs;

int main() {
  const fs::path dir = kestrel::bench::MakeScratch("hash");
  const fs::path rom = dir / "big.nes";
  {
    // 255 x 16 KB PRG and 255 x 8 KB CHR: 6,266,896 bytes.
    std::vector<char> data(16 + 255 * 16384 + 255 * 8192);
    std::mt19937 rng(11);
    for (auto& c : data) c = static_cast<char>(rng());
    const char header[16] = {'N', 'E', 'S', 0x1A, char(255), char(255)};
    std::copy(header, header + 16, data.begin());
    std::ofstream(rom, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  kestrel::NES_class record;
  kestrel::ReadNesHeader(rom, record);

  const int runs = 15;
  kestrel::RomHash hash;
  const double ours = MedianMs(runs, [&] { hash = kestrel::HashRomData(rom, record); });
  const double sha1sum =
      MedianMs(runs, [&] { kestrel::bench::Shell("sha1sum '" + rom.string() + "' > /dev/null"); });
  std::printf("ROM data of %.1f MB: CRC32 + SHA-1 %.2f ms (crc32 %s), sha1sum %.2f ms\n",
              static_cast<double>(fs::file_size(rom)) / 1e6, ours, hash.crc32_hex.c_str(), sha1sum);
  const double cli = MedianMs(runs, [&] {
    kestrel::bench::Shell(std::string(KESTREL_CLI_PATH) + " info --hash '" + rom.string() +
                          "' > /dev/null");
  });
  std::printf("kestrel-cli info --hash (a process) %.2f ms\n", cli);
  std::printf("ratio in-process hash / sha1sum: %.2f\n", ours / sha1sum);
  std::printf("ratio kestrel-cli info --hash / sha1sum: %.2f\n", cli / sha1sum);
  fs::remove_all(dir);
  return 0;
}
