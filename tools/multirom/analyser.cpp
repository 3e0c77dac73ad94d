#include "tools/multirom/analyser.h"

#include <xxhash.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "browser/listing.h"
#include "core/file_io.h"
#include "core/io_error.h"
#include "core/text.h"
#include "platform/dump_view.h"
#include "platform/os.h"
#include "tools/multirom/dump_pass.h"

namespace kestrel {
namespace fs = std::filesystem;

// ---- Texts

std::string OffsetText(std::uint64_t offset) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(offset));
  return text;
}

std::uint64_t OffsetFromText(std::string_view text) {
  if (text.size() < 2) return 0;
  return static_cast<std::uint32_t>(HexToInt(text.substr(2)));
}

std::array<std::string, 4> GridTexts(const FoundRow& row) {
  return {OffsetText(row.begin), OffsetText(row.end), row.name, row.percent};
}

// ---- Games of a folder

std::vector<GameFile> ListGameFiles(const fs::path& folder, int* not_regular) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw IoError(folder, kFolderNotFound);
  fs::directory_iterator it(folder, ec);
  if (ec) ThrowErrno(folder, ec.value());
  std::vector<GameFile> games;
  int others = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) ThrowErrno(folder, ec.value());
    std::string name = it->path().filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || UpperAscii(name.substr(dot)) != ".NES") continue;
    // Fifos and devices would block a read, dead links have nothing to read: such
    // entries are counted, never opened.
    std::error_code ec2;
    const bool regular = it->is_regular_file(ec2) && !ec2;
    const std::uint64_t size = regular ? it->file_size(ec2) : 0;
    if (!regular || ec2) {
      ++others;
      continue;
    }
    games.push_back({it->path(), std::move(name), size});
  }
  if (not_regular) *not_regular = others;
  // The listing's name order, so results do not depend on the file system.
  std::vector<std::pair<tf_list, std::size_t>> keys;
  keys.reserve(games.size());
  for (std::size_t i = 0; i < games.size(); ++i)
    keys.emplace_back(*FileEntry(games[i].name, 0), i);  // a .nes name is always an entry
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return ListingNameLessThenBytes(a.first, b.first);
  });
  std::vector<GameFile> ordered;
  ordered.reserve(games.size());
  for (const auto& key : keys) ordered.push_back(std::move(games[key.second]));
  return ordered;
}

GamePart LocateGamePart(const NES_class& header, ChipPart part, std::uint64_t file_size,
                        std::uint64_t dump_size) {
  const RomLayout layout = LayoutOf(header);
  GamePart located;
  located.offset = part == ChipPart::Prg ? layout.prg_offset : layout.chr_offset;
  located.length = part == ChipPart::Prg ? layout.prg_size : layout.chr_size;
  if (located.length == 0)
    located.skip = SkipReason::kNoData;
  else if (file_size < located.offset || file_size - located.offset < located.length)
    located.skip = SkipReason::kShortFile;
  else if (located.length >= dump_size)
    located.skip = SkipReason::kAsLarge;
  located.searched = located.skip == SkipReason::kNone;
  return located;
}

void CountSkip(AnalyseCounts& counts, SkipReason reason) {
  switch (reason) {
    case SkipReason::kNone:
      ++counts.searched;
      break;
    case SkipReason::kNoData:
      ++counts.no_data;
      break;
    case SkipReason::kShortFile:
      ++counts.short_file;
      break;
    case SkipReason::kAsLarge:
      ++counts.as_large;
      break;
  }
}

std::string CountLineText(const AnalyseCounts& c) {
  return "searched " + std::to_string(c.searched) + " games; skipped " +
         std::to_string(c.skipped()) + ": " + std::to_string(c.no_data) + " no data, " +
         std::to_string(c.short_file) + " shorter than the header says, " +
         std::to_string(c.as_large) + " as large as the dump, " + std::to_string(c.not_regular) +
         " not a regular file; " + std::to_string(c.unreadable) + " unreadable";
}

// ---- Percentages

