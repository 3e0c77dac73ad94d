#pragma once
// The analyser's pass over the mapped dump: the block facts of DumpScan, fed in 8 KB-
// aligned pieces from the search's workers, the dump's health from them and, for a
// banks-anywhere search, the bank index over them. The block hashes are also what the
// exact search makes its window hashes of, so the dump is read once for all of it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "tools/multirom/bank_search.h"
#include "tools/multirom/dump_health.h"

namespace kestrel {

// Bytes of the dump one worker takes at a time: whole 8 KB blocks, few enough items
// for a 4 GB dump and enough of them for every core on a small one.
inline constexpr std::uint64_t kPassPiece = 128 * kDumpBlock;

class DumpPass {
 public:
  // `dump` is the mapped dump (empty for a dump of 0 bytes); it outlives the pass.
  explicit DumpPass(std::span<const std::uint8_t> dump);
  DumpPass(const DumpPass&) = delete;
  DumpPass& operator=(const DumpPass&) = delete;

  std::size_t pieces() const { return pieces_; }
  // Piece i, from any thread; each piece once.
  void Feed(std::size_t piece);
  // The health once every piece was fed, else nothing (a cancelled pass). A repeat is
  // confirmed through the mapping. With `banks` the bank index is made too.
  std::optional<DumpHealth> Finish(bool banks);

  // After a Finish that gave the health, else nullptr: the blocks' facts, and the bank
  // index over them when asked for. Both live as long as the pass.
  const DumpBlocks* blocks() const;
  const BankIndex* index() const { return index_.get(); }

 private:
  std::span<const std::uint8_t> dump_;
  std::size_t pieces_ = 0;
  DumpScan scan_;
  std::atomic<std::size_t> fed_{0};
  bool finished_ = false;
  std::unique_ptr<BankIndex> index_;
};

}  // namespace kestrel
