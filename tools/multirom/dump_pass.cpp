/*
 * Splits a mapped dump into pieces that workers feed to one DumpScan, then gives the health, and a
 * bank index if asked, once the piece count is complete.
 */
#include "tools/multirom/dump_pass.h"

#include <algorithm>
#include <stdexcept>

namespace kestrel {

DumpPass::DumpPass(std::span<const std::uint8_t> dump)
    : dump_(dump),
      pieces_(static_cast<std::size_t>((dump.size() + kPassPiece - 1) / kPassPiece)),
      scan_(dump.size()) {}

void DumpPass::Feed(std::size_t piece) {
  if (piece >= pieces_) throw std::invalid_argument("DumpPass: no such piece");
  // Piece starts are whole multiples of 8 KB, as DumpScan::Feed demands; only the last piece may
  // be shorter.
  const std::uint64_t at = piece * kPassPiece;
  scan_.Feed(at, dump_.subspan(static_cast<std::size_t>(at),
                               static_cast<std::size_t>(
                                   std::min<std::uint64_t>(kPassPiece, dump_.size() - at))));
  ++fed_;
}

std::optional<DumpHealth> DumpPass::Finish(bool banks) {
  // An empty dump has no pieces and passes at once.
  if (fed_ != pieces_) return std::nullopt;
  DumpHealth health = scan_.Finish(SpanReader(dump_));
  finished_ = true;
  // The index keeps the blocks; the scan's are then moved out.
  if (banks) index_ = std::make_unique<BankIndex>(scan_.TakeBlocks(), SpanReader(dump_));
  return health;
}

const DumpBlocks* DumpPass::blocks() const {
  if (!finished_) return nullptr;
  return index_ ? &index_->blocks() : &scan_.blocks();
}

}  // namespace kestrel
