#include "tools/multirom/analyser.h"

#include <algorithm>
#include <map>

#include "core/worker_pool.h"
#include "platform/dump_view.h"
#include "platform/os.h"
#include "tools/multirom/dump_pass.h"
#include "tools/multirom/exact_search.h"
#include "tools/multirom/near_search.h"
#include "tools/multirom/search_run.h"

namespace kestrel {
namespace {

// The games to search, by part size, each size's in name order.
std::map<std::uint64_t, std::vector<std::size_t>> BySize(std::vector<SearchGame>& games) {
  std::map<std::uint64_t, std::vector<std::size_t>> by_length;
  for (std::size_t g = 0; g < games.size(); ++g)
    if (games[g].state == SearchGame::kSearching) by_length[games[g].part.length].push_back(g);
  return by_length;
}

// What the run did with each game, into the result's counts and rows.
void Collect(SearchRun& run, AnalyseResult& result) {
  result.done = run.done();
  result.cancelled = run.cancelled();
  for (SearchGame& game : run.games()) {
    switch (game.state) {
      case SearchGame::kSkipped:
        CountSkip(result.counts, game.part.skip);
        break;
      case SearchGame::kFailed:
        ++result.counts.unreadable;
        result.unreadable.push_back({game.file->path, game.error});
        break;
      case SearchGame::kDone:
        ++result.counts.searched;
        for (auto& row : game.rows) result.rows.push_back(std::move(row));
        if (game.banks.listed()) result.banks.push_back(std::move(game.banks));
        break;
      default:
        break;
    }
  }
}

// Every game located, and the one pass over the dump that gives the health, the block
// hashes the exact search builds on and the index the banks are looked up in; on the
// workers together, as neither needs the other, and with them the first `faults`
// pieces of the game buffer faulted in.
void LocateAndPass(SearchRun& run, ChipPart part, DumpPass& pass, bool banks,
                   std::size_t faults, AnalyseResult& result) {
  const std::size_t games = run.games().size();
  run.Parallel(games + faults + pass.pieces(), [&](std::size_t i) {
    if (i < games)
      run.Locate(run.games()[i], part);
    else if (i < games + faults)
      run.FaultGameBuffer(i - games);
    else
      pass.Feed(i - games - faults);
  });
  result.health = pass.Finish(banks);
  run.SetDumpBlocks(pass.blocks(), pass.index());
}

}  // namespace

void Analyse(const AnalyseRequest& request, AnalyseResult& result, Progress* progress) {
  result = AnalyseResult{};
  MakeRoomForKeptFiles();
  KeptWorkers workers(request.threads > 0 ? static_cast<unsigned>(request.threads)
                                           : UsableCores());
  WorkerPool& pool = workers.pool();
  const std::vector<GameFile> games =
      ListGameFiles(request.folder, &result.counts.not_regular, &pool);
  result.games = static_cast<int>(games.size());
  if (progress) progress->Start(result.games);
  const DumpView dump(request.dump);
  result.dump_size = dump.size();

  SearchRun run(dump, games, pool, progress);
  run.Poll(true);
  DumpPass pass({dump.data(), static_cast<std::size_t>(dump.size())});
  // The near search holds games in a buffer: no more of it than the games' bytes.
  std::uint64_t game_bytes = 0;
  for (const GameFile& game : games) game_bytes += game.size;
  const std::size_t faults =
      request.tolerance ? run.ReserveGameBuffer(static_cast<std::size_t>(
                              std::min<std::uint64_t>(kGameBufferBytes, game_bytes)))
                        : 0;
  LocateAndPass(run, request.part, pass, request.banks, faults, result);
  // Games of one part size are searched together; the near search takes every size in
  // one step of the workers.
  const auto by_size = BySize(run.games());
  if (request.tolerance) {
    if (!run.cancelled()) SearchNear(run, by_size, *request.tolerance);
  } else {
    for (const auto& [length, members] : by_size) {
      if (run.cancelled()) break;
      SearchExact(run, length, members);
    }
  }
  run.ReleaseGameBuffer();
  run.Poll(true);
  Collect(run, result);

  // Rows read from a dump that changed meanwhile may describe neither the old bytes
  // nor the new ones.
  if (dump.Changed()) {
    result.dump_changed = true;
    result.cancelled = false;
    result.rows.clear();
    result.health.reset();
    result.banks.clear();
    return;
  }
  OrderRows(result.rows);
  AddUncoveredRows(result.rows, result.dump_size);
}

std::string UnreadableGamesText(const std::vector<GameFailure>& failed) {
  std::string text;
  for (std::size_t i = 0; i < failed.size() && i < kUnreadableShown; ++i)
    text += (i ? "\n" : "") + failed[i].message;
  if (failed.size() > kUnreadableShown)
    text += "\n... and " + std::to_string(failed.size() - kUnreadableShown) + " more";
  return text;
}

}  // namespace kestrel
