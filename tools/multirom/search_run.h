#pragma once
// What the exact and the near search share while one analysis runs: the folder's games
// and their states, the mapped dump, the workers, and the progress reported and the
// cancel polled while the workers are busy. Used by analyser.cpp and the two searches
// only.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/chips.h"
#include "core/file_io.h"
#include "core/worker_pool.h"
#include "platform/dump_view.h"
#include "tools/multirom/analyser.h"
#include "tools/multirom/bank_search.h"

namespace kestrel {

// The near search's game buffer is faulted in and given back by pieces of one page
// table's span.
inline constexpr std::size_t kGamePieceBytes = 2u << 20;

// One game of the folder on its way through the search.
struct SearchGame {
  const GameFile* file = nullptr;
  GamePart part;
  enum State { kPending, kSkipped, kSearching, kDone, kFailed } state = kPending;
  std::string error;
  std::vector<FoundRow> rows;
  BankResult banks;  // with a bank index, filled as the part is read
  // The file as Locate opened it, kept for the reads of its part while the run's share
  // of descriptors lasts (else each read opens it again); closed once the game is over.
  std::unique_ptr<InFile> in;
};

class SearchRun {
 public:
  // `pool` (the analysis's workers) outlives the run.
  SearchRun(const DumpView& dump, const std::vector<GameFile>& files, WorkerPool& pool,
            Progress* progress);

  const DumpView& dump() const { return dump_; }
  std::vector<SearchGame>& games() { return games_; }
  unsigned threads() const { return pool_.threads(); }
  bool cancelled() const { return cancel_; }
  // Games finished: searched, skipped or failed.
  int done() const { return done_; }

  // Runs item(0 .. count-1) on the workers while this thread reports progress and polls
  // the cancel. A cancel stops handing out new items.
  void Parallel(std::size_t count, const std::function<void(std::size_t)>& item);
  // Reports the progress (at once when `force`, else when it moved or 400 ms passed),
  // then polls the cancel; a cut dump cancels too. From this thread or, one at a time
  // with it, from a worker.
  void Poll(bool force);

  // Reads the game's header and locates its part: kSearching, or finished.
  void Locate(SearchGame& game, ChipPart part);
  // The game is over: done, skipped or failed. Its file is closed.
  void Finish(SearchGame& game, SearchGame::State state);
  // The game's part will not be read again: its file is closed.
  static void Release(SearchGame& game) { game.in.reset(); }
  // Work on games not yet finished that counts as done for the progress, in
  // 1/kPartialScale of a game: what `units` holds whenever the progress is reported
  // (nullptr: none), set from any worker; it outlives its use.
  static constexpr std::uint64_t kPartialScale = 1024;
  void SetPartialSource(const std::atomic<std::uint64_t>* units) { partial_ = units; }

  // What the pass over the dump left, or nullptr (a cancel): its blocks' facts, and
  // the index the banks of every part read from now on are looked up in. Both outlive
  // the run.
  void SetDumpBlocks(const DumpBlocks* blocks, const BankIndex* index) {
    blocks_ = blocks;
    index_ = index;
  }
  const DumpBlocks* dump_blocks() const { return blocks_; }
  // A piece of the game's part as it is first read, for the bank search; from any
  // worker. Pieces come in order, whole banks but the last.
  void AddBanks(SearchGame& game, const std::uint8_t* data, std::size_t n) const {
    if (!index_) return;
    if (game.banks.banks.empty()) game.banks.name = game.file->name;
    index_->AddBanks(game.banks, {data, n});
  }

