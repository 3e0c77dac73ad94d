#include "tools/multirom/near_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "tools/multirom/byte_compare.h"
#include "tools/multirom/search_run.h"

namespace kestrel {
namespace {

// Game bytes held at once; the dump itself is only mapped.
constexpr std::uint64_t kBatchBytes = kGameBufferBytes;
constexpr std::size_t kBatchGames = 512;
// A tile: this many games against this many windows, a chunk of bytes at a time, so
// the bytes of both stay in the core's cache while every pair is compared.
constexpr std::size_t kTileGames = 16;
constexpr std::size_t kTileWindows = 32;
constexpr std::size_t kChunk = 512;

// A chunk of a game that is not one value throughout.
constexpr std::int16_t kMixed = -1;

// Games of the part size held in memory: members[first + slot] at slot * length, in
// the run's game buffer.
struct Batch {
  std::size_t first = 0;
  std::size_t count = 0;
  const std::uint8_t* bytes = nullptr;
  // Per slot and chunk: the one value the chunk holds (padding), else kMixed.
  std::vector<std::int16_t> fills;
  std::vector<std::size_t> held;  // the slots that could be read
};

// How many bytes of each tile window's chunk hold a value, for the chunks of games
// that hold nothing else: the equal bytes of the pair without comparing them. Two
// values a window, enough for padding of 0xFF and of 0x00.
class ValueCounts {
 public:
  void Clear(std::size_t windows) {
    for (std::size_t w = 0; w < windows; ++w) slots_[w] = {{{kMixed, 0}, {kMixed, 0}}};
  }
  std::size_t Of(std::size_t window, std::int16_t value, const std::uint8_t* bytes, std::size_t n) {
    auto& slot = slots_[window];
    for (auto& [v, count] : slot)
      if (v == value) return count;
    const auto count =
        static_cast<std::uint16_t>(CountValue(bytes, static_cast<std::uint8_t>(value), n));
    auto& free = slot[0].first == kMixed ? slot[0] : slot[1];
    free = {value, count};
    return count;
  }

 private:
  std::array<std::array<std::pair<std::int16_t, std::uint16_t>, 2>, kTileWindows> slots_;
};

// How the held games and the windows are cut into tiles: by game, then by window.
struct Tiling {
  std::size_t games = kTileGames;      // per tile
  std::size_t windows = kTileWindows;  // per tile
  std::size_t window_tiles = 0;
  std::size_t tiles = 0;
};

// A window close enough to a game.
struct Hit {
  std::uint32_t slot;
  std::uint64_t window;
  std::uint64_t equal;
};

// A game and a window of a tile still being compared.
struct Pair {
  std::uint32_t slot;
  std::uint32_t window;  // within the tile
  std::uint64_t mismatches;
};

class NearSearch {
 public:
  NearSearch(SearchRun& run, std::uint64_t length, const std::vector<std::size_t>& members,
             int tolerance)
      : run_(run),
        length_(length),
        members_(members),
        windows_(run.dump().size() / length),
        spare_(length - MinEqualFor(length, tolerance)),
        chunks_(static_cast<std::size_t>((length + kChunk - 1) / kChunk)) {}

  void Run() {
    Batch batch;
    for (std::size_t first = 0; first < members_.size() && !run_.cancelled();) {
      Load(batch, first, BatchSize(first));
      if (run_.cancelled()) break;
      const std::vector<std::vector<Hit>> hits = CompareTiles(batch, TilingFor(batch.held.size()));
      if (run_.cancelled()) break;
      Keep(batch, hits);
      first += batch.count;
    }
  }

 private:
  SearchGame& GameAt(const Batch& batch, std::size_t slot) const {
    return run_.games()[members_[batch.first + slot]];
  }

  // The games from `first` on that fit one batch; at least one.
  std::size_t BatchSize(std::size_t first) const {
    std::size_t last = first;
    std::uint64_t bytes = 0;
    while (last < members_.size() && last - first < kBatchGames &&
           (last == first || bytes + length_ <= kBatchBytes)) {
      bytes += length_;
      ++last;
    }
    return last - first;
  }

