// verify with the databases read first and then the folder walked and hashed, against
// the databases read while the folder is walked and its first files hashed: the whole
// run and the time until the first file's result, medians of 11 interleaved runs, on
// every usable core, and the ratio; with the installed set and again without its
// software lists. The installed NstDatabase.xml, nes.hsi and nes.xml (a
// generated 4 MB DAT where none is installed); a generated folder of 2,000 ROMs of
// 40 KB (KESTREL_BENCH_ROMS=N changes the number), in the page cache.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "platform/os.h"
#include "tools/database/database.h"
#include "tools/database/verify.h"

namespace fs = std::filesystem;
namespace db = kestrel::db;
using Clock = std::chrono::steady_clock;

namespace {

class FirstRow : public db::VerifySink {
 public:
  explicit FirstRow(Clock::time_point start) : start_(start) {}
  void Row(const std::string&, const db::Identification&) override { Seen(); }
  void Problem(const std::string&, const std::string&) override { Seen(); }
  double first_ms = -1;
  std::size_t rows = 0;

 private:
  void Seen() {
    if (rows++ == 0) first_ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
  }
  Clock::time_point start_;
};

struct Run {
  double total_ms = 0, first_ms = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Measure(const fs::path& roms, const std::vector<fs::path>& paths, int count) {
  const auto sequential = [&] {
    const Clock::time_point start = Clock::now();
    FirstRow sink(start);
    const db::DbSet set = db::DbSet::Load(paths);
    db::VerifyFolder(roms, set, {}, sink);
    return Run{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), sink.first_ms};
  };
  const auto overlapped = [&] {
    const Clock::time_point start = Clock::now();
    FirstRow sink(start);
    std::optional<db::DbSet> set;
    db::VerifyFolder(
        roms, [&]() -> const db::DbSet& { return set.emplace(db::DbSet::Load(paths)); }, {}, sink);
    return Run{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), sink.first_ms};
  };
  sequential();  // into the page cache
  overlapped();
  std::vector<double> seq_total, seq_first, ovl_total, ovl_first;
  for (int i = 0; i < 11; ++i) {
    const Run a = sequential();
    const Run b = overlapped();
    seq_total.push_back(a.total_ms);
    seq_first.push_back(a.first_ms);
    ovl_total.push_back(b.total_ms);
    ovl_first.push_back(b.first_ms);
  }
  const double load = kestrel::bench::MedianMs(11, [&] { db::DbSet::Load(paths); });
  std::printf("verify of %d ROMs of 40 KB on %u cores, databases", count, kestrel::UsableCores());
  for (const fs::path& p : paths) std::printf(" %s", p.c_str());
  std::printf(" (read alone: %.1f ms):\n", load);
  std::printf("  read first, then walked and hashed: %.1f ms, first result after %.1f ms\n",
              Median(seq_total), Median(seq_first));
  std::printf("  read while walked and hashed:       %.1f ms, first result after %.1f ms\n",
              Median(ovl_total), Median(ovl_first));
  std::printf("  ratio overlapped / first: %.2f (whole run), %.2f (first result)\n",
              Median(ovl_total) / Median(seq_total), Median(ovl_first) / Median(seq_first));
}

}  // namespace

int main() {
  std::vector<fs::path> paths = db::DefaultDatabasePaths();
  const fs::path dir = kestrel::bench::MakeScratch("verify-overlap");
  const fs::path roms = dir / "roms";
  fs::create_directories(roms);
  if (paths.empty()) {
    std::string dat = "<?xml version=\"1.0\"?>\n<datafile>\n";
    char line[256];
    for (unsigned i = 0; i < 20000; ++i) {
      std::snprintf(line, sizeof line,
                    "<game name=\"Game %u\"><rom name=\"g%u.nes\" size=\"40960\" crc=\"%08x\" "
                    "sha1=\"%032x%08x\"/></game>\n",
                    i, i, i * 2654435761u, 0u, i);
      dat += line;
    }
    dat += "</datafile>\n";
    std::FILE* f = std::fopen((dir / "set.dat").c_str(), "w");
    std::fwrite(dat.data(), 1, dat.size(), f);
    std::fclose(f);
    paths.push_back(dir / "set.dat");
  }
  int count = 2000;
  if (const char* n = std::getenv("KESTREL_BENCH_ROMS")) count = std::max(1, std::atoi(n));
  std::vector<std::uint8_t> rom(16 + 40960);
  for (int i = 0; i < count; ++i) {
    kestrel::bench::Fill(rom.data(), rom.size(), static_cast<std::uint64_t>(i) + 1);
    const std::uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 1, 0x10};
    std::copy(std::begin(header), std::end(header), rom.begin());
    char name[32];
    std::snprintf(name, sizeof name, "rom%05d.nes", i);
    std::FILE* f = std::fopen((roms / name).c_str(), "wb");
    std::fwrite(rom.data(), 1, rom.size(), f);
    std::fclose(f);
  }

  // The installed set, and the same without its software lists: their chips are hashed
  // by layouts known only once the list is read, so the files hashed before are hashed
  // again.
  std::vector<fs::path> plain;
  for (const fs::path& p : paths)
    if (db::Database::Load(p).format() != db::DbFormat::SoftwareList) plain.push_back(p);
  std::vector<std::vector<fs::path>> sets = {paths};
  if (plain.size() != paths.size() && !plain.empty()) sets.push_back(plain);
  for (const std::vector<fs::path>& set_paths : sets) Measure(roms, set_paths, count);
  fs::remove_all(dir);
  return 0;
}
