// The verify panel in the window, offscreen: a check of a generated folder of 10,000 ROMs
// of 40 KB (KESTREL_BENCH_ROMS=N changes the number) against `kestrel-cli verify` of the
// same folder with the same databases (the installed ones and a generated DAT that knows
// every second ROM), medians of 3 interleaved runs and the ratio (goal: at most 1.5);
// while the panel checks, a 10 ms timer records the longest gap between its ticks, the
// longest the window left events waiting (goal: at most 100 ms). Then 100,000 rows in the
// panel's grid: appended as a check hands them over, sorted by each column and scrolled
// page by page to the end, each step painted; the longest of each (goal: 100 ms).

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/tool_panels.h"
#include "bench/bench_util.h"
#include "core/ines.h"
#include "core/rom_hash.h"
#include "shell/look.h"
#include "shell/main_window.h"
#include "shell/widgets.h"
#include "tools/database/database.h"
#include "tools/database/verify_panel.h"
#include "tools/database/verify_grid_panel.h"

namespace fs = std::filesystem;
namespace db = kestrel::db;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The longest time between two ticks of a 10 ms timer while it runs: how long the
// window's event loop was kept from its events.
class GapMeter {
 public:
  GapMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ns_ = std::max(longest_ns_, now - last_ns_);
      last_ns_ = now;
    });
  }
  void Start() {
    longest_ns_ = 0;
    clock_.start();
    last_ns_ = 0;
    timer_.start(10);
  }
  double Stop() {
    timer_.stop();
    longest_ns_ = std::max(longest_ns_, clock_.nsecsElapsed() - last_ns_);
    return static_cast<double>(longest_ns_) / 1e6;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ns_ = 0;
  qint64 longest_ns_ = 0;
};

kestrel::VerifyPanel& VerifyOf(TForm1& form) {
  for (kestrel::Panel* panel : form.panels())
    if (auto* verify = dynamic_cast<kestrel::VerifyPanel*>(panel)) return *verify;
  std::fprintf(stderr, "no verify panel\n");
  std::exit(1);
}

