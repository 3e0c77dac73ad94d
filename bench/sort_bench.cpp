// Sorts a generated folder of 5,000 ROMs two steps deep (mapper number, mirroring) with
// the sort, and compares the median with `cp --preserve=timestamps` of the same files
// into the same tree (made by `mkdir -p`, one cp per folder) followed by `sync -f` of
// the tree: the sort's copies are durable, so the baseline's are too.

#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

#include "bench/bench_util.h"
#include "browser/listing.h"
#include "core/ines.h"
#include "tools/collection/sort.h"

namespace fs = std::filesystem;
using kestrel::bench::MedianMs;

namespace {

constexpr int kRoms = 5000;
constexpr int kRuns = 5;

std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (const char c : text) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

void Generate(const fs::path& dir) {
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  const auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  const std::uint8_t mappers[] = {0, 1, 2, 3, 4, 7, 11, 66, 69, 71};
  for (int i = 0; i < kRoms; ++i) {
    const std::uint8_t mapper = mappers[next() % 10];
    const std::uint8_t prg = static_cast<std::uint8_t>(1 + next() % 2);
    const std::uint8_t chr = static_cast<std::uint8_t>(next() % 2);
    const std::uint8_t flags6 = static_cast<std::uint8_t>((mapper << 4) | (next() % 2));
    std::vector<char> rom(16 + prg * 16384u + chr * 8192u);
    const char header[16] = {'N', 'E', 'S', 0x1A, static_cast<char>(prg), static_cast<char>(chr),
                             static_cast<char>(flags6), static_cast<char>(mapper & 0xF0)};
    std::copy(header, header + 16, rom.begin());
    for (std::size_t j = 16; j < rom.size(); ++j) rom[j] = static_cast<char>(next());
    std::ofstream out(dir / ("Game " + std::to_string(i) + ".nes"), std::ios::binary);
    out.write(rom.data(), static_cast<std::streamsize>(rom.size()));
    if (!out) std::exit(1);
  }
}

}  // namespace

int main() {
  const fs::path scratch = kestrel::bench::MakeScratch("sort");
  const fs::path source = scratch / "roms";
  const fs::path tree = scratch / "tree";
  fs::create_directory(source);
  Generate(source);
  const std::vector<kestrel::SortStep> steps = {kestrel::SortStep::MapperNumber,
                                                kestrel::SortStep::Mirroring};

  // The baseline's script: the folders, then one cp per folder, then the flush.
  std::map<fs::path, std::vector<std::string>> by_folder;
  for (const auto& entry : fs::directory_iterator(source)) {
    kestrel::NES_class header;
    kestrel::ReadNesHeader(entry.path(), header);
    by_folder[kestrel::SortFolderPath(steps, header, entry.file_size())].push_back(
        entry.path().string());
  }
  std::string script = "set -e\n";
  for (const auto& [folder, files] : by_folder) {
    const std::string target = (tree / folder).string();
    script += "mkdir -p " + Quoted(target) + "\ncp --preserve=timestamps";
    for (const auto& file : files) script += " " + Quoted(file);
    script += " " + Quoted(target) + "\n";
  }
  script += "sync -f " + Quoted(tree.string()) + "\n";
  const fs::path script_path = scratch / "baseline.sh";
  std::ofstream(script_path) << script;
  const std::string baseline = "sh " + Quoted(script_path.string());

  const auto fresh = [&] {
    fs::remove_all(tree);
    kestrel::bench::Shell("sync -f " + Quoted(scratch.string()));
  };
  int copied = 0;
  const auto sort = [&] {
    kestrel::SortResult result;
    kestrel::SortRoms({source, tree, steps}, result);
    copied = result.copied;
  };
  // Warm the caches for both.
  sort();
  fresh();
  kestrel::bench::Shell(baseline);

  std::vector<double> sort_ms, cp_ms;
  for (int i = 0; i < kRuns; ++i) {
    // Interleaved, so a busy moment of the machine falls on both.
    fresh();
    sort_ms.push_back(MedianMs(1, sort));
    fresh();
    cp_ms.push_back(MedianMs(1, [&] { kestrel::bench::Shell(baseline); }));
  }
  std::sort(sort_ms.begin(), sort_ms.end());
  std::sort(cp_ms.begin(), cp_ms.end());
  const double sort_median = sort_ms[kRuns / 2];
  const double cp_median = cp_ms[kRuns / 2];
  std::printf("roms: %d copied into %zu folders, two steps deep\n", copied, by_folder.size());
  std::printf("sort median:          %.1f ms\n", sort_median);
  std::printf("cp + sync -f median:  %.1f ms\n", cp_median);
  std::printf("ratio sort/cp: %.2f (goal: at most 1.5)\n", sort_median / cp_median);
  fs::remove_all(scratch);
  return 0;
}
