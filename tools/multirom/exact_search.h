#pragma once
// The exact search of the games of one part size: every aligned window of the dump
// hashed once, each game hashed as it is read, a hit confirmed byte for byte.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel {

class SearchRun;

// Searches the games `members` (indexes into run.games(), all of part size `length`) and
// finishes each; a game's rows go by offset.
void SearchExact(SearchRun& run, std::uint64_t length, const std::vector<std::size_t>& members);

}  // namespace kestrel
