// The dump's health and the banks-anywhere search on ROM-like data: 1,000 games of 16 to
// 512 KB PRG (powers of two) made of 1 KB pieces, 80 % of them 0xFF or 0x00 padding,
// and a 16 MB dump of the same kind holding 40 of them, half with 2 % of their bytes
// changed. One pass maps the dump, feeds it to DumpScan, builds the bank index and
// looks up every bank of every game read from its file, on every core it may use
// and on one. Beside it, medians of the same run: `cat DIR/*.nes DUMP > /dev/null`
// and the same bytes read in this process (read() into a 128 KB buffer).
//
//   health_bench [--pass]   (--pass: only the one-core pass, 50 times, for a profiler)
// Run it under `taskset -c 0,1` for a two-core figure.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "core/file_io.h"
#include "core/ines.h"
#include "platform/os.h"
#include "tools/multirom/analyser.h"
#include "tools/multirom/bank_search.h"
#include "tools/multirom/dump_health.h"

namespace fs = std::filesystem;
using kestrel::bench::FillRomPieces;
using kestrel::bench::MedianMs;
using kestrel::bench::Write;
using kestrel::UsableCores;

namespace {

constexpr std::size_t kKb = 1024;
constexpr std::size_t kStreamBlock = 256 * kKb;
constexpr int kGames = 1000;
constexpr int kPlaced = 40;
constexpr std::size_t kDumpSize = 16u << 20;
constexpr int kRuns = 5;
// The folder and the dump. Returns the bytes of both.
std::uint64_t Generate(const fs::path& dir, const fs::path& dump_path) {
  std::mt19937 rng(11);
  std::vector<std::vector<std::uint8_t>> prgs;
  std::uint64_t bytes = kDumpSize;
  for (int i = 0; i < kGames; ++i) {
    const std::size_t banks = std::size_t{1} << (rng() % 6);  // 16 KB banks: 1 to 32
    std::vector<std::uint8_t> rom(16 + banks * 16 * kKb);
    FillRomPieces(rom.data() + 16, rom.size() - 16, static_cast<std::uint64_t>(i) + 1);
    const std::uint8_t header[16] = {'N', 'E', 'S', 0x1A, static_cast<std::uint8_t>(banks)};
    std::copy(std::begin(header), std::end(header), rom.begin());
    char name[32];
    std::snprintf(name, sizeof name, "Game %04d.nes", i);
    Write(dir / name, rom);
    bytes += rom.size();
    if (prgs.size() < 400) prgs.emplace_back(rom.begin() + 16, rom.end());
  }
  std::vector<std::uint8_t> dump(kDumpSize);
  FillRomPieces(dump.data(), dump.size(), 999);
  std::vector<bool> used(kDumpSize / (16 * kKb), false);
  int placed = 0;
  for (std::size_t i = 0; i < prgs.size() && placed < kPlaced; ++i) {
    std::vector<std::uint8_t> data = prgs[i];
    if (placed % 2 == 1)
      for (std::size_t k = 0; k < data.size() / 50; ++k) data[rng() % data.size()] ^= 0x5A;
    const std::size_t units = data.size() / (16 * kKb);
    const std::size_t w = rng() % (kDumpSize / data.size());
    const auto first = used.begin() + static_cast<std::ptrdiff_t>(w * units);
    if (std::any_of(first, first + static_cast<std::ptrdiff_t>(units), [](bool u) { return u; }))
      continue;
    std::fill(first, first + static_cast<std::ptrdiff_t>(units), true);
    std::copy(data.begin(), data.end(),
              dump.begin() + static_cast<std::ptrdiff_t>(w * data.size()));
    ++placed;
  }
  Write(dump_path, dump);
  return bytes;
}

class Mapped {
 public:
  explicit Mapped(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) std::exit(1);
    size_ = static_cast<std::size_t>(st.st_size);
    void* at = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (at == MAP_FAILED) std::exit(1);
    data_ = static_cast<const std::uint8_t*>(at);
  }
  ~Mapped() { ::munmap(const_cast<std::uint8_t*>(data_), size_); }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

template <typename Body>
void Parallel(unsigned threads, std::size_t count, Body&& body) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) body(i);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
}

struct PassResult {
  std::vector<std::string> health;
  int listed = 0;
};

