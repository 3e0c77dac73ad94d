// The largest bank map, 255 PRG and 255 CHR banks (510 pages of a 6 MB ROM), built in
// the panel offscreen, beside the core's part alone (reading and counting the banks).

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "app/tool_panels.h"
#include "bench/bench_util.h"
#include "shell/look.h"
#include "shell/main_window.h"
#include "shell/panel.h"
#include "shell/widgets.h"
#include "tools/map/bank_map.h"
#include "tools/map/map_panel.h"
#include "tools/map/map_picture.h"

namespace {

// Sorts its own copy, so the caller's times keep their run order. Element size / 2 is the fourth
// smallest of 7; an even count gives the upper of the middle two. The vector must not be empty.
double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrel;
  using Clock = std::chrono::steady_clock;
  // Must come before the QApplication, which picks its platform plugin while it is constructed;
  // offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ApplyLook(app);
  const auto scratch = bench::MakeScratch("map");
  const auto rom_path = scratch / "Big.nes";
  {
    // Stretches of data and of empty bytes, so pictures and free counts both have work.
    std::vector<std::uint8_t> rom = {'N', 'E', 'S', 0x1A, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::mt19937 random(1);
    // Keeps the 16 header bytes and grows the file to 16 + 4,177,920 + 2,088,960 = 6,266,896
    // bytes, the size the two 255 counts in the header call for.
    rom.resize(16 + 255 * 16384 + 255 * 8192);
    // Stretches are counted from the start of the file: bytes 16 to 4095 are random, 4096 to 8191
    // are 0xFF, and so on. The fixed seed gives the same ROM on every run.
    for (std::size_t i = 16; i < rom.size(); ++i)
      rom[i] = (i / 4096) % 2 ? 0xFF : static_cast<std::uint8_t>(random());
    std::FILE* f = std::fopen(rom_path.c_str(), "wb");
    if (!f || std::fwrite(rom.data(), 1, rom.size(), f) != rom.size()) return 1;
    std::fclose(f);
  }

  TForm1 form(kestrel::MakeToolPanels);
  form.show();
  QApplication::processEvents();
  form.SetCurrentFolder(scratch);
  form.RunListing(false);
  BankMapPanel* panel = nullptr;
  for (Panel* p : form.panels())
    if (auto* m = dynamic_cast<BankMapPanel*>(p)) panel = m;
  const auto& items = form.listing.dir_list.items;
  // Rows are matched by name without the extension, so Big.nes is looked for as "Big".
  for (std::size_t row = 0; row < items.size(); ++row)
    if (items[row].name == "Big") form.SelectRow(static_cast<int>(row));
  form.RunListing(true);
  // The timed loop dereferences the panel and maps the selected ROM, so without either there is
  // nothing to measure.
  if (!panel || !form.SelectedEntry()) return 1;

  const int runs = 7;
  NES_class header;
  ReadNesHeader(rom_path, header);
  const BankMapPlan plan = PlanBankMap(header);
  // The callback is empty, so this is the base figure; the next one does the same read and adds
  // the painting.
  const double core_ms = bench::MedianMs(runs, [&] {
    ReadBankMap(rom_path, plan, [](const BankPage&, std::span<const std::uint8_t>) {});
  });
  const double pictures_ms = bench::MedianMs(runs, [&] {
    ReadBankMap(rom_path, plan, [](const BankPage& page, std::span<const std::uint8_t> data) {
      (void)PaintBankPicture(page, data);
    });
  });
  std::vector<double> open_times, close_times;
  std::size_t pages = 0;
  // Each run yields two times, so MedianMs does not fit; the map is closed again before the next
  // run opens it.
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    form.MapButtonClick();
    // The first paint of the open map: the panel and its pages drawn as the screen would.
    QImage frame(panel->MapBox->size(), QImage::Format_ARGB32_Premultiplied);
    panel->MapBox->render(&frame);
    open_times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // Counted while the map is still open, and outside both timed spans.
    pages = panel->map_pages.boxes.size();
    const auto close = Clock::now();
    form.ClosePanels(panel->MapBoxCloseButton);
    // Events queued by the close are handled here, so their cost falls in this run's close time
    // and not in the next open.
    QApplication::processEvents();
    close_times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - close).count());
  }
  const double panel_ms = Median(open_times);
  std::printf("bank map of %zu pages (6 MB ROM), median of %d runs\n", pages, runs);
  std::printf("  core: read the banks, count free lines   %8.1f ms\n", core_ms);
  std::printf("  core + the page pictures with texts      %8.1f ms\n", pictures_ms);
  std::printf("  panel: open, build every page, paint     %8.1f ms  (%.1fx the core)\n", panel_ms,
              panel_ms / core_ms);
  std::printf("  panel: close (pages destroyed, listing)  %8.1f ms\n", Median(close_times));
  std::filesystem::remove_all(scratch);
  return 0;
}
