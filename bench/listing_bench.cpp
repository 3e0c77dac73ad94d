// Lists a generated folder of 20,000 entries with the listing and compares the median
// with `find DIR -maxdepth 1 -printf '%s %f\n'` on the same folder.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "bench/bench_util.h"
#include "browser/listing.h"

namespace fs = std::filesystem;
using kestrel::bench::MedianMs;

namespace {

// Sets the length with ftruncate instead of writing data, so 19,000 files of up to about 516 KB
// are quick to make. A failure ends the program, since a partial folder would spoil the
// comparison.
void MakeFile(const fs::path& path, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ftruncate(fd, size) != 0) std::exit(1);
  if (path.extension() == ".nes") {
    static const unsigned char header[16] = {'N', 'E', 'S', 0x1A, 2, 1};
    // The smallest size asked for is 16 bytes, so the header fits and the write never lengthens
    // the file.
    if (pwrite(fd, header, sizeof header, 0) != 16) std::exit(1);
  }
  close(fd);
}

}  // namespace

int main() {
  const fs::path dir = kestrel::bench::MakeScratch("listing");
  std::mt19937 rng(7);
  const char* exts[] = {".nes", ".NES", ".bin", ".txt", ".zip"};
  int made = 0;
  for (int i = 0; i < 1000; ++i, ++made) fs::create_directory(dir / ("folder " + std::to_string(i)));
  // Counts on from the 1,000 folders, so both kinds together make 20,000 entries. The counter in
  // each name keeps it unique when the random number repeats.
  for (; made < 20000; ++made) {
    const char* ext = exts[rng() % 5];
    MakeFile(dir / ("Game " + std::to_string(rng() % 100000) + "-" + std::to_string(made) + ext),
             static_cast<off_t>(16 + (rng() % 64) * 8192));
  }

  kestrel::Listing listing;
  listing.folder = dir;
  const int runs = 9;
  listing.Execute(0);  // warm the caches for both
  const std::string find = "find '" + dir.string() + "' -maxdepth 1 -printf '%s %f\\n' > /dev/null";
  kestrel::bench::Shell(find);

  const double list_ms = MedianMs(runs, [&] { listing.Execute(0); });
  // This time includes starting a shell and find itself, while the listing runs inside this
  // process.
  const double find_ms = MedianMs(runs, [&] { kestrel::bench::Shell(find); });
  std::printf("entries: %d (listed rows %d)\n", made, listing.dir_list.count);
  std::printf("listing median: %.2f ms\n", list_ms);
  std::printf("find    median: %.2f ms\n", find_ms);
  std::printf("ratio listing/find: %.2f (goal: at most 2)\n", list_ms / find_ms);
  fs::remove_all(dir);
  return 0;
}