// What `analyse --banks` adds to a search: the health of the dump and every game's
// banks looked up.
PassResult BanksPass(const fs::path& dump_path, const fs::path& dir, unsigned threads) {
  const std::vector<kestrel::GameFile> files = kestrel::ListGameFiles(dir);
  const Mapped dump(dump_path);
  const auto all = dump.bytes();
  constexpr std::size_t kPiece = 1 << 20;
  kestrel::DumpScan scan(all.size());
  Parallel(threads, (all.size() + kPiece - 1) / kPiece, [&](std::size_t i) {
    scan.Feed(i * kPiece, all.subspan(i * kPiece, std::min(kPiece, all.size() - i * kPiece)));
  });
  const kestrel::DumpHealth health = scan.Finish(kestrel::SpanReader(all));
  const kestrel::BankIndex index(scan.TakeBlocks(), kestrel::SpanReader(all));
  std::vector<char> listed(files.size(), 0);
  Parallel(threads, files.size(), [&](std::size_t g) {
    thread_local std::vector<std::uint8_t> block(kStreamBlock);
    const kestrel::InFile in(files[g].path);
    std::array<std::uint8_t, kestrel::kHeaderSize> header{};
    in.ReadExact(header.data(), header.size());
    const kestrel::GamePart located =
        kestrel::LocateGamePart(kestrel::DecodeNesHeader(header, files[g].size),
                                kestrel::ChipPart::Prg, files[g].size, all.size());
    if (!located.searched) return;
    // Streamed as the search reads games, so a large part costs no large buffer.
    kestrel::BankResult result;
    result.name = files[g].name;
    in.Seek(located.offset);
    for (std::uint64_t at = 0; at < located.length; at += block.size()) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), located.length - at));
      in.ReadExact(block.data(), n);
      index.AddBanks(result, std::span<const std::uint8_t>(block.data(), n));
    }
    listed[g] = result.listed();
  });
  return {kestrel::HealthLines(health),
          static_cast<int>(std::count(listed.begin(), listed.end(), 1))};
}

// The same bytes read as cat reads them.
void ReadAll(const fs::path& dump_path, const fs::path& dir) {
  std::vector<std::uint8_t> buffer(128 * kKb);
  const auto read = [&](const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::exit(1);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  };
  for (const auto& game : kestrel::ListGameFiles(dir)) read(game.path);
  read(dump_path);
}
}  // namespace

int main(int argc, char** argv) {
  const bool pass_only = argc > 1 && std::string(argv[1]) == "--pass";
  const fs::path scratch = kestrel::bench::MakeScratch("health");
  const fs::path dir = scratch / "roms";
  const fs::path dump = scratch / "dump.bin";
  fs::create_directories(dir);
  const std::uint64_t bytes = Generate(dir, dump);
  const unsigned cores = UsableCores();
  const std::string cat = "cat '" + dir.string() + "'/*.nes '" + dump.string() + "' > /dev/null";

  kestrel::bench::Shell(cat);  // warm the page cache
  if (pass_only) {
    for (int i = 0; i < 50; ++i) (void)BanksPass(dump, dir, 1);
    fs::remove_all(scratch);
    return 0;
  }
  const PassResult check = BanksPass(dump, dir, cores);
  std::printf("ROM-like, 1,000 games of 16-512 KB, 16 MB dump (%.0f MB read); %d games listed\n",
              static_cast<double>(bytes) / (1 << 20), check.listed);
  for (const std::string& line : check.health) std::printf("  %s\n", line.c_str());
  // Interleaved, so a change in the machine's load touches every figure alike.
  std::vector<double> t_cat, t_read, t_pass, t_pass1;
  for (int run = 0; run < kRuns; ++run) {
    t_cat.push_back(MedianMs(1, [&] { kestrel::bench::Shell(cat); }));
    t_read.push_back(MedianMs(1, [&] { ReadAll(dump, dir); }));
    t_pass.push_back(MedianMs(1, [&] { (void)BanksPass(dump, dir, cores); }));
    t_pass1.push_back(MedianMs(1, [&] { (void)BanksPass(dump, dir, 1); }));
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double cat_ms = median(t_cat), read_ms = median(t_read);
  const double pass_ms = median(t_pass), pass1_ms = median(t_pass1);
  std::printf("| | ms | x cat | x read |\n|---|---|---|---|\n");
  std::printf("| cat | %.1f | 1.00 | %.2f |\n", cat_ms, cat_ms / read_ms);
  std::printf("| read() in process | %.1f | %.2f | 1.00 |\n", read_ms, read_ms / cat_ms);
  std::printf("| health + banks, %u cores | %.1f | %.2f | %.2f |\n", cores, pass_ms,
              pass_ms / cat_ms, pass_ms / read_ms);
  std::printf("| health + banks, 1 core | %.1f | %.2f | %.2f |\n", pass1_ms, pass1_ms / cat_ms,
              pass1_ms / read_ms);
  fs::remove_all(scratch);
  return 0;
}
