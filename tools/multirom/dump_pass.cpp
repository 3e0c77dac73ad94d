#include "tools/multirom/dump_pass.h"

#include <algorithm>
#include <stdexcept>

namespace kestrel {

DumpPass::DumpPass(std::span<const std::uint8_t> dump)
    : dump_(dump),
      pieces_(static_cast<std::size_t>((dump.size() + kPassPiece - 1) / kPassPiece)),
      scan_(dump.size()) {}

void DumpPass::Feed(std::size_t piece) {
  const std::uint64_t at = piece * kPassPiece;
  if (piece >= pieces_) throw std::invalid_argument("DumpPass: no such piece");
  scan_.Feed(at, dump_.subspan(static_cast<std::size_t>(at),
                               static_cast<std::size_t>(
                                   std::min<std::uint64_t>(kPassPiece, dump_.size() - at))));
  ++fed_;
}

std::optional<DumpHealth> DumpPass::Finish() {
  if (fed_ != pieces_) return std::nullopt;
  finished_ = true;
  return scan_.Finish(SpanReader(dump_));
}

std::unique_ptr<BankIndex> DumpPass::TakeIndex() {
  if (!finished_) throw std::logic_error("DumpPass: no index before the health");
  return std::make_unique<BankIndex>(scan_.TakeBlocks(), SpanReader(dump_));
}

}  // namespace kestrel
