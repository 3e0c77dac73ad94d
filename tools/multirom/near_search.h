#pragma once
// The near search of the folder's games: every aligned window of the dump compared with
// every game, batches of games of one part size held in memory and compared in tiles of
// games and windows that stay in cache, a pair dropped once it has more differing bytes
// than the tolerance allows. While some workers compare one batch, others read the
// next; the batches of every part size go through one step of the workers.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace kestrel {

class SearchRun;

// Searches the games of each part size (indexes into run.games(), by part size) for
// windows with at least `tolerance` percent equal bytes and finishes each; a game's rows
// go by offset. The games are finished a batch at a time in the order given (sizes, then
// the games of each), so a cancel keeps the games of the batches before it.
void SearchNear(SearchRun& run, const std::map<std::uint64_t, std::vector<std::size_t>>& by_size,
                int tolerance);

}  // namespace kestrel
