// The plain search, one game after the other and one window after the other, each
// window read from the dump file and compared in full. It is the yardstick for the
// fast search: the tests compare their rows and the benchmark their times.

#include <chrono>
#include <string>
#include <utility>

#include "core/file_io.h"
#include "core/ines.h"
#include "tools/multirom/analyser.h"

namespace kestrel {
namespace {

// Steady clock, so setting the system time during a search can't distort the differences the
// time-left estimate is built on.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Text that doesn't start with a number, or a number too large for a long, counts as 0 instead of
// ending the search.
long PercentNumber(const std::string& text) {
  try {
    return std::stol(text);
  } catch (const std::exception&) {
    return 0;
  }
}

// The two exchange passes, literally, on the grid's texts.
void OrderRowsByTexts(std::vector<FoundRow>& rows) {
  // The texts are swapped together with their rows, so begins[i] stays the offset text of rows[i]
  // through both passes.
  std::vector<std::string> begins;
  for (const auto& row : rows) begins.push_back(OffsetText(row.begin));
  const std::size_t n = rows.size();
  // An exchange sort is not stable: a swap can carry a row past others of the same offset. Ties
  // therefore depend on these exact loops, and another sort may order them differently.
  for (std::size_t d = 0; d < n; ++d)
    for (std::size_t c = d + 1; c < n; ++c)
      if (begins[d] > begins[c]) {
        std::swap(rows[d], rows[c]);
        std::swap(begins[d], begins[c]);
      }
  // Among rows of one offset, exact matches come first, then the higher percentage: 87, OK, 93
  // becomes OK, 87, 93 after the first round and OK, 93, 87 after the second.
  for (std::size_t d = 0; d < n; ++d)
    for (std::size_t c = d + 1; c < n; ++c) {
      if (begins[d] != begins[c]) continue;
      const bool d_ok = rows[d].percent == kExactText;
      const bool c_ok = rows[c].percent == kExactText;
      if ((c_ok && !d_ok) ||
          (!c_ok && !d_ok && PercentNumber(rows[d].percent) < PercentNumber(rows[c].percent))) {
        std::swap(rows[d], rows[c]);
        std::swap(begins[d], begins[c]);
      }
    }
}

}  // namespace

void AnalyseReference(const AnalyseRequest& request, AnalyseResult& result,
                      AnalyseProgress* progress) {
  result = AnalyseResult{};
  const std::vector<GameFile> games = ListGameFiles(request.folder);
  result.games = static_cast<int>(games.size());
  if (progress) progress->Start(result.games);
  TimeLeftEstimator estimate(result.games, NowMs());
  std::string time_left = kNoEstimateText;

  const InFile dump(request.dump);
  const std::uint64_t s = dump.Size();
  result.dump_size = s;

  for (const GameFile& game : games) {
    if (progress) {
      // Polled only between games, so a game once begun is compared to its end.
      if (progress->Cancelled()) {
        result.cancelled = true;
        break;
      }
      if (auto text = estimate.Update(NowMs(), result.done)) {
        time_left = *text;
        progress->Update(result.done, time_left);
      }
    }
    if (game.size >= kHeaderSize) {
      NES_class header;
      ReadNesHeader(game.path, header);
      const GamePart part = LocateGamePart(header, request.part, game.size, s);
      if (part.searched) {
        const std::uint64_t l = part.length;
        const Bytes data = ReadRange(game.path, part.offset, l);
        Bytes window(l);
        // Rounds down, so a tail shorter than the part is not compared: a dump of 0x50000 bytes
        // and a part of 0x20000 give two windows. The length must not be 0 here.
        const std::uint64_t windows = s / l;
        for (std::uint64_t p = 1; p <= windows; ++p) {
          dump.Seek((p - 1) * l);
          dump.ReadExact(window.data(), l);
          std::uint64_t m = 0;
          for (std::uint64_t i = 0; i < l; ++i)
            if (data[i] == window[i]) ++m;
          // Window p covers (p - 1) * l to p * l - 1, end included: p = 2 with l = 0x8000 is
          // 0x8000 to 0xFFFF.
          const std::uint64_t begin = (p - 1) * l;
          if (m == l) {
            result.rows.push_back({begin, p * l - 1, game.name, kExactText});
          } else if (!request.exact_only) {
            // The unrounded value meets the tolerance and only the text is rounded: 89.6 fails a
            // tolerance of 90 although it would show as 90.
            const double r = static_cast<double>(m) / static_cast<double>(l) * 100.0;
            if (r >= request.tolerance)
              result.rows.push_back({begin, p * l - 1, game.name, std::to_string(RoundHalfEven(r))});
          }
        }
      }
    }
    // Games passed over count as done too, so the progress reaches the total.
    ++result.done;
    if (progress) progress->Update(result.done, time_left);
  }
  // Reached after a cancel as well, with the rows found until then.
  OrderRowsByTexts(result.rows);
  AddUncoveredRows(result.rows, s);
}

}  // namespace kestrel
