// Searches a generated 4 MB multi-game dump for the games of a generated folder of 500
// games, with (a) the plain search, (b) Kestrel's search, exact only and with
// tolerance 90, all cores and two threads, and (c) `cat DIR/*.nes > /dev/null` as the
// cost of reading every game once. Prints the medians and the ratios b/a and b/c.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "tools/multirom/analyser.h"

namespace fs = std::filesystem;
using kestrel::bench::MedianMs;

namespace {

constexpr std::size_t kKb = 1024;
constexpr int kGames = 500;
constexpr std::size_t kDumpSize = 4096 * kKb;
constexpr int kPlaced = 30;
constexpr int kNearCopies = 10;

// Fast random bytes: the benchmark should not wait for its input.
void Fill(std::vector<std::uint8_t>& bytes, std::uint64_t seed) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (std::size_t j = 0; j < 8 && i + j < bytes.size(); ++j)
      bytes[i + j] = static_cast<std::uint8_t>(x >> (8 * j));
  }
}

void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::exit(1);
}

struct Generated {
  std::vector<std::vector<std::uint8_t>> prg;
  std::uint64_t folder_bytes = 0;
  int placed = 0;
  int near = 0;
};

Generated Generate(const fs::path& dir, const fs::path& dump_path) {
  std::mt19937 rng(5);
  Generated g;
  for (int i = 0; i < kGames; ++i) {
    const std::size_t prg_banks = 1 + rng() % 32;  // 16 to 512 KB
    const std::size_t chr_banks = rng() % 2;       // none or 8 KB
    std::vector<std::uint8_t> rom(16 + prg_banks * 16 * kKb + chr_banks * 8 * kKb);
    Fill(rom, static_cast<std::uint64_t>(i) + 1);
    const std::uint8_t header[16] = {'N', 'E', 'S', 0x1A, static_cast<std::uint8_t>(prg_banks),
                                     static_cast<std::uint8_t>(chr_banks)};
    std::copy(std::begin(header), std::end(header), rom.begin());
    char name[32];
    std::snprintf(name, sizeof name, "Game %03d.nes", i);
    Write(dir / name, rom);
    g.folder_bytes += rom.size();
    g.prg.emplace_back(rom.begin() + 16, rom.begin() + 16 + static_cast<std::ptrdiff_t>(prg_banks * 16 * kKb));
  }

  // Filler, then games at free aligned windows: 30 exact copies and 10 near ones.
  std::vector<std::uint8_t> dump(kDumpSize);
  Fill(dump, 999);
  std::vector<bool> used(kDumpSize / (16 * kKb), false);
  const auto place = [&](const std::vector<std::uint8_t>& data) {
    const std::size_t units = data.size() / (16 * kKb);
    const std::size_t windows = kDumpSize / data.size();
    for (int attempt = 0; attempt < 50; ++attempt) {
      const std::size_t w = rng() % windows;
      const std::size_t first = w * units;
      if (std::any_of(used.begin() + static_cast<std::ptrdiff_t>(first),
                      used.begin() + static_cast<std::ptrdiff_t>(first + units),
                      [](bool u) { return u; }))
        continue;
      std::fill(used.begin() + static_cast<std::ptrdiff_t>(first),
                used.begin() + static_cast<std::ptrdiff_t>(first + units), true);
      std::copy(data.begin(), data.end(), dump.begin() + static_cast<std::ptrdiff_t>(w * data.size()));
      return true;
    }
    return false;
  };
  for (int i = 0; i < kGames && (g.placed < kPlaced || g.near < kNearCopies); ++i) {
    const auto& prg = g.prg[static_cast<std::size_t>(rng() % kGames)];
    if (prg.size() > 128 * kKb) continue;
    if (g.placed < kPlaced) {
      g.placed += place(prg);
      continue;
    }
    // 91 to 99 % of the bytes kept.
    std::vector<std::uint8_t> copy = prg;
    const std::size_t changed = copy.size() * (1 + rng() % 9) / 100;
    for (std::size_t k = 0; k < changed; ++k) copy[rng() % copy.size()] ^= 0x5A;
    g.near += place(copy);
  }
  Write(dump_path, dump);
  return g;
}

}  // namespace

