#include "tools/multirom/near_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "tools/multirom/byte_compare.h"
#include "tools/multirom/search_run.h"

namespace kestrel {
namespace {

// Game bytes held at once: kBuffers batches, so that while the tiles of one are
// compared the next ones are read. The dump itself is only mapped.
constexpr std::size_t kBuffers = 3;
constexpr std::uint64_t kBatchBytes = kGameBufferBytes / kBuffers;
constexpr std::size_t kBatchGames = 512;
// A tile: this many games against this many windows, a chunk of bytes at a time, so
// the bytes of both stay in the core's cache while every pair is compared.
constexpr std::size_t kTileGames = 16;
constexpr std::size_t kTileWindows = 32;
constexpr std::size_t kChunk = 512;

// A chunk of a game that is not one value throughout.
constexpr std::int16_t kMixed = -1;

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

// How a batch's games and the windows are cut into tiles: by game, then by window.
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

// The games of the part size searched.
struct Part {
  std::uint64_t length = 0;
  const std::vector<std::size_t>* members = nullptr;  // in name order
  std::uint64_t windows = 0;                          // of the dump
  std::uint64_t spare = 0;                            // mismatches a window may have
  std::size_t chunks = 0;                             // of a part
};

// Games of one part size held in memory: members[first + slot] at slot * length in one
// of the buffers. Its games are read, its tiles compared and its rows kept by whichever
// workers get to them; the counters say when the next step may start.
struct Batch {
  const Part* part = nullptr;
  std::size_t first = 0;
  std::size_t count = 0;
  std::uint8_t* bytes = nullptr;
  // Per slot and chunk: the one value the chunk holds (padding), else kMixed.
  std::vector<std::int16_t> fills;
  std::vector<char> loaded;  // per slot: could be read
  Tiling tiling;
  std::vector<std::vector<Hit>> hits;  // per tile, by game, then window
  // Of a tile, in SearchRun::kPartialScale; the batch's tiles together count less than
  // its games, so the progress reaches them only once they are finished.
  std::uint64_t tile_progress = 0;
  std::atomic<std::size_t> reads_left{0};
  std::atomic<std::size_t> tiles_left{0};
  std::atomic<std::uint64_t> progress_added{0};
  std::atomic<bool> whole{true};      // no tile stopped by a cancel
  std::atomic<bool> compared{false};  // every tile ended: its buffer may take another batch
};

// One item of work: a game of a batch read, a tile of a batch compared, or a piece of
// the game buffer given back once no batch needs it.
struct Item {
  enum Kind : std::uint8_t { kRead, kTile, kRelease };
  std::uint32_t batch;
  std::uint32_t index;  // slot, tile or piece
  Kind kind;
};

class NearSearch {
 public:
  NearSearch(SearchRun& run, const std::map<std::uint64_t, std::vector<std::size_t>>& by_size,
             int tolerance)
      : run_(run) {
    for (const auto& [length, members] : by_size)
      parts_.push_back({length, &members, run.dump().size() / length,
                        length - MinEqualFor(length, tolerance),
                        static_cast<std::size_t>((length + kChunk - 1) / kChunk)});
  }

  // Every step of every batch, of every part size, on the workers at once, in an order
  // where each waits only for steps handed out before it: the reads of a batch before
  // its tiles, and the tiles of a batch before the reads into its buffer again. No
  // worker waits for the slowest of a batch, or of a part size, while others have work.
  void Run() {
    std::size_t slot_bytes = 0;
    for (const Part& part : parts_)
      for (std::size_t first = 0; first < part.members->size();) {
        Batch& batch = batches_.emplace_back();
        batch.part = &part;
        batch.first = first;
        batch.count = BatchSize(part, first);
        slot_bytes = std::max<std::size_t>(slot_bytes, batch.count * part.length);
        first += batch.count;
      }
    if (batches_.empty()) return;
    slot_bytes = (slot_bytes + 63) / 64 * 64;
    std::uint8_t* buffer = run_.GameBuffer(slot_bytes * std::min(kBuffers, batches_.size()));
    if (run_.cancelled()) return;
    for (std::size_t b = 0; b < batches_.size(); ++b) Prepare(batches_[b], buffer + b % kBuffers * slot_bytes);

    std::vector<Item> items;
    const auto add_reads = [&](std::size_t b) {
      for (std::size_t slot = 0; slot < batches_[b].count; ++slot)
        items.push_back(
            {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(slot), Item::kRead});
    };
    for (std::size_t b = 0; b + 1 < kBuffers && b < batches_.size(); ++b) add_reads(b);
    for (std::size_t b = 0; b < batches_.size(); ++b) {
      for (std::size_t tile = 0; tile < batches_[b].tiling.tiles; ++tile)
        items.push_back(
            {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(tile), Item::kTile});
      if (b + kBuffers - 1 < batches_.size()) add_reads(b + kBuffers - 1);
    }
    // Last, the buffer given back by the workers that the last tiles leave idle, rather
    // than by all of them after the step.
    for (std::size_t piece = 0; piece < run_.GamePieces(); ++piece)
      items.push_back({0, static_cast<std::uint32_t>(piece), Item::kRelease});
    run_.SetPartialSource(&batches_.front().progress_added);
    run_.Parallel(items.size(), [&](std::size_t i) {
      const Item& item = items[i];
      Batch& batch = batches_[item.batch];
      switch (item.kind) {
        case Item::kRead:
          if (item.batch >= kBuffers) WaitUntilCompared(batches_[item.batch - kBuffers]);
          Read(batch, item.index);
          break;
        case Item::kTile:
          WaitUntilRead(batch);
          Compare(batch, item.index);
          break;
        case Item::kRelease:
          Release(item.index, slot_bytes);
          break;
      }
    });
    run_.SetPartialSource(nullptr);
  }

