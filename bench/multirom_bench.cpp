// Searches generated multi-game dumps for the games of generated folders: random and
// ROM-like data (code, then 0xFF padding to the end of each bank), mixed part sizes
// (any number of 16 KB banks) and power-of-two ones, 1,000 to 3,000 games; exact only
// and at tolerances 90, 70, 50 and 0. Each median is printed beside that of
// `cat DIR/*.nes > /dev/null` on the same folder, measured in the same run. Small
// folders first check that the fast search gives the plain search's rows.
//
//   multirom_bench [--quick | LETTER...]   (--quick: the checks only; A B: those cases)
// Run it under `taskset -c 0,1` for a two-core figure: the search uses the cores it
// may run on.

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "platform/dump_view.h"
#include "platform/os.h"
#include "tests/multirom/support/analyse_reference.h"
#include "tools/multirom/analyser.h"

namespace fs = std::filesystem;
using kestrel::bench::MedianMs;

namespace {

constexpr std::size_t kKb = 1024;
constexpr std::size_t kBank = 16 * kKb;

struct Case {
  const char* name;
  int games;
  std::size_t min_banks, max_banks;  // PRG size range in 16 KB banks
  bool power_of_two;
  bool rom_like;
  std::size_t dump_mb;
  std::vector<std::optional<int>> tolerances;  // nullopt: exact only
};

// Fast random bytes: the benchmark should not wait for its input.
void Fill(std::uint8_t* bytes, std::size_t n, std::uint64_t seed) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (std::size_t i = 0; i < n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const std::size_t k = std::min<std::size_t>(8, n - i);
    std::memcpy(bytes + i, &x, k);
  }
}

// A bank of code and data, then 0xFF to its end: 5 to 35 % code.
void FillRomLike(std::uint8_t* bytes, std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  for (std::size_t at = 0; at < n; at += kBank) {
    const std::size_t bank = std::min(kBank, n - at);
    const std::size_t code = bank * (5 + rng() % 31) / 100;
    Fill(bytes + at, code, rng());
    std::memset(bytes + at + code, 0xFF, bank - code);
  }
}

void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) std::exit(1);
}

// The folder and the dump: the dump holds exact copies of some games and near copies
// (91 to 99 % kept) of others at free aligned windows, in filler of the same kind.
// Returns the bytes a search that compares every window compares.
std::uint64_t Generate(const Case& c, const fs::path& dir, const fs::path& dump_path) {
  std::mt19937 rng(5);
  const auto fill = [&](std::uint8_t* at, std::size_t n, std::uint64_t seed) {
    c.rom_like ? FillRomLike(at, n, seed) : Fill(at, n, seed);
  };
  std::vector<std::vector<std::uint8_t>> prgs;
  const std::uint64_t dump_size = c.dump_mb << 20;
  std::uint64_t compared = 0;
  for (int i = 0; i < c.games; ++i) {
    std::size_t banks = c.min_banks + rng() % (c.max_banks - c.min_banks + 1);
    if (c.power_of_two) {
      std::size_t p = c.min_banks;
      while (p * 2 <= banks) p *= 2;
      banks = p;
    }
    const std::size_t chr_banks = rng() % 2;
    if (banks * kBank < dump_size) compared += dump_size / (banks * kBank) * (banks * kBank);
    std::vector<std::uint8_t> rom(16 + banks * kBank + chr_banks * 8 * kKb);
    fill(rom.data() + 16, rom.size() - 16, static_cast<std::uint64_t>(i) + 1);
    const std::uint8_t header[16] = {'N',
                                     'E',
                                     'S',
                                     0x1A,
                                     static_cast<std::uint8_t>(banks),
                                     static_cast<std::uint8_t>(chr_banks)};
    std::copy(std::begin(header), std::end(header), rom.begin());
    char name[32];
    std::snprintf(name, sizeof name, "Game %04d.nes", i);
    Write(dir / name, rom);
    if (prgs.size() < 200)
      prgs.emplace_back(rom.begin() + 16,
                        rom.begin() + 16 + static_cast<std::ptrdiff_t>(banks * kBank));
  }
  std::vector<std::uint8_t> dump(dump_size);
  fill(dump.data(), dump.size(), 999);
  std::vector<bool> used(dump_size / kBank, false);
  int placed = 0;
  for (std::size_t i = 0; i < prgs.size() && placed < 40; ++i) {
    std::vector<std::uint8_t> data = prgs[i];
    if (i % 4 == 3) {
      const std::size_t changed = data.size() * (1 + rng() % 9) / 100;
      for (std::size_t k = 0; k < changed; ++k) data[rng() % data.size()] ^= 0x5A;
    }
    const std::size_t units = data.size() / kBank;
    const std::size_t w = rng() % (dump_size / data.size());
    if (std::any_of(used.begin() + static_cast<std::ptrdiff_t>(w * units),
                    used.begin() + static_cast<std::ptrdiff_t>((w + 1) * units),
                    [](bool u) { return u; }))
      continue;
    std::fill(used.begin() + static_cast<std::ptrdiff_t>(w * units),
              used.begin() + static_cast<std::ptrdiff_t>((w + 1) * units), true);
    std::copy(data.begin(), data.end(),
              dump.begin() + static_cast<std::ptrdiff_t>(w * data.size()));
    ++placed;
  }
  Write(dump_path, dump);
  return compared;
}

