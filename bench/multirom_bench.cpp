// Searches generated multi-game dumps for the games of generated folders: random and
// ROM-like data (code, then 0xFF padding to the end of each bank), mixed part sizes
// (any number of 16 KB banks) and power-of-two ones, 1,000 to 3,000 games; exact only
// and at tolerances 90, 70, 50 and 0. Each median is printed beside that of
// `cat DIR/*.nes > /dev/null` on the same folder, measured in the same run. Small
// folders first check that the fast search gives the plain search's rows.
//
// Then the goals, each a median of 5 beside `cat DIR/*.nes DUMP > /dev/null` of the
// same folder and dump (E, F, G) or the plain search (H), measured in the same run:
//   E  near matches at tolerance 90: 2,000 random games of 16-256 KB (powers of two),
//      a 32 MB dump holding 60 of them, a third with 5 % of their bytes changed;
//   F  ROM-like games of 1 KB pieces, 80 % of them 0xFF or 0x00 padding, 1,000 of
//      16-512 KB, a 16 MB dump of the same kind holding 40, half with 2 % changed,
//      at tolerance 70;
//   G  the same folder and dump, exact matches with the banks anywhere (the health
//      pass as always);
//   H  the near search at tolerance 90 on 300 random games of 16-256 KB and a 4 MB
//      dump against the plain search of tests/multirom/support;
//   I  the exact search on one thread, E's folder and dump, against `cat` on one core of
//      one file holding the same bytes (the dump and every game): the cost of the
//      opens, stats and reads per game;
//   J  E's search on every core against the same on one thread.
//
//   multirom_bench [--quick | LETTER...]   (--quick: the checks only; A E: those cases)
// Run it under `taskset -c 0,1` for a two-core figure: the search uses the cores it
// may run on.

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
using kestrel::bench::Fill;
using kestrel::bench::FillRomPieces;
using kestrel::bench::MedianMs;
using kestrel::bench::Write;