long RoundHalfEven(double value) {
  double whole = std::floor(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return static_cast<long>(whole);
}

double MatchPercent(std::uint64_t equal, std::uint64_t length) {
  return static_cast<double>(equal) / static_cast<double>(length) * 100.0;
}

std::uint64_t MinEqualFor(std::uint64_t length, int tolerance) {
  if (tolerance <= 0) return 0;
  const auto t = static_cast<std::uint64_t>(tolerance);
  // Start at the exact quotient and settle on what the floating-point test decides.
  std::uint64_t m = std::min(length, (t * length + 99) / 100);
  while (m > 0 && MatchPercent(m - 1, length) >= tolerance) --m;
  while (m < length && MatchPercent(m, length) < tolerance) ++m;
  return m;
}

// ---- Equal-byte count

namespace {

std::size_t CountEqualPortable(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  // Sixteen byte counters, emptied before they can wrap: the compiler keeps them in
  // one vector register and compares 16 bytes a step.
  constexpr std::size_t kLanes = 16;
  constexpr std::size_t kMaxSteps = 255;
  std::size_t total = 0;
  std::size_t i = 0;
  while (n - i >= kLanes) {
    const std::size_t steps = std::min((n - i) / kLanes, kMaxSteps);
    std::uint8_t lanes[kLanes] = {};
    for (std::size_t s = 0; s < steps; ++s, i += kLanes)
      for (std::size_t j = 0; j < kLanes; ++j)
        lanes[j] = static_cast<std::uint8_t>(lanes[j] + (a[i + j] == b[i + j]));
    for (std::size_t j = 0; j < kLanes; ++j) total += lanes[j];
  }
  for (; i < n; ++i) total += a[i] == b[i];
  return total;
}

#if defined(__x86_64__)
// The 32 byte counters of `counts`, added up.
__attribute__((target("avx2"))) inline std::size_t SumBytes(__m256i counts) {
  const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
  return static_cast<std::size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                  _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
}

// 32 bytes a step; the byte counters are summed before 255 steps can wrap them.
__attribute__((target("avx2"))) std::size_t CountEqualAvx2(const std::uint8_t* a,
                                                           const std::uint8_t* b, std::size_t n) {
  std::size_t total = 0;
  std::size_t i = 0;
  const __m256i zero = _mm256_setzero_si256();
  while (n - i >= 32) {
    const std::size_t steps = std::min<std::size_t>((n - i) / 32, 255);
    __m256i counts = zero;
    for (std::size_t s = 0; s < steps; ++s, i += 32) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
      counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(x, y));
    }
    total += SumBytes(counts);
  }
  return total + CountEqualPortable(a + i, b + i, n - i);
}
#endif

// One game's bytes against four windows: the game's bytes are loaded once for all.
void CountEqual4Portable(const std::uint8_t* a, const std::uint8_t* const* b, std::size_t n,
                         std::size_t* equal) {
  for (int k = 0; k < 4; ++k) equal[k] = CountEqualPortable(a, b[k], n);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void CountEqual4Avx2(const std::uint8_t* a,
                                                     const std::uint8_t* const* b, std::size_t n,
                                                     std::size_t* equal) {
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = 0;
  for (int k = 0; k < 4; ++k) equal[k] = 0;
  while (n - i >= 32) {
    const std::size_t steps = std::min<std::size_t>((n - i) / 32, 255);
    __m256i c0 = zero, c1 = zero, c2 = zero, c3 = zero;
    for (std::size_t s = 0; s < steps; ++s, i += 32) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
      c0 = _mm256_sub_epi8(
          c0, _mm256_cmpeq_epi8(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[0] + i))));
      c1 = _mm256_sub_epi8(
          c1, _mm256_cmpeq_epi8(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[1] + i))));
      c2 = _mm256_sub_epi8(
          c2, _mm256_cmpeq_epi8(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[2] + i))));
      c3 = _mm256_sub_epi8(
          c3, _mm256_cmpeq_epi8(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b[3] + i))));
    }
    equal[0] += SumBytes(c0);
    equal[1] += SumBytes(c1);
    equal[2] += SumBytes(c2);
    equal[3] += SumBytes(c3);
  }
  for (int k = 0; k < 4; ++k) equal[k] += CountEqualPortable(a + i, b[k] + i, n - i);
}
#endif