 private:
  SearchGame& GameAt(const Batch& batch, std::size_t slot) const {
    return run_.games()[(*batch.part->members)[batch.first + slot]];
  }

  // The games from `first` on that fit one batch; at least one.
  static std::size_t BatchSize(const Part& part, std::size_t first) {
    std::size_t last = first;
    std::uint64_t bytes = 0;
    while (last < part.members->size() && last - first < kBatchGames &&
           (last == first || bytes + part.length <= kBatchBytes)) {
      bytes += part.length;
      ++last;
    }
    return last - first;
  }

  void Prepare(Batch& batch, std::uint8_t* bytes) const {
    batch.bytes = bytes;
    batch.fills.assign(batch.count * batch.part->chunks, kMixed);
    batch.loaded.assign(batch.count, 0);
    batch.tiling = TilingFor(*batch.part, batch.count);
    batch.hits.resize(batch.tiling.tiles);
    batch.tile_progress = (batch.count * SearchRun::kPartialScale - 1) / batch.tiling.tiles;
    batch.reads_left = batch.count;
    batch.tiles_left = batch.tiling.tiles;
  }

  // A piece of the game buffer given back once the last batch of every buffer it
  // overlaps has been compared.
  void Release(std::size_t piece, std::size_t slot_bytes) const {
    const std::size_t used = std::min(kBuffers, batches_.size());
    const std::size_t from = piece * kGamePieceBytes, to = from + kGamePieceBytes;
    for (std::size_t slot = from / slot_bytes; slot < used && slot * slot_bytes < to; ++slot) {
      // The last batch held in this buffer.
      const std::size_t last = (batches_.size() - 1 - slot) / kBuffers * kBuffers + slot;
      WaitUntilCompared(batches_[last]);
    }
    run_.ReleaseGamePiece(piece);
  }

  static void WaitUntilRead(const Batch& batch) {
    for (std::size_t left; (left = batch.reads_left.load()) != 0;) batch.reads_left.wait(left);
  }
  static void WaitUntilCompared(const Batch& batch) {
    while (!batch.compared.load()) batch.compared.wait(false);
  }

  // Reads a game of the batch straight into its slot, and its file is closed; one that
  // cannot be read is finished as failed once the batch is over. Its banks are looked
  // up as it arrives.
  void Read(Batch& batch, std::size_t slot) const {
    if (!run_.cancelled()) {
      const Part& part = *batch.part;
      SearchGame& game = GameAt(batch, slot);
      std::uint8_t* to = batch.bytes + slot * part.length;
      batch.loaded[slot] = run_.ReadPart(game, to);
      SearchRun::Release(game);
      if (batch.loaded[slot]) {
        run_.AddBanks(game, to, static_cast<std::size_t>(part.length));
        for (std::size_t c = 0; c < part.chunks; ++c) {
          const std::uint8_t* chunk = to + c * kChunk;
          const std::size_t n =
              static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, part.length - c * kChunk));
          // A chunk of code differs from itself shifted by one within a few bytes.
          if (std::memcmp(chunk, chunk + 1, n - 1) == 0)
            batch.fills[slot * part.chunks + c] = chunk[0];
        }
      }
    }
    if (batch.reads_left.fetch_sub(1) == 1) batch.reads_left.notify_all();
  }

  // Smaller tiles where big parts leave few windows, so every core gets work.
  Tiling TilingFor(const Part& part, std::size_t games) const {
    Tiling t;
    const auto tiles_of = [&](std::size_t per_tile, std::size_t windows) {
      return ((games + per_tile - 1) / per_tile) *
             static_cast<std::size_t>((part.windows + windows - 1) / windows);
    };
    while (tiles_of(t.games, t.windows) < 4 * run_.threads() && (t.games > 1 || t.windows > 1)) {
      if (t.games >= t.windows && t.games > 1)
        t.games /= 2;
      else
        t.windows /= 2;
    }
    t.window_tiles = static_cast<std::size_t>((part.windows + t.windows - 1) / t.windows);
    t.tiles = tiles_of(t.games, t.windows);
    return t;
  }