int main() {
  const fs::path scratch = kestrel::bench::MakeScratch("multirom");
  const fs::path dir = scratch / "games";
  fs::create_directory(dir);
  const fs::path dump = scratch / "dump.bin";
  const Generated generated = Generate(dir, dump);

  kestrel::AnalyseRequest exact{dump, dir};
  kestrel::AnalyseRequest near{dump, dir, kestrel::ChipPart::Prg, false, 90};
  const auto run = [](const kestrel::AnalyseRequest& request, bool plain) {
    kestrel::AnalyseResult result;
    if (plain)
      kestrel::AnalyseReference(request, result);
    else
      kestrel::Analyse(request, result);
    return result;
  };
  const std::string cat = "cat '" + dir.string() + "'/*.nes > /dev/null";
  kestrel::bench::Shell(cat);  // warm the page cache for everyone

  // Same rows, or the times mean nothing.
  const auto exact_rows = run(exact, false).rows;
  const auto near_rows = run(near, false).rows;
  const bool same = exact_rows == run(exact, true).rows && near_rows == run(near, true).rows;
  const auto found = [](const std::vector<kestrel::FoundRow>& rows, bool near_only) {
    return std::count_if(rows.begin(), rows.end(), [&](const kestrel::FoundRow& r) {
      return near_only ? r.percent != kestrel::kExactText && r.percent != kestrel::kUncoveredText
                       : r.percent == kestrel::kExactText;
    });
  };

  const double a_near = MedianMs(3, [&] { run(near, true); });
  const double a_exact = MedianMs(3, [&] { run(exact, true); });
  const double b_exact = MedianMs(9, [&] { run(exact, false); });
  const double b_near = MedianMs(9, [&] { run(near, false); });
  exact.threads = near.threads = 2;
  const double b2_exact = MedianMs(9, [&] { run(exact, false); });
  const double b2_near = MedianMs(9, [&] { run(near, false); });
  const double c = MedianMs(9, [&] { kestrel::bench::Shell(cat); });

  std::printf("games: %d .nes files, PRG 16-512 KB, %.1f MB in all\n", kGames,
              static_cast<double>(generated.folder_bytes) / (1024.0 * 1024.0));
  std::printf("dump: %zu KB holding %d games and %d near copies (91-99 %%) in random filler\n",
              kDumpSize / kKb, generated.placed, generated.near);
  std::printf("rows: exact only %zu (%ld OK), tolerance 90 %zu (%ld near); plain search agrees: %s\n",
              exact_rows.size(), static_cast<long>(found(exact_rows, false)), near_rows.size(),
              static_cast<long>(found(near_rows, true)), same ? "yes" : "NO");
  std::printf("cores: %u\n", std::max(1u, std::thread::hardware_concurrency()));
  std::printf("(a) plain search, tolerance 90       median %9.2f ms\n", a_near);
  std::printf("(a) plain search, exact only         median %9.2f ms\n", a_exact);
  std::printf("(b) Kestrel, exact only, all cores   median %9.2f ms\n", b_exact);
  std::printf("(b) Kestrel, tolerance 90, all cores median %9.2f ms\n", b_near);
  std::printf("(b) Kestrel, exact only, 2 threads   median %9.2f ms\n", b2_exact);
  std::printf("(b) Kestrel, tolerance 90, 2 threads median %9.2f ms\n", b2_near);
  std::printf("(c) cat DIR/*.nes > /dev/null        median %9.2f ms\n", c);
  std::printf("ratio b/a, tolerance 90: all cores %.4f, 2 threads %.4f (goal: at most 0.1)\n",
              b_near / a_near, b2_near / a_near);
  std::printf("ratio b/a, exact only:   all cores %.4f, 2 threads %.4f\n", b_exact / a_exact,
              b2_exact / a_exact);
  std::printf("ratio b/c, exact only:   all cores %.2f, 2 threads %.2f (goal: at most 1.5)\n",
              b_exact / c, b2_exact / c);
  std::printf("ratio b/c, tolerance 90: all cores %.2f, 2 threads %.2f\n", b_near / c, b2_near / c);
  fs::remove_all(scratch);
  return same ? 0 : 1;
}