using Count4Function = void (*)(const std::uint8_t*, const std::uint8_t* const*, std::size_t,
                                std::size_t*);

Count4Function PickCount4() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return &CountEqual4Avx2;
#endif
  return &CountEqual4Portable;
}

const Count4Function kCountEqual4 = PickCount4();

using CountFunction = std::size_t (*)(const std::uint8_t*, const std::uint8_t*, std::size_t);

CountFunction PickCount() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return &CountEqualAvx2;
#endif
  return &CountEqualPortable;
}

const CountFunction kCountEqual = PickCount();

}  // namespace

std::size_t CountEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  return kCountEqual(a, b, n);
}

std::size_t CountEqualAtLeast(const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                              std::size_t needed) {
  if (needed > n) return 0;
  constexpr std::size_t kBlock = 512;
  const std::size_t spare = n - needed;  // mismatches the window can afford
  std::size_t equal = 0;
  for (std::size_t i = 0; i < n;) {
    const std::size_t step = std::min(kBlock, n - i);
    equal += CountEqual(a + i, b + i, step);
    i += step;
    if (i - equal > spare) return equal;
  }
  return equal;
}

// ---- Order and uncovered stretches

namespace {

// Exact first (0), then by falling percentage.
std::int64_t Rank(const std::string& percent) {
  if (percent == kExactText) return 0;
  int value = 0;
  std::from_chars(percent.data(), percent.data() + percent.size(), value);
  return 101 - std::clamp(value, 0, 100);
}

}  // namespace

void OrderRows(std::vector<FoundRow>& rows) {
  struct Key {
    std::uint64_t begin;
    std::int64_t rank;
    std::size_t at;
  };
  std::vector<Key> keys(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) keys[i] = {rows[i].begin, Rank(rows[i].percent), i};
  // The index as last key makes the sort stable.
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.begin != b.begin) return a.begin < b.begin;
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.at < b.at;
  });
  std::vector<FoundRow> sorted;
  sorted.reserve(rows.size());
  for (const Key& k : keys) sorted.push_back(std::move(rows[k.at]));
  rows = std::move(sorted);
}

void CheckListNames(const std::vector<FoundRow>& rows, const fs::path& target) {
  for (const FoundRow& row : rows)
    if (row.name.find_first_of("\t\n") != std::string::npos) {
      std::string shown;
      for (const char c : row.name)
        shown += c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\\' ? "\\\\" : std::string(1, c);
      throw IoError(target, "the list cannot hold a name with a TAB or a line feed: " + shown);
    }
}

void AddUncoveredRows(std::vector<FoundRow>& rows, std::uint64_t dump_size) {
  if (rows.empty()) return;
  const auto unknown = [](std::uint64_t begin, std::uint64_t end) {
    return FoundRow{begin, end, kUncoveredName, kUncoveredText};
  };
  std::vector<FoundRow> out;
  out.reserve(2 * rows.size() + 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 && rows[0].begin > 0) out.push_back(unknown(0, rows[0].begin - 1));
    const std::uint64_t end = rows[i].end;
    out.push_back(std::move(rows[i]));
    const std::uint64_t after = end + 1;
    if (i + 1 < rows.size()) {
      if (after < rows[i + 1].begin) out.push_back(unknown(after, rows[i + 1].begin - 1));
    } else if (after < dump_size) {
      out.push_back(unknown(after, dump_size - 1));
    }
  }
  rows = std::move(out);
}

// ---- Time left

std::string TimeLeftText(std::int64_t seconds) {
  const std::int64_t h = seconds / 3600;
  const std::int64_t m = seconds / 60 - 60 * h;
  const std::int64_t s = seconds - 3600 * h - 60 * m;
  const auto two = [](std::int64_t v) {
    std::string text = std::to_string(v);
    return text.size() < 2 ? "0" + text : text;
  };
  return two(h) + ":" + two(m) + ":" + two(s);
}