  // A tile of the batch; the last one to end frees the batch's buffer and keeps the
  // rows of every batch compared by then whose batches before are kept.
  void Compare(Batch& batch, std::size_t tile) {
    if (!run_.cancelled() && CompareTile(batch, tile, batch.hits[tile]))
      batch.progress_added += batch.tile_progress;
    else
      batch.whole = false;
    if (batch.tiles_left.fetch_sub(1) != 1) return;
    batch.compared = true;
    batch.compared.notify_all();
    KeepInOrder();
  }

  // Batches are kept in the search's order, each followed by a poll of the cancel (and
  // a report of the progress): once a cancel is seen no later batch is kept, so the
  // games finished are always those of the first batches.
  void KeepInOrder() {
    const std::lock_guard lock(keep_mutex_);
    while (kept_ < batches_.size() && batches_[kept_].compared.load()) {
      Batch& batch = batches_[kept_++];
      run_.SetPartialSource(kept_ < batches_.size() ? &batches_[kept_].progress_added : nullptr);
      Keep(batch);
      run_.Poll(false);
    }
  }

  // One tile: its pairs compared a chunk at a time until none is left or the bytes
  // run out; false when a cancel stopped it.
  bool CompareTile(const Batch& batch, std::size_t tile, std::vector<Hit>& hits) const {
    const Part& part = *batch.part;
    const Tiling& tiling = batch.tiling;
    const std::size_t g0 = tile / tiling.window_tiles * tiling.games;
    const std::size_t g1 = std::min(batch.count, g0 + tiling.games);
    const std::uint64_t w0 = tile % tiling.window_tiles * tiling.windows;
    const std::uint64_t w1 = std::min<std::uint64_t>(part.windows, w0 + tiling.windows);
    std::vector<Pair> alive;
    alive.reserve((g1 - g0) * (w1 - w0));
    for (std::size_t g = g0; g < g1; ++g)
      if (batch.loaded[g])
        for (std::uint64_t w = w0; w < w1; ++w)
          alive.push_back({static_cast<std::uint32_t>(g), static_cast<std::uint32_t>(w - w0), 0});
    const std::uint8_t* windows_at = run_.dump().data() + w0 * part.length;
    ValueCounts counts;
    for (std::uint64_t off = 0; off < part.length && !alive.empty(); off += kChunk) {
      if (run_.cancelled()) return false;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, part.length - off));
      counts.Clear(static_cast<std::size_t>(w1 - w0));
      Narrow(alive, batch, counts, windows_at, off, n);
    }
    for (const Pair& p : alive) hits.push_back({p.slot, w0 + p.window, part.length - p.mismatches});
    return true;
  }

  // The chunk at `off` of every pair still alive; a pair with more mismatches than the
  // tolerance allows drops out. The order of the pairs stays.
  static void Narrow(std::vector<Pair>& alive, const Batch& batch, ValueCounts& counts,
                     const std::uint8_t* windows_at, std::uint64_t off, std::size_t n) {
    // Locals: the stores into `alive` would otherwise make the compiler reload them.
    const std::uint64_t length = batch.part->length;
    const std::uint64_t spare = batch.part->spare;
    const std::uint8_t* games = batch.bytes;
    const std::int16_t* fills = batch.fills.data() + off / kChunk;
    const std::size_t chunks = batch.part->chunks;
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

  // Every tile of the batch has ended: the hits become the games' rows, by offset, and
  // the batch's games are done (or failed), unless a cancel came first.
  void Keep(Batch& batch) {
    if (batch.whole && !run_.cancelled()) {
      const std::uint64_t length = batch.part->length;
      for (const std::vector<Hit>& tile : batch.hits)
        for (const Hit& hit : tile) {
          SearchGame& game = GameAt(batch, hit.slot);
          game.rows.push_back(WindowRow(hit.window, length, game.file->name, hit.equal));
        }
      for (std::size_t slot = 0; slot < batch.count; ++slot) {
        SearchGame& game = GameAt(batch, slot);
        if (!batch.loaded[slot]) {
          run_.Finish(game, SearchGame::kFailed);
          continue;
        }
        std::sort(game.rows.begin(), game.rows.end(),
                  [](const FoundRow& a, const FoundRow& b) { return a.begin < b.begin; });
        run_.Finish(game, SearchGame::kDone);
      }
    }
    batch.hits = {};
  }

  SearchRun& run_;
  std::deque<Part> parts_;     // in place: the batches point to them
  std::deque<Batch> batches_;  // in place: they hold atomics
  std::mutex keep_mutex_;
  std::size_t kept_ = 0;  // batches kept (or passed over after a cancel), under keep_mutex_
};

}  // namespace

void SearchNear(SearchRun& run, const std::map<std::uint64_t, std::vector<std::size_t>>& by_size,
                int tolerance) {
  NearSearch(run, by_size, tolerance).Run();
}

}  // namespace kestrel
