// The cartridge databases: the load of the installed databases, parsed and from the
// index cache, against a bare pugixml parse of the same files, and `kestrel-cli verify` of a
// generated folder of 10,000 ROMs (about 2.5 GB, in the page cache) against `sha1sum`
// of the same files, on one core (taskset -c 0) and on all cores, in the same run.
// KESTREL_BENCH_ROMS=N changes the number of ROMs; the folder shrinks by itself when the
// disk is short.

#include <pugixml.hpp>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "tools/database/database.h"
#include "tools/database/db_cache.h"

namespace fs = std::filesystem;
using kestrel::bench::MedianMs;
using kestrel::bench::Shell;

namespace {

unsigned Cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

// PRG and CHR in KB with the share of ROMs that have them: about 258 KB a ROM, as a
// collection's mix of NROM, CNROM, UxROM, MMC1 and MMC3 games.
struct Shape {
  int prg_kb, chr_kb, percent;
};
constexpr Shape kShapes[] = {{16, 8, 10},   {32, 8, 15},   {128, 0, 15},  {128, 128, 20}, {256, 0, 10},
                             {256, 128, 10}, {256, 256, 10}, {512, 256, 5}, {512, 0, 5}};

std::uint64_t Next(std::uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// Writes `count` ROMs into `dir`; returns the bytes written.
std::uint64_t WriteRoms(const fs::path& dir, int count) {
  std::vector<unsigned char> pool(8u << 20);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i + 8 <= pool.size(); i += 8) {
    const std::uint64_t v = Next(state);
    for (int b = 0; b < 8; ++b) pool[i + static_cast<std::size_t>(b)] = static_cast<unsigned char>(v >> (8 * b));
  }
  std::uint64_t total = 0;
  for (int i = 0; i < count; ++i) {
    int pick = static_cast<int>(Next(state) % 100);
    const Shape* shape = kShapes;
    while (pick >= shape->percent) pick -= (shape++)->percent;
    const bool trainer = i % 100 == 99;  // a few ROMs with a trainer: two keys to hash
    unsigned char header[16] = {'N', 'E', 'S', 0x1A, static_cast<unsigned char>(shape->prg_kb / 16),
                                static_cast<unsigned char>(shape->chr_kb / 8),
                                static_cast<unsigned char>(((i % 5) << 4) | (trainer ? 0x04 : 0) | (i & 1))};
    const std::size_t data = static_cast<std::size_t>(shape->prg_kb + shape->chr_kb) * 1024 + (trainer ? 512 : 0);
    const std::size_t start = static_cast<std::size_t>(Next(state) % (pool.size() - data));
    char name[32];
    std::snprintf(name, sizeof name, "rom%05d.nes", i);
    const int fd = open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, header, 16) != 16 ||
        write(fd, pool.data() + start, data) != static_cast<ssize_t>(data)) {
      std::perror(name);
      std::exit(1);
    }
    close(fd);
    total += 16 + data;
  }
  return total;
}

void LoadBench() {
  const std::vector<fs::path> paths = kestrel::db::DefaultDatabasePaths();
  if (paths.empty()) {
    std::printf("load: no installed databases (apt install nestopia mame-data); skipped\n");
    return;
  }
  // In process, one file after the other: parsed (no cache), and from the index cache of
  // a private folder (written by the first load).
  const fs::path cache = kestrel::bench::MakeScratch("database_cache");
  std::size_t entries = 0;
  const auto load = [&](const kestrel::db::IndexCache& where) {
    entries = 0;
    for (const fs::path& path : paths) entries += kestrel::db::LoadWithIndexCache(path, where).entries().size();
  };
  const kestrel::db::IndexCache cached{cache, 0};
  load(cached);
  const double parsed = MedianMs(21, [&] { load({}); });
  const double hit = MedianMs(21, [&] { load(cached); });
  const double bare = MedianMs(21, [&] {
    for (const fs::path& path : paths) {
      pugi::xml_document doc;
      if (!doc.load_file(path.c_str())) std::exit(1);
    }
  });
  fs::remove_all(cache);
  std::printf("load of");
  for (const fs::path& path : paths) std::printf(" %s", path.c_str());
  std::printf(" (%zu entries):\n  parsed %.2f ms (goal under 20 ms); bare pugixml parse %.2f ms; ratio %.2f\n",
              entries, parsed, bare, parsed / bare);
  std::printf("  from the index cache %.2f ms (the entries not decoded); ratio to the parse %.3f\n", hit,
              hit / parsed);
}

}  // namespace

int main() {
  LoadBench();

  int count = 10000;
  if (const char* n = std::getenv("KESTREL_BENCH_ROMS")) count = std::max(1, std::atoi(n));
  const fs::path dir = kestrel::bench::MakeScratch("database");
  const std::uint64_t want = static_cast<std::uint64_t>(count) * 264 * 1024;
  const std::uint64_t free_bytes = fs::space(dir).available;
  if (free_bytes < want + (1ull << 30)) {
    const int fit = static_cast<int>((free_bytes > (1ull << 30) ? free_bytes - (1ull << 30) : 0) / (264 * 1024));
    std::printf("disk short: %d ROMs instead of %d\n", fit, count);
    count = fit;
  }
  if (count < 1) return 0;
  const std::uint64_t bytes = WriteRoms(dir, count);
  const std::string d = "'" + dir.string() + "'";
  const std::string cli = KESTREL_CLI_PATH;
  const std::string sha1sum = "find " + d + " -name '*.nes' -print0 | xargs -0 sha1sum > /dev/null";
  const std::string parallel_sha1sum = "find " + d + " -name '*.nes' -print0 | xargs -0 -n 100 -P " +
                                       std::to_string(Cpus()) + " sha1sum > /dev/null";
  // Status 1: verified, not every ROM ok (the generated ones are all unknown).
  const std::string verify = cli + " verify " + d + " > /dev/null 2>&1 || [ $? -eq 1 ]";
  Shell(sha1sum);  // into the page cache
  Shell(verify);

  const int runs = 3;
  double sha1sum_one = 0, ours_one = 0, sha1sum_all = 0, ours_all = 0, parallel_all = 0;
  sha1sum_one = MedianMs(runs, [&] { Shell("taskset -c 0 sh -c \"" + sha1sum + "\""); });
  ours_one = MedianMs(runs, [&] { Shell("taskset -c 0 " + verify); });
  sha1sum_all = MedianMs(runs, [&] { Shell(sha1sum); });
  ours_all = MedianMs(runs, [&] { Shell(verify); });
  parallel_all = MedianMs(runs, [&] { Shell(parallel_sha1sum); });

  std::printf("verify of %d ROMs, %.2f GB in the page cache, %u CPUs:\n", count,
              static_cast<double>(bytes) / 1e9, Cpus());
  std::printf("  one core:  kestrel-cli verify %.0f ms, sha1sum %.0f ms, ratio %.2f (goal 0.7 or less)\n",
              ours_one, sha1sum_one, ours_one / sha1sum_one);
  std::printf("  all cores: kestrel-cli verify %.0f ms, sha1sum %.0f ms, ratio %.2f (goal 0.2 or less)\n",
              ours_all, sha1sum_all, ours_all / sha1sum_all);
  std::printf("  all cores: against sha1sum in %u parallel processes (xargs -P) %.0f ms, ratio %.2f\n",
              Cpus(), parallel_all, ours_all / parallel_all);
  fs::remove_all(dir);
  return 0;
}