  // Reads the batch's games straight into it; one that cannot be read is finished as
  // failed. The banks of a game are looked up as it arrives.
  void Load(Batch& batch, std::size_t first, std::size_t count) {
    batch.first = first;
    batch.count = count;
    batch.held.clear();
    std::uint8_t* bytes = run_.GameBuffer(static_cast<std::size_t>(count * length_));
    batch.bytes = bytes;
    batch.fills.assign(count * chunks_, kMixed);
    std::vector<char> loaded(count, 0);
    run_.Parallel(count, [&](std::size_t slot) {
      SearchGame& game = GameAt(batch, slot);
      std::uint8_t* to = bytes + slot * length_;
      loaded[slot] = run_.ReadPart(game, to);
      if (!loaded[slot]) return;
      run_.AddBanks(game, to, static_cast<std::size_t>(length_));
      for (std::size_t c = 0; c < chunks_; ++c) {
        const std::uint8_t* chunk = to + c * kChunk;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length_ - c * kChunk));
        // A chunk of code differs from itself shifted by one within a few bytes.
        if (std::memcmp(chunk, chunk + 1, n - 1) == 0) batch.fills[slot * chunks_ + c] = chunk[0];
      }
    });
    if (run_.cancelled()) return;
    for (std::size_t slot = 0; slot < count; ++slot) {
      if (loaded[slot])
        batch.held.push_back(slot);
      else
        run_.Finish(GameAt(batch, slot), SearchGame::kFailed);
    }
  }

  // Smaller tiles where big parts leave few windows, so every core gets work.
  Tiling TilingFor(std::size_t held) const {
    Tiling t;
    const auto tiles_of = [&](std::size_t games, std::size_t windows) {
      return ((held + games - 1) / games) *
             static_cast<std::size_t>((windows_ + windows - 1) / windows);
    };
    while (tiles_of(t.games, t.windows) < 4 * run_.threads() && (t.games > 1 || t.windows > 1)) {
      if (t.games >= t.windows && t.games > 1)
        t.games /= 2;
      else
        t.windows /= 2;
    }
    t.window_tiles = static_cast<std::size_t>((windows_ + t.windows - 1) / t.windows);
    t.tiles = tiles_of(t.games, t.windows);
    return t;
  }

  // Every tile on the workers; the hits of each tile by game, then window. The batch's
  // games count as done for the progress in step with the tiles.
  std::vector<std::vector<Hit>> CompareTiles(const Batch& batch, const Tiling& tiling) {
    std::vector<std::vector<Hit>> hits(tiling.tiles);
    std::atomic<std::size_t> tiles_done{0};
    run_.SetPartial(0);
    run_.Parallel(tiling.tiles, [&](std::size_t tile) {
      if (!CompareTile(batch, tiling, tile, hits[tile])) return;
      const std::size_t finished = ++tiles_done;
      run_.SetPartial(batch.held.size() * finished / std::max<std::size_t>(tiling.tiles, 1));
    });
    run_.SetPartial(0);
    return hits;
  }

