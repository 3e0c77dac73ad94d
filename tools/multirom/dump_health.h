#pragma once
// The health of a chip dump: whether it repeats (an address line not connected), which
// data bits never change (a stuck data line) and which 8 KB blocks hold one value (a
// blank chip or blank stretch). It is worked out from a few facts per 8 KB block that
// DumpScan gathers while the dump is read for the search, so it costs no pass of its
// own; the same block table is what the bank search looks game banks up in.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrel {

inline constexpr std::uint64_t kDumpBlock = 8192;
// Smaller dumps are not judged: a repeat needs two 8 KB halves at least.
inline constexpr std::uint64_t kHealthMinSize = 2 * kDumpBlock;
inline constexpr std::size_t kBlankLinesShown = 8;

// The `length` bytes of the dump at `offset` (the caller keeps them inside the dump): a
// view into a mapped dump, or the bytes read into `scratch` and a view of that. The
// view stays valid until the next call with the same scratch. May be called from
// several threads at once, each with its own scratch; throws on a read error.
using DumpReader = std::function<std::span<const std::uint8_t>(
    std::uint64_t offset, std::size_t length, std::vector<std::uint8_t>& scratch)>;
// A reader of a dump held in memory or mapped; `dump` must outlive it.
DumpReader SpanReader(std::span<const std::uint8_t> dump);
// A reader of a dump read from its file (positioned reads); `file` must outlive it.
class InFile;
DumpReader FileReader(const InFile& file);

// The hash of an 8 KB block (XXH3, 64 bits). Pluggable so tests can force collisions.
using BlockHashFunction = std::uint64_t (*)(std::span<const std::uint8_t> bytes);
std::uint64_t BlockHash(std::span<const std::uint8_t> bytes);

// What the scan keeps of each 8 KB-aligned block, the last one shorter when the size
// is not whole blocks: 18 bytes a block, 9 MB for a 4 GB dump.
struct DumpBlocks {
  std::uint64_t size = 0;
  BlockHashFunction hash = &BlockHash;
  std::vector<std::uint64_t> hashes;
  std::vector<std::uint64_t> heads;  // the first 8 bytes as one word, zero-filled
  std::vector<std::uint8_t> ands;    // all bytes ANDed
  std::vector<std::uint8_t> ors;     // all bytes ORed
  std::uint64_t count() const { return hashes.size(); }
  std::uint64_t full_blocks() const { return size / kDumpBlock; }
  std::uint64_t BlockLength(std::uint64_t b) const {
    return b + 1 < count() ? kDumpBlock : size - b * kDumpBlock;
  }
  bool OneValue(std::uint64_t b) const { return ands[b] == ors[b]; }
};

// A maximal run of whole 8 KB blocks that all hold the one byte `value`; end inclusive.
struct BlankStretch {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint8_t value = 0;
  bool operator==(const BlankStretch&) const = default;
};

struct DumpHealth {
  std::uint64_t size = 0;
  bool too_small = false;  // below kHealthMinSize: nothing else is judged
  // The smallest power of two K (8 KB <= K <= size / 2, size a multiple of K) with
  // dump[i] == dump[i + K] for every i < size - K. When set, the facts below are those
  // of the first K bytes.
  std::optional<std::uint64_t> repeat_every;
  std::uint8_t always_0 = 0;         // bit N set: data bit N is 0 in every byte
  std::uint8_t always_1 = 0;         // bit N set: data bit N is 1 in every byte
  bool one_value = false;            // every byte the same (then all eight bits are stuck)
  std::vector<BlankStretch> blanks;  // in offset order, every one of them
  // A repeat or a stuck bit, a one-value dump included. Blank stretches are facts.
  bool faults() const { return repeat_every || always_0 || always_1; }
  bool operator==(const DumpHealth&) const = default;
};

// Gathers the block facts while the dump is read. Feed every byte of the dump once,
// in blocks of any whole number of 8 KB blocks (the one reaching the end may be
// short), in any order; feeds of different blocks may come from several threads at
// once. Then Finish once.
class DumpScan {
 public:
  explicit DumpScan(std::uint64_t size, BlockHashFunction hash = &BlockHash);
  DumpScan(const DumpScan&) = delete;
  DumpScan& operator=(const DumpScan&) = delete;

  // The bytes at `offset`, a multiple of kDumpBlock. A misplaced or overlong feed
  // throws std::invalid_argument.
  void Feed(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // The health, once every block was fed (else std::logic_error). `reader` is used
  // only to confirm a repeat byte for byte, which reads the dump once more.
  DumpHealth Finish(const DumpReader& reader) const;

  const DumpBlocks& blocks() const { return blocks_; }
  DumpBlocks TakeBlocks() { return std::move(blocks_); }

 private:
  DumpBlocks blocks_;
  std::atomic<std::uint64_t> fed_{0};
};

// The scan of a dump held in memory or mapped, in one call; `blocks` receives the
// block table for a bank search.
DumpHealth ScanDump(std::span<const std::uint8_t> dump, DumpBlocks* blocks = nullptr,
                    BlockHashFunction hash = &BlockHash);

// The health as lines for stderr and the panel, in this order: the faults (the repeat,
// then the stuck bits from bit 0 up) or "health: no faults seen", then the blank
// stretches (at most kBlankLinesShown, then how many more). A dump too small gives that
// line alone.
std::vector<std::string> HealthLines(const DumpHealth& health);
// The same lines as one text, joined by line feeds; empty for no health.
std::string HealthText(const std::optional<DumpHealth>& health);

}  // namespace kestrel