std::optional<std::string> TimeLeftEstimator::Update(std::int64_t now_ms, int done) {
  if (now_ms - last_ms_ < 1000 || done <= last_done_) return std::nullopt;
  const std::int64_t seconds = ((now_ms - last_ms_) / 1000) * (total_ - done) / (done - last_done_);
  last_ms_ = now_ms;
  last_done_ = done;
  return TimeLeftText(seconds);
}

// ---- The fast search

namespace {

// Game bytes held at once by a near search; the dump itself is only mapped.
constexpr std::uint64_t kBatchBytes = 16ull << 20;
constexpr std::size_t kBatchGames = 512;
// A tile: this many games against this many windows, a chunk of bytes at a time, so
// the bytes of both stay in the core's cache while every pair is compared.
constexpr std::size_t kTileGames = 16;
constexpr std::size_t kTileWindows = 32;
constexpr std::size_t kChunk = 512;
constexpr std::size_t kStreamBlock = 256 * 1024;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

FoundRow WindowRow(std::uint64_t window, std::uint64_t length, const std::string& name,
                   std::uint64_t equal) {
  if (equal == length) return {window * length, (window + 1) * length - 1, name, kExactText};
  return {window * length, (window + 1) * length - 1, name,
          std::to_string(RoundHalfEven(MatchPercent(equal, length)))};
}

// One game of the folder on its way through the search.
struct Game {
  const GameFile* file = nullptr;
  GamePart part;
  enum State { kPending, kSkipped, kSearching, kDone, kFailed } state = kPending;
  std::string error;
  std::vector<FoundRow> rows;
  BankResult banks;
};

class Search {
 public:
  Search(const AnalyseRequest& request, const DumpView& dump, const std::vector<GameFile>& files,
         AnalyseProgress* progress)
      : request_(request), dump_(dump), progress_(progress), games_(files.size()) {
    for (std::size_t g = 0; g < files.size(); ++g) games_[g].file = &files[g];
    threads_ = request.threads > 0 ? static_cast<unsigned>(request.threads) : UsableCores();
    estimate_.emplace(static_cast<int>(files.size()), NowMs());
  }

  void Run(AnalyseResult& result) {
    Poll(true);
    Parallel(games_.size(), [&](std::size_t g) { Locate(games_[g]); });
    PassOverDump(result);

    // Games of one part size are searched together, in name order.
    std::map<std::uint64_t, std::vector<std::size_t>> by_length;
    for (std::size_t g = 0; g < games_.size(); ++g)
      if (games_[g].state == Game::kSearching) by_length[games_[g].part.length].push_back(g);
    for (const auto& [length, members] : by_length) {
      if (cancel_) break;
      if (request_.exact_only)
        SearchExact(length, members);
      else
        SearchNear(length, members);
    }

    Poll(true);
    result.done = done_;
    result.cancelled = cancel_;
    for (Game& game : games_) {
      switch (game.state) {
        case Game::kSkipped:
          CountSkip(result.counts, game.part.skip);
          break;
        case Game::kFailed:
          ++result.counts.unreadable;
          result.unreadable.push_back({game.file->path, game.error});
          break;
        case Game::kDone:
          ++result.counts.searched;
          for (auto& row : game.rows) result.rows.push_back(std::move(row));
          if (game.banks.listed()) result.banks.push_back(std::move(game.banks));
          break;
        default:
          break;
      }
    }
  }

 private:
  // Runs body(0 .. count-1) on the workers; the calling thread reports progress and
  // polls the cancel meanwhile. A cancel stops handing out new items.
  template <typename Body>
  void Parallel(std::size_t count, Body&& body) {
    if (count == 0 || cancel_) return;
    std::atomic<std::size_t> next{0};
    std::atomic<unsigned> running{0};
    const unsigned n = static_cast<unsigned>(std::min<std::size_t>(threads_, count));
    running = n;
    const auto work = [&] {
      for (;;) {
        if (cancel_) break;
        const std::size_t i = next.fetch_add(1);
        if (i >= count) break;
        body(i);
      }
      std::lock_guard lock(mutex_);
      if (--running == 0) changed_.notify_all();
    };
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < n; ++i) pool.emplace_back(work);
    WaitFor(running);
    for (auto& t : pool) t.join();
  }

