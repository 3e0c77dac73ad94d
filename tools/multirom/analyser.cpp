#include "tools/multirom/analyser.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include "core/file_io.h"
#include "core/io_error.h"
#include "core/text.h"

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

std::vector<GameFile> ListGameFiles(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw IoError(folder, "Folder not found");
  fs::directory_iterator it(folder, ec);
  if (ec) ThrowErrno(folder, ec.value());
  std::vector<GameFile> games;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) ThrowErrno(folder, ec.value());
    std::string name = it->path().filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || UpperAscii(name.substr(dot)) != ".NES") continue;
    // Fifos and devices would block a read; dead links have nothing to read.
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    std::error_code size_ec;
    const std::uint64_t size = it->file_size(size_ec);
    if (size_ec) continue;
    games.push_back({it->path(), std::move(name), size});
  }
  // The file list's order, so results do not depend on the file system.
  std::sort(games.begin(), games.end(), [](const GameFile& a, const GameFile& b) {
    if (NameLess(a.name, b.name)) return true;
    if (NameLess(b.name, a.name)) return false;
    return a.name < b.name;
  });
  return games;
}

GamePart LocateGamePart(const NES_class& header, ChipPart part, std::uint64_t file_size,
                        std::uint64_t dump_size) {
  const RomLayout layout = LayoutOf(header);
  GamePart located;
  located.offset = part == ChipPart::Prg ? layout.prg_offset : layout.chr_offset;
  located.length = part == ChipPart::Prg ? layout.prg_size : layout.chr_size;
  located.searched = located.length > 0 && file_size >= located.offset &&
                     file_size - located.offset >= located.length &&
                     located.length < dump_size;
  return located;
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

std::size_t CountEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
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

std::vector<std::size_t> ExchangeOrder(std::span<const std::int64_t> keys) {
  const std::size_t n = keys.size();
  std::vector<std::size_t> at(n);
  std::iota(at.begin(), at.end(), std::size_t{0});
  if (n < 2) return at;

  // One pass D moves into position D the first smallest key after it, along the chain
  // of keys that undercut the one held so far; each held key moves to the position of
  // the next link. A min-tree finds each link in log time.
  std::size_t leaves = 1;
  while (leaves < n) leaves *= 2;
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
  std::vector<std::int64_t> tree(2 * leaves, kNone);
  for (std::size_t i = 0; i < n; ++i) tree[leaves + i] = keys[i];
  for (std::size_t i = leaves - 1; i > 0; --i) tree[i] = std::min(tree[2 * i], tree[2 * i + 1]);
  const auto set = [&](std::size_t pos, std::int64_t key) {
    std::size_t i = leaves + pos;
    tree[i] = key;
    for (i /= 2; i > 0; i /= 2) tree[i] = std::min(tree[2 * i], tree[2 * i + 1]);
  };
  // First position >= from whose key is below `limit`, or n.
  const auto first_below = [&](std::size_t from, std::int64_t limit) {
    if (from >= n) return n;
    std::size_t node = 1, lo = 0, hi = leaves;
    // Walk down to the leaf `from`, remembering the right siblings to try after it.
    std::array<std::size_t, 64> right;
    std::size_t rights = 0;
    while (hi - lo > 1) {
      const std::size_t mid = (lo + hi) / 2;
      if (from < mid) {
        right[rights++] = 2 * node + 1;
        node = 2 * node;
        hi = mid;
      } else {
        node = 2 * node + 1;
        lo = mid;
      }
    }
    std::size_t found = leaves;
    if (tree[node] < limit) {
      found = lo;
    } else {
      while (rights > 0) {
        std::size_t candidate = right[--rights];
        if (tree[candidate] >= limit) continue;
        while (candidate < leaves)
          candidate = tree[2 * candidate] < limit ? 2 * candidate : 2 * candidate + 1;
        found = candidate - leaves;
        break;
      }
    }
    return found < n ? found : n;
  };

  std::vector<std::int64_t> key(keys.begin(), keys.end());
  std::vector<std::size_t> chain;
  for (std::size_t d = 0; d + 1 < n; ++d) {
    chain.assign(1, d);
    for (std::size_t pos = d;;) {
      const std::size_t next = first_below(pos + 1, key[pos]);
      if (next >= n) break;
      chain.push_back(next);
      pos = next;
    }
    if (chain.size() == 1) continue;
    const std::size_t last = chain.back();
    const std::size_t moved_at = at[last];
    const std::int64_t moved_key = key[last];
    for (std::size_t j = chain.size() - 1; j > 0; --j) {
      at[chain[j]] = at[chain[j - 1]];
      key[chain[j]] = key[chain[j - 1]];
      set(chain[j], key[chain[j]]);
    }
    at[d] = moved_at;
    key[d] = moved_key;
    set(d, moved_key);
  }
  return at;
}

namespace {

void Permute(std::vector<FoundRow>& rows, const std::vector<std::size_t>& order) {
  std::vector<FoundRow> sorted;
  sorted.reserve(rows.size());
  for (const std::size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

// Exact first (0), then by falling percentage.
std::int64_t Rank(const std::string& percent) {
  if (percent == kExactText) return 0;
  int value = 0;
  std::from_chars(percent.data(), percent.data() + percent.size(), value);
  return 101 - std::clamp(value, 0, 100);
}

}  // namespace

void OrderRows(std::vector<FoundRow>& rows) {
  std::vector<std::int64_t> keys(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) keys[i] = static_cast<std::int64_t>(rows[i].begin);
  Permute(rows, ExchangeOrder(keys));
  // The second pass only exchanges rows of one begin, so it is the same pass over
  // (begin, rank) on rows already in begin order.
  for (std::size_t i = 0; i < rows.size(); ++i)
    keys[i] = static_cast<std::int64_t>(rows[i].begin) * 128 + Rank(rows[i].percent);
  Permute(rows, ExchangeOrder(keys));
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
    out.push_back(rows[i]);
    const std::uint64_t after = rows[i].end + 1;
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
  const std::int64_t seconds =
      ((now_ms - last_ms_) / 1000) * (total_ - done) / (done - last_done_);
  last_ms_ = now_ms;
  last_done_ = done;
  return TimeLeftText(seconds);
}

// ---- The fast search

namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

FoundRow WindowRow(std::uint64_t window, std::uint64_t length, const std::string& name,
                   std::string percent) {
  return {window * length, (window + 1) * length - 1, name, std::move(percent)};
}

class Search {
 public:
  Search(const AnalyseRequest& request, const Bytes& dump, const std::vector<GameFile>& games)
      : request_(request), dump_(dump), games_(games), outcomes_(games.size()) {}

  void Run(AnalyseResult& result, AnalyseProgress* progress) {
    unsigned threads = request_.threads > 0 ? static_cast<unsigned>(request_.threads)
                                            : std::max(1u, std::thread::hardware_concurrency());
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(games_.size())));
    if (progress && progress->Cancelled()) cancel_ = true;
    workers_left_ = static_cast<int>(threads);
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back([this] { Work(); });

    TimeLeftEstimator estimate(static_cast<int>(games_.size()), NowMs());
    std::string time_left = kNoEstimateText;
    int reported = 0;
    for (;;) {
      int done = 0;
      bool finished = false;
      {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(100),
                          [&] { return done_ != reported || workers_left_ == 0; });
        done = done_;
        finished = workers_left_ == 0;
      }
      if (progress) {
        if (!cancel_ && progress->Cancelled()) cancel_ = true;
        const auto text = estimate.Update(NowMs(), done);
        if (text) time_left = *text;
        if (text || done != reported) progress->Update(done, time_left);
      }
      reported = done;
      if (finished) break;
    }
    for (auto& t : pool) t.join();

    result.done = done_;
    for (std::size_t g = 0; g < games_.size(); ++g) {
      Outcome& outcome = outcomes_[g];
      if (outcome.state == Outcome::kDone) {
        for (auto& row : outcome.rows) result.rows.push_back(std::move(row));
        continue;
      }
      if (outcome.state == Outcome::kFailed) std::rethrow_exception(outcome.error);
      // Cancelled: the search ends before this game.
      result.cancelled = true;
      break;
    }
  }

 private:
  struct Outcome {
    enum State { kPending, kDone, kFailed } state = kPending;
    std::vector<FoundRow> rows;
    std::exception_ptr error;
  };
  struct WindowHashes {
    std::once_flag once;
    std::vector<XXH64_hash_t> hashes;
  };

  void Work() {
    Bytes buffer;
    for (;;) {
      if (cancel_ || failed_) break;
      const std::size_t g = next_.fetch_add(1);
      if (g >= games_.size()) break;
      Outcome& outcome = outcomes_[g];
      try {
        if (SearchGame(games_[g], buffer, outcome.rows)) outcome.state = Outcome::kDone;
      } catch (...) {
        outcome.error = std::current_exception();
        outcome.state = Outcome::kFailed;
        failed_ = true;  // the games before this one still finish
      }
      {
        std::lock_guard lock(mutex_);
        if (outcome.state == Outcome::kDone) ++done_;
      }
      changed_.notify_one();
    }
    {
      std::lock_guard lock(mutex_);
      --workers_left_;
    }
    changed_.notify_one();
  }

  // Each part size hashes the dump's aligned windows once, whichever game asks first.
  const std::vector<XXH64_hash_t>& HashesFor(std::uint64_t length) {
    WindowHashes* entry = nullptr;
    {
      std::lock_guard lock(hashes_mutex_);
      auto& slot = hashes_[length];
      if (!slot) slot = std::make_unique<WindowHashes>();
      entry = slot.get();
    }
    std::call_once(entry->once, [&] {
      const std::uint64_t windows = dump_.size() / length;
      entry->hashes.resize(windows);
      for (std::uint64_t w = 0; w < windows; ++w)
        entry->hashes[w] = XXH3_64bits(dump_.data() + w * length, length);
    });
    return entry->hashes;
  }

  // False when a cancel left the game half done.
  bool SearchGame(const GameFile& game, Bytes& part_bytes, std::vector<FoundRow>& rows) {
    if (game.size < kHeaderSize) return true;  // not even a header: nothing to compare
    NES_class header;
    ReadNesHeader(game.path, header);
    const GamePart part = LocateGamePart(header, request_.part, game.size, dump_.size());
    if (!part.searched) return true;
    const std::uint64_t length = part.length;
    part_bytes.resize(length);
    {
      const InFile in(game.path);
      in.Seek(part.offset);
      in.ReadExact(part_bytes.data(), length);
    }
    const std::uint64_t windows = dump_.size() / length;
    const std::uint8_t* data = part_bytes.data();

    if (request_.exact_only) {
      const XXH64_hash_t hash = XXH3_64bits(data, length);
      const auto& hashes = HashesFor(length);
      for (std::uint64_t w = 0; w < windows; ++w)
        if (hashes[w] == hash && std::memcmp(data, dump_.data() + w * length, length) == 0)
          rows.push_back(WindowRow(w, length, game.name, kExactText));
      return true;
    }

    const std::uint64_t needed = MinEqualFor(length, request_.tolerance);
    for (std::uint64_t w = 0; w < windows; ++w) {
      if (cancel_) return false;
      const std::uint64_t equal = CountEqualAtLeast(data, dump_.data() + w * length, length, needed);
      if (equal == length)
        rows.push_back(WindowRow(w, length, game.name, kExactText));
      else if (equal >= needed)
        rows.push_back(WindowRow(w, length, game.name,
                                 std::to_string(RoundHalfEven(MatchPercent(equal, length)))));
    }
    return true;
  }

  const AnalyseRequest& request_;
  const Bytes& dump_;
  const std::vector<GameFile>& games_;
  std::vector<Outcome> outcomes_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  int done_ = 0;
  int workers_left_ = 0;
  std::mutex hashes_mutex_;
  std::map<std::uint64_t, std::unique_ptr<WindowHashes>> hashes_;
};

}  // namespace

void Analyse(const AnalyseRequest& request, AnalyseResult& result, AnalyseProgress* progress) {
  result = AnalyseResult{};
  const std::vector<GameFile> games = ListGameFiles(request.folder);
  result.games = static_cast<int>(games.size());
  if (progress) progress->Start(result.games);
  const Bytes dump = ReadFile(request.dump);
  result.dump_size = dump.size();
  if (!games.empty()) Search(request, dump, games).Run(result, progress);
  OrderRows(result.rows);
  AddUncoveredRows(result.rows, result.dump_size);
}

}  // namespace kestrel
