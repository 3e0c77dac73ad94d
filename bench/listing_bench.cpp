// Lists a generated folder of 20,000 entries with the listing and compares the median
// with `find DIR -maxdepth 1 -printf '%s %f\n'` on the same folder. Built with the
// window, it then lists a folder of 100,000 ROMs into the window (the listing read on
// its worker, the rows put into the list's model, the list laid out and painted) and
// compares the median with `kestrel-cli ls DIR > /dev/null` of the same folder.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "bench/bench_util.h"
#include "browser/listing.h"

#ifdef KESTREL_BENCH_WINDOW
#include <QApplication>
#include <QTest>

#include "app/tool_panels.h"
#include "browser/list_view_widgets.h"
#include "browser/listing_model.h"
#include "shell/look.h"
#include "shell/main_window.h"
#endif

namespace fs = std::filesystem;
using kestrel::bench::MedianMs;

namespace {

void MakeFile(const fs::path& path, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ftruncate(fd, size) != 0) std::exit(1);
  if (path.extension() == ".nes") {
    static const unsigned char header[16] = {'N', 'E', 'S', 0x1A, 2, 1};
    if (pwrite(fd, header, sizeof header, 0) != 16) std::exit(1);
  }
  close(fd);
}

#ifdef KESTREL_BENCH_WINDOW
// 100,000 ROMs (16-byte headers, sizes of real games) listed into the window.
void WindowAgainstCli(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kestrel::ApplyLook(app);
  const fs::path dir = kestrel::bench::MakeScratch("listing-window");
  constexpr int kRoms = 100000;
  std::mt19937 rng(11);
  for (int i = 0; i < kRoms; ++i)
    MakeFile(dir / ("Game " + std::to_string(rng() % 100000) + "-" + std::to_string(i) + ".nes"),
             static_cast<off_t>(16 + (1 + rng() % 32) * 16384));

  TForm1 form(kestrel::MakeToolPanels);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) std::exit(1);
  const auto list_into_window = [&] {
    form.SetCurrentFolder(dir);
    form.SelectRow(-1);
    form.RunListing(false);
    QCoreApplication::processEvents();  // the list laid out and painted
  };
  const std::string cli = std::string("'") + KESTREL_CLI_PATH + "' ls '" + dir.string() + "' > /dev/null";
  list_into_window();  // warm the caches for both
  kestrel::bench::Shell(cli);
  const int runs = 7;
  const double window_ms = MedianMs(runs, list_into_window);
  const double cli_ms = MedianMs(runs, [&] { kestrel::bench::Shell(cli); });
  std::printf("\nROMs: %d (rows in the window's model %d)\n", kRoms, form.listing_model->rowCount());
  std::printf("window median:          %.2f ms\n", window_ms);
  std::printf("kestrel-cli ls median:  %.2f ms\n", cli_ms);
  std::printf("ratio window/cli: %.2f (goal: at most 2)\n", window_ms / cli_ms);
  form.SetCurrentFolder(fs::temp_directory_path());
  fs::remove_all(dir);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = kestrel::bench::MakeScratch("listing");
  std::mt19937 rng(7);
  const char* exts[] = {".nes", ".NES", ".bin", ".txt", ".zip"};
  int made = 0;
  for (int i = 0; i < 1000; ++i, ++made) fs::create_directory(dir / ("folder " + std::to_string(i)));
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
  const double find_ms = MedianMs(runs, [&] { kestrel::bench::Shell(find); });
  std::printf("entries: %d (listed rows %d)\n", made, listing.dir_list.count);
  std::printf("listing median: %.2f ms\n", list_ms);
  std::printf("find    median: %.2f ms\n", find_ms);
  std::printf("ratio listing/find: %.2f (goal: at most 2)\n", list_ms / find_ms);
  fs::remove_all(dir);
#ifdef KESTREL_BENCH_WINDOW
  WindowAgainstCli(argc, argv);
#else
  (void)argc;
  (void)argv;
#endif
  return 0;
}