  void WaitFor(std::atomic<unsigned>& running) {
    std::unique_lock lock(mutex_);
    while (running > 0) {
      changed_.wait_for(lock, std::chrono::milliseconds(40));
      lock.unlock();
      Poll(false);
      lock.lock();
    }
  }

  void Poll(bool force) {
    // A cut dump reads as zeros from the cut on: nothing more is worth comparing.
    if (dump_.Cut()) cancel_ = true;
    if (!progress_) return;
    if (!cancel_ && progress_->Cancelled()) cancel_ = true;
    const std::int64_t now = NowMs();
    const int done = done_ + static_cast<int>(partial_.load());
    if (auto text = estimate_->Update(now, done)) time_left_ = *text;
    if (force || done != reported_ || now - reported_ms_ >= 400) {
      progress_->Update(done, time_left_);
      reported_ = done;
      reported_ms_ = now;
    }
  }

  // The health, and the index the banks are looked up in, from one pass over the dump.
  void PassOverDump(AnalyseResult& result) {
    DumpPass pass({dump_.data(), static_cast<std::size_t>(dump_.size())});
    Parallel(pass.pieces(), [&](std::size_t piece) { pass.Feed(piece); });
    result.health = pass.Finish();
    if (request_.banks && result.health) index_ = pass.TakeIndex();
  }

  // A piece of a game's part as it is read, for the bank search.
  void AddBanks(Game& game, const std::uint8_t* data, std::size_t n) {
    if (!index_) return;
    if (game.banks.banks.empty()) game.banks.name = game.file->name;
    index_->AddBanks(game.banks, {data, n});
  }

  void Finish(Game& game, Game::State state) {
    game.state = state;
    ++done_;
  }

  void Locate(Game& game) {
    const GameFile& file = *game.file;
    try {
      if (file.size < kHeaderSize) {
        game.part.skip = SkipReason::kNoData;
      } else {
        NES_class header;
        ReadNesHeader(file.path, header);
        game.part = LocateGamePart(header, request_.part, file.size, dump_.size());
      }
    } catch (const std::exception& e) {
      game.error = e.what();
      Finish(game, Game::kFailed);
      return;
    }
    if (game.part.searched)
      game.state = Game::kSearching;
    else
      Finish(game, Game::kSkipped);
  }

