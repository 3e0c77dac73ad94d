/*
 * Compares a game's chosen part with consecutive windows of the dump, counting equal bytes, and
 * turns exact and near matches into rows. For a game, the header is read first, then the part is
 * located and loaded, then the dump is walked from its start. The rows gather in the result across
 * games and are put in order after the loop, also when the search was cancelled.
 */
#include "tests/multirom/support/analyse_reference.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "core/file_io.h"
#include "core/ines.h"
#include "core/io_error.h"

namespace kestrel::test {
namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Parses the leading number, so "87%" gives 87; a text that starts with no number makes stol throw
// and counts as 0.
long PercentNumber(const std::string& text) {
  try {
    return std::stol(text);
  } catch (const std::exception&) {
    return 0;
  }
}

// The plain count, byte by byte. Not instrumented: it is plainly in bounds, and it is
// what makes the sanitizer build's tests of large results slow.
__attribute__((no_sanitize_address)) std::uint64_t EqualBytes(const std::uint8_t* a,
                                                              const std::uint8_t* b,
                                                              std::uint64_t n) {
  std::uint64_t m = 0;
  for (std::uint64_t i = 0; i < n; ++i)
    if (a[i] == b[i]) ++m;
  return m;
}

// Ascending begin text; among equal begins "OK" first, then falling percentages.
void OrderRowsByTexts(std::vector<FoundRow>& rows) {
  struct Keyed {
    std::string begin;
    bool ok;
    long percent;
    FoundRow row;
  };
  std::vector<Keyed> keyed;
  for (FoundRow& row : rows) {
    const std::string percent = PercentText(row);
    // Braced values are evaluated left to right, so begin is read before the row is moved away.
    keyed.push_back(
        {OffsetText(row.begin), percent == kExactText, PercentNumber(percent), std::move(row)});
  }
  // Stable, so rows with equal keys keep the order in which the games were searched.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& d, const Keyed& c) {
    if (d.begin != c.begin) return d.begin < c.begin;
    if (d.ok != c.ok) return d.ok;
    // Two "OK" rows compare as equal here, whatever number their text gave.
    return !d.ok && d.percent > c.percent;
  });
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::move(keyed[i].row);
}

}  // namespace

void AnalyseReference(const AnalyseRequest& request, AnalyseResult& result,
                      Progress* progress) {
  result = AnalyseResult{};
  const std::vector<GameFile> games = ListGameFiles(request.folder, &result.counts.not_regular);
  result.games = static_cast<int>(games.size());
  if (progress) progress->Start(result.games);
  TimeLeftEstimator estimate(result.games, NowMs());
  std::string time_left = kNoEstimateText;

  const InFile dump(request.dump);
  const std::uint64_t s = dump.Size();
  result.dump_size = s;

  for (const GameFile& game : games) {
    if (progress) {
      if (progress->Cancelled()) {
        result.cancelled = true;
        break;
      }
      if (auto text = estimate.Update(NowMs(), result.done)) {
        time_left = *text;
        progress->Update(result.done, time_left);
      }
    }
    // Kept apart until the game is finished: a read error halfway leaves none of its rows in the
    // result.
    std::vector<FoundRow> rows;
    try {
      if (game.size < kHeaderSize) {
        ++result.counts.no_data;
      } else {
        NES_class header;
        ReadNesHeader(game.path, header);
        const GamePart part = LocateGamePart(header, request.part, game.size, s);
        if (part.searched) {
          const std::uint64_t l = part.length;
          const Bytes data = ReadRange(game.path, part.offset, l);
          Bytes window(l);
          // Whole windows only, and l must not be 0. With s = 100 and l = 32 there are 3, at 0, 32
          // and 64; the last 4 bytes are not compared.
          const std::uint64_t windows = s / l;
          for (std::uint64_t p = 1; p <= windows; ++p) {
            dump.Seek((p - 1) * l);
            dump.ReadExact(window.data(), l);
            const std::uint64_t m = EqualBytes(data.data(), window.data(), l);
            const std::uint64_t begin = (p - 1) * l;
            if (m == l) {
              // The end is inclusive: p = 2 with l = 32 gives 32 to 63.
              rows.push_back({begin, p * l - 1, game.name, RowKind::Exact, std::nullopt});
            } else if (request.tolerance) {
              const double r = static_cast<double>(m) / static_cast<double>(l) * 100.0;
              // The unrounded value decides: 89.6 misses a tolerance of 90, though it would round
              // to 90.
              if (r >= *request.tolerance)
                rows.push_back({begin, p * l - 1, game.name, RowKind::Near,
                                static_cast<int>(RoundHalfEven(r))});
            }
          }
        }
        CountSkip(result.counts, part.skip);
      }
      result.rows.insert(result.rows.end(), rows.begin(), rows.end());
    } catch (const IoError& e) {
      // A failing dump ends the whole search, while a failing game is noted and the next one
      // follows.
      if (e.path() == request.dump) throw;
      ++result.counts.unreadable;
      result.unreadable.push_back({game.path, e.what()});
    }
    // Skipped and unreadable games count too, so done reaches the total unless cancelled.
    ++result.done;
    if (progress) progress->Update(result.done, time_left);
  }
  OrderRowsByTexts(result.rows);
  AddUncoveredRows(result.rows, s);
}

}  // namespace kestrel::test