namespace {

constexpr std::size_t kKb = 1024;
constexpr std::size_t kBank = 16 * kKb;

enum class Data {
  kRandom,
  kRomLike,    // each 16 KB bank code, then 0xFF to its end
  kRomPieces,  // 1 KB pieces, 80 % of them 0xFF or 0x00
};

struct Case {
  const char* name;
  int games;
  std::size_t min_banks, max_banks;  // PRG size range in 16 KB banks
  bool power_of_two;
  bool rom_like;
  std::size_t dump_mb;
  std::vector<std::optional<int>> tolerances;  // nullopt: exact only
  Data data = rom_like ? Data::kRomLike : Data::kRandom;
  int placed = 40;
  // Every `changed_every`-th game placed has `changed_percent` % of its bytes changed;
  // 0 percent: the old mix, one in four with 1 to 9 %.
  int changed_every = 4;
  int changed_percent = 0;
};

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
// The folder and the dump: the dump holds exact copies of some games and near copies
// (91 to 99 % kept) of others at free aligned windows, in filler of the same kind.
// Returns the bytes a search that compares every window compares.
std::uint64_t Generate(const Case& c, const fs::path& dir, const fs::path& dump_path) {
  std::mt19937 rng(5);
  const auto fill = [&](std::uint8_t* at, std::size_t n, std::uint64_t seed) {
    switch (c.data) {
      case Data::kRandom:
        return Fill(at, n, seed);
      case Data::kRomLike:
        return FillRomLike(at, n, seed);
      case Data::kRomPieces:
        return FillRomPieces(at, n, seed);
    }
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
    if (prgs.size() < static_cast<std::size_t>(5 * c.placed))
      prgs.emplace_back(rom.begin() + 16,
                        rom.begin() + 16 + static_cast<std::ptrdiff_t>(banks * kBank));
  }
  std::vector<std::uint8_t> dump(dump_size);
  fill(dump.data(), dump.size(), 999);
  std::vector<bool> used(dump_size / kBank, false);
  int placed = 0;
  for (std::size_t i = 0; i < prgs.size() && placed < c.placed; ++i) {
    std::vector<std::uint8_t> data = prgs[i];
    const bool change =
        c.changed_percent == 0 ? i % 4 == 3 : placed % c.changed_every == c.changed_every - 1;
    if (change) {
      const std::size_t percent = c.changed_percent == 0 ? 1 + rng() % 9 : c.changed_percent;
      const std::size_t changed = data.size() * percent / 100;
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

// The first CPU this process may run on, for the one-core baseline.
int FirstCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) return cpu;
  return 0;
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
  // ---- The goals: the search beside cat of its folder and dump, or the plain search.
  // What a goal's search is measured against.
  enum class Base {
    kCat,        // cat DIR/*.nes DUMP
    kPlain,      // the plain search: the search at least `goal` times faster
    kOneRead,    // cat of one file holding the dump and every game, on one core
    kOneThread,  // the same search on one thread: all cores at least `goal` times faster
  };
  struct Goal {
    char letter;
    const char* text;
    Case c;
    std::optional<int> tolerance;
    bool banks;
    Base base;
    double goal;  // at most this many times the baseline; for kPlain and kOneThread at least
    int threads = 0;  // of the search, 0: every core
  };
  const Case near90{"random, powers of two 16-256 KB, 2,000 games, 32 MB dump, 60 placed",
                    2000,
                    1,
                    16,
                    true,
                    false,
                    32,
                    {90},
                    Data::kRandom,
                    60,
                    3,
                    5};
  const Case rom70{"ROM-like 1 KB pieces, powers of two 16-512 KB, 1,000 games, 16 MB dump",
                   1000,
                   1,
                   32,
                   true,
                   true,
                   16,
                   {70},
                   Data::kRomPieces,
                   40,
                   2,
                   2};
  const Case small{"random, powers of two 16-256 KB, 300 games, 4 MB dump",
                   300,
                   1,
                   16,
                   true,
                   false,
                   4,
                   {90},
                   Data::kRandom,
                   10,
                   3,
                   5};
  const std::vector<Goal> goals = {
      {'E', "near, tolerance 90", near90, 90, false, Base::kCat, 1.2},
      {'F', "ROM-like, tolerance 70", rom70, 70, false, Base::kCat, 2.0},
      {'G', "ROM-like, exact with --banks", rom70, std::nullopt, true, Base::kCat, 1.1},
      {'H', "near, tolerance 90, against the plain search", small, 90, false, Base::kPlain, 10.0},
      {'I', "exact, one core, against one read of the same bytes", near90, std::nullopt,
       false, Base::kOneRead, 2.0, 1},
      {'J', "near, tolerance 90, every core against one", near90, 90, false, Base::kOneThread, 6.0},
  };
  const Case* generated = nullptr;
  bool header = false;
  for (const Goal& goal : goals) {
    if (quick || (!only.empty() && only.find(goal.letter) == std::string::npos)) continue;
    if (!header) {
      std::printf(
          "\n| goal | data | baseline | search | ratio | goal |\n|---|---|---|---|---|---|\n");
      header = true;
    }
    if (generated != &goal.c) {
      fs::remove_all(dir);
      fs::create_directories(dir);
      Generate(goal.c, dir, dump);
      generated = &goal.c;
    }
    const std::string cat = "cat '" + dir.string() + "'/*.nes '" + dump.string() + "' > /dev/null";
    kestrel::bench::Shell(cat);  // warm the page cache
    const fs::path one_file = scratch / "one_file.bin";
    const std::string one_read = "taskset -c " + std::to_string(FirstCpu()) + " cat '" +
                                 one_file.string() + "' > /dev/null";
    if (goal.base == Base::kOneRead) {
      kestrel::bench::Shell("cat '" + dump.string() + "' '" + dir.string() + "'/*.nes > '" +
                            one_file.string() + "'");
      kestrel::bench::Shell(one_read);
    }
    kestrel::AnalyseRequest request = Request(dump, dir, goal.tolerance);
    request.banks = goal.banks;
    request.threads = goal.threads;
    std::size_t rows = 0, banks = 0;
    // Interleaved, so a change in the machine's load touches both alike.
    std::vector<double> base, search;
    for (int run = 0; run < 5; ++run) {
      base.push_back(MedianMs(1, [&] {
        switch (goal.base) {
          case Base::kCat:
            return kestrel::bench::Shell(cat);
          case Base::kOneRead:
            return kestrel::bench::Shell(one_read);
          case Base::kPlain: {
            kestrel::AnalyseResult plain;
            kestrel::test::AnalyseReference(request, plain);
            return;
          }
          case Base::kOneThread: {
            kestrel::AnalyseRequest one = request;
            one.threads = 1;
            kestrel::AnalyseResult result;
            kestrel::Analyse(one, result);
            return;
          }
        }
      }));
      search.push_back(MedianMs(1, [&] {
        kestrel::AnalyseResult result;
        kestrel::Analyse(request, result);
        rows = result.rows.size();
        banks = result.banks.size();
      }));
    }
    const auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    const double base_ms = median(base), search_ms = median(search);
    const bool faster = goal.base == Base::kPlain || goal.base == Base::kOneThread;
    const double ratio = faster ? base_ms / search_ms : search_ms / base_ms;
    const bool met = faster ? ratio >= goal.goal : ratio <= goal.goal;
    const char* base_name = goal.base == Base::kCat       ? "cat"
                            : goal.base == Base::kPlain   ? "plain"
                            : goal.base == Base::kOneRead ? "one read"
                                                          : "one thread";
    std::printf("| %c: %s | %s; %zu rows", goal.letter, goal.text, goal.c.name, rows);
    if (goal.banks) std::printf(", %zu BANKS", banks);
    std::printf(" | %s %.0f ms | %.0f ms | %.2fx %s%s | %s %.1fx: %s |\n", base_name, base_ms,
                search_ms, ratio, faster ? "faster" : "of ", faster ? "" : base_name,
                faster ? ">=" : "<=", goal.goal, met ? "met" : "NOT met");
    if (goal.base == Base::kOneThread) {
      // Other work on the machine takes cores from the many-thread runs first.
      double lowest = 1e9, highest = 0, load[1] = {-1};
      for (std::size_t i = 0; i < base.size(); ++i) {
        lowest = std::min(lowest, base[i] / search[i]);
        highest = std::max(highest, base[i] / search[i]);
      }
      getloadavg(load, 1);
      std::printf("  %c: the pairs %.2f-%.2fx; load average %.1f on %u cores\n", goal.letter,
                  lowest, highest, load[0], kestrel::UsableCores());
    }
    std::fflush(stdout);
    fs::remove(one_file);
  }
  fs::remove_all(scratch);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("cores used: %u; peak resident of the whole run: %ld MB\n", kestrel::UsableCores(),
              usage.ru_maxrss / 1024);
  std::printf("fast and plain rows agree: %s\n", all_same ? "yes" : "NO");
  return all_same ? 0 : 1;
}
