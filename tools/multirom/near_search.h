#pragma once
// The near search of the games of one part size: every aligned window of the dump
// compared with every game, batches of games held in memory and compared in tiles of
// games and windows that stay in cache, a pair dropped once it has more differing bytes
// than the tolerance allows. While some workers compare one batch, others read the
// next.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel {

class SearchRun;

// Searches the games `members` (indexes into run.games(), all of part size `length`) for
// windows with at least `tolerance` percent equal bytes and finishes each; a game's rows
// go by offset.
void SearchNear(SearchRun& run, std::uint64_t length, const std::vector<std::size_t>& members,
                int tolerance);

}  // namespace kestrel
