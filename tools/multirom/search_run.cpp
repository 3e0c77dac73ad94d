#include "tools/multirom/search_run.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/os.h"

namespace kestrel {
namespace {

constexpr std::size_t kTable = kGamePieceBytes;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::size_t KeptFilesBudget(std::uint64_t open_files_limit) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(kMaxKeptFiles, open_files_limit / 2));
}

std::size_t KeptFilesBudget() { return KeptFilesBudget(OpenFilesLimit()); }

void MakeRoomForKeptFiles() {
  static std::atomic<std::size_t> room{0};
  const std::size_t budget = KeptFilesBudget();
  if (room.load() >= budget) return;
  if (ReserveDescriptors(budget)) room = budget;
}

SearchRun::SearchRun(const DumpView& dump, const std::vector<GameFile>& files, WorkerPool& pool,
                     Progress* progress)
    : dump_(dump),
      progress_(progress),
      games_(files.size()),
      pool_(pool) {
  for (std::size_t g = 0; g < files.size(); ++g) games_[g].file = &files[g];
  estimate_.emplace(static_cast<int>(files.size()), NowMs());
  keep_budget_ = KeptFilesBudget();
}

void SearchRun::Parallel(std::size_t count, const std::function<void(std::size_t)>& item) {
  pool_.Run(
      count, item, [this] { Poll(false); }, cancel_);
}

void SearchRun::Poll(bool force) {
  // A cut dump reads as zeros from the cut on: nothing more is worth comparing.
  if (dump_.Cut()) cancel_ = true;
  if (!progress_) return;
  const std::lock_guard lock(poll_mutex_);
  const std::int64_t now = NowMs();
  const std::atomic<std::uint64_t>* partial = partial_.load();
  const int done = done_ + static_cast<int>((partial ? partial->load() : 0) / kPartialScale);
  if (auto text = estimate_->Update(now, done)) time_left_ = *text;
  if (force || done != reported_ || now - reported_ms_ >= 400) {
    progress_->Update(done, time_left_);
    reported_ = done;
    reported_ms_ = now;
  }
  // After the report: the caller decides on what it was just told.
  if (!cancel_ && progress_->Cancelled()) cancel_ = true;
}

void SearchRun::Locate(SearchGame& game, ChipPart part) {
  const GameFile& file = *game.file;
  try {
    if (file.size < kHeaderSize) {
      game.part.skip = SkipReason::kNoData;
    } else {
      // Opened once: the part is read later through the same descriptor.
      auto in = std::make_unique<InFile>(file.path);
      NES_class header;
      ReadNesHeader(*in, header);
      game.part = LocateGamePart(header, part, file.size, dump_.size());
      if (game.part.searched && kept_.fetch_add(1) < keep_budget_) game.in = std::move(in);
    }
  } catch (const std::exception& e) {
    game.error = e.what();
    Finish(game, SearchGame::kFailed);
    return;
  }
  if (game.part.searched)
    game.state = SearchGame::kSearching;
  else
    Finish(game, SearchGame::kSkipped);
}

bool SearchRun::ReadPart(SearchGame& game, std::uint8_t* to) const {
  return WithFile(game, [&](const InFile& in) {
    in.ReadAt(game.part.offset, to, static_cast<std::size_t>(game.part.length));
  });
}

std::vector<std::uint8_t> SearchRun::TakeBlock() {
  const std::lock_guard lock(blocks_mutex_);
  if (spare_blocks_.empty()) return {};
  std::vector<std::uint8_t> block = std::move(spare_blocks_.back());
  spare_blocks_.pop_back();
  return block;
}

void SearchRun::GiveBlock(std::vector<std::uint8_t> block) noexcept {
  const std::lock_guard lock(blocks_mutex_);
  try {
    spare_blocks_.push_back(std::move(block));
  } catch (const std::bad_alloc&) {
    // Not kept: the next item makes its own.
  }
}

std::size_t SearchRun::ReserveGameBuffer(std::size_t bytes) {
  // Pages are faulted in by the workers, each 2 MB its own (one page table's), before
  // the games are read in: reads that fault pages of one table in on many threads at
  // once wait on that table's lock.
  if (buffer_size_ < bytes) {
    buffer_.reset();  // the old bytes go before the new ones come
    // Room for the largest batch from the first on: growing it batch by batch would
    // fault its pages in again each time.
    const std::size_t size = (std::max(bytes, kGameBufferBytes) + kTable - 1) / kTable * kTable;
    buffer_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kTable, size)));
    if (!buffer_) throw std::bad_alloc();
    buffer_size_ = size;
    faulted_ = 0;
  }
  fault_from_ = faulted_;
  faulted_ = std::max(faulted_, std::min(buffer_size_, (bytes + kTable - 1) / kTable * kTable));
  released_.assign(faulted_ / kTable, 0);
  return (faulted_ - fault_from_) / kTable;
}

void SearchRun::FaultGameBuffer(std::size_t piece) {
  std::memset(buffer_.get() + fault_from_ + piece * kTable, 0, kTable);
}

void SearchRun::ReleaseGamePiece(std::size_t piece) {
  DiscardPages(buffer_.get() + piece * kTable, kTable);
  released_[piece] = 1;
}

void SearchRun::ReleaseGameBuffer() {
  if (!buffer_) return;
  // Its pages given back by the workers, a piece each, before the buffer itself: one
  // thread alone frees 16 MB in about 2 ms.
  std::vector<std::size_t> kept;
  for (std::size_t piece = 0; piece < released_.size(); ++piece)
    if (!released_[piece]) kept.push_back(piece);
  pool_.Run(
      kept.size(), [&](std::size_t i) { ReleaseGamePiece(kept[i]); }, [] {},
      std::atomic<bool>{false});
  buffer_.reset();
  buffer_size_ = faulted_ = 0;
  released_.clear();
}

std::uint8_t* SearchRun::GameBuffer(std::size_t bytes) {
  Parallel(ReserveGameBuffer(bytes), [this](std::size_t piece) { FaultGameBuffer(piece); });
  return buffer_.get();
}

void SearchRun::Finish(SearchGame& game, SearchGame::State state) {
  Release(game);
  game.state = state;
  ++done_;
}

}  // namespace kestrel
