#pragma once
// The multi-ROM analyser: finds the games of a folder inside a multi-game chip dump,
// at windows aligned to each game's part size, exactly or within a tolerance, and
// lists the findings by offset with the stretches nothing covers.
//
// Analyse() maps the dump (platform/dump_view.h), not copies it; takes the folder's
// games and where their parts lie (game_files.h); searches each part size exactly
// (exact_search.h: hashed windows) or within the tolerance (near_search.h: an
// early-stopping equal-byte count, byte_compare.h, over tiles of games and windows that
// stay in cache), on every core it may use (core/worker_pool.h). One pass over the dump
// (dump_pass.h) gives its health and the index its banks are looked up in. The rows
// and their order are found_row.h's, their texts analyser_texts.h's.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/chips.h"
#include "core/progress.h"
#include "tools/multirom/analyser_texts.h"
#include "tools/multirom/bank_search.h"
#include "tools/multirom/dump_health.h"
#include "tools/multirom/found_row.h"
#include "tools/multirom/game_files.h"

namespace kestrel {

struct AnalyseRequest {
  std::filesystem::path dump;    // the multi-ROM part
  std::filesystem::path folder;  // the ROM folder, top level only
  ChipPart part = ChipPart::Prg;
  // Near matches too, down to this whole percentage (0-99); none: exact matches only
  // ("Full ROM search").
  std::optional<int> tolerance = std::nullopt;
  int threads = 0;  // 0: one per core
  bool banks = false;  // "Banks anywhere": each searched game's 8 KB banks looked up too
};

// A game that could not be read; the search went on without it.
struct GameFailure {
  std::filesystem::path path;
  std::string message;  // the IoError's text, path included
};

struct AnalyseResult {
  std::vector<FoundRow> rows;
  std::uint64_t dump_size = 0;
  int games = 0;  // regular .nes files in the folder
  int done = 0;   // of them finished, skipped and unreadable ones included
  bool cancelled = false;
  // The dump was cut, written or replaced while it was searched: no rows, and the
  // counts of what was done by then.
  bool dump_changed = false;
  AnalyseCounts counts;
  std::vector<GameFailure> unreadable;  // in name order
  // From the pass that reads the dump (dump_pass.h); none for a cancel before it ended
  // or a dump that changed.
  std::optional<DumpHealth> health;
  // With request.banks: the searched games with a bank found (BankResult::listed), in
  // name order.
  std::vector<BankResult> banks;
  bool save_enabled() const { return !rows.empty(); }
};

// The games a search could not read, as the window tells of them: the first
// kUnreadableShown messages a line each, then "... and N more"; empty for none.
inline constexpr std::size_t kUnreadableShown = 10;
std::string UnreadableGamesText(const std::vector<GameFailure>& failed);

// A dump that cannot be opened, is not a regular file, or a folder that cannot be
// listed throws IoError. A game that cannot be read is counted in `unreadable` and
// the search goes on. A dump cut, written or replaced during the search ends it with
// `dump_changed` (kDumpChanged) and no rows. Safe to call from a worker thread.
//
// The progress, from the calling thread: Start with the number of .nes files; Update
// at least twice a second with the games finished (or the same fraction of the work)
// and the time left ("01:02:05" once estimated, kNoEstimateText before). Cancelled is
// polled every 50 ms or sooner; true stops the search within a tenth of a second, and
// the rows of the games finished by then are ordered and completed as usual.
void Analyse(const AnalyseRequest& request, AnalyseResult& result, Progress* progress = nullptr);

}  // namespace kestrel