void WaitWhile(const std::function<bool()>& busy) {
  while (busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// `count` ROMs of 40 KB; a DAT that knows every second one and 100 games not there.
std::vector<fs::path> MakeFolder(const fs::path& dir, int count) {
  fs::create_directories(dir / "roms");
  std::vector<std::uint8_t> rom(16 + 40960);
  std::string dat = "<?xml version=\"1.0\"?>\n<datafile>\n<header><name>bench</name></header>\n";
  char line[320];
  for (int i = 0; i < count; ++i) {
    kestrel::bench::Fill(rom.data(), rom.size(), static_cast<std::uint64_t>(i) + 7);
    const std::uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 1, 0x01};
    std::copy(std::begin(header), std::end(header), rom.begin());
    char name[32];
    std::snprintf(name, sizeof name, "rom%05d.nes", i);
    const fs::path path = dir / "roms" / name;
    kestrel::bench::Write(path, rom);
    if (i % 2 != 0) continue;
    kestrel::NES_class record;
    kestrel::ReadNesHeader(path, record);
    const kestrel::RomHash hash = kestrel::HashRomData(path, record);
    std::snprintf(line, sizeof line,
                  "<game name=\"Game %05d\"><rom name=\"Game %05d.nes\" size=\"40960\" crc=\"%s\" sha1=\"%s\"/></game>\n",
                  i, i, hash.crc32_hex.c_str(), hash.sha1_hex.c_str());
    dat += line;
  }
  for (int i = 0; i < 100; ++i) {
    std::snprintf(line, sizeof line,
                  "<game name=\"Absent %03d\"><rom name=\"Absent %03d.nes\" size=\"40960\" crc=\"%08x\" "
                  "sha1=\"%032x%08x\"/></game>\n",
                  i, i, static_cast<unsigned>(i) * 2654435761u, 0u, static_cast<unsigned>(i));
    dat += line;
  }
  dat += "</datafile>\n";
  kestrel::bench::Write(dir / "bench.dat", std::vector<std::uint8_t>(dat.begin(), dat.end()));
  std::vector<fs::path> paths = db::DefaultDatabasePaths();
  paths.push_back(dir / "bench.dat");
  return paths;
}

void CheckAgainstCli(TForm1& form, const fs::path& roms, int count) {
  kestrel::VerifyPanel& verify = VerifyOf(form);
  GapMeter gaps;
  double longest_gap = 0;
  std::size_t rows = 0;
  const auto panel = [&] {
    form.SetCurrentFolder(roms);
    form.RunListing(false);
    QCoreApplication::processEvents();
    gaps.Start();
    const Clock::time_point start = Clock::now();
    verify.VerifyFolderClick();
    WaitWhile([&] { return verify.verifying(); });
    QCoreApplication::processEvents();  // the last rows shown
    const double ms = Ms(start);
    longest_gap = std::max(longest_gap, gaps.Stop());
    rows = verify.rows().rows().size();
    verify.close_button()->click();  // the listing runs again: not timed
    return ms;
  };
  const std::string cli =
      std::string("'") + KESTREL_CLI_PATH + "' verify '" + roms.string() + "' > /dev/null 2>&1";
  const auto command = [&] {
    const Clock::time_point start = Clock::now();
    (void)std::system(cli.c_str());  // exits 1: not every ROM is known
    return Ms(start);
  };
  panel();  // into the page cache, the databases read once by both
  command();
  std::vector<double> panel_ms, cli_ms;
  for (int i = 0; i < 3; ++i) {
    panel_ms.push_back(panel());
    cli_ms.push_back(command());
  }
  std::printf("verify of %d ROMs of 40 KB (%zu rows in the grid), databases:", count, rows);
  for (const fs::path& p : verify.databases()) std::printf(" %s", p.c_str());
  std::printf("\n  panel median:              %8.1f ms\n", Median(panel_ms));
  std::printf("  kestrel-cli verify median: %8.1f ms\n", Median(cli_ms));
  std::printf("  ratio panel / cli: %.2f (goal: at most 1.5)\n", Median(panel_ms) / Median(cli_ms));
  std::printf("  longest gap between events while it checked: %.1f ms (goal: at most 100)\n", longest_gap);
}

// 100,000 rows of made names in the panel's grid.
void GridOfManyRows(TForm1& form, const fs::path& empty) {
  kestrel::VerifyPanel& verify = VerifyOf(form);
  form.SetCurrentFolder(empty);
  form.RunListing(false);
  verify.VerifyFolderClick();  // opened on an empty folder: no rows of its own
  WaitWhile([&] { return verify.verifying(); });
  auto* grid = verify.box()->findChild<QTableView*>(QStringLiteral("VerifyGrid"));
  auto& model = *static_cast<kestrel::VerifyRowsModel*>(
      static_cast<QSortFilterProxyModel*>(grid->model())->sourceModel());
  constexpr int kRows = 100000;
  std::mt19937 rng(5);
  std::vector<kestrel::VerifyRow> all;
  for (int i = 0; i < kRows; ++i) {
    db::Identification id;
    id.status = static_cast<db::RomStatus>(rng() % 2 == 0 ? 0 : 1);
    id.file_size = 40976;
    const std::string name = "/bench/Game " + std::to_string(rng() % 1000000) + " (" + std::to_string(i) + ").nes";
    all.push_back(i % 7 == 0 ? kestrel::ProblemRow(name, "/bench", "cannot be read")
                             : kestrel::RowOf(name, "/bench", id));
  }
  const auto paint = [&] {
    grid->viewport()->repaint();
    QCoreApplication::processEvents();
  };
  // As a check hands them over: a few hundred at a time, each painted.
  double append_max = 0;
  const Clock::time_point all_start = Clock::now();
  for (std::size_t at = 0; at < all.size(); at += 500) {
    std::vector<kestrel::VerifyRow> chunk(all.begin() + static_cast<std::ptrdiff_t>(at),
                                          all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + 500)));
    const Clock::time_point start = Clock::now();
    model.Append(std::move(chunk));
    paint();
    append_max = std::max(append_max, Ms(start));
  }
  const double append_all = Ms(all_start);
  double sort_max = 0;
  std::string sort_worst;
  for (int column = 0; column < kestrel::VerifyRowsModel::kColumns; ++column)
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
      const Clock::time_point start = Clock::now();
      grid->sortByColumn(column, order);
      paint();
      const double ms = Ms(start);
      if (ms > sort_max) {
        sort_max = ms;
        sort_worst = grid->model()->headerData(column, Qt::Horizontal).toString().toStdString() +
                     (order == Qt::AscendingOrder ? " up" : " down");
      }
    }
  double scroll_max = 0;
  QScrollBar* bar = grid->verticalScrollBar();
  int steps = 0;
  for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep()), ++steps) {
    const Clock::time_point start = Clock::now();
    bar->setValue(value);
    paint();
    scroll_max = std::max(scroll_max, Ms(start));
  }
  const Clock::time_point end_start = Clock::now();
  grid->scrollToTop();
  paint();
  grid->scrollToBottom();
  paint();
  scroll_max = std::max(scroll_max, Ms(end_start) / 2);
  std::printf("grid of %d rows (goal: no pause over 100 ms):\n", grid->model()->rowCount());
  std::printf("  appended 500 at a time and painted: longest %.1f ms (all %.1f ms)\n", append_max, append_all);
  std::printf("  sorted by each column both ways:    longest %.1f ms (%s)\n", sort_max, sort_worst.c_str());
  std::printf("  scrolled a page at a time (%d):    longest %.1f ms\n", steps, scroll_max);
  model.Clear();
  verify.close_button()->click();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int count = 10000;
  if (const char* n = std::getenv("KESTREL_BENCH_ROMS")) count = std::max(1, std::atoi(n));
  const fs::path dir = kestrel::bench::MakeScratch("verify-panel");
  const std::vector<fs::path> paths = MakeFolder(dir, count);
  std::string list;
  for (const fs::path& p : paths) list += (list.empty() ? "" : ":") + p.string();
  setenv("KESTREL_DATABASES", list.c_str(), 1);  // the panel and the command alike

  QApplication app(argc, argv);
  kestrel::ApplyLook(app);
  {
    TForm1 form(kestrel::MakeToolPanels);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    CheckAgainstCli(form, dir / "roms", count);
    fs::create_directories(dir / "empty");
    GridOfManyRows(form, dir / "empty");
    form.SetCurrentFolder(fs::temp_directory_path());
  }
  fs::remove_all(dir);
  return 0;
}