  // Reads the game's part in blocks of `block`'s size (at least kGameBlock, or the whole
  // part) and hands each to `use(data, size, at)`; false, with the game's error set,
  // when it cannot be read.
  template <typename Use>
  bool Stream(SearchGame& game, std::vector<std::uint8_t>& block, Use&& use) const;
  // Runs read(in) on the game's file, kept or opened for it; false, with the game's
  // error set, when it throws.
  template <typename Read>
  bool WithFile(SearchGame& game, Read&& read) const;
  // A block for Stream, lent to one worker's item and given back for the next item:
  // the run's workers share a few, which go with the run (the threads may outlive it).
  std::vector<std::uint8_t> TakeBlock();
  void GiveBlock(std::vector<std::uint8_t> block) noexcept;
  // Reads the game's whole part into `to`, straight from the file; false as Stream.
  bool ReadPart(SearchGame& game, std::uint8_t* to) const;
  // Room for `bytes` of games held at once, kept for the whole run so that its pages
  // are faulted in once (by the workers, before the reads), not for every part size;
  // what it held before is gone.
  std::uint8_t* GameBuffer(std::size_t bytes);
  // The same room made ahead: its pages not yet faulted in are by FaultGameBuffer(0 ..
  // n-1), n returned, on the workers beside other work.
  std::size_t ReserveGameBuffer(std::size_t bytes);
  void FaultGameBuffer(std::size_t piece);
  // The buffer's pages in pieces of kGamePieceBytes: given back by ReleaseGamePiece(0 ..
  // GamePieces()-1), on the workers as each piece is no longer needed.
  std::size_t GamePieces() const { return faulted_ / kGamePieceBytes; }
  void ReleaseGamePiece(std::size_t piece);
  // The game buffer freed, once the search needs it no more; the pieces not given back
  // yet first.
  void ReleaseGameBuffer();

 private:
  const DumpView& dump_;
  Progress* progress_;
  std::vector<SearchGame> games_;
  WorkerPool& pool_;
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> buffer_;
  std::size_t buffer_size_ = 0;
  std::size_t faulted_ = 0;     // bytes of it touched once, or being touched
  std::size_t fault_from_ = 0;  // where the pieces being touched start
  std::vector<char> released_;  // per piece: given back
  const DumpBlocks* blocks_ = nullptr;
  const BankIndex* index_ = nullptr;
  std::atomic<bool> cancel_{false};
  std::atomic<int> done_{0};
  std::atomic<const std::atomic<std::uint64_t>*> partial_{nullptr};
  std::mutex poll_mutex_;  // what Poll reads and reports
  std::mutex blocks_mutex_;
  std::vector<std::vector<std::uint8_t>> spare_blocks_;
  std::size_t keep_budget_ = 0;  // KeptFilesBudget()
  std::atomic<std::size_t> kept_{0};
  std::optional<TimeLeftEstimator> estimate_;
  std::string time_left_ = kNoEstimateText;
  int reported_ = -1;
  std::int64_t reported_ms_ = 0;
};

// Room made at once for the games the near search holds; its pages are touched only
// as far as the batches need them, so a small search costs no more.
inline constexpr std::size_t kGameBufferBytes = 16u << 20;

// Bytes of a game read at once by Stream: the whole part of most games, so that one
// read gives it and a hit is compared without a second.
inline constexpr std::size_t kGameBlock = 1024 * 1024;

// At most this many games' files kept open at once, however many the process may open.
inline constexpr std::size_t kMaxKeptFiles = 4096;
// Files a search may keep open: half of what the process may open (the rest left to
// everything else), at most kMaxKeptFiles.
std::size_t KeptFilesBudget();
// The same for a process that may open `open_files_limit` files (0: unknown, none kept).
std::size_t KeptFilesBudget(std::uint64_t open_files_limit);
// Makes room in the process's descriptor table for KeptFilesBudget() more files, once
// per process; called before the search's workers start. The kernel grows the table
// by doubling, and while other threads share it each growth waits for every processor
// to pass a quiet point (milliseconds): made at once, that is one growth at most, and
// none that waits when no other thread runs yet.
void MakeRoomForKeptFiles();

template <typename Read>
bool SearchRun::WithFile(SearchGame& game, Read&& read) const {
  try {
    if (game.in) {
      read(*game.in);
    } else {
      const InFile in(game.file->path);
      read(in);
    }
    return true;
  } catch (const std::exception& e) {
    game.error = e.what();
    return false;
  }
}

template <typename Use>
bool SearchRun::Stream(SearchGame& game, std::vector<std::uint8_t>& block, Use&& use) const {
  return WithFile(game, [&](const InFile& in) {
    if (block.size() < kGameBlock)
      block.resize(std::min<std::uint64_t>(kGameBlock, game.part.length));
    for (std::uint64_t at = 0; at < game.part.length;) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), game.part.length - at));
      in.ReadAt(game.part.offset + at, block.data(), n);
      use(block.data(), n, at);
      at += n;
    }
  });
}

}  // namespace kestrel