  // Reads the game's part in blocks and hands each to `use(data, size, at)`.
  template <typename Use>
  bool Stream(Game& game, std::vector<std::uint8_t>& block, Use&& use) {
    try {
      const InFile in(game.file->path);
      in.Seek(game.part.offset);
      block.resize(std::min<std::uint64_t>(kStreamBlock, game.part.length));
      for (std::uint64_t at = 0; at < game.part.length;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), game.part.length - at));
        in.ReadExact(block.data(), n);
        use(block.data(), n, at);
        at += n;
      }
      return true;
    } catch (const std::exception& e) {
      game.error = e.what();
      return false;
    }
  }

  // Exact only: each window of this size hashed once, each game hashed as it is read,
  // a hit confirmed byte for byte against the mapped dump.
  void SearchExact(std::uint64_t length, const std::vector<std::size_t>& members) {
    const std::uint64_t windows = dump_.size() / length;
    std::vector<std::pair<XXH64_hash_t, std::uint64_t>> hashes(windows);
    // Items of about 4 MB, so a cancel is never far away.
    const std::uint64_t kPerItem = std::max<std::uint64_t>(1, (4ull << 20) / length);
    Parallel((windows + kPerItem - 1) / kPerItem, [&](std::size_t item) {
      const std::uint64_t last = std::min<std::uint64_t>(windows, (item + 1) * kPerItem);
      for (std::uint64_t w = item * kPerItem; w < last; ++w)
        hashes[w] = {XXH3_64bits(dump_.data() + w * length, length), w};
    });
    if (cancel_) return;
    std::sort(hashes.begin(), hashes.end());

    Parallel(members.size(), [&](std::size_t m) {
      Game& game = games_[members[m]];
      thread_local std::vector<std::uint8_t> block;
      XXH3_state_t* state = XXH3_createState();
      XXH3_64bits_reset(state);
      const bool read =
          Stream(game, block, [&](const std::uint8_t* data, std::size_t n, std::uint64_t) {
            XXH3_64bits_update(state, data, n);
            AddBanks(game, data, n);
          });
      const XXH64_hash_t hash = XXH3_64bits_digest(state);
      XXH3_freeState(state);
      if (!read) return Finish(game, Game::kFailed);
      auto hit =
          std::lower_bound(hashes.begin(), hashes.end(), std::make_pair(hash, std::uint64_t{0}));
      for (; hit != hashes.end() && hit->first == hash; ++hit) {
        const std::uint64_t w = hit->second;
        bool same = true;
        const bool reread =
            Stream(game, block, [&](const std::uint8_t* data, std::size_t n, std::uint64_t at) {
              same = same && std::memcmp(data, dump_.data() + w * length + at, n) == 0;
            });
        if (!reread) return Finish(game, Game::kFailed);
        if (same) game.rows.push_back(WindowRow(w, length, game.file->name, length));
      }
      // Hits come in hash order; the rows of a game go by offset.
      std::sort(game.rows.begin(), game.rows.end(),
                [](const FoundRow& a, const FoundRow& b) { return a.begin < b.begin; });
      Finish(game, Game::kDone);
    });
  }

  // Near matches: batches of games held in memory, compared in tiles.
  void SearchNear(std::uint64_t length, const std::vector<std::size_t>& members) {
    const std::uint64_t windows = dump_.size() / length;
    const std::uint64_t needed = MinEqualFor(length, request_.tolerance);
    const std::uint64_t spare = length - needed;  // mismatches a window may have
    for (std::size_t first = 0; first < members.size() && !cancel_;) {
      std::size_t last = first;
      std::uint64_t bytes = 0;
      while (last < members.size() && last - first < kBatchGames &&
             (last == first || bytes + length <= kBatchBytes)) {
        bytes += length;
        ++last;
      }
      const std::size_t count = last - first;
      std::vector<std::uint8_t> batch(static_cast<std::size_t>(bytes));
      std::vector<char> loaded(count, 0);
      Parallel(count, [&](std::size_t i) {
        Game& game = games_[members[first + i]];
        thread_local std::vector<std::uint8_t> block;
        std::uint8_t* to = batch.data() + i * length;
        loaded[i] =
            Stream(game, block, [&](const std::uint8_t* data, std::size_t n, std::uint64_t at) {
              std::memcpy(to + at, data, n);
              AddBanks(game, data, n);
            });
      });
      if (cancel_) break;
      std::vector<std::size_t> held;  // batch slots that were read
      for (std::size_t i = 0; i < count; ++i) {
        if (loaded[i])
          held.push_back(i);
        else
          Finish(games_[members[first + i]], Game::kFailed);
      }

      // Smaller tiles where big parts leave few windows, so every core gets work.
      std::size_t tile_games = kTileGames, tile_windows = kTileWindows;
      const auto tiles_of = [&](std::size_t g, std::size_t w) {
        return ((held.size() + g - 1) / g) * static_cast<std::size_t>((windows + w - 1) / w);
      };
      while (tiles_of(tile_games, tile_windows) < 4 * threads_ &&
             (tile_games > 1 || tile_windows > 1)) {
        if (tile_games >= tile_windows && tile_games > 1)
          tile_games /= 2;
        else
          tile_windows /= 2;
      }
      const std::size_t window_tiles =
          static_cast<std::size_t>((windows + tile_windows - 1) / tile_windows);
      const std::size_t tiles = tiles_of(tile_games, tile_windows);
      struct Hit {
        std::uint32_t slot;
        std::uint64_t window;
        std::uint64_t equal;
      };
      std::vector<std::vector<Hit>> hits(tiles);
      partial_ = 0;
      std::atomic<std::size_t> tiles_done{0};
      const std::size_t batch_games = held.size();
      Parallel(tiles, [&](std::size_t tile) {
        const std::size_t gt = tile / window_tiles;
        const std::size_t wt = tile % window_tiles;
        const std::size_t g0 = gt * tile_games, g1 = std::min(held.size(), g0 + tile_games);
        const std::uint64_t w0 = wt * tile_windows,
                            w1 = std::min<std::uint64_t>(windows, w0 + tile_windows);
        struct Pair {
          std::uint32_t slot;
          std::uint32_t window;
          std::uint64_t mismatches;
        };
        std::vector<Pair> alive;
        alive.reserve((g1 - g0) * (w1 - w0));
        for (std::size_t g = g0; g < g1; ++g)
          for (std::uint64_t w = w0; w < w1; ++w)
            alive.push_back(
                {static_cast<std::uint32_t>(held[g]), static_cast<std::uint32_t>(w - w0), 0});
        const std::uint8_t* windows_at = dump_.data() + w0 * length;
        for (std::uint64_t off = 0; off < length && !alive.empty(); off += kChunk) {
          if (cancel_) return;
          const std::size_t n =
              static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - off));
          std::size_t keep = 0;
          for (std::size_t i = 0; i < alive.size();) {
            const Pair& p = alive[i];
            const std::uint8_t* game_at = batch.data() + p.slot * length + off;
            std::size_t equal[4];
            std::size_t group = 1;
            // Four windows still open against the same game go through at once.
            if (i + 3 < alive.size() && alive[i + 3].slot == p.slot) {
              const std::uint8_t* four[4];
              for (std::size_t k = 0; k < 4; ++k)
                four[k] = windows_at + alive[i + k].window * length + off;
              kCountEqual4(game_at, four, n, equal);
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
        for (const Pair& p : alive)
          hits[tile].push_back({p.slot, w0 + p.window, length - p.mismatches});
        const std::size_t finished = ++tiles_done;
        partial_ = batch_games * finished / std::max<std::size_t>(tiles, 1);
      });
      partial_ = 0;
      if (cancel_) break;
      // Tiles go by game then window, so each game's rows come out by offset.
      for (std::size_t tile = 0; tile < tiles; ++tile)
        for (const Hit& hit : hits[tile]) {
          Game& game = games_[members[first + hit.slot]];
          game.rows.push_back(WindowRow(hit.window, length, game.file->name, hit.equal));
        }
      for (const std::size_t i : held) {
        Game& game = games_[members[first + i]];
        std::sort(game.rows.begin(), game.rows.end(),
                  [](const FoundRow& a, const FoundRow& b) { return a.begin < b.begin; });
        Finish(game, Game::kDone);
      }
      first = last;
    }
  }

  const AnalyseRequest& request_;
  const DumpView& dump_;
  AnalyseProgress* progress_;
  std::vector<Game> games_;
  std::unique_ptr<BankIndex> index_;  // with request.banks, once the dump was scanned
  unsigned threads_ = 1;
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<int> done_{0};
  std::atomic<std::size_t> partial_{0};
  std::optional<TimeLeftEstimator> estimate_;
  std::string time_left_ = kNoEstimateText;
  int reported_ = -1;
  std::int64_t reported_ms_ = 0;
};

}  // namespace

void Analyse(const AnalyseRequest& request, AnalyseResult& result, AnalyseProgress* progress) {
  result = AnalyseResult{};
  const std::vector<GameFile> games = ListGameFiles(request.folder, &result.counts.not_regular);
  result.games = static_cast<int>(games.size());
  if (progress) progress->Start(result.games);
  const DumpView dump(request.dump);
  result.dump_size = dump.size();
  Search(request, dump, games, progress).Run(result);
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

}  // namespace kestrel