kestrel::AnalyseRequest Request(const fs::path& dump, const fs::path& dir,
                                std::optional<int> tolerance) {
  return {dump, dir, kestrel::ChipPart::Prg, tolerance};
}

std::string ModeText(std::optional<int> tolerance) {
  return tolerance ? "tolerance " + std::to_string(*tolerance) : "exact";
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  std::string only;  // case letters asked for, all when empty
  for (int i = 1; i < argc && !quick; ++i) only += argv[i];
  const fs::path scratch = kestrel::bench::MakeScratch("multirom");
  const fs::path dir = scratch / "games";
  const fs::path dump = scratch / "dump.bin";
  bool all_same = true;

  // The plain search reads and compares every byte: small folders only.
  const std::vector<Case> checked = {
      {"random, mixed sizes, 150 games, 2 MB dump",
       150,
       1,
       8,
       false,
       false,
       2,
       {std::nullopt, 0, 50, 70, 90}},
      {"ROM-like, powers of two, 150 games, 2 MB dump",
       150,
       1,
       8,
       true,
       true,
       2,
       {std::nullopt, 0, 50, 70, 90}},
  };
  for (const Case& c : checked) {
    if (!only.empty()) break;
    fs::create_directories(dir);
    Generate(c, dir, dump);
    std::printf("same rows as the plain search, %s:", c.name);
    for (const std::optional<int> t : c.tolerances) {
      kestrel::AnalyseResult fast, plain;
      kestrel::Analyse(Request(dump, dir, t), fast);
      kestrel::test::AnalyseReference(Request(dump, dir, t), plain);
      const bool same = fast.rows == plain.rows && fast.counts == plain.counts;
      all_same = all_same && same;
      std::printf(" %s %s (%zu rows);", ModeText(t).c_str(), same ? "yes" : "NO", fast.rows.size());
    }
    std::printf("\n");
    fs::remove_all(dir);
  }

  std::vector<Case> cases = {
      {"A: random, mixed 16-512 KB, 1,000 games, 16 MB dump",
       1000,
       1,
       32,
       false,
       false,
       16,
       {std::nullopt, 90, 70, 50, 0}},
      {"B: random, mixed 16-256 KB, 3,000 games, 32 MB dump",
       3000,
       1,
       16,
       false,
       false,
       32,
       {std::nullopt, 90, 0}},
      {"C: random, powers of two 16-256 KB, 2,000 games, 32 MB dump",
       2000,
       1,
       16,
       true,
       false,
       32,
       {std::nullopt, 90}},
      {"D: ROM-like, powers of two 16-512 KB, 1,000 games, 16 MB dump",
       1000,
       1,
       32,
       true,
       true,
       16,
       {std::nullopt, 90, 70, 50}},
  };
  if (quick) cases.clear();
  std::printf(
      "| case | cat | exact | tolerance 90 | tolerance 70 | tolerance 50 | tolerance 0 |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  const std::optional<int> kColumns[] = {std::nullopt, 90, 70, 50, 0};  // of the table
  for (const Case& c : cases) {
    if (!only.empty() && only.find(c.name[0]) == std::string::npos) continue;
    fs::create_directories(dir);
    const std::uint64_t compared = Generate(c, dir, dump);
    const std::string cat = "cat '" + dir.string() + "'/*.nes > /dev/null";
    kestrel::bench::Shell(cat);  // warm the page cache for everyone
    const double cat_ms = MedianMs(5, [&] { kestrel::bench::Shell(cat); });
    std::printf("| %s | %.0f ms |", c.name, cat_ms);
    for (const std::optional<int> t : kColumns) {
      if (std::find(c.tolerances.begin(), c.tolerances.end(), t) == c.tolerances.end()) {
        std::printf(" |");
        continue;
      }
      std::size_t rows = 0;
      const double ms = MedianMs(t == 0 ? 3 : 5, [&] {
        kestrel::AnalyseResult result;
        kestrel::Analyse(Request(dump, dir, t), result);
        rows = result.rows.size();
      });
      std::printf(" %.0f ms (%.2fx), %zu rows", ms, ms / cat_ms, rows);
      // Every byte of every window is compared: the rate of the compare itself.
      if (t == 0) std::printf(", %.1f GB/s compared", static_cast<double>(compared) / 1e6 / ms);
      std::printf(" |");
      std::fflush(stdout);
    }
    std::printf("\n");
    fs::remove_all(dir);
  }
  fs::remove_all(scratch);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("cores used: %u; peak resident of the whole run: %ld MB\n", kestrel::UsableCores(),
              usage.ru_maxrss / 1024);
  std::printf("fast and plain rows agree: %s\n", all_same ? "yes" : "NO");
  return all_same ? 0 : 1;
}
