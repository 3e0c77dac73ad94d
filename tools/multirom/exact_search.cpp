#include "tools/multirom/exact_search.h"

#include <xxhash.h>
#if defined(__x86_64__)
// The library's runtime pick of AVX2 or AVX-512, the same hash values as the default.
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "tools/multirom/dump_health.h"
#include "tools/multirom/search_run.h"

namespace kestrel {
namespace {

using WindowHash = std::pair<XXH64_hash_t, std::uint64_t>;  // hash, window

// A stretch of whole 8 KB blocks is hashed from the hashes of its blocks: those of the
// dump's windows come from the pass over the dump, which read every block already.
const DumpBlocks* BlocksFor(const SearchRun& run, std::uint64_t length) {
  return length % kDumpBlock == 0 ? run.dump_blocks() : nullptr;
}

XXH64_hash_t HashOfHashes(const std::uint64_t* hashes, std::size_t count) {
  return XXH3_64bits(hashes, count * sizeof *hashes);
}

// The hash of every window of `length` bytes, sorted. Items of about 4 MB, so a cancel
// is never far away.
std::vector<WindowHash> HashWindows(SearchRun& run, std::uint64_t length) {
  const std::uint8_t* dump = run.dump().data();
  const std::uint64_t windows = run.dump().size() / length;
  const DumpBlocks* blocks = BlocksFor(run, length);
  std::vector<WindowHash> hashes(windows);
  const std::uint64_t per_item = std::max<std::uint64_t>(1, (4ull << 20) / length);
  run.Parallel((windows + per_item - 1) / per_item, [&](std::size_t item) {
    const std::uint64_t last = std::min<std::uint64_t>(windows, (item + 1) * per_item);
    const std::size_t per_window = static_cast<std::size_t>(length / kDumpBlock);
    for (std::uint64_t w = item * per_item; w < last; ++w)
      hashes[w] = {blocks ? HashOfHashes(blocks->hashes.data() + w * per_window, per_window)
                          : XXH3_64bits(dump + w * length, length),
                   w};
  });
  if (!run.cancelled()) std::sort(hashes.begin(), hashes.end());
  return hashes;
}

// The game's part hashed as it is read, as its windows are; nothing when it cannot be
// read. Its banks are looked up from the same read.
std::optional<XXH64_hash_t> HashGame(const SearchRun& run, SearchGame& game,
                                     std::vector<std::uint8_t>& block) {
  const DumpBlocks* blocks = BlocksFor(run, game.part.length);
  std::vector<std::uint64_t> bank_hashes;
  XXH3_state_t* state = XXH3_createState();
  XXH3_64bits_reset(state);
  const bool read =
      run.Stream(game, block, [&](const std::uint8_t* data, std::size_t n, std::uint64_t) {
        if (blocks)
          for (std::size_t at = 0; at < n; at += kDumpBlock)
            bank_hashes.push_back(blocks->hash({data + at, kDumpBlock}));
        else
          XXH3_64bits_update(state, data, n);
        run.AddBanks(game, data, n);
      });
  const XXH64_hash_t hash =
      blocks ? HashOfHashes(bank_hashes.data(), bank_hashes.size()) : XXH3_64bits_digest(state);
  XXH3_freeState(state);
  if (!read) return std::nullopt;
  return hash;
}

// One game against the windows of its hash, each read again and compared in full.
void SearchGameExact(SearchRun& run, SearchGame& game, std::uint64_t length,
                     const std::vector<WindowHash>& hashes) {
  struct Lent {
    SearchRun& run;
    std::vector<std::uint8_t> block = run.TakeBlock();
    ~Lent() { run.GiveBlock(std::move(block)); }
  } lent{run};
  std::vector<std::uint8_t>& block = lent.block;
  const std::optional<XXH64_hash_t> hash = HashGame(run, game, block);
  if (!hash) return run.Finish(game, SearchGame::kFailed);
  const std::uint8_t* dump = run.dump().data();
  auto hit = std::lower_bound(hashes.begin(), hashes.end(), WindowHash{*hash, 0});
  // A part that was read in one piece is still in `block`: compared from there.
  const bool held = length <= block.size();
  for (; hit != hashes.end() && hit->first == *hash; ++hit) {
    const std::uint64_t w = hit->second;
    bool same = true;
    if (held) {
      same = std::memcmp(block.data(), dump + w * length, static_cast<std::size_t>(length)) == 0;
    } else {
      const bool reread =
          run.Stream(game, block, [&](const std::uint8_t* data, std::size_t n, std::uint64_t at) {
            same = same && std::memcmp(data, dump + w * length + at, n) == 0;
          });
      if (!reread) return run.Finish(game, SearchGame::kFailed);
    }
    if (same) game.rows.push_back(WindowRow(w, length, game.file->name, length));
  }
  // Hits come in hash order; the rows of a game go by offset.
  std::sort(game.rows.begin(), game.rows.end(),
            [](const FoundRow& a, const FoundRow& b) { return a.begin < b.begin; });
  run.Finish(game, SearchGame::kDone);
}

}  // namespace

void SearchExact(SearchRun& run, std::uint64_t length, const std::vector<std::size_t>& members) {
  const std::vector<WindowHash> hashes = HashWindows(run, length);
  if (run.cancelled()) return;
  run.Parallel(members.size(), [&](std::size_t m) {
    SearchGameExact(run, run.games()[members[m]], length, hashes);
  });
}

}  // namespace kestrel