  // One tile: its pairs compared a chunk at a time until none is left or the bytes
  // run out; false when a cancel stopped it.
  bool CompareTile(const Batch& batch, const Tiling& tiling, std::size_t tile,
                   std::vector<Hit>& hits) const {
    const std::size_t g0 = tile / tiling.window_tiles * tiling.games;
    const std::size_t g1 = std::min(batch.held.size(), g0 + tiling.games);
    const std::uint64_t w0 = tile % tiling.window_tiles * tiling.windows;
    const std::uint64_t w1 = std::min<std::uint64_t>(windows_, w0 + tiling.windows);
    std::vector<Pair> alive;
    alive.reserve((g1 - g0) * (w1 - w0));
    for (std::size_t g = g0; g < g1; ++g)
      for (std::uint64_t w = w0; w < w1; ++w)
        alive.push_back(
            {static_cast<std::uint32_t>(batch.held[g]), static_cast<std::uint32_t>(w - w0), 0});
    const std::uint8_t* windows_at = run_.dump().data() + w0 * length_;
    ValueCounts counts;
    for (std::uint64_t off = 0; off < length_ && !alive.empty(); off += kChunk) {
      if (run_.cancelled()) return false;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length_ - off));
      counts.Clear(static_cast<std::size_t>(w1 - w0));
      Narrow(alive, batch, counts, windows_at, off, n);
    }
    for (const Pair& p : alive) hits.push_back({p.slot, w0 + p.window, length_ - p.mismatches});
    return true;
  }

  // The chunk at `off` of every pair still alive; a pair with more mismatches than the
  // tolerance allows drops out. The order of the pairs stays.
  void Narrow(std::vector<Pair>& alive, const Batch& batch, ValueCounts& counts,
              const std::uint8_t* windows_at, std::uint64_t off, std::size_t n) const {
    // Locals: the stores into `alive` would otherwise make the compiler reload them.
    const std::uint64_t length = length_;
    const std::uint64_t spare = spare_;
    const std::uint8_t* games = batch.bytes;
    const std::int16_t* fills = batch.fills.data() + off / kChunk;
    const std::size_t chunks = chunks_;
    std::size_t keep = 0;
    for (std::size_t i = 0; i < alive.size();) {
      const Pair& p = alive[i];
      const std::uint8_t* game_at = games + p.slot * length + off;
      const std::int16_t fill = fills[p.slot * chunks];
      std::size_t equal[4];
      std::size_t group = 1;
      if (fill != kMixed) {
        // Padding: the window's bytes of that value are the equal ones.
        equal[0] = counts.Of(p.window, fill, windows_at + p.window * length + off, n);
      } else if (i + 3 < alive.size() && alive[i + 3].slot == p.slot) {
        // Four windows still open against the same game go through at once.
        const std::uint8_t* four[4];
        for (std::size_t k = 0; k < 4; ++k)
          four[k] = windows_at + alive[i + k].window * length + off;
        CountEqual4(game_at, four, n, equal);
        group = 4;
      } else {
        equal[0] = CountEqual(game_at, windows_at + p.window * length + off, n);
      }
      for (std::size_t k = 0; k < group; ++k) {
        const Pair& q = alive[i + k];
        const std::uint64_t mismatches = q.mismatches + (n - equal[k]);
        if (mismatches <= spare) alive[keep++] = {q.slot, q.window, mismatches};
      }
      i += group;
    }
    alive.resize(keep);
  }

  // The hits become the games' rows, by offset, and the batch's games are done.
  void Keep(const Batch& batch, const std::vector<std::vector<Hit>>& hits) {
    for (const std::vector<Hit>& tile : hits)
      for (const Hit& hit : tile) {
        SearchGame& game = GameAt(batch, hit.slot);
        game.rows.push_back(WindowRow(hit.window, length_, game.file->name, hit.equal));
      }
    for (const std::size_t slot : batch.held) {
      SearchGame& game = GameAt(batch, slot);
      std::sort(game.rows.begin(), game.rows.end(),
                [](const FoundRow& a, const FoundRow& b) { return a.begin < b.begin; });
      run_.Finish(game, SearchGame::kDone);
    }
  }

  SearchRun& run_;
  const std::uint64_t length_;
  const std::vector<std::size_t>& members_;
  const std::uint64_t windows_;
  const std::uint64_t spare_;  // mismatches a window may have
  const std::size_t chunks_;   // of a part
};

}  // namespace

void SearchNear(SearchRun& run, std::uint64_t length, const std::vector<std::size_t>& members,
                int tolerance) {
  NearSearch(run, length, members, tolerance).Run();
}

}  // namespace kestrel
